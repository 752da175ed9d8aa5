/*
 * Reads the method and behaviour elements of a class file, merges them with the parent's, and runs
 * the resulting scripts for map objects. Reading has each script compiled and files its path under
 * the element's name and the signature the script declares; the checks and events later search the
 * same maps with fixed signatures. The maps hold paths only, so g_ScriptRegistry must still know a
 * script when it is run. The class's own elements have to be read before InheritMethods, because a
 * class marked resolved is not merged again.
 */
#include <strings.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

// A script name from a class file: a path that stays inside the file tree
// (no "..", no absolute path, no drive); others are refused with a message.
bool IsScriptPathAllowed(const std::string& path, const std::string& classId) {
  if (IsConfinedPath(path.c_str())) return true;
  ScriptClassLog("Script path %s of class %s leaves the data folder; refused", path.c_str(), classId.c_str());
  return false;
}

void ReportCompiling(const std::string& scriptName) {
  if (!g_ScriptErrorStream) return;
  const std::string line = "\r\nNow compiling '" + scriptName + "'...\r\n";
  u32 written = 0;
  (void)g_ScriptErrorStream->Write(line.data(), static_cast<u32>(line.size()), &written);
}

// The script's parameter record: the one stored under the name, else the
// file loaded and compiled with its header's signature. False when it does
// not compile (a header that does not parse stores nothing: also false).
bool LoadMethodScript(const std::string& scriptName, TScriptParamInfo& info) {
  if (!g_ScriptRegistry) return false;
  // A script named by several elements or classes is compiled once; later requests get the stored
  // signature.
  if (const TScriptParamInfo* known = g_ScriptRegistry->GetSignatureInfo(scriptName.c_str())) {
    info = *known;
    return true;
  }
  ReportCompiling(scriptName);
  // The path doubles as the registry name, which is how Verify and RunEvent find the script again
  // from the path kept in the maps. A non-null result is an error.
  if (g_ScriptRegistry->LoadFileWithHeader(scriptName.c_str(), scriptName.c_str(), true, &info)) return false;
  return g_ScriptRegistry->GetSignatureInfo(scriptName.c_str()) != nullptr;
}

// A temporary asynchronous handle to a boolean that a verifier writes.
class CVerifyResult {
 public:
  CVerifyResult() {
    memory.bytes = &value;
    memory.size = sizeof value;
    HandleAllocAsync(&memory.handle, &memory);
  }
  // memory.bytes points at the value inside this same object, so a copy would still refer to the
  // original's value.
  CVerifyResult(const CVerifyResult&) = delete;
  CVerifyResult& operator=(const CVerifyResult&) = delete;
  TScriptArg Ref() const { return TScriptArg::Ref({memory.handle, 0}); }

  // Starts as yes, so a verifier that ends normally without writing its result permits the
  // command.
  u8 value = 1;

 private:
  CScriptMemory memory;
};

// An "Obj" value: the object's handle (0xFFFF for none) and offset 0.
TScriptArg ObjArg(const CHandleObject* object) {
  u8 ref[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(ref, {object ? object->handle : static_cast<THandle>(0xFFFF), 0});
  return TScriptArg::Bytes(ref, sizeof ref);
}

}  // namespace

// Two keys are equal when neither sorts before the other, so this order decides what overrides
// what. Names are case-sensitive here, unlike the attribute names: "Idle" does not replace "idle".
// With equal names and result types, the key with one parameter sorts before the one with two.
bool TMethodKey::operator<(const TMethodKey& other) const {
  if (const int c = std::strcmp(name.c_str(), other.name.c_str())) return c < 0;
  if (info.resultType != other.info.resultType) return info.resultType < other.info.resultType;
  if (info.paramCount != other.info.paramCount) return info.paramCount < other.info.paramCount;
  for (u32 i = 0; i < info.paramCount && i < SCRIPT_MAX_ARGS; ++i) {
    if (info.params[i].type != other.info.params[i].type) return info.params[i].type < other.info.params[i].type;
  }
  return false;
}

const TScriptParamInfo& CVXScriptClass::FixedSignature(const char* signature) {
  // Parsed against the VM's tables of the moment: a VM that registered its
  // types again (tests) gets fresh records.
  static std::map<std::string, std::pair<u64, TScriptParamInfo>, std::less<>> parsed;
  auto& entry = parsed[signature];
  // A new entry starts with serial 0 and is therefore parsed on first use. The serial is stored
  // even when parsing fails, so a bad text is not tried again until the VM's serial changes. Map
  // nodes do not move, so returned references survive later insertions, but a new serial rewrites
  // the record in place.
  if (entry.first != g_ScriptVM.GetSerial() || entry.first == 0) {
    entry.second = TScriptParamInfo{};
    (void)g_ScriptVM.GetTables().ParseSignature(signature, entry.second);
    entry.first = g_ScriptVM.GetSerial();
  }
  return entry.second;
}

// The sig attribute supplies only the method's name; the types in the key come from the script's
// header. The three scripts are handled in order and the first failure ends the element, keeping
// what was stored before it.
void CVXScriptClass::ReadMethodElement(const TXmlElement& element) {
  std::string sig, vs, verify, onFinish;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attr = element.attributes[i].name;
    if (strcasecmp(attr, "sig") == 0) sig = XmlUnescape(element.attributes[i].value);
    else if (strcasecmp(attr, "vs") == 0) vs = XmlUnescape(element.attributes[i].value);
    else if (strcasecmp(attr, "verify") == 0) verify = XmlUnescape(element.attributes[i].value);
    else if (strcasecmp(attr, "onfinish") == 0) onFinish = XmlUnescape(element.attributes[i].value);
  }
  if (sig.empty()) {
    ScriptClassLog("Empty signature in method in class %s", name.c_str());
    return;
  }
  if (vs.empty()) {
    ScriptClassLog("Method %s has no VS file reference in class %s", sig.c_str(), name.c_str());
    return;
  }
  TScriptParamInfo info;
  if (!IsScriptPathAllowed(vs, name)) return;
  if (!LoadMethodScript(vs, info)) {
    ScriptClassLog("Compilation failed for script %s", vs.c_str());
    return;
  }
  // Assignment lets a later element with the same name and signature replace an earlier one of the
  // same file.
  methods[TMethodKey{sig, info}] = vs;
  if (!verify.empty()) {
    if (!IsScriptPathAllowed(verify, name)) return;
    if (!LoadMethodScript(verify, info)) {
      ScriptClassLog("Compilation failed for script %s", verify.c_str());
      ScriptClassLog("Error compiling script verifier: %s", verify.c_str());
      return;
    }
    // By now info holds the verifier's own signature, so a method stored as "void, Obj this, point
    // pt" has its verifier under "bool, Obj this, point pt", the key CheckCommandAt asks for.
    verifiers[TMethodKey{sig, info}] = verify;
  }
  if (!onFinish.empty()) {
    if (!IsScriptPathAllowed(onFinish, name)) return;
    if (!LoadMethodScript(onFinish, info)) {
      ScriptClassLog("Compilation failed for script %s", onFinish.c_str());
      ScriptClassLog("Error compiling OnFinish script : %s", onFinish.c_str());
      return;
    }
    finishScripts[TMethodKey{sig, info}] = onFinish;
  }
}

void CVXScriptClass::ReadBehaviourElement(const TXmlElement& element) {
  if (behaviourCount >= CLASS_MAX_BEHAVIOURS) return;
  std::string script;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, "script") == 0) script = XmlUnescape(element.attributes[i].value);
  }
  if (script.empty()) return;
  if (!IsScriptPathAllowed(script, name)) return;
  ReportCompiling(script);
  // Behaviour scripts are loaded with a fixed signature instead of one read from a header. A
  // non-null result means failure.
  if (!g_ScriptRegistry || g_ScriptRegistry->LoadFile(script.c_str(), script.c_str(), SIG_BEHAVIOUR, true)) {
    ScriptClassLog("Can't compile Behavior Script: %s", script.c_str());
    return;
  }
  // The count grows only after a successful load, so the slots below behaviourCount have no gaps.
  behaviourScripts[behaviourCount++] = script;
}

// Works from the root-most unresolved ancestor down, so each step copies from a finished parent.
// If A is resolved and C derives from B, which derives from A, the steps run for B, then C. The
// parent links must contain no loop, or the walk up would not end. An error stops the walk, while
// ancestors already done stay resolved.
TErrorId CVXScriptClass::InheritMethods() {
  const auto done = [](const CVXScriptClass& c) { return c.methodsResolved != 0; };
  for (CVXScriptClass* c : ChainToResolve(done)) {
    if (TErrorId err = c->InheritMethodsStep()) return err;
  }
  return nullptr;
}

TErrorId CVXScriptClass::InheritMethodsStep() {
  if (parent) {
    // Behaviours add up instead of overriding: the class's own come first, then the parent's in
    // order. With three own and two in the parent, the first of the parent's fills the fourth slot
    // and the second is dropped with a message.
    for (u32 i = 0; i < parent->behaviourCount; ++i) {
      if (behaviourCount >= CLASS_MAX_BEHAVIOURS) {
        ScriptClassLog("class can't inherit behavior from parent. Too many behavior scripts");
        break;
      }
      behaviourScripts[behaviourCount++] = parent->behaviourScripts[i];
    }
    // emplace leaves an existing key alone, so the class's own script wins. The signature is part
    // of the key, so a method of the same name with other parameter types is inherited beside it.
    // The maps merge separately: a method redefined without a verifier still takes the parent's
    // verifier.
    for (const auto& [key, script] : parent->methods) methods.emplace(key, script);
    for (const auto& [key, script] : parent->verifiers) verifiers.emplace(key, script);
    for (const auto& [key, script] : parent->finishScripts) finishScripts.emplace(key, script);
  }
  // Tested after the merge so that an inherited idle counts. On failure methodsResolved stays 0
  // and the class is not taken as done.
  if (!methods.count(TMethodKey{"idle", FixedSignature(SIG_METHOD)})) {
    ScriptClassLog("Script class %s has no idle method", name.c_str());
    return ERR_CLASS_NO_IDLE;
  }
  methodsResolved = 1;
  return nullptr;
}

const char* CVXScriptClass::FindMethodScript(const char* method, const TScriptParamInfo& info) const {
  // A null name is searched as the empty one. The returned pointer belongs to the map entry and
  // lasts only while that entry is unchanged.
  const auto it = methods.find(TMethodKey{method ? method : "", info});
  return it == methods.end() ? nullptr : it->second.c_str();
}

bool CVXScriptClass::GetBehaviourScript(u32 index, std::string& out) const {
  if (index >= behaviourCount) return false;
  out = behaviourScripts[index];
  return true;
}

i32 CVXScriptClass::Verify(const char* method, const char* verifySig, const char* methodSig, CVXMapObj& object,
                           const TScriptArg* extra) const {
  const auto it = verifiers.find(TMethodKey{method ? method : "", FixedSignature(verifySig)});
  // Without a verifier the method's existence decides: 0 if it is there, 2 if not. When a verifier
  // is found, the method itself is not looked up.
  if (it == verifiers.end()) return methods.count(TMethodKey{method ? method : "", FixedSignature(methodSig)}) ? 0 : 2;
  const TScriptEntry* entry = g_ScriptRegistry ? g_ScriptRegistry->Find(it->second.c_str()) : nullptr;
  if (!entry) return 3;
  CVerifyResult result;
  // The verifier's boolean comes back through a reference passed ahead of its declared parameters.
  // CheckCommand thus passes two arguments, result and object, and CheckCommandAt three, with the
  // point last.
  TScriptArg args[3] = {result.Ref(), ObjArg(&object), extra ? *extra : TScriptArg{}};
  CScriptCallFrame frame(g_ScriptVM, entry->block, std::span<const TScriptArg>(args, extra ? 3 : 2));
  if (frame->GetError()) return 3;
  i32 sleep = 0;
  (void)frame->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
  // A run that broke off (a script error, a failed dereference) did not decide.
  const EScriptEndState end = frame->GetEndState();
  if (end == SCRIPT_ERROR || end == SCRIPT_STOPPED) return 3;
  return result.value ? 0 : 1;
}

i32 CVXScriptClass::CheckCommand(const char* method, CVXMapObj& object) const {
  return Verify(method, SIG_VERIFY, SIG_METHOD, object, nullptr);
}

i32 CVXScriptClass::CheckCommandAt(const char* method, CVXMapObj& object, TPoint point) const {
  const TScriptArg pt = TScriptArg::Point({point.x, point.y});
  return Verify(method, SIG_VERIFY_AT, SIG_METHOD_AT, object, &pt);
}

i32 CVXScriptClass::CheckCommandOn(const char* method, CVXMapObj& object, CVXMapObj* target) const {
  // A missing target gives the same answer as an unknown method, before any verifier runs.
  if (!target) return 2;
  const TScriptArg other = ObjArg(target);
  return Verify(method, SIG_VERIFY_ON, SIG_METHOD_ON, object, &other);
}

void CVXScriptClass::RunEvent(const TMethodMap& map, const char* method, const char* signature,
                              std::span<const TScriptArg> args) const {
  const auto it = map.find(TMethodKey{method, FixedSignature(signature)});
  // Events are optional: a class without a matching script does nothing and logs nothing. The
  // arguments must follow the order and types of the signature used for the lookup.
  if (it == map.end() || !g_ScriptRegistry) return;
  (void)g_ScriptRegistry->Run(it->second.c_str(), args);
}

void CVXScriptClass::RunOnFinish(const char* method, CVXMapObj& object, bool cancelled) const {
  if (!method || !*method) return;
  const TScriptArg args[] = {ObjArg(&object), TScriptArg::Bool(cancelled)};
  RunEvent(finishScripts, method, SIG_ON_FINISH, args);
}

void CVXScriptClass::RunOnDie(CVXMapObj& object) const {
  const TScriptArg args[] = {ObjArg(&object)};
  // Event scripts live among the ordinary methods, so they are declared by method elements and
  // inherited or overridden like them.
  RunEvent(methods, "ondie", SIG_ON_DIE, args);
}

void CVXScriptClass::RunOnKill(CVXMapObj& object, CVXMapObj& victim) const {
  const TScriptArg args[] = {ObjArg(&object), ObjArg(&victim)};
  RunEvent(methods, "onkill", SIG_ON_KILL, args);
}

void CVXScriptClass::RunOnEnter(CVXMapObj& object, const CHandleObject* settlement) const {
  // A null settlement is passed on as the handle 0xFFFF, so the script still receives both
  // arguments.
  const TScriptArg args[] = {ObjArg(&object), ObjArg(settlement)};
  RunEvent(methods, "onenter", SIG_ON_ENTER, args);
}

/*
 * Runs helper scripts in the background under ids chosen by the calling script. The natives pop
 * their arguments and hand them to the object in g_AIHelper, where RunHelper finds a free slot,
 * compiles the file, checks its parameters and starts the thread. The map idmap then links the id
 * to the slot until OnScriptEnd removes the entry. Saving writes the ids, the interval and the
 * compiled paths ahead of the base class's threads, so that a load can rebuild the code those
 * threads run.
 */
#include "game/services/AIHelper.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptTypes.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/EnvNatives.h"
#include "game/services/ServiceLog.h"
#include "zovm/file/CHashIni.h"
#include "zovm/base/SyncGuard.h"

CVXAIHelper* g_AIHelper = nullptr;

namespace {

// Replaces the two characters of "%s", so "patrol" gives "data/ai helpers/patrol.vs". The format
// must keep its "%s": without it find returns npos and replace throws.
std::string AIHelperPath(const std::string& helper) {
  std::string path = AI_HELPER_PATH_FORMAT;
  path.replace(path.find("%s"), 2, helper);
  return path;
}

// A void script taking exactly count str values.
bool HelperTakesStrings(const TScriptParamInfo& info, size_t count) {
  if (info.resultType != SCRIPT_TYPE_VOID || info.paramCount != count) return false;
  for (u16 i = 0; i < info.paramCount; ++i) {
    if (info.params[i].type != SCRIPT_TYPE_STR || info.params[i].out != 0) return false;
  }
  return true;
}

}  // namespace

CVXAIHelper::CVXAIHelper(ThreadManager* threadManager, i32 executionInterval)
    : CVXScriptable(threadManager, THandleKind::NONE, true), execInterval(executionInterval) {
  SetMaxScripts(SLOTS);
}

// The slot is looked for first, so a full object loads no file. The id is recorded last, so a
// failed start leaves an existing entry for that id untouched.
bool CVXAIHelper::RunHelper(const std::string& id, const std::string& helper, std::span<const std::string> args) {
  const std::string path = AIHelperPath(helper);
  i32 slot = -1;
  if (!FindFreeThreadSlot(&slot, 0, SLOTS - 1)) {
    NoOpReport("No free slot for AI helper %s", path.c_str());
    return false;
  }
  TScriptParamInfo info;
  // A file whose header does not parse compiles nothing: not found either.
  if (!g_ScriptRegistry || g_ScriptRegistry->LoadFileWithHeader(path.c_str(), path.c_str(), false, &info) ||
      !g_ScriptRegistry->Find(path.c_str())) {
    NoOpReport("AI helper %s not found", path.c_str());
    return false;
  }
  // Each path is listed once, however often the helper is started. This happens before the
  // parameter check, so a helper refused there is still compiled again on load.
  if (std::find(compiledHelpers.begin(), compiledHelpers.end(), path) == compiledHelpers.end()) {
    compiledHelpers.push_back(path);
  }
  if (!HelperTakesStrings(info, args.size())) {
    NoOpReport("Invalid parms for %s AI helper", path.c_str());
    return false;
  }
  std::vector<TScriptArg> values;
  for (const std::string& arg : args) values.push_back(TScriptArg::Text(arg.c_str()));
  // A nonzero result means the start failed.
  if (StartScriptV(slot, path.c_str(), 0, execInterval, values)) return false;
  idmap[id] = slot;
  return true;
}

// Doesn't erase the entry itself; OnScriptEnd does that when the thread ends, so `found` must not
// be used after KillThread.
void CVXAIHelper::StopHelper(const std::string& id) {
  const auto found = idmap.find(id);
  if (found != idmap.end()) (void)KillThread(found->second, 1, 1);
}

// Finds no entry when the id has moved on: if "a" ran in slot 3 and was started again in slot 5,
// the end of slot 3 leaves "a" naming slot 5.
int CVXAIHelper::OnScriptEnd(i32 slot, i32 /*stopped*/) {
  const auto found = std::find_if(idmap.begin(), idmap.end(), [&](const auto& entry) { return entry.second == slot; });
  if (found != idmap.end()) idmap.erase(found);
  return 0;
}

// Loading and saving must visit the same sections, tags and values in the same order.
void CVXAIHelper::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "idmap");
    i32 count = static_cast<i32>(idmap.size());
    {
      CVXPersistTag properties(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
      // An entry holds at least a length word and a slot.
      stream.CheckCount(static_cast<u64>(count), 8);
      idmap.clear();
      for (i32 i = 0; i < count; ++i) {
        std::string id;
        i32 slot = -1;
        {
          CVXPersistTag key(stream, "key");
          stream.PersistString(id, "id");
        }
        {
          CVXPersistTag value(stream, "value");
          stream.PersistInt(slot, "id");
        }
        // Checked before it is stored, because StopHelper later passes the slot to KillThread
        // unchecked.
        if (slot < 0 || slot >= SLOTS) throw CVXPersistException(ERR_INVALIDFORMAT);
        idmap[id] = slot;
      }
    } else {
      for (auto& [id, slot] : idmap) {
        // Map keys are const, while PersistString also fills strings on load and needs a
        // modifiable one, so a copy is written.
        std::string key = id;
        {
          CVXPersistTag tag(stream, "key");
          stream.PersistString(key, "id");
        }
        {
          CVXPersistTag tag(stream, "value");
          stream.PersistInt(slot, "id");
        }
      }
    }
  }
  stream.PersistInt(execInterval, "execinterval");
  // Helpers started after the load run at this interval, so a value below 1 is refused here.
  if (stream.loading && execInterval < 1) throw CVXPersistException(ERR_INVALIDFORMAT);
  {
    CVXPersistSection section(stream, "compiledhelpers");
    PersistScriptPaths(stream, compiledHelpers, "helperscript");
  }
  // The helpers' code exists before the threads that run it are read.
  if (stream.loading) RecompileScriptPaths(compiledHelpers, nullptr);
  CVXScriptable::Persist(stream);
}

// Null constants, a failed read and a value of 0 or less all give 2000; a stored 1500 is returned
// as it is.
i32 ReadAIHelperExecutionInterval(const CHashIni* constants) {
  i32 interval = 0;
  if (!constants || constants->GetInt("GamePlay", "AIHelperExecutionInterval", interval) || interval <= 0) {
    ServiceLogLine("[GamePlay] AIHelperExecutionInterval missing, %d taken", CVXAIHelper::DEFAULT_EXECUTION_INTERVAL);
    return CVXAIHelper::DEFAULT_EXECUTION_INTERVAL;
  }
  return interval;
}

// ---- Script functions ----

namespace {

// RunAIHelper with N further arguments: they lie above the id and the helper.
template <i32 N>
i32 RunAIHelperNative(TScriptStack& s, const void*) {
  // C++ has no zero-length arrays, so N = 0 still gets one string; the span's length of N keeps it
  // out of the call.
  std::string args[N > 0 ? N : 1];
  // The last argument is on top of the stack: for N = 2, args[1] is popped first, then args[0],
  // the helper and the id. Everything is popped before g_AIHelper is tested, so the stack is left
  // the same without a world.
  for (i32 i = N - 1; i >= 0; --i) args[i] = NativePopText(s);
  const std::string helper = NativePopText(s);
  const std::string id = NativePopText(s);
  if (g_AIHelper) (void)g_AIHelper->RunHelper(id, helper, std::span<const std::string>(args, static_cast<size_t>(N)));
  return SCRIPT_CONTINUE;
}

i32 StopAIHelperNative(TScriptStack& s, const void*) {
  const std::string id = NativePopText(s);
  if (g_AIHelper) g_AIHelper->StopHelper(id);
  return SCRIPT_CONTINUE;
}

// Pushes a result in either case, since the script expects a bool even when there is no helper
// object.
i32 IsAIHelperRunningNative(TScriptStack& s, const void*) {
  const std::string id = NativePopText(s);
  s.PushBool(g_AIHelper && g_AIHelper->IsRunning(id));
  return SCRIPT_CONTINUE;
}

// The overloads share a name and differ by signature. Each row's template number must equal its
// count of str parameters after `helper`, or the native pops too few or too many values.
constexpr TScriptSigFunction AI_HELPER_FUNCTIONS[] = {
    {"RunAIHelper", "void, str id, str helper", &RunAIHelperNative<0>},
    {"RunAIHelper", "void, str id, str helper, str a1", &RunAIHelperNative<1>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2", &RunAIHelperNative<2>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2, str a3", &RunAIHelperNative<3>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2, str a3, str a4", &RunAIHelperNative<4>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2, str a3, str a4, str a5", &RunAIHelperNative<5>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2, str a3, str a4, str a5, str a6", &RunAIHelperNative<6>},
    {"RunAIHelper", "void, str id, str helper, str a1, str a2, str a3, str a4, str a5, str a6, str a7",
     &RunAIHelperNative<AI_HELPER_MAX_ARGS>},
    {"StopAIHelper", "void, str id", &StopAIHelperNative},
    {"IsAIHelperRunning", "bool, str id", &IsAIHelperRunningNative},
};

}  // namespace

i32 RegisterAIHelperBindings(CScriptVM& vm) {
  RegisterSigFunctions(vm, AI_HELPER_FUNCTIONS);
  return 0;
}

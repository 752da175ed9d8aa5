/*
 * Turns the cmd elements of an XML commands file into command descriptions and runs the scripts
 * they name. ReadCmd gathers the attributes, compiles up to four scripts, hands the description to
 * the registry and keeps it as current. The cmdtext, src and nsrc elements below a cmd then add to
 * current, so the cmd has to be read before its children. Later the Run methods execute the
 * compiled blocks through RunCmdScript, which gives each run its own interpreter and brings back a
 * bool and, for the verifiers, a reason text.
 */
#include "game/commands/TVXCmdInfo.h"

#include <cctype>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/ObjListScript.h"
#include "game/commands/CCmdRegistry.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 TEXT_BUFFER = 1024;
constexpr u32 REASON_BUFFER = 1024;

// The attributes of "cmd", in the order of the switch below.
enum ECmdAttribute : int {
  // Each value indexes NAMES, values and given in ReadCmd, so a new attribute needs its name at
  // the same position in NAMES and must stand before A_COUNT.
  A_NAME, A_METHOD, A_PARAM, A_PRIORITY, A_BUTTON, A_CURSOR, A_ADDREMOVE, A_GROUPVERIFIER, A_GROUPDISPATCH,
  A_VOIDGROUPDISPATCH, A_RESEARCHVERIFIER, A_QUEUEICON, A_ROLLOVER, A_DESCRIPTION, A_TRAIN, A_RESEARCH,
  A_IMMEDIATE, A_KEY, A_FAILTEXT, A_MOD, A_SCLASS, A_ONETIME, A_PLRRESEARCH, A_COSTGOLD, A_COSTFOOD, A_COSTPOP,
  A_EXECDELAY, A_OFFSET, A_TRANSPICON, A_HELP, A_COUNT
};

// One line of the debug log: format with its "%s" replaced by value.
void LogPrintf(const char* format, const char* value) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  std::string line = format;
  // Only the first "%s" is replaced, as plain text. The finished line is then an argument of a
  // fixed format, so a percent sign in a path is printed as it is.
  if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, value);
  log.Printf("%s%s", LOG_SEPARATOR, line.c_str());
}

bool IsWord(const std::string& value, const char* word) { return XmlNameEquals(value.c_str(), word); }

// Reads and compiles one script of a description. Missing files and
// failed compiles leave the block empty, with a line in the log.
TScriptBlockPtr CompileCmdScript(const std::string& path, const char* signature, const char* notFound,
                                 const char* failed) {
  // An empty path means the command names no such script, which is no error and leaves no line in
  // the log.
  if (path.empty()) return nullptr;
  char* text = FileReadAll(path.c_str());
  if (!text) {
    LogPrintf(notFound, path.c_str());
    return nullptr;
  }
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\nNow compiling '%s'...\r\n", path.c_str());
  TScriptBlockPtr block(ScriptCompile(text, signature, nullptr));
  // The source text is needed until the compile is over and is freed whether or not it succeeded.
  GetDefaultPtrPool()->Free(text);
  if (!block) LogPrintf(failed, path.c_str());
  return block;
}

// Where a script's bool result goes: one byte of script memory under a
// local handle, for as long as the run lasts.
class CResultByte {
 public:
  CResultByte() {
    memory.bytes = &value;
    memory.size = sizeof value;
    HandleAllocAsync(&memory.handle, &memory);
  }
  // memory.bytes points at this object's own value. A copy would still point at the first object's
  // byte, so copying is ruled out.
  CResultByte(const CResultByte&) = delete;
  CResultByte& operator=(const CResultByte&) = delete;
  TScriptArg Ref() const { return TScriptArg::Ref({memory.handle, 0}); }

  // Starts at 0, so a script that finishes without writing its result counts as false.
  u8 value = 0;

 private:
  CScriptMemory memory;
};

// Runs a block with the parameters on its own interpreter to its end. False
// when it cannot be set up or does not finish; otherwise its bool result
// (true for a void block), and reason receives OUT parameter reasonIndex
// (counted from 1) when not 0.
bool RunCmdScript(TScriptBlock* block, std::initializer_list<TScriptArg> params, u32 reasonIndex,
                  std::string* reason) {
  const bool isVoid = ScriptBlockReadHeader(block).EntryType(0) == SCRIPT_TYPE_VOID;
  CResultByte result;
  std::vector<TScriptArg> args;
  // The result reference goes in front of the caller's parameters, and a void block gets none.
  if (!isVoid) args.push_back(result.Ref());
  args.insert(args.end(), params.begin(), params.end());
  CInterpreter interpreter(g_ScriptVM, block, args);
  if (interpreter.GetError()) return false;
  interpreter.Run(CMD_SCRIPT_BUDGET, nullptr, nullptr);
  // Any other end state gives false without a look at the result byte, even if the script had
  // already written true there, and reason stays as it was.
  if (interpreter.GetEndState() != SCRIPT_FINISHED) return false;
  if (reason && reasonIndex) {
    char text[REASON_BUFFER] = {};
    // A zero from GetOutParam means the text was fetched; otherwise reason keeps what the caller
    // put there.
    if (!interpreter.GetOutParam(reasonIndex, text, sizeof text)) *reason = text;
  }
  return isVoid || result.value != 0;
}

std::string TranslateReason(const std::string& text) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(text.c_str()) : text;
}

}  // namespace

void TScriptBlockFree::operator()(TScriptBlock* block) const { ScriptBlockFree(block); }

TVXCmdInfo::~TVXCmdInfo() {
  ReleaseButton();
  BitmapCacheRelease(queueIcon);
}

void TVXCmdInfo::ReleaseButton() {
  BitmapCacheRelease(buttonImage);
  // The destructor calls this method again, so the pointer must not go on naming a bitmap that has
  // already been given back.
  buttonImage = nullptr;
}

bool TVXCmdInfo::RunResearchVerifier(i32 playerIndex, std::string& reason) const {
  // No block means no objection. That includes a script whose file was missing or did not compile,
  // as both leave the block empty.
  if (!compiledResearchVerifier) return true;
  std::string text;
  const bool ok =
      RunCmdScript(compiledResearchVerifier.get(), {TScriptArg::Int(playerIndex + 1), TScriptArg::Text("")}, 2, &text);
  // On success reason is left untouched.
  if (!ok) reason = TranslateReason(text);
  return ok;
}

bool TVXCmdInfo::RunGroupVerifier(ObjList& objs, std::string& reason) const {
  if (!compiledGroupVerifier) return true;
  std::string text;
  // Lives until the method returns, so it spans the whole run that receives the list.
  CObjListLend lend(objs);
  const bool ok = RunCmdScript(compiledGroupVerifier.get(), {ObjListArg(&objs), TScriptArg::Text("")}, 2, &text);
  // Unlike RunResearchVerifier, this replaces reason on success too, so a caller must go by the
  // returned bool and not by whether reason changed.
  reason = TranslateReason(text);
  return ok;
}

bool TVXCmdInfo::RunGroupDispatch(ObjList& objs, TScriptPoint point, THandle target, bool replace, bool modifier,
                                  i32 playerIndex) const {
  if (!compiledGroupDispatch) return false;
  u8 ref[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(ref, {target, 0});
  CObjListLend lend(objs);
  RunCmdScript(compiledGroupDispatch.get(),
               {ObjListArg(&objs), TScriptArg::Point(point), TScriptArg::Bytes(ref, sizeof ref),
                TScriptArg::Bool(replace), TScriptArg::Bool(modifier), TScriptArg::Int(playerIndex + 1)},
               0, nullptr);
  // True says that a dispatch script exists and was started on, not that it succeeded: the outcome
  // of RunCmdScript is dropped. False tells the caller that there is no script to do the work.
  return true;
}

bool TVXCmdInfo::RunAddRemoveScript(THandle object, bool added) const {
  if (!compiledAddRemoveScript) return true;
  u8 ref[6] = {};
  // The handle fills the first two bytes of the six-byte argument and the other four stay zero.
  std::memcpy(ref, &object, 2);
  return RunCmdScript(compiledAddRemoveScript.get(), {TScriptArg::Bytes(ref, sizeof ref), TScriptArg::Bool(added)}, 0,
                      nullptr);
}

// ---------------------------------------------------------------- the reader

void CCmdXmlHandler::OnStartElement(CXmlReader&, TXmlElement& element) {
  const char* name = element.name ? element.name : "";
  const char* parent = element.parent && element.parent->name ? element.parent->name : "";
  if (XmlNameEquals(name, "commands")) return;
  if (XmlNameEquals(name, "cmd")) {
    if (!XmlNameEquals(parent, "commands")) {
      LogPrintf("'cmd' tag should appear ONLY inside 'commands' tag", "");
      return;
    }
    ReadCmd(element);
    return;
  }
  // A child tag counts only directly below a cmd and once a description has been read. Elsewhere
  // cmdtext, src and nsrc are skipped without a line in the log.
  const bool inCmd = XmlNameEquals(parent, "cmd") && current;
  if (XmlNameEquals(name, "cmdtext")) {
    if (!inCmd) return;
    std::string text, defaultText, target;
    XmlMatchAttributes(element, {"text", "default-text", "target"}, [&](int index, std::string value) {
      (index == 0 ? text : index == 1 ? defaultText : target) = std::move(value);
    });
    CTranslationTable& texts = Texts();
    TVXCmdText pair{texts.Translate(text.c_str()), texts.Translate(defaultText.c_str())};
    // A cmdtext without a target is filed under the empty name.
    current->textsByClassName.emplace(target, std::move(pair));
    return;
  }
  const bool src = XmlNameEquals(name, "src");
  if (src || XmlNameEquals(name, "nsrc")) {
    if (!inCmd) return;
    std::string obj, sticky = "no";
    XmlMatchAttributes(element, {"obj", "sticky"}, [&](int index, std::string value) {
      (index == 0 ? obj : sticky) = std::move(value);
    });
    // An src without sticky is CMD_BAR_SHOWN, as sticky starts as "no"; any other word makes it
    // CMD_BAR_STICKY. For nsrc the sticky attribute has no effect.
    const u8 kind = !src ? CMD_BAR_EXCLUDED : IsWord(sticky, "no") ? CMD_BAR_SHOWN : CMD_BAR_STICKY;
    registry.SetBarKind(obj, current->index, kind);
    return;
  }
  LogPrintf("Unrecognized tag in commands file: <%s>", name);
}

// Works in two passes: all attributes are collected first, in whatever order they stand, and the
// fields are filled afterwards. The fields need this because they depend on each other: the
// rollover uses key, costs and description, and oneTime falls back on research. Attributes with
// unknown names are ignored.
void CCmdXmlHandler::ReadCmd(const TXmlElement& element) {
  static constexpr const char* NAMES[A_COUNT] = {
      "name", "method", "param", "priority", "button", "cursor", "onaddremovescript", "groupverifier",
      "groupdispatch", "voidgroupdispatch", "researchverifier", "queueicon", "rollover", "description",
      "traincommand", "researchcommand", "immediate", "key", "failtext", "mod", "sclass", "onetime",
      "plrresearch", "costgold", "costfood", "costpop", "execdelay", "offset", "transpicon", "help"};
  // The last value of a repeated attribute counts.
  std::string values[A_COUNT];
  // Tells an absent attribute from one that is present but empty, which values alone cannot.
  bool given[A_COUNT] = {};
  for (u32 a = 0; a < element.attributeCount; ++a) {
    const TXmlAttribute& attribute = element.attributes[a];
    for (int i = 0; i < A_COUNT; ++i) {
      if (XmlNameEquals(attribute.name, NAMES[i])) {
        values[i] = XmlUnescape(attribute.value);
        given[i] = true;
        break;
      }
    }
  }
  // Presence is enough unless the word is "no": train="yes", train="1" and train="" all give 1, a
  // missing train gives 0.
  auto flag = [&](int i) -> u8 { return given[i] && !IsWord(values[i], "no") ? 1 : 0; };
  auto number = [&](int i) -> i32 { return given[i] ? StrToInt(values[i].c_str()) : 0; };

  auto info = std::make_unique<TVXCmdInfo>();
  info->name = values[A_NAME];
  info->method = values[A_METHOD];
  info->param = values[A_PARAM];
  info->button = values[A_BUTTON];
  info->scriptClass = values[A_SCLASS];
  info->failText = values[A_FAILTEXT];
  info->help = values[A_HELP];
  info->groupVerifier = values[A_GROUPVERIFIER];
  info->groupDispatch = values[A_GROUPDISPATCH];
  info->researchVerifier = values[A_RESEARCHVERIFIER];
  info->addRemoveScript = values[A_ADDREMOVE];
  info->voidGroupDispatch = number(A_VOIDGROUPDISPATCH);
  // The default applies only when the attribute is absent, so an explicit 0 stays 0. The number is
  // cut to 16 bits: 40000 would become -25536.
  info->priority = given[A_PRIORITY] ? static_cast<i16>(number(A_PRIORITY)) : CMD_DEFAULT_PRIORITY;
  info->costGold = number(A_COSTGOLD);
  info->costFood = number(A_COSTFOOD);
  info->costPop = number(A_COSTPOP);
  info->execDelay = number(A_EXECDELAY);

  // The rollover: the text, the hot key's letter, then the cost or a new line
  // and the description.
  CTranslationTable& texts = Texts();
  char buffer[TEXT_BUFFER];
  const std::string& key = values[A_KEY];
  if (key.empty()) {
    info->rollover = texts.Translate(values[A_ROLLOVER].c_str());
  } else {
    // Only the first byte of the key is shown, so "abc" appears as A. The cast to unsigned char is
    // needed because toupper is undefined for the negative values a plain char can hold.
    const char letter[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))), 0};
    info->rollover = texts.Format(buffer, sizeof buffer, "%s1 (Hotkey : %s2)", values[A_ROLLOVER], letter);
  }
  // One cost at most is shown, and gold goes before food: 100 gold and 50 food show just "(100
  // gold)", while 0 gold and 50 food show "(50 food)". The population cost does not appear in the
  // rollover.
  if (info->costGold >= 1) {
    info->rollover += " ";
    info->rollover += texts.Format(buffer, sizeof buffer, "(%d1 gold)\n%s2", info->costGold, values[A_DESCRIPTION]);
  } else if (info->costFood >= 1) {
    info->rollover += " ";
    info->rollover += texts.Format(buffer, sizeof buffer, "(%d1 food)\n%s2", info->costFood, values[A_DESCRIPTION]);
  } else {
    info->rollover += "\n";
    info->rollover += texts.Translate(values[A_DESCRIPTION].c_str());
  }
  if (!key.empty()) {
    // The context is built from the attribute as written and not from info->rollover, which is
    // already translated and has the cost and description added. For a rollover of "Stop" it is
    // "Shortcut for Stop".
    const std::string context = "Shortcut for " + values[A_ROLLOVER];
    info->hotKey = texts.Translate(key.c_str(), context.c_str());
  }
  if (info->method.empty()) info->method = info->name;
  if (IsWord(values[A_MOD], "no")) {
    info->modifierMode = 0;
  } else if (IsWord(values[A_MOD], "yes")) {
    info->modifierMode = 1;
  } else {
    // A missing mod, or any word other than "no" and "yes", is kept apart as a third state.
    info->modifierMode = 2;
  }

  // The four scripts are compiled once, here, so the Run methods need only test the block. One
  // that fails leaves its block empty, and the description is still registered.
  info->compiledAddRemoveScript =
      CompileCmdScript(info->addRemoveScript, CMD_ADD_REMOVE_SIGNATURE, "Add/Remove Verifier not found: %s",
                       "Error compiling On Add/Remove Verifier Script");
  info->compiledGroupVerifier = CompileCmdScript(info->groupVerifier, CMD_GROUP_VERIFIER_SIGNATURE,
                                                 "Group verifier not found: %s", "Error compiling Group Verifier Script: %s");
  info->compiledGroupDispatch = CompileCmdScript(info->groupDispatch, CMD_GROUP_DISPATCH_SIGNATURE,
                                                 "Group dispatch not found: %s", "Error compiling Group Dispatch Script %s");
  info->compiledResearchVerifier = CompileCmdScript(info->researchVerifier, CMD_RESEARCH_VERIFIER_SIGNATURE,
                                                    "Verifier not found: %s", "Can't compile verifier %s");

  info->cursor = values[A_CURSOR];
  // The destructor gives this bitmap back.
  if (!values[A_QUEUEICON].empty()) info->queueIcon = BitmapCacheGet(values[A_QUEUEICON].c_str());
  info->train = flag(A_TRAIN);
  info->research = flag(A_RESEARCH);
  info->playerResearch = flag(A_PLRRESEARCH);
  // Has to come before oneTime is set below: plrresearch="yes" alone gives research = 1 and,
  // without a onetime attribute, oneTime = 1 as well.
  if (info->playerResearch) info->research = 1;
  info->immediate = flag(A_IMMEDIATE);
  // Offset and transpicon are read as numbers, unlike the word flags above: "5" gives 1 and "0"
  // gives 0.
  info->offset = number(A_OFFSET) != 0 ? 1 : 0;
  info->transparentIcon = number(A_TRANSPICON) != 0 ? 1 : 0;
  if (IsWord(values[A_ONETIME], "yes")) {
    info->oneTime = 1;
  } else if (IsWord(values[A_ONETIME], "no")) {
    info->oneTime = 0;
  } else {
    info->oneTime = info->research;
  }
  // After the move info is empty, so later changes go through current. It points at the object the
  // registry returned, which must stay in place while the child elements are read.
  current = &registry.AddDescription(std::move(info));
}

// Chosen anew at each call, so the handler's own table serves just as long as there is no game
// table.
CTranslationTable& CCmdXmlHandler::Texts() { return g_GameTranslationTable ? *g_GameTranslationTable : untranslated; }

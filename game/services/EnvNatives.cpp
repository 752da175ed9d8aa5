/*
 * Gives scripts a store of named text values, with integers and objects kept as text too. A
 * handler pops its arguments from last to first, has PopFullKey turn the key and its owner into
 * one full key, and then goes through Store or Lookup to the shared g_Environment, which may be
 * absent. Listings are latent calls instead: they leave their arguments on the script stack and
 * are entered again until the user answers the dialog. The upgrade functions write entries from a
 * command's param list.
 */
#include "game/services/EnvNatives.h"

#include <cstring>
#include <map>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/FileReplacement.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptLatentDrop.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u16 MODE_WRITE_CREATE_TRUNCATE = 0x0E;

std::string PopText(TScriptStack& s) { return NativePopText(s); }

void PushText(TScriptStack& s, const std::string& text) { s.PushStr(ScriptStrNewN(text.data(), text.size())); }

// How a function forms its full key from what precedes the key argument.
enum class EKeyKind : u8 { PLAIN, SETTLEMENT, BUILDING, PLAYER };

// The full key of a settlement's entry; false (after the report) for an
// invalid settlement.
bool SettlementKey(const TScriptObjRef& ref, const std::string& key, const char* function, std::string& full) {
  i32 id = 0;
  if (!g_EnvironmentGame->SettlementIdOf(ScriptRefObject(ref), id)) {
    NoOpReport("Parameter #Settlement in function '%s' is uninitialized or invalid object.", function);
    return false;
  }
  full = EnvSettlementKey(g_EnvironmentGame->MapName(), id, key);
  return true;
}

// The full key of a call; false (after the report) for an invalid settlement
// or building. The key's text is already popped; the owner is popped here.
bool PopFullKey(TScriptStack& s, EKeyKind kind, const std::string& key, const char* function, std::string& full) {
  // An owner is popped before it is checked, so the stack stays balanced when the call is refused.
  // PLAIN has no owner and pops nothing.
  switch (kind) {
    case EKeyKind::PLAIN:
      // Only this kind depends on the running script's label, and only its handlers are registered
      // through ScriptReadsCurrent.
      full = EnvMakeKeyS(key, EnvRunningLabel());
      return true;
    case EKeyKind::PLAYER:
      full = EnvPlayerKey(g_EnvironmentGame->MapName(), s.Pop<i32>(), key);
      return true;
    case EKeyKind::SETTLEMENT:
      return SettlementKey(s.PopRef(), key, function, full);
    case EKeyKind::BUILDING: {
      const TScriptObjRef ref = s.PopRef();
      i32 id = 0;
      // A building of no settlement has no key either: the call does nothing.
      if (!g_EnvironmentGame->BuildingSettlementIdOf(ScriptRefObject(ref), id)) {
        NoOpReport("Parameter #Building in function '%s' is uninitialized or invalid object.", function);
        return false;
      }
      // The key is made from both the settlement's id and the building's own handle, so two
      // buildings of one settlement do not share entries.
      full = EnvBuildingKey(g_EnvironmentGame->MapName(), id, ref.handle, key);
      return true;
    }
  }
  // Reached only by a value outside the enum.
  return false;
}

// Null stands for a missing environment as well as for a missing entry; the readers turn both into
// their default value.
const std::string* Lookup(const std::string& full) { return g_Environment ? g_Environment->FindRaw(full) : nullptr; }

// Without an environment the value is dropped silently.
void Store(const std::string& full, const std::string& value) {
  if (g_Environment) g_Environment->SetRaw(full, value);
}

// One body serves the four owner kinds. For "int plr, str key, str val" the value is on top, so it
// is popped first, then the key, and PopFullKey takes the player last.
template <EKeyKind KIND>
i32 WriteStr(TScriptStack& s, const void*) {
  const std::string value = PopText(s);
  const std::string key = PopText(s);
  std::string full;
  if (PopFullKey(s, KIND, key, "EnvWriteStr", full)) Store(full, value);
  return SCRIPT_CONTINUE;
}

template <EKeyKind KIND>
i32 WriteInt(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  const std::string key = PopText(s);
  std::string full;
  // Stored as decimal text, -5 as "-5", which ReadInt turns back through EnvDecimalPrefix.
  if (PopFullKey(s, KIND, key, "EnvWriteInt", full)) Store(full, std::to_string(value));
  return SCRIPT_CONTINUE;
}

// The object is stored in the text form of EnvObjectText, and ReadObj rebuilds the reference with
// EnvObjectOf; the two must stay a matching pair.
template <EKeyKind KIND>
i32 WriteObj(TScriptStack& s, const void*) {
  const TScriptObjRef object = s.PopRef();
  const std::string key = PopText(s);
  std::string full;
  if (PopFullKey(s, KIND, key, "EnvWriteObj", full)) Store(full, EnvObjectText(object));
  return SCRIPT_CONTINUE;
}

// A result is pushed on every path, since the signature promises one: an invalid owner or a
// missing entry gives an empty string.
template <EKeyKind KIND>
i32 ReadStr(TScriptStack& s, const void*) {
  const std::string key = PopText(s);
  std::string full;
  const std::string* value = PopFullKey(s, KIND, key, "EnvReadStr", full) ? Lookup(full) : nullptr;
  PushText(s, value ? *value : std::string());
  return SCRIPT_CONTINUE;
}

// A missing entry reads as 0, so a script cannot tell it from a stored 0.
template <EKeyKind KIND>
i32 ReadInt(TScriptStack& s, const void*) {
  const std::string key = PopText(s);
  std::string full;
  const std::string* value = PopFullKey(s, KIND, key, "EnvReadInt", full) ? Lookup(full) : nullptr;
  s.Push<i32>(value ? EnvDecimalPrefix(*value) : 0);
  return SCRIPT_CONTINUE;
}

template <EKeyKind KIND>
i32 ReadObj(TScriptStack& s, const void*) {
  const std::string key = PopText(s);
  std::string full;
  const std::string* value = PopFullKey(s, KIND, key, "EnvReadObj", full) ? Lookup(full) : nullptr;
  // A missing entry gives a default-made reference, so the script still receives a value of the
  // promised type.
  s.PushRef(value ? EnvObjectOf(*value) : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// The listing on the game's console, one line each: where no dialog can
// show it.
void ShowOnConsole(const std::string& text) {
  // For "a\r\nb\r\n" this prints "a", moves to 3, prints "b" and moves to 6, the text's size, so
  // the closing line break adds no empty line. An empty text prints nothing.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    g_NotificationParts->PrintConsole(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
}

// The listings' latent calls: 4 state bytes (the dialog's id) under the
// first-call flag, the arguments under them.
constexpr u16 LISTING_STATE = 4;
// The sleep that ListingWait asks for between two looks at the dialog.
constexpr i32 LISTING_POLL = 100;
// The room a string argument takes on the script stack, needed to find the arguments that lie
// under the state without popping them.
constexpr u32 STR_SLOT = SCRIPT_LINKED_SIZE;

// The dialogs that listings wait on, by id, with the interpreter whose call
// waits. Only compared, never followed: a thread that goes tells the drop
// observer, which closes its dialog.
std::map<u32, const CInterpreter*>& ListingWaits() {
  static std::map<u32, const CInterpreter*> waits;
  return waits;
}

// Runs when an interpreter's latent call is dropped. The address serves only to pick out the
// entries, and one interpreter may match several.
void CloseListingsOf(const CInterpreter& interpreter) {
  auto& waits = ListingWaits();
  for (auto it = waits.begin(); it != waits.end();) {
    if (it->second != &interpreter) {
      ++it;
      continue;
    }
    // The id is copied first because erasing the entry destroys the key that the iterator points
    // to.
    const u32 id = it->first;
    it = waits.erase(it);
    g_EnvironmentGame->CloseListing(id);
  }
}

// One call of a listing: the first (text null when there is nothing to
// show) opens its dialog and keeps the id in the state, later ones end the
// slice until the user has answered, then close it. True once the call is
// over, its state and flag popped (the caller pops the arguments).
bool ListingOver(TScriptStack& s, const std::string* text) {
  // Seen from the top, the flag is the byte at sp - 1 and the id fills sp - 5 to sp - 2, which is
  // why the state starts at sp - 1 - 4.
  const bool first = s.sp[-1] != 0;
  u8* const state = s.sp - 1 - LISTING_STATE;
  auto& waits = ListingWaits();
  u32 id = 0;
  if (first) {
    if (text) id = g_EnvironmentGame->ShowListing(*text);
    // An id of 0 means either that there was nothing to show or that no dialog could open. Only
    // the second has a text, which then goes to the console, and in both cases the call ends
    // without waiting.
    if (!id) {
      if (text) ShowOnConsole(*text);
      // Takes off five bytes, the flag and the four of state, which leaves the arguments on top
      // for the caller.
      s.sp -= LISTING_STATE + 1;
      return true;
    }
    // Copied bytewise because the state on the script stack need not be aligned for a u32.
    std::memcpy(state, &id, 4);
    // From here on CloseListingsOf can find the dialog if the waiting thread goes away before the
    // user answers.
    waits[id] = s.interpreter;
    return false;
  }
  std::memcpy(&id, state, 4);
  // The id alone is not enough: the same number may belong to a dialog that another interpreter
  // waits on, and that one must be neither waited for nor closed here.
  const auto found = waits.find(id);
  // An id this call never opened (a loaded game's): nothing to wait for.
  const bool mine = found != waits.end() && found->second == s.interpreter;
  if (mine && !g_EnvironmentGame->ListingAnswered(id)) return false;
  if (mine) {
    waits.erase(found);
    g_EnvironmentGame->CloseListing(id);
  }
  s.sp -= LISTING_STATE + 1;
  return true;
}

// A handler returns this with its arguments, state and flag still on the stack, because the next
// entry reads them from the same places.
i32 ListingWait() {
  *g_ScriptSleepOut = LISTING_POLL;
  return SCRIPT_LATENT_WAIT;
}

// The key argument where it lies, under the state and flag.
std::string ListingKey(const TScriptStack& s) { return NativeStrTextAt(s.sp - 1 - LISTING_STATE - STR_SLOT); }

template <i32 MODE>
i32 EnvListing(TScriptStack& s, const void*) {
  std::string text;
  // The text is built on the first entry only; later ones just ask after the dialog. Without an
  // environment the first entry passes null, and the call ends at once.
  const bool show = s.sp[-1] != 0 && g_Environment;
  if (show) text = EnvListText(*g_Environment, ListingKey(s), MODE);
  if (!ListingOver(s, show ? &text : nullptr)) return ListingWait();
  // The key is popped only now that the call is over. It was merely read in place before, so its
  // reference is released here, exactly once.
  ScriptStrRelease(s.PopStr());
  return SCRIPT_CONTINUE;
}

i32 EnvListSettlement(TScriptStack& s, const void*) {
  std::string text;
  bool show = false;
  if (s.sp[-1] != 0) {
    // The settlement was pushed before the key, so it lies one string slot deeper. It is read in
    // place because a waiting call must keep its arguments.
    const TScriptObjRef ref = ScriptRefRead(s.sp - 1 - LISTING_STATE - STR_SLOT - SCRIPT_REF_SIZE);
    std::string full;
    // An invalid settlement: the call returns at once.
    if (SettlementKey(ref, ListingKey(s), "EnvList", full) && g_Environment) {
      text = EnvListText(*g_Environment, full, ENV_LIST_PREFIX);
      show = true;
    }
  }
  // For an invalid settlement the text is null, so the first entry already counts as over and the
  // arguments are still popped below.
  if (!ListingOver(s, show ? &text : nullptr)) return ListingWait();
  // The key lies on top and has to go before the settlement reference.
  ScriptStrRelease(s.PopStr());
  (void)s.PopRef();
  return SCRIPT_CONTINUE;
}

// The listing of every entry into the file; a file that cannot be made, or
// lies outside the program's folder, gets nothing.
i32 EnvExport(TScriptStack& s, const void*) {
  const std::string path = PopText(s);
  // Checked before anything is opened, so a refused path leaves the disk untouched.
  if (!ScriptPathStaysInside(path)) return SCRIPT_CONTINUE;
  // The empty prefix takes in every entry. Without an environment the text is empty, and an empty
  // file is still committed.
  const std::string text = g_Environment ? EnvListText(*g_Environment, "", ENV_LIST_PREFIX) : std::string();
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), MODE_WRITE_CREATE_TRUNCATE, &error);
  if (!file) return SCRIPT_CONTINUE;
  u32 done = 0;
  // A write that reports no error but stores fewer bytes than asked counts as a failure too. The
  // file is let go before Abandon, and nothing is committed.
  if (!text.empty() && (file->Write(text.data(), static_cast<u32>(text.size()), &done) || done != text.size())) {
    file.reset();
    replacement.Abandon();
    return SCRIPT_CONTINUE;
  }
  (void)replacement.Commit(std::move(file));
  return SCRIPT_CONTINUE;
}

i32 ClearEnv(TScriptStack&, const void*) {
  if (g_Environment) g_Environment->Clear();
  return SCRIPT_CONTINUE;
}

// Both arguments are popped before the settlement is checked, so a refused call leaves the stack
// balanced as well.
i32 SettlementUpgrade(TScriptStack& s, const void*) {
  const std::string command = PopText(s);
  const TScriptObjRef ref = s.PopRef();
  i32 id = 0;
  if (!g_EnvironmentGame->SettlementIdOf(ScriptRefObject(ref), id)) {
    NoOpReport("Parameter #Settlement in function 'RegisterSettlementUpgrade' is uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  EnvRegisterSettlementUpgrade(id, command);
  return SCRIPT_CONTINUE;
}

i32 PlayerUpgrade(TScriptStack& s, const void*) {
  // The command was pushed last and must be popped before the player number.
  const std::string command = PopText(s);
  EnvRegisterPlayerUpgrade(s.Pop<i32>(), command);
  return SCRIPT_CONTINUE;
}

// One name appears up to four times, told apart by its signature, which starts with the return
// type. The handler's kind must agree with the leading parameter, because it decides what
// PopFullKey pops; a wrong pair would misread the stack.
constexpr TScriptSigFunction ENV_FUNCTIONS[] = {
    {"EnvWriteString", "void, str key, str val", &ScriptReadsCurrent<&WriteStr<EKeyKind::PLAIN>>},
    {"EnvWriteInt", "void, str key, int val", &ScriptReadsCurrent<&WriteInt<EKeyKind::PLAIN>>},
    {"EnvReadString", "str,  str key", &ScriptReadsCurrent<&ReadStr<EKeyKind::PLAIN>>},
    {"EnvReadInt", "int,  str key", &ScriptReadsCurrent<&ReadInt<EKeyKind::PLAIN>>},
    {"EnvWriteObj", "void, str key, Obj o", &ScriptReadsCurrent<&WriteObj<EKeyKind::PLAIN>>},
    {"EnvReadObj", "Obj,  str key", &ScriptReadsCurrent<&ReadObj<EKeyKind::PLAIN>>},
    {"EnvWriteString", "void, Settlement set, str key, str val", &WriteStr<EKeyKind::SETTLEMENT>},
    {"EnvWriteInt", "void, Settlement set, str key, int val", &WriteInt<EKeyKind::SETTLEMENT>},
    {"EnvReadString", "str,  Settlement set, str key", &ReadStr<EKeyKind::SETTLEMENT>},
    {"EnvReadInt", "int,  Settlement set, str key", &ReadInt<EKeyKind::SETTLEMENT>},
    {"EnvWriteObj", "void, Settlement set, str key, Obj o", &WriteObj<EKeyKind::SETTLEMENT>},
    {"EnvReadObj", "Obj,  Settlement set, str key", &ReadObj<EKeyKind::SETTLEMENT>},
    {"EnvWriteString", "void, Building bld, str key, str val", &WriteStr<EKeyKind::BUILDING>},
    {"EnvWriteInt", "void, Building bld, str key, int val", &WriteInt<EKeyKind::BUILDING>},
    {"EnvReadString", "str,  Building bld, str key", &ReadStr<EKeyKind::BUILDING>},
    {"EnvReadInt", "int,  Building bld, str key", &ReadInt<EKeyKind::BUILDING>},
    {"EnvWriteObj", "void, Building bld, str key, Obj o", &WriteObj<EKeyKind::BUILDING>},
    {"EnvReadObj", "Obj,  Building bld, str key", &ReadObj<EKeyKind::BUILDING>},
    {"EnvWriteString", "void, int plr, str key, str val", &WriteStr<EKeyKind::PLAYER>},
    {"EnvWriteInt", "void, int plr, str key, int val", &WriteInt<EKeyKind::PLAYER>},
    {"EnvReadString", "str,  int plr, str key", &ReadStr<EKeyKind::PLAYER>},
    {"EnvReadInt", "int,  int plr, str key", &ReadInt<EKeyKind::PLAYER>},
    {"EnvWriteObj", "void, int plr, str key, Obj o", &WriteObj<EKeyKind::PLAYER>},
    {"EnvReadObj", "Obj,  int plr, str key", &ReadObj<EKeyKind::PLAYER>},
    {"EnvExport", "void, str filename", &EnvExport},
    {"RegisterSettlementUpgrade", "void, Settlement set, str name_of_command_from_commands_xml", &SettlementUpgrade},
    {"RegisterPlayerUpgrade", "void, int player, str name_of_command_from_commands_xml", &PlayerUpgrade},
};

// The command's param list as (kind, key, value) triples.
template <class TApply>
void ForEachTriple(const std::string& list, TApply&& apply) {
  // NextListItem moves the position on and sets it to -1 at the end of the list. The test comes
  // before a whole triple, so even an empty list makes one pass; the callers ignore a kind they do
  // not know.
  i32 position = 0;
  while (position != -1) {
    const std::string kind = NextListItem(list, position);
    const std::string key = NextListItem(list, position);
    const std::string value = NextListItem(list, position);
    // A callback that answers false ends the walk, and the remaining triples are not read.
    if (!apply(kind, key, value)) return;
  }
}

}  // namespace

// The triple (NameSet, k, v) stores "researched" under the settlement's key k and ignores v, while
// (SetsSet, k, 3) stores "3". Other kinds are passed over, except NamePlr, which stops the walk.
void EnvRegisterSettlementUpgrade(i32 settlementId, const std::string& command) {
  std::string param;
  std::string method;
  if (!g_EnvironmentGame->FindCommand(command, param, method)) {
    NoOpReport("No such upgrade %s", command.c_str());
    return;
  }
  const std::string map = g_EnvironmentGame->MapName();
  ForEachTriple(param, [&](const std::string& kind, const std::string& key, const std::string& value) {
    if (kind == "NameSet") {
      Store(EnvSettlementKey(map, settlementId, key), "researched");
    } else if (kind == "SetsSet") {
      Store(EnvSettlementKey(map, settlementId, key), value);
    } else if (kind == "NamePlr") {
      // Entries written by earlier triples of the same command stay in the environment; nothing is
      // rolled back.
      NoOpReport("%s is not settlement upgrade", command.c_str());
      return false;
    }
    return true;
  });
}

// The counterpart for players: NamePlr and SetsPlr write under the player's key, and a NameSet
// triple stops the walk with what was stored before it kept.
void EnvRegisterPlayerUpgrade(i32 player, const std::string& command) {
  std::string param;
  std::string method;
  if (!g_EnvironmentGame->FindCommand(command, param, method)) {
    NoOpReport("No such upgrade %s", command.c_str());
    return;
  }
  // Any other method is refused before a single entry is written.
  if (method != "research") {
    NoOpReport("%s is not upgrade command", command.c_str());
    return;
  }
  const std::string map = g_EnvironmentGame->MapName();
  ForEachTriple(param, [&](const std::string& kind, const std::string& key, const std::string& value) {
    if (kind == "NamePlr") {
      Store(EnvPlayerKey(map, player, key), "researched");
    } else if (kind == "SetsPlr") {
      Store(EnvPlayerKey(map, player, key), value);
    } else if (kind == "NameSet") {
      NoOpReport("%s is not player upgrade", command.c_str());
      return false;
    }
    return true;
  });
}

// A failed registration does not stop the loop: each result goes to KeepFirstError, and the
// functions after it are still registered.
void RegisterSigFunctions(CScriptVM& vm, std::span<const TScriptSigFunction> functions) {
  for (const TScriptSigFunction& f : functions)
    KeepFirstError(vm, vm.RegisterFunctionSig(f.handler, f.name, f.signature));
}

// The answer is 0 even when a registration fails; such errors travel through KeepFirstError.
i32 RegisterEnvBindings(CScriptVM& vm) {
  RegisterSigFunctions(vm, ENV_FUNCTIONS);
  // The state size given here must be the one that ListingOver pops and that the argument offsets
  // count with; otherwise the key would be read from the wrong place.
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&EnvListing<ENV_LIST_PREFIX>, "EnvList", LISTING_STATE,
                                                  "void, str key"));
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&EnvListSettlement, "EnvList", LISTING_STATE,
                                                  "void, Settlement set, str key"));
  // The same handler as the plain EnvList, differing only in the mode it passes to EnvListText.
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&EnvListing<ENV_LIST_CONTAINS>, "EnvFind", LISTING_STATE,
                                                  "void, str key"));
  // A listing's thread that goes takes its dialog with it.
  ScriptAddLatentDropObserver(&CloseListingsOf);
  RegisterNative(vm, &ClearEnv, "_ClearEnv", SCRIPT_TYPE_VOID, {});
  return 0;
}

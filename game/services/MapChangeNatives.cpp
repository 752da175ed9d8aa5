/*
 * Gives scripts the means to change maps, save an adventure, set the next season and translate
 * texts. ChangeMap, SaveAdventure and WaitForMapChange are latent: they post or note something,
 * sleep, and are called again with their arguments and state still on the stack, until
 * FinishLatent clears it. What they ask for passes through g_AdventureScripts and is carried out
 * by the main loop. The translation functions try the game's table first and the adventure's table
 * second.
 */
#include "game/services/MapChangeNatives.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXAdventureScripts> g_AdventureScripts;

namespace {

constexpr size_t MAX_SAVE_NAME = 255;
constexpr i32 CHANGE_MAP_SLEEP = 2500;
constexpr i32 SAVE_SLEEP = 500;
constexpr i32 MAP_CHANGE_POLL = 1;
// Translatef's first buffer; it doubles while a result may have been cut,
// up to what no script string reaches.
constexpr u32 FORMAT_FIRST_SIZE = 4096;
// Sixteen doublings lead from 4096 to this size. A result in a buffer this large is accepted as it
// is, which ends the loop.
constexpr u32 FORMAT_MAX_SIZE = 1u << 28;
// A cut result ends at most this many bytes before the buffer's end (the
// terminator and a UTF-8 character not begun).
constexpr u32 FORMAT_CUT_SLACK = 4;
// The stack bytes one str argument takes, used to read arguments in place below the first-call
// flag.
constexpr u32 STR_SLOT = SCRIPT_LINKED_SIZE;

void PushText(TScriptStack& s, const std::string& text) { s.PushStr(ScriptStrNewN(text.data(), text.size())); }

// Ends a latent call: its flag and state bytes, then its str arguments
// (released), leave the stack.
i32 FinishLatent(TScriptStack& s, u32 stateBytes, u32 strArgs) {
  // The flag is one byte on top of the state, and the arguments lie below both, so this must come
  // off before any PopStr. WaitForMapChange drops 4 + 1 bytes here, ChangeMap just 1.
  s.sp -= stateBytes + 1;
  for (u32 i = 0; i < strArgs; ++i) ScriptStrRelease(s.PopStr());
  return SCRIPT_CONTINUE;
}

// Asks to be called again after the given time. The caller must leave the stack as it is, because
// the next call reads it again.
i32 Sleep(i32 time) {
  *g_ScriptSleepOut = time;
  return SCRIPT_LATENT_WAIT;
}

i32 MapName(TScriptStack& s, const void*) {
  PushText(s, g_AdventureScripts->MapName());
  return SCRIPT_CONTINUE;
}

// The arguments: map (str), entry (str), then the first-call flag.
i32 ChangeMap(TScriptStack& s, const void*) {
  const bool first = s.sp[-1] != 0;
  // The request was already posted by the first call, so after the sleep only the stack is left to
  // clear.
  if (!first) return FinishLatent(s, 0, 2);
  if (!g_AdventureScripts->IsAdventure()) {
    NoOpReport("ChangeMap: Maps can be changed only in adventure mode");
    return FinishLatent(s, 0, 2);
  }
  // Read in place and not popped, because the call may still sleep and FinishLatent releases the
  // strings later. The map was pushed first, so it lies one slot deeper than the entry.
  const std::string map = NativeStrTextAt(s.sp - 1 - 2 * STR_SLOT);
  const std::string entry = NativeStrTextAt(s.sp - 1 - STR_SLOT);
  const auto maps = g_AdventureScripts->AdventureMaps();
  for (const auto& [folder, name] : maps) {
    // Scripts give the map's name, while the request needs its folder. If two maps share a name,
    // the first in the list is taken.
    if (name != map) continue;
    g_AdventureScripts->RequestMapChange(folder, entry);
    return Sleep(CHANGE_MAP_SLEEP);
  }
  NoOpReport("ChangeMap: No map is named %s", map.c_str());
  if (CLog& log = GetLog(); log.enabled) {
    log.Printf("\nMap %s not found, dumping all maps:\n", map.c_str());
    for (const auto& [folder, name] : maps) log.Printf("\t%s->%s\n", folder.c_str(), name.c_str());
  }
  return FinishLatent(s, 0, 2);
}

// The argument: name (str), then the first-call flag.
i32 SaveAdventure(TScriptStack& s, const void*) {
  const bool first = s.sp[-1] != 0;
  // Later calls keep sleeping as long as the save is waiting, so the script goes on only after the
  // main loop has taken it up.
  if (!first) return g_AdventureScripts->SavePending() ? Sleep(SAVE_SLEEP) : FinishLatent(s, 0, 1);
  if (!g_AdventureScripts->IsAdventure()) {
    NoOpReport("SaveAdventure called in a non-adventure game!");
    return FinishLatent(s, 0, 1);
  }
  const std::string name = NativeStrTextAt(s.sp - 1 - STR_SLOT);
  const std::string path = AdventureSaveFile(g_AdventureScripts->ProfileFolder(), name);
  // An empty path means there is no profile or the name was refused, and nothing is requested.
  if (path.empty()) {
    NoOpReport("SaveAdventure: '%s' cannot be saved in the player's profile", name.c_str());
    return FinishLatent(s, 0, 1);
  }
  g_AdventureScripts->RequestSave(path);
  return Sleep(SAVE_SLEEP);
}

// The state: the map-change word seen at the first call; then the flag.
i32 WaitForMapChange(TScriptStack& s, const void*) {
  // Must equal the state size given at registration, or the flag and state would be looked for in
  // the wrong place.
  constexpr u32 stateBytes = 4;
  const bool first = s.sp[-1] != 0;
  u8* state = s.sp - 1 - stateBytes;
  // Tested on every call, not just the first, so the wait also ends when the adventure does.
  if (!g_AdventureScripts->IsAdventure()) {
    NoOpReport("WaitForMapChange called in a non-adventure game!");
    return FinishLatent(s, stateBytes, 0);
  }
  const u32 now = g_AdventureScripts->MapChangeWord();
  // The first call stores the current word and so finds it equal below, which means it sleeps at
  // least once. If 7 was stored, the first later call that sees another value, say 8, ends the
  // wait. The bytes are copied because the stack need not be aligned for a u32.
  if (first) std::memcpy(state, &now, 4);
  u32 kept = 0;
  std::memcpy(&kept, state, 4);
  if (now == kept) return Sleep(MAP_CHANGE_POLL);
  return FinishLatent(s, stateBytes, 0);
}

i32 SetNextSeason(TScriptStack& s, const void*) {
  // An unknown word gives 0 and is ignored without a report.
  if (const i32 season = ScriptSeasonOf(NativePopText(s))) g_AdventureScripts->SetNextSeason(season);
  return SCRIPT_CONTINUE;
}

// The registry name of the script the current interpreter runs, empty for
// none.
std::string RunningScriptName() {
  // Serves Translate as the context of the lookup, so that one key can have different translations
  // in different scripts.
  const CInterpreter* interpreter = ScriptCurrentInterpreter();
  if (!interpreter || !g_ScriptRegistry) return {};
  const char* name = g_ScriptRegistry->FindNameByBlock(interpreter->GetBlock());
  return name ? name : "";
}

i32 Translate(TScriptStack& s, const void*) {
  const std::string key = NativePopText(s);
  PushText(s, TranslateScriptText(g_GameTranslationTable, g_AdvTranslationTable, key, RunningScriptName()));
  return SCRIPT_CONTINUE;
}

template <u32 N>
i32 Translatef(TScriptStack& s, const void*) {
  std::vector<std::string> texts(N);
  // The texts lie above the format, the last on top, so they are popped from the back and end up
  // in call order.
  for (u32 i = N; i > 0; --i) texts[i - 1] = NativePopText(s);
  const std::string fmt = NativePopText(s);
  PushText(s, TranslateScriptFormat(g_GameTranslationTable, g_AdvTranslationTable, fmt, texts));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 ScriptSeasonOf(const std::string& word) {
  // All three words are six letters; a text with a NUL inside is none of them.
  if (word.size() != std::strlen("winter")) return 0;
  // "Winter" gives 3 here, while "summer" passes the length test too and falls through to 0.
  if (StrICmp(word.c_str(), "winter") == 0) return 3;
  if (StrICmp(word.c_str(), "autumn") == 0) return 2;
  if (StrICmp(word.c_str(), "spring") == 0) return 1;
  return 0;
}

std::string AdventureSaveFile(const std::string& profileFolder, const std::string& name) {
  if (profileFolder.empty() || name.empty() || name.size() > MAX_SAVE_NAME || name == "." || name == "..") return {};
  for (const char c : name) {
    // The cast keeps the bytes of UTF-8 characters, 0x80 and up, from counting as negative and
    // being refused as control characters. The name "camp" in "profiles/p1" becomes
    // "profiles/p1/camp.adv".
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return {};
  }
  return profileFolder + "/" + name + ".adv";
}

std::string TranslateScriptText(CTranslationTable* game, CTranslationTable* adventure, const std::string& key,
                                const std::string& context) {
  if (!game) return {};
  std::string result = game->Translate(key.c_str(), context.c_str());
  // Getting the key back is taken as having no translation, so a game text that equals its key
  // also goes on to the adventure table.
  if (adventure && result == key) result = adventure->Translate(key.c_str(), context.c_str());
  return result;
}

std::string TranslateScriptFormat(CTranslationTable* game, CTranslationTable* adventure, const std::string& fmt,
                                  const std::vector<std::string>& texts) {
  if (!game) return {};
  CTranslationTable* table = game;
  // The table is chosen once, by the format alone and with an empty context; the texts are then
  // handled by that same table.
  if (adventure && fmt == game->Translate(fmt.c_str(), "")) table = adventure;
  std::vector<TTransArg> args(texts.begin(), texts.end());
  // One entry more than the count passed to FormatArgs, so the array is not empty even without
  // texts.
  args.emplace_back(0);
  std::vector<char> buffer(FORMAT_FIRST_SIZE);
  for (;;) {
    const u32 size = static_cast<u32>(buffer.size());
    table->FormatArgs(buffer.data(), size, fmt.c_str(), args.data(), static_cast<u32>(texts.size()));
    const size_t length = std::strlen(buffer.data());
    // Only a result that reaches near the end may have been cut.
    if (length + FORMAT_CUT_SLACK < size || size >= FORMAT_MAX_SIZE) return std::string(buffer.data(), length);
    // The text is formatted again from the start in a buffer twice as large. With 4096 bytes, a
    // length of 4091 is accepted, while 4092 leads here and to 8192.
    buffer.assign(static_cast<size_t>(size) * 2, '\0');
  }
}

i32 RegisterMapChangeBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&MapName, "MapName", "str"));
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&ChangeMap, "ChangeMap", 0, "void, str map, str entry"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SetNextSeason, "SetNextSeason", "void, str season"));
  // Translate is wrapped because it looks at the current interpreter for its context; Translatef
  // uses none and is registered directly.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ScriptReadsCurrent<&Translate>, "Translate", "str, str key"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Translatef<1>, "Translatef", "str, str fmt, str a1"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Translatef<2>, "Translatef", "str, str fmt, str a1, str a2"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Translatef<3>, "Translatef", "str, str fmt, str a1, str a2, str a3"));
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&SaveAdventure, "SaveAdventure", 0, "void, str name"));
  return 0;
}

i32 RegisterWaitForMapChangeBinding(CScriptVM& vm) {
  // The 4 is the room for the stored map-change word and has to agree with stateBytes in
  // WaitForMapChange.
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&WaitForMapChange, "WaitForMapChange", 4, "void"));
  return 0;
}

/*
 * Gives scripts and the console their commands, and supplies the path and file helpers behind
 * them. CONSOLE_FUNCTIONS ties each name and signature to a handler, and RegisterConsoleBindings
 * hands that table to the script machine. A handler pops its arguments, last one first, then
 * passes the work to g_ConsoleGame, a game request or another service, and pushes a result if its
 * signature names one. Names of developer files go through DevFilePath, which refuses those that
 * would leave the folder. WriteDevFile and AppendDevFile then write through a replacement, so the
 * old file gives way only at the commit.
 */
#include "game/services/ConsoleBindings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/WorldServices.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/services/ConsoleMapCommands.h"
#include "game/services/ConsoleObjectCommands.h"
#include "game/services/EnvNatives.h"
#include "game/services/GameRequests.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CProfiler.h"

#include "zovm/base/SyncGuard.h"

TService<IVXConsoleGame> g_ConsoleGame;

namespace {

constexpr size_t SAVE_PATH_LIMIT = 255;
// Scripts number players from 1 to this value; the game's indices run from 0 to one less.
constexpr i32 CONSOLE_PLAYERS = 16;
constexpr u16 MODE_WRITE_CREATE_TRUNCATE = 0x0E;
constexpr const char* DESYNC_FILE = "desync_test.txt";
constexpr const char* CONSOLE_SCENARIO_PATH = "Scenarios/Console/scenario.svg";
constexpr const char* TEST_CONVERSATION = "test";
constexpr TRect TEST_DIALOG_PLACE{500, 500, 819, 699};

std::string PopText(TScriptStack& s) { return NativePopText(s); }

std::string& DevFolderName() {
  // Built on the first call, so the folder name is ready even if another static object asks for it
  // during start-up.
  static std::string folder = "Developer";
  return folder;
}

// A developer file not written goes to the engine log.
void LogConsoleFailure(const char* command, const std::string& name, TErrorId err) {
  CLog& log = GetLog();
  // A TErrorId is printable text and null means success, which is why it can be passed to %s and
  // tested like a flag.
  if (log.enabled) log.Printf("\r\n %s: '%s' not written (%s)", command, name.c_str(), err);
}

// Makes each folder of the path below which the file lies (those that exist stay).
void MakeFoldersOf(const std::string& path) {
  // For "Developer/a/b.txt" this makes "Developer", then "a" inside "Developer/"; "b.txt" has no
  // slash after it and is left out. A leading slash becomes the first parent, and empty parts from
  // doubled slashes are skipped. Only '/' separates here; DevFilePath has already converted the
  // backslashes of the name.
  std::string parent = !path.empty() && path[0] == '/' ? "/" : "";
  size_t start = parent.size();
  for (size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', start)) {
    const std::string part = path.substr(start, slash - start);
    if (!part.empty()) {
      (void)FileMakeDir(parent.c_str(), part.c_str());
      parent += part + "/";
    }
    start = slash + 1;
  }
}

void Print(const std::string& text) { g_NotificationParts->PrintConsole(text); }

i32 PrStr(TScriptStack& s, const void*) {
  Print(PopText(s));
  return SCRIPT_CONTINUE;
}

i32 PrInt(TScriptStack& s, const void*) {
  Print(std::to_string(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

i32 PrBool(TScriptStack& s, const void*) {
  Print(s.PopBool() ? "true" : "false");
  return SCRIPT_CONTINUE;
}

i32 Cls(TScriptStack&, const void*) {
  g_ConsoleGame->ClearConsole();
  return SCRIPT_CONTINUE;
}

// Appends the text at the end of a file of the developer folder; a name
// that would leave the folder is refused.
i32 AppendFile(TScriptStack& s, const void*) {
  // The last argument lies on top of the stack, so the text comes off before the file name.
  // Swapping these two lines would swap their meaning.
  const std::string text = PopText(s);
  const std::string name = PopText(s);
  if (TErrorId err = AppendDevFile(name, text)) LogConsoleFailure("AppendFile", name, err);
  return SCRIPT_CONTINUE;
}

template <const char* KEY>
i32 CvarSet(TScriptStack& s, const void*) {
  // Popped before the environment is tested, so the argument leaves the stack even when there is
  // nowhere to store it.
  const i32 value = s.Pop<i32>();
  if (g_Environment) g_Environment->WriteInt(KEY, value);
  return SCRIPT_CONTINUE;
}

template <const char* KEY>
i32 CvarGet(TScriptStack& s, const void*) {
  // The signature promises an int, so a value must be pushed in either case; without an
  // environment it is 0.
  s.Push<i32>(g_Environment ? g_Environment->ReadInt(KEY) : 0);
  return SCRIPT_CONTINUE;
}

// Named arrays because a const char* template argument may not point at a string literal.
constexpr char CVAR1_KEY[] = "/cvar1";
constexpr char CVAR2_KEY[] = "/cvar2";

i32 Clock(TScriptStack& s, const void*) {
  const std::string text = ConsoleClockText(g_ConsoleGame->GameTimeMs());
  TScriptStr* str = ScriptStrNewN(text.data(), static_cast<u32>(text.size()));
  // Without a string there is nothing to push for the promised str result, so the script is
  // stopped instead of running on with a missing value.
  if (!str) return SCRIPT_STOP;
  s.PushStr(str);
  return SCRIPT_CONTINUE;
}

i32 Quit(TScriptStack&, const void*) {
  g_ConsoleGame->Quit();
  return SCRIPT_CONTINUE;
}

i32 Switch(TScriptStack&, const void*) {
  RequestAbort();
  return SCRIPT_CONTINUE;
}

i32 Pause(TScriptStack&, const void*) {
  g_ConsoleGame->TogglePause();
  return SCRIPT_CONTINUE;
}

i32 SaveTest(TScriptStack&, const void*) {
  // Save and Load without an argument use the same default name, so the two work on one saved
  // game.
  RequestSaveGame(DEFAULT_REQUEST_NAME);
  return SCRIPT_CONTINUE;
}

i32 LoadTest(TScriptStack&, const void*) {
  RequestLoadGame(DEFAULT_REQUEST_NAME);
  return SCRIPT_CONTINUE;
}

i32 SaveNamed(TScriptStack& s, const void*) {
  const std::string path = ConsoleSavePath(PopText(s), g_WorldMode->IsEditor());
  // An empty path means ConsoleSavePath refused the name; the command then does nothing.
  if (!path.empty()) RequestSaveGame(path.c_str());
  return SCRIPT_CONTINUE;
}

i32 LoadNamed(TScriptStack& s, const void*) {
  const std::string path = ConsoleSavePath(PopText(s), g_WorldMode->IsEditor());
  if (!path.empty()) RequestLoadGame(path.c_str());
  return SCRIPT_CONTINUE;
}

i32 ChMap(TScriptStack& s, const void*) {
  RequestMapChange(PopText(s).c_str());
  return SCRIPT_CONTINUE;
}

i32 SetPlayer(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  // Player 1 becomes index 0 and player 16 index 15; a number outside that range changes nothing.
  // CurPlayer adds the 1 back.
  if (player >= 1 && player <= CONSOLE_PLAYERS) g_ConsoleGame->SetLocalPlayerIndex(player - 1);
  return SCRIPT_CONTINUE;
}

i32 CurPlayer(TScriptStack& s, const void*) {
  s.Push<i32>(g_ConsoleGame->LocalPlayerIndex() + 1);
  return SCRIPT_CONTINUE;
}

i32 ToggleFog(TScriptStack&, const void*) {
  g_ConsoleGame->ToggleFog();
  return SCRIPT_CONTINUE;
}

i32 SetFog(TScriptStack& s, const void*) {
  g_ConsoleGame->SetFog(s.PopBool());
  return SCRIPT_CONTINUE;
}

i32 ExploreAll(TScriptStack&, const void*) {
  g_ConsoleGame->ExploreAll();
  return SCRIPT_CONTINUE;
}

// Sets (or, with clear, removes) a relation bit between two different
// players 1..16, first from the second towards the first.
template <u32 BIT, bool CLEAR>
i32 Relation(TScriptStack& s, const void*) {
  const i32 second = s.Pop<i32>();
  const i32 first = s.Pop<i32>();
  // Tested before the lookup, so only indices 0 to 15 reach PlayerOfIndex, and a player never gets
  // a relation to itself from here.
  if (first < 1 || first > CONSOLE_PLAYERS || second < 1 || second > CONSOLE_PLAYERS || first == second) {
    return SCRIPT_CONTINUE;
  }
  CVXPlayer* a = g_GamePlayers->PlayerOfIndex(first - 1);
  CVXPlayer* b = g_GamePlayers->PlayerOfIndex(second - 1);
  if (!a || !b) return SCRIPT_CONTINUE;
  const auto change = [](CVXPlayer& from, CVXPlayer& to) {
    // SetDiplomacy receives the whole set of flags, so the current ones are read first and only
    // BIT changes. With BIT 4, setting turns 1 into 5 and clearing turns 5 into 1. Each direction
    // reads its own flags, so other bits that differ between the two players stay different.
    const u32 flags = from.relations[to.ID];
    from.SetDiplomacy(to, CLEAR ? flags & ~BIT : flags | BIT);
  };
  change(*b, *a);
  change(*a, *b);
  return SCRIPT_CONTINUE;
}

i32 SetNextSeason(TScriptStack& s, const void*) {
  g_ConsoleGame->SetNextSeason(ConsoleSeasonOf(PopText(s)));
  return SCRIPT_CONTINUE;
}

// The translation of a text in the game's table.
i32 TTest(TScriptStack& s, const void*) {
  const std::string text = PopText(s);
  // Without a table the text stands for its own translation; a null translation prints as empty
  // brackets.
  const char* translated = g_GameTranslationTable ? g_GameTranslationTable->Translate(text.c_str()) : text.c_str();
  Print("Translation: [" + text + "] -> [" + (translated ? translated : "") + "]");
  return SCRIPT_CONTINUE;
}

// The game's table formatting a text with numbered arguments out of order.
i32 TTestf(TScriptStack&, const void*) {
  Print("Translatef test: This is the [s2] ([d1]) test ");
  // Zeroed so that an empty result is printed when there is no table. The number after each letter
  // in the format is the argument's place: d1 is the 1, s2 "First", s3 "Second" and s4 "Third".
  char result[256] = {};
  if (g_GameTranslationTable) {
    (void)g_GameTranslationTable->Format(result, sizeof result, "This is the %s2 (%d1) %s4 %s3 test", 1, "First",
                                         "Second", "Third");
  }
  Print(std::string("Result: [") + result + "]");
  return SCRIPT_CONTINUE;
}

i32 ProfileStart(TScriptStack&, const void*) {
  if (g_Profiler) g_Profiler->Start();
  return SCRIPT_CONTINUE;
}

i32 ProfileStop(TScriptStack&, const void*) {
  if (g_Profiler) g_Profiler->Stop();
  return SCRIPT_CONTINUE;
}

// The game's desync dump into "desync_test.txt" (replaced only by a complete dump).
i32 Desync(TScriptStack&, const void*) {
  // The constant name passes ScriptPathStaysInside, so the path cannot come back empty here.
  const std::string path = DevFilePath(DESYNC_FILE);
  MakeFoldersOf(path);
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), MODE_WRITE_CREATE_TRUNCATE, &error);
  if (!file) return SCRIPT_CONTINUE;
  // An answer that tests true is a failure: the file is closed first, then the replacement is
  // given up.
  if (g_ConsoleGame->DumpDesync(*file)) {
    file.reset();
    replacement.Abandon();
    return SCRIPT_CONTINUE;
  }
  (void)replacement.Commit(std::move(file));
  return SCRIPT_CONTINUE;
}

i32 ReloadConstIni(TScriptStack&, const void*) {
  g_ConsoleGame->ReloadConstants();
  return SCRIPT_CONTINUE;
}

i32 DumpFuncToXml(TScriptStack&, const void*) {
  const std::string path = DevFilePath("dump_try.xml");
  MakeFoldersOf(path);
  if (TErrorId err = g_ScriptVM.WriteFunctionCatalogue(path.c_str())) LogConsoleFailure("DumpFuncToXML", path, err);
  Print("DumpFuncToXML: done.");
  return SCRIPT_CONTINUE;
}

// The format must read its numbers with %lld, the type both are cast to. Text beyond 95 characters
// is cut, since snprintf keeps the last byte for the terminator.
std::string Format(const char* format, i64 a, i64 b) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<long long>(a), static_cast<long long>(b));
  return text;
}

i32 MousePos(TScriptStack&, const void*) {
  const TPoint at = g_ConsoleGame->MouseWindowPos();
  Print(Format("Mouse position: (%lld,%lld)", at.x, at.y));
  return SCRIPT_CONTINUE;
}

// The map point under the mouse, only over the map view.
i32 Gmp(TScriptStack&, const void*) {
  TPoint at{};
  // The point is printed only on a true answer; otherwise the command stays silent.
  if (g_ConsoleGame->MouseOverMapView(at)) Print(Format("%lld,%lld", at.x, at.y));
  return SCRIPT_CONTINUE;
}

i32 PrintMemStats(TScriptStack&, const void*) {
  const IVXConsoleGame::TMemoryCounts counts = g_ConsoleGame->MemoryCounts();
  Print("Memory statistics:");
  Print(Format("Handles: %lld (%lld) ", counts.handles, 0));
  // This line appears only when some handle is locked. The bracketed second figure is a constant 0
  // in all of these lines.
  if (counts.lockedHandles > 0) Print(Format("Locked: %lld (%lld)", counts.lockedHandles, 0));
  Print(Format("Pointers: %lld (%lld)", counts.poolPointers, 0));
  Print(Format("operator new: %lld (%lld)", counts.newBlocks, 0));
  return SCRIPT_CONTINUE;
}

// The program keeps no scope stack of its own: a crash report names the
// failing place from its backtrace, so the stack's text is empty.
i32 EdgeOfForever(TScriptStack&, const void*) {
  Print("ScopeStack: []");
  return SCRIPT_CONTINUE;
}

// Commands of the editor's tools: the game has none of them.
i32 EditorOnly(TScriptStack&, const void*) {
  Print(EDITOR_ONLY_LINE);
  return SCRIPT_CONTINUE;
}

// Separate from EditorOnly because its signature has a text argument, which must be taken off the
// stack although it is not used.
i32 EditorOnlyWithText(TScriptStack& s, const void*) {
  (void)PopText(s);
  Print(EDITOR_ONLY_LINE);
  return SCRIPT_CONTINUE;
}

// The running game saved as the console's scenario.
i32 SaveEdit(TScriptStack&, const void*) {
  RequestSaveGame(CONSOLE_SCENARIO_PATH);
  return SCRIPT_CONTINUE;
}

i32 Splash(TScriptStack& s, const void*) {
  // The section is the second argument, so it is popped before the ini name.
  const std::string section = PopText(s);
  const std::string ini = PopText(s);
  g_ConsoleGame->PlayIntro(ini, section);
  return SCRIPT_CONTINUE;
}

i32 Dlg(TScriptStack& s, const void*) {
  const std::string ini = PopText(s);
  // The path test comes first and short-circuits, so a name leading outside never reaches
  // ShowIniDialog. Both failures print the same line.
  if (!ScriptPathStaysInside(ini) || !g_ConsoleGame->ShowIniDialog(ini, TEST_DIALOG_PLACE)) {
    Print("Dlg: '" + ini + "' does not load");
  }
  return SCRIPT_CONTINUE;
}

i32 Conv(TScriptStack&, const void*) {
  g_ConsoleGame->OpenConversation(TEST_CONVERSATION);
  return SCRIPT_CONTINUE;
}

i32 ShowDiplomacy(TScriptStack&, const void*) {
  g_ConsoleGame->ShowDiplomacy();
  return SCRIPT_CONTINUE;
}

i32 GetItem(TScriptStack& s, const void*) {
  (void)g_ConsoleGame->GiveItemToSelectedUnit(PopText(s));
  return SCRIPT_CONTINUE;
}

i32 SetCursor(TScriptStack& s, const void*) {
  g_ConsoleGame->SetCursor(PopText(s));
  return SCRIPT_CONTINUE;
}

// A signature lists the return type first, then the arguments. One name may appear several times
// with different signatures, as "pr" does for str, int and bool. The handler must pop exactly the
// arguments listed and push exactly the result named, so signature and handler have to be changed
// together.
constexpr TScriptSigFunction CONSOLE_FUNCTIONS[] = {
    {"pr", "void, str n", &PrStr},
    {"pr", "void, int n", &PrInt},
    {"pr", "void, bool b", &PrBool},
    {"cls", "void", &Cls},
    {"AppendFile", "void, str file, str string", &AppendFile},
    {"cvar1", "void, int nNewValue", &ScriptReadsCurrent<&CvarSet<CVAR1_KEY>>},
    {"cvar1", "int", &ScriptReadsCurrent<&CvarGet<CVAR1_KEY>>},
    {"cvar2", "void, int nNewValue", &ScriptReadsCurrent<&CvarSet<CVAR2_KEY>>},
    {"cvar2", "int", &ScriptReadsCurrent<&CvarGet<CVAR2_KEY>>},
    {"clock", "str", &Clock},
    {"DumpFuncToXML", "void", &DumpFuncToXml},
    {"Desync", "void", &Desync},
    {"ReloadConstIni", "void", &ReloadConstIni},
    {"TTest", "void, str teststr", &TTest},
    {"TTestf", "void", &TTestf},
    {"ProfileStart", "void", &ProfileStart},
    {"ProfileStop", "void", &ProfileStop},
    {"quit", "void", &Quit},
    {"switch", "void", &Switch},
    {"Pause", "void", &Pause},
    {"Save", "void", &SaveTest},
    {"Load", "void", &LoadTest},
    {"Save", "void, str name", &SaveNamed},
    {"Load", "void, str name", &LoadNamed},
    {"ChMap", "void, str Map", &ChMap},
    {"SetPlayer", "void, int playerID", &SetPlayer},
    {"CurPlayer", "int", &CurPlayer},
    {"ToggleFog", "void", &ToggleFog},
    {"SetFog", "void, bool bFog", &SetFog},
    {"ExploreAll", "void", &ExploreAll},
    {"_PlayersAlly", "void, int p1, int p2", &Relation<RELATION_CEASE_FIRE, false>},
    {"_PlayersShareControl", "void, int p1, int p2", &Relation<RELATION_SHARE_CONTROL, false>},
    {"_PlayersShareView", "void, int p1, int p2", &Relation<RELATION_SHARE_VIEW, false>},
    {"_PlayersShareSupport", "void, int p1, int p2", &Relation<RELATION_SHARE_SUPPORT, false>},
    {"_PlayersMakeEnemies", "void, int p1, int p2", &Relation<RELATION_CEASE_FIRE, true>},
    {"_SetNextSeason", "void, str season", &SetNextSeason},
    {"MousePos", "void", &MousePos},
    {"gmp", "void", &Gmp},
    {"PrintMemStats", "void", &PrintMemStats},
    {"EdgeOfForever", "void", &EdgeOfForever},
    {"UndoMemory", "void", &EditorOnly},
    {"SaveEdit", "void", &SaveEdit},
    {"TestSave", "void", &EditorOnly},
    {"TestLoad", "void", &EditorOnly},
    {"_chs", "void, str season", &EditorOnlyWithText},
    {"Splash", "void, str sIni, str sSection", &Splash},
    {"Dlg", "void, str INI_name", &Dlg},
    {"Explorer", "void", &EditorOnly},
    {"AdvExplorer", "void", &EditorOnly},
    {"ae", "void", &EditorOnly},
    {"TestAdventure", "void", &EditorOnly},
    {"TestAdventureDebug", "void", &EditorOnly},
    {"Conv", "void", &Conv},
    {"sd", "void", &ShowDiplomacy},
    {"GetItem", "void, str sItemID", &GetItem},
    {"_SetCursor", "void, str name", &SetCursor},
};

}  // namespace

// Judges the text alone, without looking at the disk. Refused are an empty path, a leading slash
// of either kind, a colon anywhere and any part that is exactly "..". So "a/../b" fails at its
// second part, while "a..b" passes because whole parts are compared.
bool ScriptPathStaysInside(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos) return false;
  size_t start = 0;
  // The end itself is a valid start: after the slash in "a/" the last part is empty, compares
  // unequal to ".." and ends the loop.
  while (start <= path.size()) {
    const size_t end = path.find_first_of("/\\", start);
    const size_t stop = end == std::string::npos ? path.size() : end;
    if (path.compare(start, stop - start, "..") == 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// Outside the editor "slot1" becomes "slot1.svg", while a name with a dot anywhere stays as it is.
// In the editor it becomes "Scenarios/slot1" with no extension added. A refused name gives an
// empty string, which callers must test for.
std::string ConsoleSavePath(const std::string& name, bool editor) {
  if (!ScriptPathStaysInside(name)) return {};
  std::string path = editor ? "Scenarios/" + name : name;
  if (!editor && name.find('.') == std::string::npos) path += ".svg";
  // Comes last so that the limit covers the prefix and the extension as well.
  if (path.size() > SAVE_PATH_LIMIT) path.resize(SAVE_PATH_LIMIT);
  return path;
}

// Hours have no upper bound or padding: 3725000 ms is 3725 seconds or 62 whole minutes, giving
// "1:02:05". The largest u32 gives "1193:02:47", which fits the buffer easily.
std::string ConsoleClockText(u32 gameTimeMs) {
  const u32 seconds = gameTimeMs / 1000;
  const u32 minutes = seconds / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", minutes / 60, minutes % 60, seconds % 60);
  return text;
}

// Only the first three letters count, in either case, so "Autumn" and "AUT" both give 2. Anything
// else, an empty or shorter name included, gives 0.
i32 ConsoleSeasonOf(const std::string& name) {
  std::string head = name.substr(0, 3);
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  if (head == "spr") return 1;
  if (head == "aut") return 2;
  if (head == "win") return 3;
  return 0;
}

const std::string& DevFolder() { return DevFolderName(); }

void SetDevFolder(const std::string& folder) { DevFolderName() = folder; }

// An empty result means the name was refused, and callers must test for it before opening
// anything. With the folder "Developer", the name "logs\a.txt" gives "Developer/logs/a.txt"; a
// slash is added only if the folder lacks one.
std::string DevFilePath(const std::string& name) {
  if (!ScriptPathStaysInside(name)) return {};
  std::string path = DevFolderName();
  if (!path.empty() && path.back() != '/') path += '/';
  for (const char c : name) path += c == '\\' ? '/' : c;
  return path;
}

// Makes the folders but not the file; for a refused name it makes nothing and returns an empty
// string.
std::string MakeDevFilePath(const std::string& name) {
  const std::string path = DevFilePath(name);
  if (!path.empty()) MakeFoldersOf(path);
  return path;
}

TErrorId WriteDevFile(const std::string& name, const std::string& bytes) {
  const std::string path = DevFilePath(name);
  if (path.empty()) return ERR_BADPARAMS;
  MakeFoldersOf(path);
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), MODE_WRITE_CREATE_TRUNCATE, &error);
  // Begin may fail without setting an error, so a general one stands in; returning null would read
  // as success.
  if (!file) return error ? error : ERR_FILE;
  u32 done = 0;
  // Empty bytes skip the write and go straight to the commit, which leaves an empty file and
  // counts as success.
  if (TErrorId err = bytes.empty() ? nullptr : file->Write(bytes.data(), static_cast<u32>(bytes.size()), &done)) {
    file.reset();
    replacement.Abandon();
    return err;
  }
  return replacement.Commit(std::move(file));
}

// Reads the whole old file, adds the text in memory and writes everything again through
// WriteDevFile. A failed write therefore keeps the old contents, at a cost that grows with the
// file.
TErrorId AppendDevFile(const std::string& name, const std::string& text) {
  const std::string path = DevFilePath(name);
  if (path.empty()) return ERR_BADPARAMS;
  std::string bytes;
  if (FileExists(path.c_str())) {
    u32 size = 0;
    TErrorId error = nullptr;
    char* old = FileReadAll(path.c_str(), &error, &size);
    // Going on here would replace the existing file with the new text alone, so a failed read ends
    // the append.
    if (!old) return error ? error : ERR_FILE;
    // Copied by size, not up to a terminator, so zero bytes in the old file survive. The buffer
    // then goes back to the default pool.
    bytes.assign(old, size);
    GetDefaultPtrPool()->Free(old);
  }
  return WriteDevFile(name, bytes + text);
}

i32 RegisterConsoleBindings(CScriptVM& vm) {
  // The table is constant static data, so its names and handlers stay valid as long as the program
  // runs.
  RegisterSigFunctions(vm, CONSOLE_FUNCTIONS);
  (void)RegisterConsoleObjectCommands(vm);
  (void)RegisterConsoleMapCommands(vm);
  return 0;
}

/*
 * Keeps a table of inns as text values in the game environment and builds the travel list and the
 * script functions on top of it. Entries are addressed by path: a lookup turns an index into a
 * path, or into "" when the slot is free, and the field readers and writers accept "" by returning
 * a default or doing nothing. Town halls hold just an index, which is resolved again on each use.
 * Halls get entries either in bulk when a map's halls are named or one at a time when a script
 * first asks. The travel list is a snapshot of the visible entries, and a picked row is passed on
 * to the travel service.
 */
#include "game/buildings/CVXInns.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXEnvironment.h"

#include "zovm/base/SyncGuard.h"

TService<IVXInnsGame> g_InnsGame;
TService<IVXInnTravel> g_InnTravel;
TService<IVXInnTravelDialog> g_InnTravelDialogHost;

namespace {

// InnsRemoveEntry erases exactly these names, so a field that InnsAddEntry starts writing has to
// be added here too or it would outlive its entry.
constexpr const char* INN_FIELDS[] = {"map_folder", "name", "display_name", "state", "x", "y"};
constexpr char INN_CLASS[] = "Inn";
constexpr char OPEN_TEXT[] = "Click to visit this inn (%s1).";
constexpr char CLOSED_TEXT[] = "This inn (%s1) is closed.";

std::string Bounded(std::string text) {
  if (text.size() > INN_TEXT_LIMIT) text.resize(INN_TEXT_LIMIT);
  return text;
}

// The entry paths this module makes: "/Inns/<index>/"; anything else is none.
bool IsEntryPath(const std::string& path) { return InnsIndexOfPath(path) >= 0; }

// An invalid path gives an empty text before the environment is touched. That lets callers pass
// the result of InnsGetPath straight in without testing it for "".
std::string ReadField(const CVXEnvironment& env, const std::string& path, const char* field) {
  if (!IsEntryPath(path)) return {};
  const std::string* value = env.FindRaw(path + field);
  return value ? Bounded(*value) : std::string();
}

// A missing field and an invalid path both read as 0, which ClampState later turns into INN_OPEN.
i32 ReadIntField(const CVXEnvironment& env, const std::string& path, const char* field) {
  if (!IsEntryPath(path)) return 0;
  const std::string* value = env.FindRaw(path + field);
  return value ? EnvDecimalPrefix(*value) : 0;
}

void WriteField(CVXEnvironment& env, const std::string& path, const char* field, const std::string& value) {
  if (IsEntryPath(path)) env.SetRaw(path + field, Bounded(value));
}

void WriteIntField(CVXEnvironment& env, const std::string& path, const char* field, i32 value) {
  if (IsEntryPath(path)) env.SetRaw(path + field, std::to_string(value));
}

// Out-of-range states move to the nearest valid one: 0 becomes 1 (open) and 7 becomes 3 (hidden).
i32 ClampState(i32 state) { return std::clamp(state, INN_OPEN, INN_HIDDEN); }

// The index range looked at: 0 .. count - 1, no further than the limit.
i32 ScanEnd(const CVXEnvironment& env) { return std::min(InnsGetCount(env), INNS_INDEX_LIMIT); }

}  // namespace

std::string InnText(const char* key, const std::string& name) {
  if (g_GameTranslationTable) {
    std::array<char, 512> buffer{};
    return g_GameTranslationTable->Format(buffer.data(), static_cast<u32>(buffer.size()), key, name.c_str());
  }
  std::string text = key;
  // Without a translation table, the first "%s1" is replaced by hand: "This inn (%s1) is closed."
  // with the name Boar gives "This inn (Boar) is closed."
  if (const size_t at = text.find("%s1"); at != std::string::npos) text.replace(at, 3, name);
  return text;
}

std::string InnsEntryKey(i32 index) { return std::string(INNS_ROOT) + std::to_string(index); }

// This is one past the highest index handed out and not the number of existing inns, because freed
// entries stay inside the range.
i32 InnsGetCount(const CVXEnvironment& env) {
  const std::string* value = env.FindRaw(INNS_ROOT);
  return value ? std::max(EnvDecimalPrefix(*value), 0) : 0;
}

// The path is handed out only while the flag is non-zero, so a non-empty result means the entry
// exists at that moment. The trailing slash lets callers append a field name directly.
std::string InnsGetPath(const CVXEnvironment& env, i32 index) {
  if (index < 0 || index >= INNS_INDEX_LIMIT) return {};
  const std::string key = InnsEntryKey(index);
  const std::string* flag = env.FindRaw(key);
  return flag && EnvDecimalPrefix(*flag) != 0 ? key + "/" : std::string();
}

// The reverse of InnsGetPath, working on the text alone without asking whether the entry exists.
// The root is 6 characters, so the shortest valid path has 8, such as "/Inns/7/". In "/Inns/12/"
// the digits lie between offsets 6 and 8 and give 12, while "/Inns/012/" and "/Inns/12/name" give
// -1.
i32 InnsIndexOfPath(const std::string& path) {
  constexpr std::size_t ROOT = sizeof INNS_ROOT - 1;
  if (path.size() < ROOT + 2 || path.compare(0, ROOT, INNS_ROOT) != 0 || path.back() != '/') return -1;
  const char* first = path.data() + ROOT;
  const char* last = path.data() + path.size() - 1;
  // Digits only, as InnsEntryKey writes them (no sign, no leading zero).
  if (*first == '0' && last - first > 1) return -1;
  i32 index = -1;
  const auto [end, error] = std::from_chars(first, last, index);
  // Comparing end with last rejects trailing characters such as "12x", and error catches numbers
  // too large for an i32.
  if (error != std::errc() || end != last || index < 0 || index >= INNS_INDEX_LIMIT) return -1;
  return index;
}

// Scans in index order, so when two entries carry the same folder and name the lower index wins.
std::string InnsFind(const CVXEnvironment& env, const std::string& mapFolder, const std::string& name) {
  const i32 end = ScanEnd(env);
  for (i32 i = 0; i < end; ++i) {
    const std::string path = InnsGetPath(env, i);
    if (path.empty()) continue;
    if (InnsGetMapFolder(env, path) == mapFolder && InnsGetName(env, path) == name) return path;
  }
  return {};
}

// Reuses gaps before growing. With a count of 3 and index 1 free, the new entry takes 1 and the
// count stays 3; with all three taken it takes 3 and the count becomes 4.
std::string InnsAddEntry(CVXEnvironment& env, CVXTownHall& hall) {
  const i32 count = InnsGetCount(env);
  const i32 end = std::min(count, INNS_INDEX_LIMIT);
  i32 index = 0;
  while (index < end && InnsGetPath(env, index) != "") ++index;
  // Tested before the first write, so a full table leaves both the environment and the hall as
  // they were.
  if (index >= INNS_INDEX_LIMIT) return {};
  if (index >= count) env.SetRaw(INNS_ROOT, std::to_string(index + 1));
  const std::string key = InnsEntryKey(index);
  env.SetRaw(key, "1");
  const std::string path = key + "/";
  // Every field is written, and the hidden state keeps the unnamed inn out of InnTravelList until
  // a caller sets another state.
  WriteField(env, path, "map_folder", g_InnsGame->CurrentMapFolder());
  WriteField(env, path, "name", "");
  WriteField(env, path, "display_name", "");
  WriteIntField(env, path, "state", INN_HIDDEN);
  WriteIntField(env, path, "x", 0);
  WriteIntField(env, path, "y", 0);
  hall.innIndex = index;
  return path;
}

// The index is released but the others do not move, because town halls refer to entries by index.
// The flag is set to "0", which InnsGetPath reads as a free slot that InnsAddEntry may take again.
void InnsRemoveEntry(CVXEnvironment& env, const std::string& path) {
  const i32 index = InnsIndexOfPath(path);
  if (index < 0) return;
  env.SetRaw(InnsEntryKey(index), "0");
  for (const char* field : INN_FIELDS) env.values.erase(path + field);
}

TWinPoint InnsGetPos(const CVXEnvironment& env, const std::string& path) {
  return {static_cast<i16>(ReadIntField(env, path, "x")), static_cast<i16>(ReadIntField(env, path, "y"))};
}

void InnsSetPos(CVXEnvironment& env, const std::string& path, TWinPoint pos) {
  WriteIntField(env, path, "x", pos.x);
  WriteIntField(env, path, "y", pos.y);
}

std::string InnsGetName(const CVXEnvironment& env, const std::string& path) { return ReadField(env, path, "name"); }

std::string InnsGetDisplayName(const CVXEnvironment& env, const std::string& path) {
  return ReadField(env, path, "display_name");
}

std::string InnsGetMapFolder(const CVXEnvironment& env, const std::string& path) {
  return ReadField(env, path, "map_folder");
}

void InnsSetDisplayName(CVXEnvironment& env, const std::string& path, const std::string& text) {
  WriteField(env, path, "display_name", text);
}

// The display name follows the name only while it is empty. Naming a fresh entry Boar sets both;
// renaming it Stag later changes the name and leaves Boar on display.
void InnsSetName(CVXEnvironment& env, const std::string& path, const std::string& name) {
  WriteField(env, path, "name", name);
  if (InnsGetDisplayName(env, path).empty()) WriteField(env, path, "display_name", name);
}

// An empty path also answers INN_OPEN, through the 0 of ReadIntField, so callers that must tell a
// missing inn apart have to check the path first.
i32 InnsGetState(const CVXEnvironment& env, const std::string& path) {
  return ClampState(ReadIntField(env, path, "state"));
}

void InnsSetState(CVXEnvironment& env, const std::string& path, i32 state) {
  WriteIntField(env, path, "state", ClampState(state));
}

std::string InnsGetMapDisplayName(const CVXEnvironment& env, const std::string& path) {
  std::string name;
  if (!g_InnsGame->MapNameOfFolder(InnsGetMapFolder(env, path), name)) return {};
  return Bounded(name);
}

// A hall may keep the index of an entry that has since been removed; the flag test in InnsGetPath
// turns that into "".
std::string CVXTownHall::GetInnPath() const {
  if (innIndex == TOWNHALL_NO_INN || !g_Environment) return {};
  return InnsGetPath(*g_Environment, innIndex);
}

// Ties halls to entries by name, so entries that already exist for this folder are joined and not
// duplicated. Two halls with the same name end up on the same entry, and both are counted in the
// result.
i32 InnsNameMapEntries(CVXEnvironment& env, CVXMap& map) {
  const std::string folder = g_InnsGame->CurrentMapFolder();
  TMapObjList found;
  map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  i32 named = 0;
  for (CVXMapObj* object : found) {
    auto* hall = ObjectCast<CVXTownHall>(object);
    const CVXScriptClass* cls = hall ? hall->GetScriptClass() : nullptr;
    if (!cls || !cls->IsKindOfName(INN_CLASS)) continue;
    // Stored names are cut to INN_TEXT_LIMIT, so the hall's name is cut the same way; a longer one
    // would otherwise never match its own entry in InnsFind.
    const std::string name = Bounded(hall->GetName());
    // A hall whose index points to a freed entry is treated like one that has none, and gets an
    // entry again.
    if (name.empty() || (hall->innIndex != TOWNHALL_NO_INN && !InnsGetPath(env, hall->innIndex).empty())) continue;
    std::string path = InnsFind(env, folder, name);
    if (path.empty()) {
      path = InnsAddEntry(env, *hall);
      if (path.empty()) continue;
      // InnsAddEntry leaves the entry unnamed and hidden, so name and state are set here. An entry
      // found by InnsFind skips this and keeps its state, for instance closed.
      InnsSetName(env, path, name);
      InnsSetState(env, path, INN_OPEN);
    }
    // InnsAddEntry has already set this for a new entry; the assignment matters for an entry that
    // was found.
    hall->innIndex = InnsIndexOfPath(path);
    ++named;
  }
  return named;
}

std::vector<TInnTravelEntry> InnTravelList(const CVXEnvironment& env) {
  std::vector<TInnTravelEntry> list;
  const i32 end = ScanEnd(env);
  for (i32 i = 0; i < end; ++i) {
    const std::string path = InnsGetPath(env, i);
    if (path.empty()) continue;
    const i32 state = InnsGetState(env, path);
    // Hidden inns are left out while closed ones stay, so a row number in this list is not the
    // entry's index. InnTravelPick must be given the same list the row was chosen from.
    if (state == INN_HIDDEN) continue;
    TInnTravelEntry entry;
    entry.path = path;
    entry.name = InnsGetName(env, path);
    entry.displayName = InnsGetDisplayName(env, path);
    entry.mapFolder = InnsGetMapFolder(env, path);
    entry.mapName = InnsGetMapDisplayName(env, path);
    entry.state = state;
    entry.pos = InnsGetPos(env, path);
    entry.text = InnText(state == INN_OPEN ? OPEN_TEXT : CLOSED_TEXT, entry.displayName);
    list.push_back(std::move(entry));
  }
  return list;
}

void CloseInnTravelDialog() { g_InnTravelDialogHost->Close(); }

bool InnTravelPick(const std::vector<TInnTravelEntry>& list, std::size_t row) {
  // The bounds test comes first, so the entry is read only for a valid row. The state tested is
  // the one copied when the list was built.
  if (row >= list.size() || !list[row].CanVisit()) return false;
  return g_InnTravel->TravelTo(list[row]);
}

std::string CVXEnvironmentInns::EntryPath(i32 index) {
  return g_Environment ? InnsGetPath(*g_Environment, index) : std::string();
}

// Without an environment the answer is "". A free index needs no test of its own, because its
// empty path already reads as an empty name.
std::string CVXEnvironmentInns::EntryName(i32 index) {
  return g_Environment ? InnsGetName(*g_Environment, InnsGetPath(*g_Environment, index)) : std::string();
}

std::string CVXEnvironmentInns::EntryMapFolder(i32 index) {
  return g_Environment ? InnsGetMapFolder(*g_Environment, InnsGetPath(*g_Environment, index)) : std::string();
}

std::string CVXEnvironmentInns::CurrentMapFolder() { return g_InnsGame->CurrentMapFolder(); }

// ---- script functions

namespace {

constexpr TScriptType INN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType INN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType INN_STR = SCRIPT_TYPE_STR;
constexpr TScriptType INN_OBJ = SCRIPT_TYPE_OBJ;

// The entry of a map (by its name) and an inn name; "" after the report.
std::string NamedInnPath(const char* function, const std::string& map, const std::string& inn) {
  // Goes from map name to folder and then to the entry, with a separate report for each step that
  // fails. A missing environment shows up as a nonexisting inn.
  std::string folder;
  if (!g_InnsGame->MapFolderOfName(map, folder)) {
    NoOpReport("%s: Cannot find a map named %s", function, map.c_str());
    return {};
  }
  std::string path = g_Environment ? InnsFind(*g_Environment, folder, inn) : std::string();
  if (path.empty()) NoOpReport("%s called for nonexisting inn (%s, %s)", function, map.c_str(), inn.c_str());
  return path;
}

// The entry of a town hall of class "Inn", made on first use; null hall
// after the report.
CVXTownHall* InnHall(const TScriptObjRef& ref, const char* function, std::string& path) {
  // Despite its name, this is the full text of the report for a reference that resolves to no map
  // object.
  const std::string name = std::string("The function '") + function + "' called for an uninitialized or invalid object.";
  auto* object = ObjectCast<CVXMapObj>(ScriptRefObject(ref));
  if (!object) {
    NoOpReport("%s", name.c_str());
    return nullptr;
  }
  auto* hall = ObjectCast<CVXTownHall>(object);
  const CVXScriptClass* cls = object->GetScriptClass();
  if (!hall || !cls || !cls->IsKindOfName(INN_CLASS)) {
    NoOpReport("%s called for object that is not an inn!", function);
    return nullptr;
  }
  // Unlike the two checks above, this returns null without a report.
  if (!g_Environment) return nullptr;
  path = hall->GetInnPath();
  // Asking for the state is enough to create an entry, which starts hidden. At the index limit the
  // path stays empty while the hall is still returned, so callers test both.
  if (path.empty()) path = InnsAddEntry(*g_Environment, *hall);
  return hall;
}

// Arguments come off the stack in reverse: the script passes map, then inn, so inn is popped
// first. An unknown inn answers INN_HIDDEN. A non-empty path implies that g_Environment is set,
// which is why it can be dereferenced here.
i32 GetInnStateNamed(TScriptStack& s, const void*) {
  const std::string inn = NativePopText(s);
  const std::string map = NativePopText(s);
  const std::string path = NamedInnPath("GetInnState", map, inn);
  s.Push<i32>(path.empty() ? INN_HIDDEN : InnsGetState(*g_Environment, path));
  return SCRIPT_CONTINUE;
}

i32 SetInnStateNamed(TScriptStack& s, const void*) {
  const i32 state = s.Pop<i32>();
  const std::string inn = NativePopText(s);
  const std::string map = NativePopText(s);
  const std::string path = NamedInnPath("SetInnState", map, inn);
  if (!path.empty()) InnsSetState(*g_Environment, path, state);
  return SCRIPT_CONTINUE;
}

i32 GetInnStateOfHall(TScriptStack& s, const void*) {
  std::string path;
  const CVXTownHall* hall = InnHall(s.PopRef(), "GetInnState", path);
  // An invalid object or a full table answers INN_CLOSED, whereas a hall whose entry was just
  // created answers INN_HIDDEN.
  s.Push<i32>(hall && !path.empty() ? InnsGetState(*g_Environment, path) : INN_CLOSED);
  return SCRIPT_CONTINUE;
}

i32 SetInnStateOfHall(TScriptStack& s, const void*) {
  const i32 state = s.Pop<i32>();
  std::string path;
  // InnHall has to run before path is tested, since it is the call that fills it; the &&
  // guarantees that order.
  if (InnHall(s.PopRef(), "SetInnState", path) && !path.empty()) InnsSetState(*g_Environment, path, state);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each script name is registered twice and the two forms differ in their parameter lists: texts
// for map and inn, or one object. The lists give the arguments in call order, so each function
// must pop them from last to first.
i32 RegisterInnBindings(CScriptVM& vm) {
  RegisterNative(vm, &GetInnStateNamed, "GetInnState", INN_INT, {INN_STR, INN_STR});
  RegisterNative(vm, &SetInnStateNamed, "SetInnState", INN_VOID, {INN_STR, INN_STR, INN_INT});
  RegisterNative(vm, &GetInnStateOfHall, "GetInnState", INN_INT, {INN_OBJ});
  RegisterNative(vm, &SetInnStateOfHall, "SetInnState", INN_VOID, {INN_OBJ, INN_INT});
  return 0;
}

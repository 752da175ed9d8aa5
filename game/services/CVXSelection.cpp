/*
 * Keeps an ordered list of object handles with the script classes among them, and decides what may
 * be selected together. Add holds these rules; Rebuild, SetPlayer and AddAll run handles through
 * it, while Assign and Persist take over a finished state without it. Once the list has grown,
 * members mirrors it as bits, so a change to the handles must go through PushHandle, ClearHandles
 * or EraseHandle, or be followed by IndexMembers.
 */
#include "game/services/CVXSelection.h"

#include <algorithm>
#include <string>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/WorldServices.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Bytes of the shortest saved class name.
constexpr u32 CLASS_ENTRY_BYTES = 4;
// Handles from which a selection keeps its member bits; below, a walk of
// the list costs less than the bits.
constexpr std::size_t MEMBER_BITS_FROM = 32;
// Handle h has bit h & 63 of word h >> 6, so handle 130 is bit 2 of word 2.
constexpr u32 MEMBER_WORDS = (u32{HANDLE_NONE} + 1) / 64;
// The classes whose buildings every player may command: the Stonehenge and
// an adventure's inns (their travel panel).
constexpr const char* COMMON_BUILDING_CLASSES[] = {"Stonehenge", "Inn"};

bool Classify(THandle handle, TVXSelectable& out) {
  out = TVXSelectable{};
  return g_Selectables->Classify(handle, out);
}

// The class of the object under handle, also of one that is dead.
const CVXScriptClass* ClassOf(THandle handle) {
  TVXSelectable object;
  (void)Classify(handle, object);
  return object.scriptClass;
}

}  // namespace

TService<IVXSelectables> g_Selectables;

bool IVXSelectables::Classify(THandle handle, TVXSelectable& out) {
  if (!HandleGet(handle)) return false;
  out.type = SELECTION_UNITS;
  out.kind = SELECTION_KIND_UNIT;
  return true;
}

// Reads the owner's word towards the player, not the reverse. Objects without an owner pass, as
// does everything when no valid player is set. A player's own objects pass because Init grants it
// RELATION_SELF, which includes the control bit.
bool CVXSelection::ControlOf(const TVXSelectable& object) const {
  if (!object.owner || !player || player->ID < 0 || player->ID >= PLAYER_COUNT) return true;
  return (object.owner->relations[player->ID] & RELATION_SHARE_CONTROL) != 0;
}

// Does not look for duplicates; callers do. The 32nd handle triggers the indexing, which includes
// it because it is already in the list.
void CVXSelection::PushHandle(THandle handle) {
  handles.push_back(handle);
  if (!members.empty()) {
    members[handle >> 6] |= u64{1} << (handle & 63);
  } else if (handles.size() >= MEMBER_BITS_FROM) {
    IndexMembers();
  }
}

void CVXSelection::IndexMembers() {
  members.assign(MEMBER_WORDS, 0);
  for (THandle handle : handles) members[handle >> 6] |= u64{1} << (handle & 63);
}

// Clears just the bits of the listed handles, so it must do that before the list is emptied. The
// bits stay in use afterwards, even for a short list.
void CVXSelection::ClearHandles() {
  if (!members.empty()) {
    for (THandle handle : handles) members[handle >> 6] &= ~(u64{1} << (handle & 63));
  }
  handles.clear();
}

void CVXSelection::EraseHandle(THandle handle) {
  if (!Contains(handle)) return;
  std::erase(handles, handle);
  if (!members.empty()) members[handle >> 6] &= ~(u64{1} << (handle & 63));
}

void CVXSelection::Append(THandle handle, const CVXScriptClass* scriptClass, bool classOnce) {
  PushHandle(handle);
  if (!scriptClass) return;
  if (classOnce && std::find(classes.begin(), classes.end(), scriptClass) != classes.end()) return;
  classes.push_back(scriptClass);
}

void CVXSelection::Add(THandle handle) {
  if (Contains(handle)) return;
  TVXSelectable object;
  if (!Classify(handle, object)) return;
  if (object.type != SELECTION_SINGLE && object.type != SELECTION_UNITS) return;
  if (!ControlOf(object)) {
    // A foreign object is looked at alone.
    if (type != SELECTION_EMPTY) return;
    Append(handle, object.scriptClass, false);
    type = object.type;
    kind = object.kind;
    control = 0;
    return;
  }
  // A commandable object replaces a foreign one or a selection of lower type. Past this point the
  // types are equal or the object's is lower.
  if (!control || type < object.type) {
    ClearHandles();
    classes.clear();
    Append(handle, object.scriptClass, false);
    type = object.type;
    kind = object.kind;
    control = 1;
    return;
  }
  if (type > object.type || type == SELECTION_SINGLE) return;
  if (object.kind == SELECTION_KIND_HERO) {
    // The hero stands for its army: its units leave the selection.
    const std::vector<THandle> former = handles;
    // With units 5 and 6 in hero 9's army and 7 outside it, adding 9 to 5, 6, 7 leaves 7, 9 of
    // kind UNITS; adding 9 to 5, 6 leaves 9 alone with the hero's kind.
    ClearHandles();
    classes.clear();
    kind = SELECTION_KIND_NONE;
    control = 1;
    for (THandle other : former) {
      // A handle whose object vanished has no class to go with it: it
      // drops out. A dead unit stays, with its class, until a rebuild.
      if (!HandleGet(other)) continue;
      TVXSelectable member;
      if (Classify(other, member) && member.armyHero == handle) continue;
      Append(other, member.scriptClass, true);
    }
    type = SELECTION_UNITS;
    if (handles.empty()) {
      // Only its army was selected: the hero stands alone, as when it is
      // chosen by itself.
      Append(handle, object.scriptClass, false);
      kind = object.kind;
      return;
    }
  } else if (object.kind == SELECTION_KIND_UNIT && object.armyHero != HANDLE_NONE && Contains(object.armyHero)) {
    // The same rule from the other side: with hero 9 selected, unit 5 of its army is not added, so
    // the order of the two makes no difference.
    return;
  }
  Append(handle, object.scriptClass, true);
  kind = SELECTION_KIND_UNITS;
}

void CVXSelection::RemoveHandle(THandle handle) {
  EraseHandle(handle);
  if (handles.empty()) {
    Clear();
    return;
  }
  // While the object lives its class can be looked up, and that class leaves the list if no
  // remaining member has exactly it; type and kind stay. For a vanished object everything is
  // derived anew.
  if (HandleGet(handle)) {
    const CVXScriptClass* scriptClass = ClassOf(handle);
    if (scriptClass && FindHandleOfClass(scriptClass) == HANDLE_NONE) std::erase(classes, scriptClass);
    return;
  }
  Rebuild();
}

void CVXSelection::Clear() {
  ClearHandles();
  classes.clear();
  type = SELECTION_EMPTY;
  kind = SELECTION_KIND_NONE;
  control = 1;
}

void CVXSelection::Rebuild() {
  // A copy, because Clear empties the list that Add then refills. Going through Add tests control
  // again under the current player.
  const std::vector<THandle> former = handles;
  Clear();
  for (THandle handle : former) Add(handle);
}

void CVXSelection::SetPlayer(CVXPlayer* selecting) {
  player = selecting;
  Rebuild();
}

void CVXSelection::Assign(const CVXSelection& other) {
  if (&other == this) return;
  ClearHandles();
  handles = other.handles;
  // Contains trusts the bits whenever they exist, so they are made anew even when the copied list
  // is short.
  if (!members.empty() || handles.size() >= MEMBER_BITS_FROM) IndexMembers();
  classes = other.classes;
  type = other.type;
  kind = other.kind;
  control = other.control;
  player = other.player;
}

void CVXSelection::AddAll(const CVXSelection& other) {
  if (&other == this) {
    // Adding its own handles changes nothing they could add.
    return;
  }
  for (THandle handle : other.handles) Add(handle);
}

void CVXSelection::ToObjList(ObjList& list) const { list.handles.assign(handles.begin(), handles.end()); }

bool CVXSelection::Contains(THandle handle) const {
  if (!members.empty()) return (members[handle >> 6] >> (handle & 63)) & 1;
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Starts at the first class and climbs to parents until each listed class derives from the result.
// For A and B with the parent C, it begins at A, fails on B and settles on C. Classes without a
// shared ancestor give null.
const CVXScriptClass* CVXSelection::GetCommonClass() const {
  if (classes.empty()) return nullptr;
  const CVXScriptClass* common = classes.front();
  for (const CVXScriptClass* scriptClass : classes) {
    while (common && !(scriptClass && scriptClass->IsKindOf(common))) common = common->parent;
  }
  return common;
}

THandle CVXSelection::FindHandleOfClass(const CVXScriptClass* scriptClass) const {
  if (!scriptClass) return HANDLE_NONE;
  for (THandle handle : handles) {
    if (ClassOf(handle) == scriptClass) return handle;
  }
  return HANDLE_NONE;
}

bool CVXSelection::IsControllable() const {
  if (control == 1) return true;
  if (kind != SELECTION_KIND_BUILDING || handles.empty()) return false;
  // Add keeps a foreign object alone, so the first handle's class decides.
  const CVXScriptClass* scriptClass = ClassOf(handles.front());
  if (!scriptClass) return false;
  for (const char* common : COMMON_BUILDING_CLASSES) {
    if (scriptClass->IsKindOfName(common)) return true;
  }
  return false;
}

void CVXSelection::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "selection");
  {
    CVXPersistSection list(stream, "sel_list");
    if (stream.loading) ClearHandles();
    PersistHandleList(stream, handles, "sel_item", [&](THandle handle) {
      // The selection never holds a handle twice, whatever the stream says.
      if (!Contains(handle)) PushHandle(handle);
    });
  }
  stream.PersistInt(type, "type");
  stream.PersistInt(kind, "kind");
  stream.PersistInt(control, "control");
  // The value -1 stands for no player. On a load, an index the game has no record for leaves the
  // player unchanged.
  i32 id = player ? player->ID : -1;
  stream.PersistInt(id, "id");
  if (stream.loading) {
    if (id < -1 || id >= PLAYER_COUNT) throw CVXPersistException(ERR_INVALIDFORMAT);
    if (id == -1) {
      player = nullptr;
    } else if (CVXPlayer* record = g_GamePlayers->PlayerOfIndex(id)) {
      player = record;
    }
  }
  u32 classCount = static_cast<u32>(classes.size());
  stream.PersistUInt(classCount, "classes");
  if (stream.loading) {
    stream.CheckCount(classCount, CLASS_ENTRY_BYTES);
    classes.clear();
    for (u32 n = 0; n < classCount; ++n) {
      std::string name;
      stream.PersistString(name, "classid");
      const CVXScriptClass* found = g_SCRegistry ? g_SCRegistry->FindClass(name.c_str()) : nullptr;
      // A name the registry does not know is skipped, so the loaded list may be shorter than the
      // count.
      if (found) classes.push_back(found);
    }
  } else {
    for (const CVXScriptClass* scriptClass : classes) {
      std::string name = scriptClass->name;
      stream.PersistString(name, "classid");
    }
  }
}

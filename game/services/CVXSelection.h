#pragma once

#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "zovm/base/SeamServices.h"

class CVXPlayer;
class CVXScriptClass;
class ObjList;

// What sort of selection an object joins.
enum TVXSelectionType : i32 {
  SELECTION_EMPTY = 0,
  SELECTION_SINGLE = 1,  // one building or one item holder
  SELECTION_UNITS = 3,   // units and heroes
};
enum TVXSelectionKind : i32 {
  SELECTION_KIND_NONE = 0,
  SELECTION_KIND_UNIT = 1,  // also a hero serving in another hero's army
  SELECTION_KIND_HERO = 2,  // a hero that serves in no army
  SELECTION_KIND_UNITS = 3,
  SELECTION_KIND_BUILDING = 4,
  SELECTION_KIND_ITEM_HOLDER = 5,
};

// What a selection needs to know of one object.
struct TVXSelectable {
  i32 type = SELECTION_EMPTY;  // SELECTION_EMPTY: never selected
  i32 kind = SELECTION_KIND_NONE;
  // The hero whose army the unit serves in.
  THandle armyHero = HANDLE_NONE;
  const CVXScriptClass* scriptClass = nullptr;
  // The owner's record; null: anyone may command it.
  const CVXPlayer* owner = nullptr;
};

// What a selection asks of the game objects.
class IVXSelectables {
 public:
  virtual ~IVXSelectables() = default;
  // Fills what the object under handle is; false when there is none, it is
  // dead or it has no script class. A dead object's class is filled all the
  // same (a selected object that died still has its class). The running
  // game's objects answer; default (without a game): every existing object
  // is a unit anyone may command.
  virtual bool Classify(THandle handle, TVXSelectable& out);
};
extern TService<IVXSelectables> g_Selectables;

// The selected objects of one player in the order they were selected, never
// one twice, with what they are (type, kind), whether the player may command
// them and their script classes. A building or item holder stands alone;
// units go together; a foreign object is only looked at, alone; a hero's
// army is represented by the hero. A selection filled by Add alone is what
// adding its handles anew to an empty one gives (handles, classes, type and
// kind): while its objects have not changed, a copy is as good as a check.
class CVXSelection {
 public:
  CVXSelection() = default;
  explicit CVXSelection(CVXPlayer* selecting) : player(selecting) {}
  CVXSelection(const CVXSelection&) = delete;
  CVXSelection& operator=(const CVXSelection&) = delete;
  virtual ~CVXSelection() = default;

  // Adds the object when it may join what is selected (it may also replace
  // it: a unit replaces a building, an own object a foreign one).
  void Add(THandle handle);
  // Removes every entry of handle; a vanished object's removal selects the
  // remaining objects anew.
  void RemoveHandle(THandle handle);
  void Clear();
  // Empties the selection and adds its former handles again in order: dead
  // objects and those no longer allowed drop out.
  void Rebuild();
  // The selecting player, then Rebuild (commanding depends on it).
  void SetPlayer(CVXPlayer* selecting);
  // A copy of other, its player too.
  void Assign(const CVXSelection& other);
  // Add of each handle of other, in its order.
  void AddAll(const CVXSelection& other);
  // Replaces the list's handles by the selected ones, in order.
  void ToObjList(ObjList& list) const;

  bool Contains(THandle handle) const;
  u32 Count() const { return static_cast<u32>(handles.size()); }
  CHandleObject* GetFirst() const { return handles.empty() ? nullptr : HandleGet(handles.front()); }
  // The nearest class every selected class derives from; null when none.
  const CVXScriptClass* GetCommonClass() const;
  // The first selected handle whose object has exactly that class.
  THandle FindHandleOfClass(const CVXScriptClass* scriptClass) const;
  // Commanding is allowed, or the one building is a "Stonehenge" (anyone's).
  bool IsControllable() const;

  // Section "selection": the handles ("count", each "sel_item"), "type",
  // "kind", "control", the player index "id" (-1 for none) and the class
  // names. A load checks the counts against the bytes left, refuses an id
  // outside -1..15 (INVALIDFORMAT), skips a repeated handle and a class
  // the registry does not know.
  void Persist(CVXPersistStream& stream);

  const std::vector<THandle>& GetHandles() const { return handles; }
  const std::vector<const CVXScriptClass*>& GetClasses() const { return classes; }
  CVXPlayer* GetPlayer() const { return player; }

  i32 type = SELECTION_EMPTY;
  i32 kind = SELECTION_KIND_NONE;
  i32 control = 1;

 private:
  bool ControlOf(const TVXSelectable& object) const;
  void Append(THandle handle, const CVXScriptClass* scriptClass, bool classOnce);
  // The handle list's changes, which keep the member bits.
  void PushHandle(THandle handle);
  void ClearHandles();
  void EraseHandle(THandle handle);
  void IndexMembers();

  CVXPlayer* player = nullptr;
  std::vector<THandle> handles;
  std::vector<const CVXScriptClass*> classes;
  // One bit per handle value, made once the selection grows past a few
  // dozen handles (kept after that): a rebuild or a box over many units
  // asks for each handle whether it is selected, and whether its hero is.
  std::vector<u64> members;
};

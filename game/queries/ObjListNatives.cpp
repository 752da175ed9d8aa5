/*
 * Gives scripts their operations on object lists, from membership and groups to commands,
 * ownership and nearest-member selection. RegisterObjListFunctions binds each native to a script
 * name and signature; a native pops its arguments last to first, works on the list and pushes an
 * answer if its signature has one. Walks that act on objects go over a copy of the handles,
 * because acting on a member may change the list. The Add, Set, Kill and Clear command natives
 * fill a TWalk and share CommandWalk, while engine work goes through the service objects.
 */
#include "game/queries/ObjListNatives.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/QueryHooks.h"

#include "zovm/base/SyncGuard.h"

namespace {

// ------------------------------------------------------------------ arguments

// A popped string argument, released when the native returns.
class CStrArg {
 public:
  // Constructing the argument pops the stack, so the order in which a native declares these
  // objects is the order of the pops and must be the reverse of the registered signature.
  explicit CStrArg(TScriptStack& s) : str(s.PopStr()) {}
  ~CStrArg() { ScriptStrRelease(str); }
  CStrArg(const CStrArg&) = delete;
  CStrArg& operator=(const CStrArg&) = delete;
  // The text is used only while this object lives; CommandWalk, for one, reads it through a
  // borrowed pointer.
  const char* Text() const { return ScriptStrText(str); }

 private:
  TScriptStr* str;
};

// The list argument (popped last), released when the native returns.
class CListArg {
 public:
  explicit CListArg(TScriptStack& s) : list(ScriptPopObjList(s)) {}
  // The release may delete the list when this was its last reference, so a pointer taken from Get
  // must not outlive the native.
  ~CListArg() { ScriptReleaseObjList(list); }
  CListArg(const CListArg&) = delete;
  CListArg& operator=(const CListArg&) = delete;
  ObjList* Get() const { return list; }

 private:
  ObjList* list;
};

bool IsGoneOrDead(CHandleObject* object) { return QueryIsDeadOrNull(object); }

// ------------------------------------------------------------ plain list work

i32 ListCount(TScriptStack& s, const void*) {
  CListArg list(s);
  // Handles of gone objects are counted as well, since nothing is looked up. A null list counts 0.
  s.Push<i32>(list.Get() ? static_cast<i32>(list.Get()->handles.size()) : 0);
  return SCRIPT_CONTINUE;
}

i32 ListContains(TScriptStack& s, const void*) {
  const TScriptObjRef object = s.PopRef();
  CListArg list(s);
  // Only the handle is compared, so a member whose object is gone is still found.
  s.PushBool(list.Get() && list.Get()->Contains(object.handle));
  return SCRIPT_CONTINUE;
}

i32 ListAdd(TScriptStack& s, const void*) {
  const TScriptObjRef object = s.PopRef();
  CListArg list(s);
  if (list.Get()) list.Get()->Add(object.handle);
  return SCRIPT_CONTINUE;
}

i32 ListRemove(TScriptStack& s, const void*) {
  const TScriptObjRef object = s.PopRef();
  CListArg list(s);
  if (ObjList* l = list.Get()) {
    // The report is made only for an existing list that lacks the handle; a null list is passed
    // over silently.
    if (!l->Remove(object.handle)) NoOpReport("ObjList::Remove: this element does not exist in the list!");
  }
  return SCRIPT_CONTINUE;
}

i32 ListClearDead(TScriptStack& s, const void*) {
  CListArg list(s);
  if (ObjList* l = list.Get()) {
    // Gone objects are removed along with dead ones. EraseIf drops the membership index, and the
    // next lookup in a long list builds it anew.
    l->handles.EraseIf([](THandle handle) { return IsGoneOrDead(HandleGet(handle)); });
  }
  return SCRIPT_CONTINUE;
}

i32 ListAddList(TScriptStack& s, const void*) {
  // The second script argument is on top of the stack, so it is popped first. Swapping these two
  // lines would change the wrong list.
  CListArg other(s);
  CListArg list(s);
  if (list.Get() && other.Get()) list.Get()->AddList(*other.Get());
  return SCRIPT_CONTINUE;
}

i32 ListRemoveList(TScriptStack& s, const void*) {
  CListArg other(s);
  CListArg list(s);
  if (list.Get() && other.Get()) list.Get()->RemoveList(*other.Get());
  return SCRIPT_CONTINUE;
}

i32 ListClear(TScriptStack& s, const void*) {
  CListArg list(s);
  if (list.Get()) list.Get()->Clear();
  return SCRIPT_CONTINUE;
}

// Calls visit(object) for each member whose object exists, in list order,
// over a copy of the handles (visits may change the list).
template <class TVisit>
void ForEachObject(const ObjList* list, TVisit&& visit) {
  if (!list) return;
  const std::vector<THandle> snapshot(list->handles.begin(), list->handles.end());
  for (THandle handle : snapshot) {
    // The handle is looked up at its turn and not when the copy is made, so an object that an
    // earlier visit destroyed is skipped.
    if (CHandleObject* object = HandleGet(handle)) visit(object);
  }
}

// --------------------------------------------------------------------- groups

i32 ListAddToGroup(TScriptStack& s, const void*) {
  CStrArg name(s);
  CListArg list(s);
  CVXGroupQuery* group = GroupNamed(name.Text(), true);
  // Without a group the call ends silently, while RemoveFromGroup reports the unknown name.
  if (!group) return SCRIPT_CONTINUE;
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    if (!IsGoneOrDead(object)) group->Add(object);
  });
  return SCRIPT_CONTINUE;
}

i32 ListRemoveFromGroup(TScriptStack& s, const void*) {
  CStrArg name(s);
  CListArg list(s);
  CVXGroupQuery* group = GroupNamed(name.Text(), false);
  if (!group) {
    NoOpReport("Could not find group named '%s' in function 'ObjList::RemoveFromGroup'. Check the spelling.",
               name.Text());
    return SCRIPT_CONTINUE;
  }
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    // Dead members are passed over, so this call does not take them out of the group.
    if (!IsGoneOrDead(object)) group->Remove(object);
  });
  return SCRIPT_CONTINUE;
}

i32 ListRemoveFromAllGroups(TScriptStack& s, const void*) {
  CListArg list(s);
  if (!g_pGroupRegistry) return SCRIPT_CONTINUE;
  for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) {
    // The list is copied afresh for each group, so a list that changes while one group is handled
    // is read in its new state for the next.
    ForEachObject(list.Get(), [&](CHandleObject* object) {
      if (!IsGoneOrDead(object)) group->Remove(object);
    });
  }
  return SCRIPT_CONTINUE;
}

// -------------------------------------------------------------- command walks

enum class EWalkForm { KILL, CLEAR, ADD, SET };

// The settings of one command walk. The method and report texts are borrowed pointers and must
// stay valid until CommandWalk returns.
struct TWalk {
  EWalkForm form = EWalkForm::ADD;
  bool atFront = false;
  const char* method = "";
  TVXCmdTarget target;
  // Each member's point keeps its offset from the list's centre.
  bool offset = false;
  // The start of the reports: "<report> - Command %s not found",
  // "<report> dead units in obj list".
  const char* report = "";
  bool reportNotFound = true;
};

// Gives (or ends) a command on each live member of a snapshot of the list;
// dead members are reported once. Nothing in the editor.
void CommandWalk(ObjList* list, const TWalk& walk) {
  if (!list || g_WorldMode->IsEditor()) return;
  IVXObjListObjects& objects = g_ObjListObjects.Get();
  // The centre is taken once, before any command is given, so all members are measured from the
  // same point. It includes dead members whose objects still exist, though they get no command
  // below.
  const TScriptPoint centre = walk.offset ? ObjListCentre(*list) : TScriptPoint{};
  const std::vector<THandle> snapshot(list->handles.begin(), list->handles.end());
  // Members sent each to its offset from one point walk the same move: their
  // targets are noted under one order, so that they share searched routes.
  const bool spread = walk.offset && walk.target.kind == ECmdTargetKind::POINT;
  // The order is opened with the full snapshot size, although gone or dead members are never noted
  // under it. A walk that is not spread keeps 0, which turns the noting off below.
  const u32 order = spread ? BeginGroupOrder(snapshot.size()) : 0;
  bool deadSeen = false;
  for (THandle handle : snapshot) {
    CHandleObject* object = HandleGet(handle);
    // A member that no longer exists is skipped without a trace; only one that exists but is dead
    // leads to the report at the end.
    if (!object) continue;
    if (IsGoneOrDead(object)) {
      deadSeen = true;
      continue;
    }
    if (walk.form == EWalkForm::KILL) {
      objects.RemoveCommand(object, 0);
      continue;
    }
    if (walk.form == EWalkForm::CLEAR) {
      objects.ClearCommands(object, false);
      continue;
    }
    const bool set = walk.form == EWalkForm::SET;
    // For SET the old commands are cleared before the new one is created, and this happens even if
    // the member turns out not to know the method.
    if (set) objects.ClearCommands(object, false);
    // Each member starts from a fresh copy, so the shift made for one member does not carry over
    // to the next.
    TVXCmdTarget target = walk.target;
    if (walk.offset) {
      const TScriptPoint at = ObjListMapPos(object);
      target.point = ObjListOffsetPoint(at, walk.target.point, centre);
    }
    CVXCmd* command = objects.CreateCommand(object, walk.method, target);
    if (command) {
      // Only members that got a command are noted, with their own shifted point, and before the
      // command is handed over.
      if (order != 0) NoteGroupMember(order, handle, {target.point.x, target.point.y});
      objects.AddCommand(object, command, set ? false : walk.atFront);
    } else if (walk.reportNotFound) {
      NoOpReport("%s - Command %s not found", walk.report, walk.method);
    }
    // SET ends with the same call that KILL makes. It comes after the new command has been added,
    // and is also made when none was created.
    if (set) objects.RemoveCommand(object, 0);
  }
  // However many members are dead, one walk makes one such report.
  if (deadSeen) NoOpReport("%s dead units in obj list", walk.report);
}

i32 ListKillCommand(TScriptStack& s, const void*) {
  CListArg list(s);
  TWalk walk;
  walk.form = EWalkForm::KILL;
  walk.report = "ObjList::KillCommand";
  CommandWalk(list.Get(), walk);
  return SCRIPT_CONTINUE;
}

i32 ListClearCommands(TScriptStack& s, const void*) {
  CListArg list(s);
  TWalk walk;
  walk.form = EWalkForm::CLEAR;
  walk.report = "ObjList::ClearCommands";
  CommandWalk(list.Get(), walk);
  return SCRIPT_CONTINUE;
}

// The Add and Set forms: (bool atFront for Add,) str method, then the point
// or object the kind takes. Their reports are named after the form, the
// kind and the offset: "ObjList::AddCommandPointOffset".
template <EWalkForm FORM, ECmdTargetKind KIND, bool OFFSET = false>
i32 ListCommand(TScriptStack& s, const void*) {
  constexpr bool ADD = FORM == EWalkForm::ADD;
  TVXCmdTarget target;
  target.kind = KIND;
  // Pops run against the signature: target, method, the atFront flag for ADD, then the list. A
  // different order would read one argument as another.
  if constexpr (KIND == ECmdTargetKind::POINT) target.point = s.PopPoint();
  if constexpr (KIND == ECmdTargetKind::OBJECT) target.object = s.PopRef();
  CStrArg method(s);
  // The SET signatures have no BOOL, so nothing may be popped for them; one pop too many would
  // take the method's neighbour, the list.
  const bool atFront = ADD ? s.PopBool() : false;
  CListArg list(s);
  // These checks wait until all arguments are popped, so an early return leaves none of them on
  // the stack.
  if constexpr (KIND == ECmdTargetKind::OBJECT) {
    if (!ADD && !list.Get()) {
      NoOpReport("The function 'ObjList::SetCommand' called for an uninitialized or invalid object.");
      return SCRIPT_CONTINUE;
    }
    if (!HandleGet(target.object.handle)) {
      // The number counts parameters after the list: for ADD the flag is 1, the method 2 and the
      // object 3, while for SET the method is 1 and the object 2.
      NoOpReport("Parameter #%d in function 'ObjList::%sCommand' is uninitialized or invalid object.", ADD ? 3 : 2,
                 ADD ? "Add" : "Set");
      return SCRIPT_CONTINUE;
    }
  }
  // Indexed by the enum's value, so the names must stand in the same order as the values of
  // ECmdTargetKind.
  constexpr const char* KIND_NAMES[] = {"Void", "Point", "Object"};
  // The string has to be a local that lasts until the walk is over, because walk.report only
  // points into it. A SET on a point without offset gives "ObjList::SetCommandPoint".
  const std::string report = std::string("ObjList::") + (ADD ? "Add" : "Set") + "Command" +
                             KIND_NAMES[static_cast<i32>(KIND)] + (OFFSET ? "Offset" : "");
  TWalk walk;
  walk.form = FORM;
  walk.atFront = atFront;
  walk.method = method.Text();
  walk.target = target;
  walk.offset = OFFSET;
  walk.report = report.c_str();
  // Most members of a list cannot train: "train" is not reported missing.
  walk.reportNotFound = !(ADD && KIND == ECmdTargetKind::VOID && std::strcmp(method.Text(), "train") == 0);
  CommandWalk(list.Get(), walk);
  return SCRIPT_CONTINUE;
}

i32 ListExecDefaultCmd(TScriptStack& s, const void*) {
  const bool modifier = s.PopBool();
  const bool replace = s.PopBool();
  const TScriptObjRef target = s.PopRef();
  const TScriptPoint point = s.PopPoint();
  CListArg list(s);
  // A target that no longer exists is passed on as HANDLE_NONE, and the order still goes out with
  // its point.
  const THandle targetHandle = HandleGet(target.handle) ? target.handle : HANDLE_NONE;
  if (list.Get()) g_ObjListOrders->ExecDefaultCmd(*list.Get(), point, targetHandle, replace, modifier);
  return SCRIPT_CONTINUE;
}

i32 ListExecCmd(TScriptStack& s, const void*) {
  const bool replace = s.PopBool();
  const TScriptObjRef target = s.PopRef();
  const TScriptPoint point = s.PopPoint();
  CStrArg name(s);
  CListArg list(s);
  // The name is looked up before the list is tested, so a misspelled command is reported even when
  // the list is null.
  const i32 index = g_ObjListOrders->FindCmdIndex(name.Text());
  if (index < 0) {
    NoOpReport("Invalid command '%s' for script function 'ExecCmd'", name.Text());
    return SCRIPT_CONTINUE;
  }
  if (list.Get()) g_ObjListOrders->ExecCmd(*list.Get(), index, point, target.handle, replace);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------- new lists

i32 ListGetCanExecCmd(TScriptStack& s, const void*) {
  CStrArg name(s);
  CListArg list(s);
  // The new list is made before anything can fail, so the script always gets a list back. An
  // unknown command name gives an empty one, without a report.
  ObjList* result = ScriptNewObjList();
  const i32 index = g_ObjListOrders->FindCmdIndex(name.Text());
  if (index >= 0) {
    ForEachObject(list.Get(), [&](CHandleObject* object) {
      // Handles are pushed without a membership test, so a member that occurs twice in the source
      // occurs twice in the answer.
      if (g_ObjListObjects->IsCommandEnabled(object, index)) result->handles.push_back(object->handle);
    });
  }
  ScriptPushObjList(s, result);
  return SCRIPT_CONTINUE;
}

i32 ListFilterClosest(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  const TScriptPoint point = s.PopPoint();
  CListArg list(s);
  ObjList* result = ScriptNewObjList();
  // A null list leaves the new list empty, and that empty list is still pushed as the answer.
  if (list.Get()) SelectClosestHandles(*list.Get(), *result, point, n);
  ScriptPushObjList(s, result);
  return SCRIPT_CONTINUE;
}

// ----------------------------------------------------------- object changes

i32 ListFace(TScriptStack& s, const void*) {
  const TScriptPoint point = s.PopPoint();
  CListArg list(s);
  IVXObjListObjects& objects = g_ObjListObjects.Get();
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    objects.StopAnim(object);
    objects.FaceTowards(object, point);
    // The commands are cleared last, after the animation is stopped and the object turned. The
    // flag here is true, while the command walks pass false.
    objects.ClearCommands(object, true);
  });
  return SCRIPT_CONTINUE;
}

i32 ListSetFood(TScriptStack& s, const void*) {
  const i32 food = s.Pop<i32>();
  CListArg list(s);
  // Only negative values are refused; 0 is accepted in spite of the wording of the report.
  if (food < 0) {
    NoOpReport("ObjList::SetFood: the parameter should be positive!");
    return SCRIPT_CONTINUE;
  }
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    // Members that are not units are skipped silently, so a mixed list can be passed.
    if (QueryIsUnit(object)) g_ObjListObjects->SetFood(object, food);
  });
  return SCRIPT_CONTINUE;
}

i32 ListSetPlayer(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  CListArg list(s);
  // Scripts count players from 1 and the object service from 0: 1 becomes 0 and 16 becomes 15. A
  // number outside the range changes no member.
  if (player < 1 || player > 16) {
    NoOpReport("ObjList::SetPlayer: the parameter should be between 1 and 16 !");
    return SCRIPT_CONTINUE;
  }
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    g_ObjListObjects->SetPlayer(object, player - 1);
  });
  return SCRIPT_CONTINUE;
}

bool FindSettlementHolder(const char* name, THandle& holder) {
  // The output is reset before the lookup, so a handle left from earlier use cannot pass for a
  // result.
  holder = HANDLE_NONE;
  return g_ObjListObjects->FindSettlementHolder(name, &holder);
}

THandle HolderOf(CHandleObject* unit) { return g_ObjListObjects->GetHolder(unit); }

i32 ListInHolder(TScriptStack& s, const void*) {
  CStrArg name(s);
  CListArg list(s);
  THandle holder = HANDLE_NONE;
  // The count starts at 0 and is pushed on both paths, because the signature promises an INT even
  // when the settlement is not found.
  i32 count = 0;
  if (!FindSettlementHolder(name.Text(), holder)) {
    NoOpReport("Could not find settlement named '%s' in function 'ObjList::InHolder'. Check the spelling.",
               name.Text());
  } else {
    ForEachObject(list.Get(), [&](CHandleObject* object) {
      if (QueryIsUnit(object) && HolderOf(object) == holder) ++count;
    });
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

i32 ListAddToHolder(TScriptStack& s, const void*) {
  CStrArg name(s);
  CListArg list(s);
  THandle holder = HANDLE_NONE;
  if (!FindSettlementHolder(name.Text(), holder)) {
    NoOpReport("Could not find settlement named '%s' in function 'ObjList::AddToHolder'. Check the spelling.",
               name.Text());
    return SCRIPT_CONTINUE;
  }
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    if (QueryIsUnit(object)) g_QueryObjects->EnterHolder(object, holder);
  });
  return SCRIPT_CONTINUE;
}

i32 ListSetVisible(TScriptStack& s, const void*) {
  const bool visible = s.PopBool();
  CListArg list(s);
  IVXObjListObjects& objects = g_ObjListObjects.Get();
  ForEachObject(list.Get(), [&](CHandleObject* object) {
    // The first pass handles only the units attached to heroes, which need not be in the list
    // themselves. The second pass then sets the members, heroes included.
    if (!(QueryGetFlags(object) & OBJFLAG_HERO)) return;
    ForEachObject(objects.GetAttachedUnits(object), [&](CHandleObject* unit) { objects.SetVisible(unit, visible); });
  });
  ForEachObject(list.Get(), [&](CHandleObject* object) { objects.SetVisible(object, visible); });
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ nearest members

// How far a member is from a point, for ordering: the squared distance as
// a carry and 64 low bits (it needs 65 bits between far corners of the
// 32-bit plane), a gone object farther than any existing one. Nearer is
// strictly less.
using TNearKey = std::pair<u8, u64>;

TNearKey NearKey(THandle handle, TScriptPoint point) {
  CHandleObject* object = HandleGet(handle);
  // The first part is 2, above the 0 or 1 of any real distance, so a gone object sorts last
  // whatever its second part is.
  if (!object) return {2, 0};
  const TScriptPoint at = ObjListMapPos(object);
  const auto square = [](i32 from, i32 to) {
    // Widening to 64 bits before subtracting keeps the difference exact, even between the two ends
    // of the 32-bit range.
    const i64 d = static_cast<i64>(from) - to;
    const u64 size = static_cast<u64>(d < 0 ? -d : d);
    return size * size;  // below 2^64: |d| is below 2^32
  };
  const u64 x = square(at.x, point.x);
  const u64 sum = x + square(at.y, point.y);
  // Unsigned addition wraps, and the sum is below one of its terms exactly when it did; that lost
  // bit becomes the first part. Offsets of 3 and 4 give 9 + 16, so the key is {0, 25}.
  return {static_cast<u8>(sum < x ? 1 : 0), sum};
}

}  // namespace

TService<IVXObjListObjects> g_ObjListObjects;
TService<IVXObjListOrders> g_ObjListOrders;

TScriptPoint ObjListMapPos(CHandleObject* object) {
  return object ? g_ObjListObjects->GetMapPos(object) : TScriptPoint{};
}

// Averages the positions of the members that still exist, dead ones included, and a handle held
// twice weighs twice. Members at (10, 20) and (30, 41) give (20, 30), as the division drops the
// fraction.
TScriptPoint ObjListCentre(const ObjList& list) {
  u32 sumX = 0;
  u32 sumY = 0;
  u32 count = 0;
  for (THandle handle : list.handles) {
    CHandleObject* object = HandleGet(handle);
    if (!object) continue;
    const TScriptPoint at = ObjListMapPos(object);
    sumX += static_cast<u32>(at.x);
    sumY += static_cast<u32>(at.y);
    ++count;
  }
  // With no existing member the centre is the origin; this also keeps the division below from
  // dividing by zero.
  if (count == 0) return {};
  return {static_cast<i32>(sumX / count), static_cast<i32>(sumY / count)};
}

// Moves a position by the way from centre to target, so a group keeps its formation. A member at
// (110, 50) with centre (100, 40) and target (500, 500) goes to (510, 510). The unsigned
// arithmetic makes an overflow wrap, where signed arithmetic would be undefined.
TScriptPoint ObjListOffsetPoint(TScriptPoint position, TScriptPoint target, TScriptPoint centre) {
  const auto shifted = [](i32 at, i32 to, i32 from) {
    return static_cast<i32>(static_cast<u32>(at) + (static_cast<u32>(to) - static_cast<u32>(from)));
  };
  return {shifted(position.x, target.x, centre.x), shifted(position.y, target.y, centre.y)};
}

// A heap of at most n handles with the nearest at the root. Once full, a
// candidate replaces the farthest leaf that is farther than itself. Each
// member's distance is read once and kept beside its handle.
void SelectClosestHandles(const ObjList& list, ObjList& result, TScriptPoint point, i32 n) {
  // The result is emptied before the input is read, so the two must be different lists. With n
  // below 1 it stays empty.
  result.handles.clear();
  if (n < 1) return;
  const u32 size = static_cast<u32>(n);
  struct TNear {
    THandle handle;
    TNearKey key;
  };
  std::vector<TNear> heap;
  // The smaller of the two sizes is reserved, so a script asking for a huge n does not cause a
  // huge allocation.
  heap.reserve(std::min<size_t>(size, list.handles.size()));
  auto siftUp = [&](u32 at) {
    while (at > 0) {
      const u32 parent = (at - 1) / 2;
      // Only a strictly nearer entry moves up, so entries at equal distance keep their places.
      if (!(heap[at].key < heap[parent].key)) break;
      std::swap(heap[at], heap[parent]);
      at = parent;
    }
  };
  u64 span = 1;
  while (span <= size) span *= 2;  // the smallest power of two above n
  // The farthest leaf, from the last array position down (a position past
  // the end stands for its parent when it is a left child); ties keep the
  // first found. A candidate nearer than it replaces it; which leaf that is
  // depends only on the heap, so it is looked for again only after a
  // replacement.
  auto findFarthest = [&]() {
    i64 farthest = -1;
    // The positions run over the bottom level of a full tree. With n = 5 span is 8 and they run
    // from 6 to 3: 6 is skipped, 5 stands for its parent 2, and 4 and 3 are entries themselves,
    // which gives the leaves 4, 3 and 2.
    for (i64 at = static_cast<i64>(span) - 2; at >= static_cast<i64>(span / 2) - 1; --at) {
      i64 leaf = at;
      if (at >= static_cast<i64>(size)) {
        if (at % 2 == 0) continue;
        leaf = (at - 1) / 2;
      }
      if (farthest < 0 || heap[static_cast<u32>(farthest)].key < heap[static_cast<u32>(leaf)].key) farthest = leaf;
    }
    return static_cast<u32>(farthest);
  };
  bool farthestKnown = false;
  u32 farthest = 0;
  for (THandle handle : list.handles) {
    // Gone members are candidates too, but they get into the answer only when fewer than n members
    // still exist.
    const TNear candidate{handle, NearKey(handle, point)};
    if (heap.size() < size) {
      heap.push_back(candidate);
      siftUp(static_cast<u32>(heap.size() - 1));
      continue;
    }
    // The search runs only once the heap holds exactly n entries, because findFarthest works out
    // the leaf positions from n and not from the current length.
    if (!farthestKnown) {
      farthest = findFarthest();
      farthestKnown = true;
    }
    // A candidate as far away as the farthest leaf does not replace it, so the member met earlier
    // stays.
    if (!(candidate.key < heap[farthest].key)) continue;
    heap[farthest] = candidate;
    // The replaced entry was a leaf and has no children, so moving it up is enough to restore the
    // heap.
    siftUp(farthest);
    farthestKnown = false;
  }
  std::vector<THandle> nearest;
  nearest.reserve(heap.size());
  // The handles leave in heap order: the nearest comes first, but the rest are not sorted.
  // Distances 9, 4, 1 with n = 3 come out as 1, 9, 4.
  for (const TNear& near : heap) nearest.push_back(near.handle);
  result.handles.assign(nearest.begin(), nearest.end());
}

// Each signature lists the argument types in script order, the list first, and must agree with the
// pops of its native. Several natives share one script name and differ only in their argument
// types, as the three forms of AddCommand do.
i32 RegisterObjListFunctions(CScriptVM& vm) {
  constexpr TScriptType LIST = SCRIPT_TYPE_OBJLIST;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  using F = EWalkForm;
  using K = ECmdTargetKind;
  // All registrations are carried out before any result is looked at, so one failure does not keep
  // the later functions from being registered.
  const TErrorId results[] = {
      vm.RegisterFunction(ScriptObjListAssign, "=", VOID, {LIST | SCRIPT_TYPE_REF, LIST}),
      vm.RegisterFunction(ListCount, "ObjList::count", INT, {LIST}),
      vm.RegisterFunction(ScriptObjListIndex, "[", OBJ, {LIST, INT}),
      vm.RegisterFunction(ListContains, "ObjList::Contains", BOOL, {LIST, OBJ}),
      vm.RegisterFunction(ListAdd, "ObjList::Add", VOID, {LIST, OBJ}),
      vm.RegisterFunction(ListRemove, "ObjList::Remove", VOID, {LIST, OBJ}),
      vm.RegisterFunction(ListClearDead, "ObjList::ClearDead", VOID, {LIST}),
      vm.RegisterFunction(ListAddList, "ObjList::AddList", VOID, {LIST, LIST}),
      vm.RegisterFunction(ListRemoveList, "ObjList::RemoveList", VOID, {LIST, LIST}),
      vm.RegisterFunction(ListClear, "ObjList::Clear", VOID, {LIST}),
      vm.RegisterFunction(ListAddToGroup, "ObjList::AddToGroup", VOID, {LIST, STR}),
      vm.RegisterFunction(ListRemoveFromGroup, "ObjList::RemoveFromGroup", VOID, {LIST, STR}),
      vm.RegisterFunction(ListRemoveFromAllGroups, "ObjList::RemoveFromAllGroups", VOID, {LIST}),
      vm.RegisterFunction(ListKillCommand, "ObjList::KillCommand", VOID, {LIST}),
      vm.RegisterFunction(ListClearCommands, "ObjList::ClearCommands", VOID, {LIST}),
      vm.RegisterFunction(ListCommand<F::ADD, K::VOID>, "ObjList::AddCommand", VOID, {LIST, BOOL, STR}),
      vm.RegisterFunction(ListCommand<F::ADD, K::POINT>, "ObjList::AddCommand", VOID, {LIST, BOOL, STR, POINT}),
      vm.RegisterFunction(ListCommand<F::ADD, K::OBJECT>, "ObjList::AddCommand", VOID, {LIST, BOOL, STR, OBJ}),
      vm.RegisterFunction(ListCommand<F::ADD, K::POINT, true>, "ObjList::AddCommandOffset", VOID,
                          {LIST, BOOL, STR, POINT}),
      vm.RegisterFunction(ListExecDefaultCmd, "ObjList::ExecDefaultCmd", VOID, {LIST, POINT, OBJ, BOOL, BOOL}),
      vm.RegisterFunction(ListExecCmd, "ObjList::ExecCmd", VOID, {LIST, STR, POINT, OBJ, BOOL}),
      vm.RegisterFunction(ListCommand<F::SET, K::VOID>, "ObjList::SetCommand", VOID, {LIST, STR}),
      vm.RegisterFunction(ListCommand<F::SET, K::POINT>, "ObjList::SetCommand", VOID, {LIST, STR, POINT}),
      vm.RegisterFunction(ListCommand<F::SET, K::OBJECT>, "ObjList::SetCommand", VOID, {LIST, STR, OBJ}),
      vm.RegisterFunction(ListCommand<F::SET, K::POINT, true>, "ObjList::SetCommandOffset", VOID, {LIST, STR, POINT}),
      vm.RegisterFunction(ListGetCanExecCmd, "ObjList::GetCanExecCmd", LIST, {LIST, STR}),
      vm.RegisterFunction(ListFilterClosest, "ObjList::FilterClosest", LIST, {LIST, POINT, INT}),
      vm.RegisterFunction(ListFace, "ObjList::Face", VOID, {LIST, POINT}),
      vm.RegisterFunction(ListSetFood, "ObjList::SetFood", VOID, {LIST, INT}),
      vm.RegisterFunction(ListSetPlayer, "ObjList::SetPlayer", VOID, {LIST, INT}),
      vm.RegisterFunction(ListInHolder, "ObjList::InHolder", INT, {LIST, STR}),
      vm.RegisterFunction(ListAddToHolder, "ObjList::AddToHolder", VOID, {LIST, STR}),
      vm.RegisterFunction(ListSetVisible, "ObjList::SetVisible", VOID, {LIST, BOOL}),
  };
  // Errors are handed to the VM through KeepFirstError; the return value is 0 either way and tells
  // the caller nothing about them.
  for (TErrorId err : results) KeepFirstError(vm, err);
  return 0;
}

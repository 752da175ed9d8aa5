/*
 * Implements circular and rectangular map areas, and the adventure areas that ask for a map change
 * once the whole party stands inside. Geometry and queries branch on the circular flag, so one of
 * the two stored shapes counts at a time. Membership combines a visibility filter, the shape and
 * the holders found within it. The party check is a timed thread that schedules its own next run
 * while the area is armed; enabling, disabling and placing an area start or kill it. Script
 * functions reach areas by name through the named object registry.
 */
#include "game/objects/CVXArea.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/OwnThreadIds.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

TService<IVXAreaGame> g_AreaGame;

namespace {

// Draws per try before a circle's try gives up looking for a point inside
// the circle (a circle that barely meets the map).
constexpr i32 AREA_REDRAW_LIMIT = 1024;

TErrorId AreaAttribute(CFile& file, const char* attribute, const std::string& value) {
  const std::string line = XmlAttributeLine("\r\n\t", attribute, value);
  return file.Write(line.data(), static_cast<u32>(line.size()), nullptr);
}

TErrorId AreaIntAttribute(CFile& file, const char* attribute, i32 value) {
  return AreaAttribute(file, attribute, std::to_string(value));
}

// With an argument the text serves as the format string; without one it is passed through "%s", so
// a percent sign in it is printed as it stands.
void AreaLogLine(const char* text, const char* argument = nullptr) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("\r\n ");
  if (argument) {
    log.PrintLine(text, argument);
  } else {
    log.PrintLine("%s", text);
  }
}

// The holder a building (its settlement's) or a ship keeps units in; null
// for other objects.
CHandleObject* AreaHolderOf(CVXMapObj& object) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  return scriptObject ? scriptObject->GetHolder() : nullptr;
}

// The holder a unit sits in; null outside one.
CHandleObject* AreaUnitHolder(const CVXMapObj& object) {
  const CVXUnit* unit = ObjectCast<CVXUnit>(const_cast<CVXMapObj*>(&object));
  return unit && unit->holder != HANDLE_NONE ? HandleGet(unit->holder) : nullptr;
}

// Map search callback of CollectHolders, with the caller's holder list as argument. Several
// buildings can answer the same settlement holder, so the list is searched before adding; objects
// without a holder add nothing.
int CollectAreaHolder(CVXMapObj* object, void* argument) {
  auto& holders = *static_cast<TAreaHolders*>(argument);
  if (CHandleObject* holder = AreaHolderOf(*object)) {
    if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
  }
  return 0;
}

}  // namespace

// ------------------------------------------------------------ construction

CVXArea::CVXArea(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptObj(scriptClass, handleKind, timerManager) {
  // The negative radius marks a circle that holds nothing yet: CollectHolders returns at once and
  // GetRandomPassablePoint answers the centre until SetCircle or SetRect gives a real shape.
  circle = TCircleArea(0, 0, -1);
}

CVXAdvArea::CVXAdvArea(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXArea(scriptClass, handleKind, timerManager) {}

CVXMapObj* MakeArea(CVXScriptClass& scriptClass) { return new CVXArea(&scriptClass); }
CVXMapObj* MakeAdvArea(CVXScriptClass& scriptClass) { return new CVXAdvArea(&scriptClass); }

// ------------------------------------------------------------ shape

void CVXArea::SetCircle(TPoint centre, i32 radius) {
  SetPosition(centre, true, true);
  circle = TCircleArea(centre.x, centre.y, radius);
  circular = 1;
}

void CVXArea::SetRect(const TRect& r) {
  // The rectangle and the flag have to be stored before SetPosition, because GetCenter reads both;
  // with the old flag still set it would answer the centre of the former circle.
  rect = TRectArea(r);
  circular = 0;
  SetPosition(GetCenter(), true, true);
}

// For a rectangle with left -5 and right 2 the sum is -3, and the division gives x = -1, not -2.
TPoint CVXArea::GetCenter() const {
  if (circular) return {circle.x, circle.y};
  const TRect& r = rect.rect;
  // Halves in 64 bits: the sum of two far edges does not wrap.
  return {static_cast<i32>((i64{r.left} + r.right) / 2), static_cast<i32>((i64{r.top} + r.bottom) / 2)};
}

TRect CVXArea::GetBounds() const { return circular ? circle.GetBounds() : rect.rect; }

bool CVXArea::ContainsPoint(TPoint p) const {
  return circular ? circle.ContainsPoint(p) : rect.ContainsPoint(p);
}

i32 CVXArea::DistanceTo(TPoint p) const {
  i64 distance = 0;
  if (circular) {
    distance = i64{ISqrt64(SquaredDistance(p, {circle.x, circle.y}))} - circle.radius;
  } else {
    const TRect& r = rect.rect;
    // Each axis excess is negative between the edges. For a rectangle from (0, 0) to (10, 10), the
    // point (13, 15) gives 3 and 5, so the distance is 5; the point (4, 4) gives -6 and -6, which
    // the clamp below turns into 0.
    const i64 dx = p.x < r.left ? i64{r.left} - p.x : i64{p.x} - r.right;
    const i64 dy = p.y < r.top ? i64{r.top} - p.y : i64{p.y} - r.bottom;
    distance = std::max(dx, dy);
  }
  // The differences are taken in 64 bits and can exceed an i32, so a very distant point answers
  // INT32_MAX and does not wrap to a negative distance.
  return static_cast<i32>(std::clamp<i64>(distance, 0, INT32_MAX));
}

// ------------------------------------------------------------ queries

void CVXArea::CollectHolders(TAreaHolders& out) const {
  // Without a map the list stays as the caller passed it. Holders are appended to what it already
  // contains, so callers start with an empty list.
  if (!g_CurrentMap) return;
  TMapObjList ignored;
  if (circular) {
    if (circle.radius < 0) return;
    g_CurrentMap->FindObjectsInCircle(ignored, {circle.x, circle.y}, circle.radius, 0xFFFFFFFF, &CollectAreaHolder,
                                      &out, -1);
  } else {
    g_CurrentMap->FindObjectsInRect(ignored, rect.rect, 0xFFFFFFFF, &CollectAreaHolder, &out, -1);
  }
}

// Tests run from cheap to costly: flags, then the shape, then the holder, which may need a map
// search. A unit whose own position is outside still counts when the building or ship it sits in
// was found in the area.
i32 CVXArea::Contains(const CVXMapObj& object, i32 playerNumber, const TAreaHolders* holders) const {
  u32 mask = 0xFFFFFFFF;
  if ((object.dwFlags & MAPOBJ_RESTRICTED) && playerNumber >= 1 && playerNumber <= 16) {
    // Player numbers start at 1 and the records at index 0, so player 1 reads index 0. A missing
    // record gives an empty mask, which hides the restricted object.
    const CVXPlayer* record = g_GamePlayers->PlayerOfIndex(playerNumber - 1);
    mask = record ? record->seeflags : 0;
  }
  // Only the low 16 flag bits take part. Even with the full mask, an object with none of them set
  // is not in the area, wherever it stands.
  if (((object.dwFlags & mask) & 0xFFFF) == 0) return 0;
  if (ContainsPoint(object.Pos)) return 1;
  if (!(object.dwFlags & MAPOBJ_UNIT)) return 0;
  CHandleObject* holder = AreaUnitHolder(object);
  if (!holder) return 0;
  // A list passed in is taken as complete, even when empty; null is what triggers the search
  // below.
  if (holders) return std::find(holders->begin(), holders->end(), holder) != holders->end() ? 1 : 0;
  TAreaHolders own;
  CollectHolders(own);
  return std::find(own.begin(), own.end(), holder) != own.end() ? 1 : 0;
}

// The holders are collected once up front, so the map is not searched again for every unit outside
// the shape. Members whose handle does not lead to a map object are left out, so the result can be
// shorter than the list even when all living members are inside.
ObjList* CVXArea::GetObjectsInside(const ObjList& list, i32 playerNumber) const {
  auto* out = new ObjList;
  TAreaHolders holders;
  CollectHolders(holders);
  for (THandle member : list.handles.Queue()) {
    auto* object = ObjectCast<CVXMapObj>(HandleGet(member));
    if (object && Contains(*object, playerNumber, &holders)) out->handles.push_back(member);
  }
  return out;
}

// Draws points from the part of the bounding rectangle that lies on the map and stops at the first
// passable one. The result starts as the centre and is replaced by each candidate inside the
// shape, so a blocked point can be returned when the tries run out.
TPoint CVXArea::GetRandomPassablePoint(i32 tries) const {
  TPoint result = GetCenter();
  if (tries <= 0 || !g_CurrentMap) return result;
  // Clipped in 32 bits: a shape past 32767 units keeps its true edges.
  TRect bounds = GetBounds();
  const TRect& map = g_CurrentMap->GetBounds();
  bounds.left = std::max(bounds.left, map.left);
  bounds.top = std::max(bounds.top, map.top);
  bounds.right = std::min(bounds.right, map.right);
  bounds.bottom = std::min(bounds.bottom, map.bottom);
  // Nothing of the shape on the map: no point to draw.
  if (bounds.left > bounds.right || bounds.top > bounds.bottom) return result;
  // The clipped rectangle may touch the bounding box of a circle but not the circle itself, for
  // example near a corner. Leaving here avoids using up every draw of every try on points that
  // cannot fit.
  if (circular && (circle.radius < 0 || circle.ClassifyRect(bounds) == AREA_OUTSIDE)) return result;
  for (i32 t = 0; t < tries; ++t) {
    TPoint p;
    bool inside = false;
    for (i32 draw = 0; draw < AREA_REDRAW_LIMIT && !inside; ++draw) {
      // The coordinates are drawn in two statements to fix their order, x before y. The generator
      // is shared by the synchronised game, so adding, dropping or swapping draws changes the
      // numbers that later callers get.
      p.x = g_CmdGame->SyncRange(bounds.left, bounds.right);
      p.y = g_CmdGame->SyncRange(bounds.top, bounds.bottom);
      // A rectangle accepts its first draw. A circle of radius 10 rejects a point 10 away on both
      // axes, since the root of 200 is above 10, and draws again. The unsigned cast relies on
      // negative radii having returned above.
      inside = !circular || ISqrt64(SquaredDistance(p, {circle.x, circle.y})) <= static_cast<u32>(circle.radius);
    }
    // A try that found no point inside keeps the earlier candidate, or the centre if there was
    // none.
    if (!inside) continue;
    result = p;
    if (!g_CurrentMap->IsPassBlocked(p.x, p.y)) break;
  }
  return result;
}

// ------------------------------------------------------------ names

CVXArea* FindAreaByName(const std::string& name) {
  if (!g_pNamedObjRegistry || name.empty()) return nullptr;
  CVXNamedObjQuery* query = g_pNamedObjRegistry->GetNamedObj(name);
  if (!query) return nullptr;
  // One name can belong to several objects; the first area among them is taken and the others are
  // passed over.
  for (THandle handle : query->GetList().handles.Queue()) {
    if (auto* area = ObjectCast<CVXArea>(HandleGet(handle))) return area;
  }
  return nullptr;
}

CVXArea* GetAreaByName(const std::string& name) {
  CVXArea* area = FindAreaByName(name);
  if (!area) AreaLogLine("GetAreaByName: Cannot find area named %s", name.c_str());
  return area;
}

// ------------------------------------------------------------ adventure areas

void CVXAdvArea::InitMaxScripts() {
  CVXScriptObj::InitMaxScripts();
  // The thread is started without asking whether the area is armed; for an unarmed one the first
  // CheckParty returns without scheduling another run.
  if (!g_WorldMode->IsEditor() && GetThreadManager()) (void)SetThreadDelay(ADVAREA_THREAD_ID, ADVAREA_CHECK_DELAY);
}

void CVXAdvArea::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_SCRIPTOBJ_THREAD_CASES
    case ADVAREA_THREAD_ID:
      CheckParty();
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXAdvArea::CheckParty() {
  // Returning before the reschedule is what ends the check. Filling in the names or the flag later
  // does not revive it, so Enable or RestartCheck has to follow such a change.
  if (!IsArmed()) return;
  if (const ObjList* party = g_AreaGame->GetParty()) {
    // Player 0 switches the visibility filter off, so the party is judged by position and holder
    // alone. The new list belongs to this method and is deleted below.
    ObjList* inside = GetObjectsInside(*party, 0);
    // Comparing sizes is enough because the inside list is a subset of the party: 3 of 4 members
    // inside do nothing, 4 of 4 ask for the change. The zero test keeps an empty party from
    // matching.
    if (inside->handles.size() != 0 && inside->handles.size() == party->handles.size()) {
      (void)g_AreaGame->RequestMapChange(NextMap, TargetArea);
    }
    delete inside;
  }
  // The next check is scheduled with or without a party and also after a request, so the request
  // is repeated each period while the party stays inside and the area stays armed.
  if (GetThreadManager()) (void)SetThreadDelay(ADVAREA_THREAD_ID, ADVAREA_CHECK_DELAY);
}

// The flag is set even when a name is missing, but the thread is then left alone, since its check
// would end at once. Enabling twice does not restart the waiting time.
void CVXAdvArea::Enable() {
  if (bEnabled != 0) return;
  bEnabled = 1;
  if (!NextMap.empty() && !TargetArea.empty() && GetThreadManager()) {
    (void)SetThreadDelay(ADVAREA_THREAD_ID, ADVAREA_CHECK_DELAY);
  }
}

void CVXAdvArea::Disable() {
  if (bEnabled != 1) return;
  bEnabled = 0;
  if (GetThreadManager()) CVXThreadable::KillThread(ADVAREA_THREAD_ID);
}

// Call this after changing NextMap, TargetArea or the flag directly. Killing first leaves an area
// that is no longer armed without a pending check, and an armed one waits a full period from now.
void CVXAdvArea::RestartCheck() {
  if (!GetThreadManager()) return;
  CVXThreadable::KillThread(ADVAREA_THREAD_ID);
  if (IsArmed()) (void)SetThreadDelay(ADVAREA_THREAD_ID, ADVAREA_CHECK_DELAY);
}

// ------------------------------------------------------------ saved form

void CVXArea::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Area");
  CVXScriptObj::Persist(stream);
  // An adventure area checks its table with its own thread in its load.
  if (stream.loading && GetClassId() == CLASS_ID) RefuseForeignScriptObjThreads(*this, {});
  // The flag goes through the stream before the shape because on loading it decides which record
  // is read next. Only the shape in use is saved, so the other one is not restored.
  stream.PersistInt(circular, "circular");
  if (circular) {
    circle.Persist(stream);
  } else {
    rect.Persist(stream);
  }
}

void CVXAdvArea::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "AdventureArea");
  CVXArea::Persist(stream);
  if (stream.loading) RefuseForeignScriptObjThreads(*this, {ADVAREA_THREAD_ID});
  stream.PersistString(NextMap, "NextMap");
  stream.PersistString(TargetArea, "TargetArea");
  stream.PersistInt(bEnabled, "bEnabled");
}

void RegisterAreaClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXArea::CLASS_ID, &MakeBlank<CVXArea>);
  (void)registry.RegisterByName(CVXAdvArea::CLASS_ID, &MakeBlank<CVXAdvArea>);
}

// ------------------------------------------------------------ map objects file

TErrorId CVXArea::ReadXml(const TXmlElement& element) {
  // An error of the base is kept and returned at the end, after the shape has been read all the
  // same.
  const TErrorId baseErr = CVXScriptObj::ReadXml(element);
  i32 type = -1;
  TRect r{0, 0, 0, 0};
  TPoint centre{0, 0};
  i32 radius = 0;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attribute = element.attributes[i].name;
    // Values are gathered first and applied after the loop, so the attributes may come in any
    // order. The conversion also runs on attributes of other kinds, whose number is then ignored.
    const i32 value = StrToInt(XmlUnescape(element.attributes[i].value).c_str());
    if (strcasecmp(attribute, "type") == 0) {
      type = value;
    } else if (strcasecmp(attribute, "top") == 0) {
      r.top = value;
    } else if (strcasecmp(attribute, "bottom") == 0) {
      r.bottom = value;
    } else if (strcasecmp(attribute, "left") == 0) {
      r.left = value;
    } else if (strcasecmp(attribute, "right") == 0) {
      r.right = value;
    } else if (strcasecmp(attribute, "ptx") == 0) {
      centre.x = value;
    } else if (strcasecmp(attribute, "pty") == 0) {
      centre.y = value;
    } else if (strcasecmp(attribute, "r") == 0) {
      radius = value;
    }
  }
  // Any type other than -1 and 0 makes a circle. The setters also move the object, so the centre
  // of the shape replaces a position set earlier.
  if (type == -1) {
    AreaLogLine("Can't read Area params");
  } else if (type == 0) {
    SetRect(r);
  } else {
    SetCircle(centre, radius);
  }
  return baseErr;
}

TErrorId CVXArea::WriteXml(CFile& file) {
  // Writes the type and the attributes of the shape in use, under the names ReadXml looks for. The
  // first failed write ends the element there and its error is returned.
  if (TErrorId err = AreaIntAttribute(file, "type", circular)) return err;
  if (circular) {
    for (const auto& [attribute, value] : {std::pair{"ptx", circle.x}, {"pty", circle.y}, {"r", circle.radius}}) {
      if (TErrorId err = AreaIntAttribute(file, attribute, value)) return err;
    }
  } else {
    const TRect& r = rect.rect;
    for (const auto& [attribute, value] :
         {std::pair{"top", r.top}, {"bottom", r.bottom}, {"right", r.right}, {"left", r.left}}) {
      if (TErrorId err = AreaIntAttribute(file, attribute, value)) return err;
    }
  }
  return CVXScriptObj::WriteXml(file);
}

TErrorId CVXAdvArea::ReadXml(const TXmlElement& element) {
  // The two names are taken even when the area part reports an error, and a missing attribute
  // leaves its field unchanged.
  const TErrorId err = CVXArea::ReadXml(element);
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attribute = element.attributes[i].name;
    if (strcasecmp(attribute, "nextmap") == 0) {
      NextMap = XmlUnescape(element.attributes[i].value);
    } else if (strcasecmp(attribute, "targetarea") == 0) {
      TargetArea = XmlUnescape(element.attributes[i].value);
    }
  }
  return err;
}

TErrorId CVXAdvArea::WriteXml(CFile& file) {
  if (TErrorId err = AreaAttribute(file, "nextmap", NextMap)) return err;
  if (TErrorId err = AreaAttribute(file, "targetarea", TargetArea)) return err;
  return CVXArea::WriteXml(file);
}

// ------------------------------------------------------------ script functions

namespace {

// The area named by the string on top of the stack (popped and released).
CVXArea* PopAreaName(TScriptStack& s) {
  TScriptStr* text = s.PopStr();
  CVXArea* area = FindAreaByName(ScriptStrText(text));
  // The string is released after the lookup, which still reads its text.
  ScriptStrRelease(text);
  return area;
}

i32 AreaCenterFunc(TScriptStack& s, const void*) {
  const CVXArea* area = PopAreaName(s);
  // An unknown name answers (-1, -1).
  const TPoint centre = area ? area->GetCenter() : TPoint{-1, -1};
  s.PushPoint({centre.x, centre.y});
  return SCRIPT_CONTINUE;
}

i32 DisableAreaFunc(TScriptStack& s, const void*) {
  // A plain area or an unknown name yields null from the cast, and the call does nothing.
  if (auto* area = ObjectCast<CVXAdvArea>(PopAreaName(s))) area->Disable();
  return SCRIPT_CONTINUE;
}

i32 EnableAreaFunc(TScriptStack& s, const void*) {
  if (auto* area = ObjectCast<CVXAdvArea>(PopAreaName(s))) area->Enable();
  return SCRIPT_CONTINUE;
}

i32 GetRandomPointInAreaFunc(TScriptStack& s, const void*) {
  const CVXArea* area = PopAreaName(s);
  const TPoint p = area ? area->GetRandomPassablePoint(20) : TPoint{1000, 1000};
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

// The name is pushed last and therefore popped first. DistanceTo does not go below 0, so -1
// clearly marks an unknown area.
i32 AreaDistToFunc(TScriptStack& s, const void*) {
  const CVXArea* area = PopAreaName(s);
  const TScriptPoint p = s.PopPoint();
  s.Push<i32>(area ? area->DistanceTo({p.x, p.y}) : -1);
  return SCRIPT_CONTINUE;
}

// Makes an adventure area of the class "AdvArea" owned by the local player;
// null when the class is missing or makes no adventure area.
CVXAdvArea* MakePlacedAdvArea() {
  CVXMapObj* made = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(ADVAREA_CLASS, &made) || !made) return nullptr;
  auto* area = ObjectCast<CVXAdvArea>(made);
  if (!area) {
    // The object was made but is of another class; nobody else has received it from here, so it is
    // deleted.
    delete made;
    return nullptr;
  }
  area->SetPlayer(g_LocalPlayer->Index());
  return area;
}

void FinishPlacedAdvArea(CVXAdvArea& area, const std::string& name, std::string nextMap, std::string targetArea) {
  (void)area.SetName(name);
  area.NextMap = std::move(nextMap);
  area.TargetArea = std::move(targetArea);
  // This comes last because it reads both names. With either one empty the area is placed but no
  // check is scheduled.
  area.RestartCheck();
}

i32 AdvPlaceAreaRectFunc(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse: target area, next map, rectangle, name. All are
  // popped before the area is made, so the stack is balanced even when that fails.
  std::string targetArea = NativePopText(s);
  std::string nextMap = NativePopText(s);
  const TScriptRect r = s.PopRect();
  const std::string name = NativePopText(s);
  if (CVXAdvArea* area = MakePlacedAdvArea()) {
    area->SetRect({r.left, r.top, r.right, r.bottom});
    FinishPlacedAdvArea(*area, name, std::move(nextMap), std::move(targetArea));
  }
  return SCRIPT_CONTINUE;
}

i32 AdvPlaceAreaCircFunc(TScriptStack& s, const void*) {
  std::string targetArea = NativePopText(s);
  std::string nextMap = NativePopText(s);
  // The radius lies above the centre on the stack, as the order POINT, INT in the registration
  // says.
  const i32 radius = s.Pop<i32>();
  const TScriptPoint centre = s.PopPoint();
  const std::string name = NativePopText(s);
  if (CVXAdvArea* area = MakePlacedAdvArea()) {
    area->SetCircle({centre.x, centre.y}, radius);
    FinishPlacedAdvArea(*area, name, std::move(nextMap), std::move(targetArea));
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

// The type lists name the arguments in script order, while the functions above pop them from the
// end, so a list and its pops must change together. The answer is 0 even when a registration
// fails; errors are handed to KeepFirstError.
i32 RegisterAreaBindings(CScriptVM& vm) {
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  KeepFirstError(vm, vm.RegisterFunction(AreaCenterFunc, "AreaCenter", POINT, {STR}));
  KeepFirstError(vm, vm.RegisterFunction(DisableAreaFunc, "DisableArea", NONE, {STR}));
  KeepFirstError(vm, vm.RegisterFunction(EnableAreaFunc, "EnableArea", NONE, {STR}));
  KeepFirstError(vm, vm.RegisterFunction(GetRandomPointInAreaFunc, "GetRandomPointInArea", POINT, {STR}));
  KeepFirstError(vm, vm.RegisterFunction(AreaDistToFunc, "AreaDistTo", INT, {POINT, STR}));
  KeepFirstError(vm, vm.RegisterFunction(AdvPlaceAreaRectFunc, "_AdvPlaceAreaRect", NONE, {STR, RECT, STR, STR}));
  KeepFirstError(vm, vm.RegisterFunction(AdvPlaceAreaCircFunc, "_AdvPlaceAreaCirc", NONE, {STR, POINT, INT, STR, STR}));
  return 0;
}

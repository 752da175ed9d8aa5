// The siege catapult: construction, towers, turning, throwing, crew and
// death, its saved form, its factory row and registration.

#include "game/buildings/CVXCatapult.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/DirectionTables.h"
#include "engine/world/Passability.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/TowerPoints.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TVXCatapultConstants g_CatapultConstants;

namespace {

constexpr char CATAPULT_GAMEPLAY[] = "GamePlay";
// The standing animation a catapult under construction shows its frame in.
constexpr i32 CATAPULT_BUILD_ANIM = 0;
// The throw and its variants.
constexpr i32 CATAPULT_ANIM_THROW_LAST = 7;
// How far around its sight the target search looks.
constexpr i32 CATAPULT_TARGET_SEARCH_EXTRA = 512;
// A broken building below 1/20 of its maxhealth is no target.
constexpr i32 CATAPULT_BROKEN_TARGET_DIVISOR = 20;
// The fire interval's numerator.
constexpr i64 CATAPULT_FIRE_NUMERATOR = 600000;
// The largest variation radius taken.
constexpr i32 CATAPULT_MAX_VARIATION = 30000;
// Saved points beyond this are refused (as the shots' are).
constexpr i32 CATAPULT_MAX_COORD = 1 << 20;
// The most draws of one attack point.
constexpr i32 CATAPULT_MAX_DRAWS = 64;
// The escape direction's length and the random draw's range.
constexpr i32 CATAPULT_ESCAPE_LENGTH = 1000;

i32 CatapultClassInt(const CVXScriptClass* scriptClass, i32 CVXScriptClass::*field) {
  if (!scriptClass) return 0;
  const i32 value = scriptClass->*field;
  return value == CLASS_INT_UNSET ? 0 : value;
}

void CatapultLog(const char* format, const char* key, i32 value) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine(format, key, value);
}

// One fire rate: missing keeps the default; zero or negative is refused
// (logged) and keeps the default.
i32 CatapultReadRate(const CHashIni& ini, const char* key, i32 fallback) {
  i32 value = fallback;
  if (ini.GetInt(CATAPULT_GAMEPLAY, key, value)) return fallback;
  if (value <= 0) {
    CatapultLog("\r\nRefused value of %s: %d", key, value);
    return fallback;
  }
  return value;
}

const TVXEntityDescFull* CatapultFullEntity(const TVXEntityDesc* entity) {
  return static_cast<const TVXEntityDescFull*>(entity);
}

// The map vector (about 1024 long) of a direction frame of n directions: the
// frame's index is (frame + n / 2) mod n, index 0 north, n / 4 east.
TPoint CatapultFrameVector(i32 frame, i32 n) {
  if (n <= 1) return {0, 1};
  const i32 index = ((frame + n / 2) % n + n) % n;
  const i32 degrees = index * 360 / n;
  return {SinDegrees16(degrees) >> 6, -(CosDegrees16(degrees) >> 6)};
}

// The vector from a position to a point with y pointing north, halved
// until it fits the 16 bits a direction lookup takes (far points keep their
// direction).
TPoint CatapultNorthVector(TPoint from, TPoint to) {
  i64 x = i64{to.x} - from.x;
  i64 y = i64{from.y} - to.y;
  while (x > INT16_MAX || x < -INT16_MAX || y > INT16_MAX || y < -INT16_MAX) x /= 2, y /= 2;
  return {static_cast<i32>(x), static_cast<i32>(y)};
}

bool CatapultIsTower(const CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c && c->name == CATAPULT_TOWER_CLASS;
}

i64 CatapultSquaredDistance(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ------------------------------------------------------------ constants

void LoadCatapultConstants(const CHashIni* ini) {
  TVXCatapultConstants& c = g_CatapultConstants;
  c = CATAPULT_DEFAULT_CONSTANTS;
  if (!ini) return;
  c.baseFireRate = CatapultReadRate(*ini, "CatapultBaseFireRate", CATAPULT_DEFAULT_CONSTANTS.baseFireRate);
  c.addFireRate = CatapultReadRate(*ini, "CatapultAddFireRate", CATAPULT_DEFAULT_CONSTANTS.addFireRate);
}

void ResetCatapultConstants() { g_CatapultConstants = TVXCatapultConstants{}; }

i32 CatapultFireInterval(i32 crew, const TVXCatapultConstants& constants) {
  if (crew <= 0) return 0;
  const i64 rate = i64{constants.baseFireRate} + i64{crew - 1} * constants.addFireRate;
  if (rate <= 0) return 0;
  return static_cast<i32>(CATAPULT_FIRE_NUMERATOR / rate);
}

// ------------------------------------------------------------ construction

CVXCatapult::CVXCatapult() = default;

CVXCatapult::CVXCatapult(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXBuilding(scriptClass, handleKind, timerManager) {
  LoadCatapultConstants(g_CmdGame->Constants());
  AddFlags(CATAPULT_UNDER_CONSTRUCTION);
}

CVXCatapult::~CVXCatapult() {
  CVXSettlement* own = GetSettlement();
  if (!own) return;
  own->RemoveBuilding(handle);
  // A map being cleared deletes its settlements itself, after the objects.
  if (g_CurrentMap && !g_CurrentMap->IsClearing()) own->Destroy();
}

i32 CVXCatapult::DirectionCount() const {
  const TVXEntityDesc* entity = GetEntity();
  return entity && entity->directions > 0 ? static_cast<i32>(entity->directions) : 1;
}

i32 CVXCatapult::DirectionIndex(TPoint v, i32 n) {
  if (n <= 1) return 0;
  return static_cast<i32>(GetDirectionIndex(static_cast<u32>(n), PackDirection(v.x, v.y)));
}

CVXHolder* CVXCatapult::GetCrew() const {
  CVXSettlement* own = GetSettlement();
  return own ? own->GetHolder() : nullptr;
}

i32 CVXCatapult::CrewCount() const {
  const CVXHolder* crew = GetCrew();
  return crew ? static_cast<i32>(crew->unitList.handles.size()) : 0;
}

// ------------------------------------------------------------ threads

void CVXCatapult::InitMaxScripts() {
  CVXBuilding::InitMaxScripts();
  if (!g_WorldMode->IsEditor() && GetThreadManager()) (void)SetThreadDelay(CATAPULT_TOWER_THREAD_ID, 0);
}

void CVXCatapult::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_BUILDING_THREAD_CASES
    case CATAPULT_TOWER_THREAD_ID:
      PlaceTowers();
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXCatapult::PlaceTowers() {
  if (hastowers || !GetSettlement() || !GetEntity()) return;
  // Only a catapult that carries towers stops turning and throwing: one
  // whose entity has no tower point on the map stays a catapult.
  if (PlaceTowerBuildings(*this, CATAPULT_TOWER_CLASS) > 0) hastowers = 1;
}

// ------------------------------------------------------------ construction frames

void CVXCatapult::UpdateVisibleAnim() {
  CVXBuilding::UpdateVisibleAnim();
  if (!(dwFlags & CATAPULT_UNDER_CONSTRUCTION) || !Visible) return;
  SetVisibleMove(CATAPULT_BUILD_ANIM, Now(), Pos, Pos, 0);
  if (auto* entity = dynamic_cast<CVXVisibleEntity*>(Visible)) entity->SetFrame(buildframe);
}

void CVXCatapult::SetBuildFrame(i32 progress) {
  const TVXEntityDesc* entity = GetEntity();
  const TVXEntityAnim* anim = entity ? CatapultFullEntity(entity)->animRecords[CATAPULT_BUILD_ANIM].get() : nullptr;
  const i64 n = anim ? anim->frames : 0;
  i64 frame = 1;
  // A catapult of maxhealth 1 has no steps between its first and last frame.
  if (maxhealth > 1) frame = (n - 2) * (i64{maxhealth} - progress - 1) / (i64{maxhealth} - 1) + 1;
  buildframe = static_cast<i32>(std::clamp<i64>(frame, 0, std::max<i64>(n - 1, 0)));
  if (auto* visible = dynamic_cast<CVXVisibleEntity*>(Visible)) visible->SetFrame(buildframe);
}

void CVXCatapult::FinishConstruction() {
  built = 1;
  InvalidateVisible();
  ClearFlags(CATAPULT_UNDER_CONSTRUCTION);
  buildframe = -1;
  StopAnim();
  (void)SetAnim(CATAPULT_STANDING_BUILT, false);
}

void CVXCatapult::SetBuilt() {
  FinishConstruction();
  SetDirection(1, 0);
  g_BuildingGame->RebuildCmdList();
}

// ------------------------------------------------------------ turning

bool CVXCatapult::RotateTo(TPoint p) {
  // A dead catapult goes on dying: the step would finish that at once and
  // erase it under the caller.
  if (p == Pos || hastowers || IsDead()) return false;
  rotatepoint = p;
  rotatefirstrun = 1;
  SetAction(CATAPULT_ACTION_ROTATE);
  // Off the map nothing turns: no animation would end the wait.
  return rotatepoint == p && action == CATAPULT_ACTION_ROTATE && Pos != g_NoPoint;
}

void CVXCatapult::RotationStep() {
  if (hastowers) {
    action = OBJACTION_NONE;
    return;
  }
  const i32 n = DirectionCount();
  const i32 current = static_cast<i32>(GetDirectionFrame());
  const i32 wanted = (DirectionIndex(CatapultNorthVector(Pos, rotatepoint), n) + n / 2) % n;
  i32 sign = 0;
  const i32 next = n > 1 ? static_cast<i32>(StepDirectionToward(static_cast<u32>(current), static_cast<u32>(wanted),
                                                                static_cast<u32>(n), &sign))
                         : current;
  auto turnTo = [&](i32 frame) {
    const TPoint v = CatapultFrameVector(frame, n);
    SetDirection(v.x, v.y);
  };
  if (next == current) {
    if (rotatefirstrun) {
      rotatepoint = g_NoPoint;
    } else {
      if (GetThreadManager()) ResumeThread(0);
      action = OBJACTION_NONE;
    }
    return;
  }
  if (rotatefirstrun) {
    rotatefirstrun = 0;
    if (sign < 0) turnTo(next);
    PlaySound(CATAPULT_ROTATE_SOUND);
    (void)StartAnim(sign > 0 ? CATAPULT_ANIM_TURN_PLUS : CATAPULT_ANIM_TURN_MINUS, g_NoPoint, g_NoPoint, 0, 0);
    return;
  }
  turnTo(next);
  if (next == wanted && sign > 0) {
    if (GetThreadManager()) ResumeThread(0);
    action = OBJACTION_NONE;
    return;
  }
  const bool plus = sign > 0 && next != wanted;
  (void)StartAnim(plus ? CATAPULT_ANIM_TURN_PLUS : CATAPULT_ANIM_TURN_MINUS, g_NoPoint, g_NoPoint, 0, 0);
}

// ------------------------------------------------------------ throwing

bool CVXCatapult::Attack(TPoint p) {
  if (p == Pos || hastowers || IsDead()) return false;
  // The stone lands on the map: a point off it would send it on a flight
  // without end that no saved game could hold.
  if (g_CurrentMap) {
    const TRect& b = g_CurrentMap->GetBounds();
    p = {std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
    if (p == Pos) return false;
  }
  attackpoint = p;
  attackfirstrun = 1;
  SetAction(CATAPULT_ACTION_ATTACK);
  return action == CATAPULT_ACTION_ATTACK && Pos != g_NoPoint;
}

void CVXCatapult::OnAnimFinished() {
  if (IsDead() || (action != CATAPULT_ACTION_ROTATE && action != CATAPULT_ACTION_ATTACK)) {
    CVXBuilding::OnAnimFinished();
    return;
  }
  if (action == CATAPULT_ACTION_ROTATE) {
    RotationStep();
    return;
  }
  if (hastowers) {
    action = OBJACTION_NONE;
    return;
  }
  if (attackfirstrun) {
    attackfirstrun = 0;
    (void)StartAnim(PickAnimVariant(GetEntity(), CATAPULT_ANIM_THROW), Pos, g_NoPoint, 0, 0);
    return;
  }
  if (GetThreadManager()) ResumeThread(0);
  action = OBJACTION_NONE;
}

void CVXCatapult::PlayAnimSound() {
  CVXBuilding::PlayAnimSound();
  if (action != CATAPULT_ACTION_ATTACK || Pos == g_NoPoint) return;
  const i32 n = DirectionCount();
  const i32 d = DirectionIndex(CatapultNorthVector(Pos, attackpoint), n);
  TPoint launches[TVXEntityDescFull::POINT_SLOTS];
  const u32 count = BuildingEntityPoints(ENTITY_POINT_LAUNCH, launches, TVXEntityDescFull::POINT_SLOTS);
  const u32 pick = static_cast<u32>((d + n / 2) % n);
  // Without a launch point for the direction the shot leaves from the centre.
  const TPoint offset = pick < count ? launches[pick] : TPoint{0, 0};
  const i32 height = CatapultClassInt(ScriptClass, &CVXScriptClass::shotHeight);
  auto* shot =
      new CVXCatapultShot(Pos.x + offset.x, Pos.y + offset.y, height, attackpoint.x, attackpoint.y, ScriptClass);
  shot->InitMaxScripts();
}

i32 CVXCatapult::AttackWait() {
  const i32 crew = CrewCount();
  if (crew == 0) return 0;
  const TVXEntityDesc* entity = GetEntity();
  const i64 throwTime = entity ? entity->anims[CATAPULT_ANIM_THROW].duration : 0;
  const TVXCatapultConstants& rates =
      g_CatapultConstants.baseFireRate > 0 ? g_CatapultConstants : CATAPULT_DEFAULT_CONSTANTS;
  i64 wait = CatapultFireInterval(crew, rates) - throwTime;
  if (wait < 0) return 0;
  const i32 running = GetRunningAnim();
  if (running >= CATAPULT_ANIM_THROW && running <= CATAPULT_ANIM_THROW_LAST) {
    u32 times[4];
    GetAnimTimes(times);
    const u32 now = Now();
    if (times[0] != 0xFFFFFFFF && times[0] <= now && times[3] > now) wait += times[3] - now;
  }
  return static_cast<i32>(std::min<i64>(wait, INT32_MAX));
}

// ------------------------------------------------------------ targets

CVXScriptObj* CVXCatapult::BestTarget() {
  if (!g_CurrentMap || Pos == g_NoPoint) return nullptr;
  const CVXPlayer* owner = GetPlayer();
  const u32 enemies = owner ? owner->enemyflags : 0;
  if (enemies == 0) return nullptr;
  TMapObjList found;
  // A sight beyond any map (a script may set one) searches the whole map.
  const i32 reach = static_cast<i32>(std::min<i64>(i64{sight} + CATAPULT_TARGET_SEARCH_EXTRA, INT32_MAX));
  g_CurrentMap->FindObjectsInCircle(found, Pos, reach, enemies, nullptr, nullptr, GetPlayerIndex());
  CVXScriptObj* bestBuilding = nullptr;
  CVXScriptObj* bestUnit = nullptr;
  i32 buildingPriority = 0;
  i32 unitPriority = 0;
  for (CVXMapObj* object : found) {
    auto* candidate = ObjectCast<CVXScriptObj>(object);
    if (!candidate || candidate == this || !IsValidTarget(candidate)) continue;
    const i32 distance = GetDistanceTo(*candidate);
    if (distance > sight || distance < minrange || distance > range) continue;
    const i32 priority = CatapultClassInt(candidate->GetScriptClass(), &CVXScriptClass::targetPriority);
    if (auto* building = ObjectCast<CVXBuilding>(candidate)) {
      const CVXScriptClass* c = building->GetScriptClass();
      if (c && c->IsKindOfName("Wall")) continue;
      if (building->GetDamageState() == BUILDING_BROKEN &&
          i64{building->health} * CATAPULT_BROKEN_TARGET_DIVISOR < building->maxhealth) {
        const CVXSettlement* town = building->GetSettlement();
        const CVXHolder* garrison = town ? town->GetHolder() : nullptr;
        const bool guarded =
            town && town->GetCentralBuilding() == building && garrison && !garrison->unitList.handles.empty();
        if (!guarded) continue;
      }
      if (!bestBuilding || priority > buildingPriority) {
        bestBuilding = building;
        buildingPriority = priority;
      }
    } else if (candidate->dwFlags & MAPOBJ_UNIT) {
      if (!bestUnit || priority > unitPriority) {
        bestUnit = candidate;
        unitPriority = priority;
      }
    }
  }
  if (bestBuilding) return bestBuilding;
  return hastowers ? bestUnit : nullptr;
}

TPoint CVXCatapult::GetPointOnTarget(CVXScriptObj& object) {
  if (object.dwFlags & MAPOBJ_UNIT) {
    TPoint at;
    object.GetMapPos(at);
    return at;
  }
  TPoint fires[TVXEntityDescFull::POINT_SLOTS];
  const u32 count = GetObjectEntityPoints(object, ENTITY_POINT_FIRE, fires, TVXEntityDescFull::POINT_SLOTS);
  const TPoint at = object.Pos;
  for (u32 i = 0; i < count; ++i) {
    const TPoint p{at.x + fires[i].x, at.y + fires[i].y};
    const i32 distance = GetDistanceToPoint(p.x, p.y);
    if (distance >= minrange && distance <= range) return p;
  }
  // Without fire points the target's position.
  return count > 0 ? TPoint{at.x + fires[0].x, at.y + fires[0].y} : at;
}

TPoint CVXCatapult::CalcEscapeDirection() {
  const CVXPlayer* owner = GetPlayer();
  const u32 own = owner ? owner->playerflag : 0;
  const CVXMapObj* nearest = nullptr;
  i64 nearestDistance = 0;
  if (g_CurrentMap && Pos != g_NoPoint && own != 0) {
    TMapObjList found;
    g_CurrentMap->FindObjectsInCircle(found, Pos, sight, MAPOBJ_BUILDING, nullptr, nullptr, -1);
    for (CVXMapObj* object : found) {
      auto* building = ObjectCast<CVXScriptObj>(object);
      const CVXScriptClass* c = building ? building->GetScriptClass() : nullptr;
      if (!c || !(c->IsKindOfName("Tower") || c->IsKindOfName("Outpost"))) continue;
      const CVXPlayer* other = building->GetPlayer();
      if (!other || !(other->enemyflags & own)) continue;
      const i64 distance = CatapultSquaredDistance(Pos, building->Pos);
      if (!nearest || distance < nearestDistance) {
        nearest = building;
        nearestDistance = distance;
      }
    }
  }
  if (nearest && nearestDistance > 0) {
    const i64 dx = i64{Pos.x} - nearest->Pos.x;
    const i64 dy = i64{Pos.y} - nearest->Pos.y;
    const i64 length = ISqrt64(static_cast<u64>(nearestDistance));
    if (length > 0) {
      return {static_cast<i32>(dx * CATAPULT_ESCAPE_LENGTH / length),
              static_cast<i32>(dy * CATAPULT_ESCAPE_LENGTH / length)};
    }
  }
  const i32 x = g_CmdGame->SyncRange(0, CATAPULT_ESCAPE_LENGTH);
  const i32 y = g_CmdGame->SyncRange(0, CATAPULT_ESCAPE_LENGTH);
  const u32 scale = ISqrt(ISqrt(static_cast<u32>(x * x + y * y)));
  if (scale == 0) return {0, 0};
  return {x / static_cast<i32>(scale), y / static_cast<i32>(scale)};
}

void CVXCatapult::SetTowerTargets(THandle object) {
  if (!hastowers) return;
  CVXSettlement* own = GetSettlement();
  if (!own) return;
  for (CVXBuilding* member : own->GetBuildingObjects()) {
    if (member != this && CatapultIsTower(*member)) member->uitarget = object;
  }
}

void CVXCatapult::SetTarget(THandle object) {
  target = object;
  SetTowerTargets(object);
}

void CVXCatapult::ClearTowerTarget() { SetTowerTargets(HANDLE_NONE); }

// ------------------------------------------------------------ crew, damage and death

bool CVXCatapult::Damage(i32 amount) { return CVXScriptObj::Damage(amount); }

bool CVXCatapult::IsCommandEnabled(i32 id) const {
  if (buildframe >= 0 || CrewCount() == 0) return false;
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(id) : nullptr;
  if (info) {
    const char* current = method == "autofire" ? "autofire" : "stop";
    if (std::string_view(info->GetName()) == current) return false;
  }
  return CVXBuilding::IsCommandEnabled(id);
}

void CVXCatapult::OnUnitLeft(THandle unit) {
  (void)unit;
  // Dying takes the crew along: their leaving changes nothing any more.
  if (HasDied() || IsDead()) return;
  if (CrewCount() == 0) Die();
}

void CVXCatapult::Die() {
  if (!CVXScriptObj::OnDeath(this)) return;
  FinishConstruction();
  g_BuildingGame->RebuildCmdList();
  if (CVXHolder* crew = GetCrew()) {
    const std::vector<THandle> inside(crew->unitList.handles.begin(), crew->unitList.handles.end());
    for (THandle h : inside) {
      auto* unit = ObjectCast<CVXScriptObj>(HandleGet(h));
      if (unit && !unit->IsDead()) unit->Die();
    }
  }
  CVXScriptObj::Die();
}

void CVXCatapult::Erase() {
  if (EraseWaitsForHooks()) return;
  const bool pending = g_PendingErase && g_CurrentScriptable == this;
  if (!pending && Pos != g_NoPoint) {
    // The crew goes with the catapult: their items fall where it stood.
    if (CVXHolder* crew = GetCrew()) crew->dropPlace = Pos;
    const TPoint old = Pos;
    SetPosition(g_NoPoint, true, true);
    if (g_CurrentMap && GetEntity()) RecalcPassabilityForEntity(*g_CurrentMap, *GetEntity(), old);
  }
  CVXScriptObj::Erase();
}

// ------------------------------------------------------------ placing

TPoint CatapultAttackPoint(TPoint p) {
  i32 radius = 0;
  if (const CHashIni* ini = g_CmdGame->Constants()) {
    if (ini->GetInt(CATAPULT_GAMEPLAY, "CatapultVariationRadius", radius)) radius = 0;
  }
  // Beyond this the squares would leave 32 bits; no map is that wide.
  radius = std::clamp(radius, 0, CATAPULT_MAX_VARIATION);
  i32 e = 0;
  i32 f = 0;
  // A generator that never lands inside the circle ends the draws (the
  // chance of that with a fair one is below 10^-40).
  for (i32 draw = 0; draw < CATAPULT_MAX_DRAWS; ++draw) {
    e = g_CmdGame->SyncRange(-radius, radius);
    f = g_CmdGame->SyncRange(-radius, radius);
    if (static_cast<i32>(ISqrt(static_cast<u32>(e * e + f * f))) <= radius) break;
    e = f = 0;
  }
  i64 x = i64{p.x} + e;
  i64 y = i64{p.y} + f;
  if (g_CurrentMap) {
    const TRect& b = g_CurrentMap->GetBounds();
    x = std::clamp<i64>(x, b.left, b.right);
    y = std::clamp<i64>(y, b.top, b.bottom);
  }
  const TPoint out{static_cast<i32>(std::clamp<i64>(x, INT32_MIN, INT32_MAX)),
                   static_cast<i32>(std::clamp<i64>(y, INT32_MIN, INT32_MAX))};
  return out;
}

CVXCatapult* PlaceCatapult(i32 x, i32 y, i32 player, i32 race) {
  if (race < 0 || race > 3) return nullptr;
  return PlaceCatapultOfClass(x, y, player, CATAPULT_RACE_CLASSES[race]);
}

CVXCatapult* PlaceCatapultOfClass(i32 x, i32 y, i32 player, const char* className) {
  if (player < 0 || player >= PLAYER_COUNT || !g_SCRegistry || !g_CurrentMap) return nullptr;
  CVXMapObj* made = nullptr;
  if (g_SCRegistry->Instantiate(className, &made) || !made) return nullptr;
  auto* catapult = ObjectCast<CVXCatapult>(made);
  if (!catapult) {
    delete made;
    return nullptr;
  }
  catapult->SetPlayer(player);
  const i32 classSight = catapult->sight;
  i32 buildSight = classSight;
  if (const CHashIni* ini = g_CmdGame->Constants()) {
    i32 value = 0;
    if (!ini->GetInt(CATAPULT_GAMEPLAY, "CatapultBuildSight", value)) buildSight = value;
  }
  catapult->sight = buildSight;
  catapult->SetPosition({x, y}, true, true);
  catapult->sight = classSight;
  // Its own settlement, in the first free slot.
  const i32 id = CVXSettlement::GetFreeIndex();
  auto& slots = g_CurrentMap->GetSettlements();
  if (static_cast<size_t>(id) >= slots.size()) slots.resize(static_cast<size_t>(id) + 1);
  auto founded = std::make_unique<CVXSettlement>(id, catapult->GetPlayerIndex(), *catapult->GetScriptClass(), -1, -1,
                                                 -1, -1, -1, -1, -1);
  CVXSettlement* settlement = founded.get();
  slots[static_cast<size_t>(id)] = std::move(founded);
  settlement->StartThreads();
  catapult->SetSettlement(id);
  settlement->deleteBuildings = 1;
  settlement->KillThread(SETTLEMENT_THREAD_REPAIR);
  if (g_Pathfinder && ObjectCast<CVXSmartPathfinder>(g_Pathfinder) && catapult->GetEntity()) {
    RecalcPassabilityForEntity(*g_CurrentMap, *catapult->GetEntity(), catapult->Pos);
  }
  catapult->SetHealth(1);
  return catapult;
}

// ------------------------------------------------------------ saved form

void CVXCatapult::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Catapult");
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {CATAPULT_TOWER_THREAD_ID});
  stream.PersistInt(built, "Built");
  stream.PersistInt(buildframe, "BuildFrame");
  stream.PersistPoint(attackpoint, "Attack");
  stream.PersistPoint(rotatepoint, "Rotate");
  stream.PersistInt(rotatefirstrun, "RotateFirstRun");
  stream.PersistInt(attackfirstrun, "AttackFirstRun");
  stream.PersistInt(hastowers, "HasTowers");
  stream.PersistUShort(target, "target");
  if (!stream.loading) return;
  for (i32 flag : {built, rotatefirstrun, attackfirstrun, hastowers}) {
    if (flag != 0 && flag != 1) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  if (buildframe < -1) throw CVXPersistException(ERR_INVALIDFORMAT);
  // No map reaches this far: a throw there would never land.
  for (TPoint p : {attackpoint, rotatepoint}) {
    if (p.x < -CATAPULT_MAX_COORD || p.x > CATAPULT_MAX_COORD || p.y < -CATAPULT_MAX_COORD ||
        p.y > CATAPULT_MAX_COORD) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  }
  lastFoodSearch = 0;
  LoadCatapultConstants(g_CmdGame->Constants());
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeCatapult(CVXScriptClass& scriptClass) { return new CVXCatapult(&scriptClass); }

namespace {

class CVXCatapultServices : public CVXKindServices {
 public:
  CVXCatapultServices() : row(CATAPULT_CPP_CLASS, &MakeCatapult) {}

 private:
  CVXClassFactoryRegistration row;
};

}  // namespace

void RegisterCatapultClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXCatapult::CLASS_ID, &MakeBlank<CVXCatapult>);
}

std::unique_ptr<CVXKindServices> MakeCatapultServices() { return std::make_unique<CVXCatapultServices>(); }

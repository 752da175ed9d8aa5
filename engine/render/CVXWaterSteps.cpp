#include "engine/render/CVXWaterSteps.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

TService<IVXWaterStepQueries> g_WaterStepQueries;

namespace {

// Visible animations 0..3 are the walking kinds.
constexpr i32 LAST_WALK_ANIM = 3;

bool IsFactoryRowName(const std::string& cppClass) {
  return std::any_of(std::begin(g_ClassFactoryNames), std::end(g_ClassFactoryNames),
                     [&cppClass](const char* name) { return cppClass == name; });
}

}  // namespace

bool IsWaterStepPoint(CVXMap& map, i32 x, i32 y) {
  const TPoint probe{x + 32, y + 32};
  if (!probe.IsInRect(map.GetBounds())) return false;
  if (map.GetTerrain().GetTypeAt(probe.x, probe.y) != TERRAIN_MEDIUM_WATER) return false;
  return !IsTerrainEdgeBlocked(map, x, y, TERRAIN_MEDIUM_WATER);
}

// ---- Ripple ----

CVXWaterStep::CVXWaterStep(CVXScriptClass* scriptClass, ThreadManager* timerManager)
    : CVXMapObj(scriptClass, THandleKind::ASYNC, timerManager) {
  dwFlags = 0;
}

void CVXWaterStep::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  if (pos == g_NoPoint) {
    StorePos(pos);
    DestroyVisible();
    return;
  }
  if (pos != Pos && redraw) InvalidateVisible();
  StorePos(pos);
  if (!Visible && g_WorldVisibles->IsNearView(*this)) CreateVisible();
  if (animUpdate) {
    UpdateVisibleAnim();
  } else if (redraw) {
    InvalidateVisible();
  }
}

u32 CVXWaterStep::Play() {
  const u32 now = Now();
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || !entity->anims[0].present) return now + WATER_STEP_DEFAULT_LIFE;
  (void)StartAnim(0, g_NoPoint, g_NoPoint, 1, 0);
  return now + 1 + std::max<u32>(entity->anims[0].duration, 1);
}

// ---- Steps ----

CVXWaterSteps::CVXWaterSteps(ThreadManager* timerManager, u32 seed)
    : CVXThreadable(timerManager, THandleKind::NONE) {
  random.Seed(seed);
  AllocThreadSlots();
}

CVXWaterSteps::~CVXWaterSteps() {
  KillAllThreads();
  ripples.clear();
}

void CVXWaterSteps::Start() {
  KillAllThreads();
  if (!g_WorldMode->IsEditor()) (void)SetThreadDelay(WATER_STEPS_THREAD_ID, 0);
}

std::vector<CVXMapObj*> CVXWaterSteps::CollectCandidates() const {
  std::vector<CVXMapObj*> out;
  if (!g_VisibleManager || !g_CurrentMap) return out;
  for (TVXZBinEntry* e = g_VisibleManager->BeginVisibles(); e; e = g_VisibleManager->IterNext(e)) {
    // Every entry but a visible's first layer: a unit is listed once per layer
    // of its entity (the highlight entry stands for the first), so units
    // with more layers are likelier to leave ripples.
    if (e->layer == 0 || !e->visible) continue;
    const CVXVisibleObj* visible = ObjectCast<CVXVisibleObj>(e->visible);
    CVXMapObj* unit = visible ? visible->GetOwner() : nullptr;
    if (!unit || !(unit->dwFlags & MAPOBJ_UNIT)) continue;
    if (visible->stateCode < 0 || visible->stateCode > LAST_WALK_ANIM) continue;
    if (g_WaterStepQueries->NoWaterSteps(*unit)) continue;
    const TPoint at = unit->GetCurrentPos();
    if (IsWaterStepPoint(*g_CurrentMap, at.x, at.y)) out.push_back(unit);
  }
  return out;
}

std::unique_ptr<CVXWaterStep> CVXWaterSteps::InstantiateRipple() {
  if (!g_SCRegistry) return nullptr;
  // An object of the class, as the registry would make one (a class whose
  // engine class nobody knows makes none), but always a CVXWaterStep local
  // to the real-time manager: the synchronised handles and the game's
  // manager never see it.
  CVXScriptClass* rippleClass = g_SCRegistry->FindClass(WATER_STEPS_CLASS);
  if (!rippleClass || !IsFactoryRowName(rippleClass->cppClass)) return nullptr;
  auto ripple = std::make_unique<CVXWaterStep>(rippleClass, GetThreadManager());
  ripple->InitMaxScripts();
  return ripple;
}

void CVXWaterSteps::DropFinishedRipples() {
  const u32 now = GetThreadManager() ? GetThreadManager()->CurrentTime : 0;
  std::erase_if(ripples, [now](const TRipple& r) { return now >= r.endTime; });
}

bool CVXWaterSteps::Step() {
  DropFinishedRipples();
  std::vector<CVXMapObj*> candidates = CollectCandidates();
  for (u32 placed = 0; placed < WATER_STEPS_PER_STEP && !candidates.empty(); ++placed) {
    const i32 last = static_cast<i32>(candidates.size()) - 1;
    const size_t pick = static_cast<size_t>(random.Range(0, last));
    CVXMapObj* unit = candidates[pick];
    candidates[pick] = candidates.back();
    candidates.pop_back();
    std::unique_ptr<CVXWaterStep> ripple = InstantiateRipple();
    if (!ripple) return false;
    ripple->SetPosition(unit->GetCurrentPos(), true, true);
    const TPoint dir = unit->GetDirection();
    ripple->SetDirection(dir.x, dir.y);
    const u32 end = ripple->Play();
    ripples.push_back({std::move(ripple), end});
  }
  return true;
}

void CVXWaterSteps::OnThread(TVXThread& thread) {
  if (thread.id != WATER_STEPS_THREAD_ID) {
    ReportInvalidThread(thread.id);
    return;
  }
  if (!Step()) {
    GetLog().PrintLine("Water steps: no object of the class \"%s\"; no more ripples", WATER_STEPS_CLASS);
    return;
  }
  // A speed of 0 or less would divide by zero: the step then waits the longest period.
  (void)RescheduleThreadDelay(thread, WATER_STEPS_PERIOD / static_cast<u32>(std::max(gameSpeed, 1)));
}

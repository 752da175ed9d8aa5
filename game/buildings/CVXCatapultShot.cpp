#include "game/buildings/CVXCatapultShot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Projection.h"
#include "game/objects/CVXScriptObj.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/SplashDamage.h"
#include "zovm/base/SyncGuard.h"

namespace {

// A class value the class files left unset counts as 0.
i32 ShotClassInt(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// The class a shot's catapult class names, none when unset or unknown.
CVXScriptClass* ShotNamedClass(const std::string& name) {
  if (!g_SCRegistry || name.empty() || name == CLASS_TEXT_UNSET) return nullptr;
  return g_SCRegistry->FindClass(name.c_str());
}

// A new object of the named class (none when the class is missing: the
// registry reports it).
CVXMapObj* ShotInstantiate(const std::string& name) {
  if (!g_SCRegistry || name.empty() || name == CLASS_TEXT_UNSET) return nullptr;
  CVXMapObj* object = nullptr;
  if (g_SCRegistry->Instantiate(name.c_str(), &object)) return nullptr;
  return object;
}

i32 ShotGroundHeight(TPoint p) { return g_CurrentMap ? g_CurrentMap->GetHeightAt(p) : 0; }

// Loaded flights stay within these bounds: far beyond any map, small enough
// that every point of the flight converts back to an integer.
constexpr float SHOT_MAX_DISTANCE = 1.0e6f;
constexpr i32 SHOT_MAX_COORD = 1 << 20;

// How far above the ground the stone flies, as a drawing offset: ground
// minus the arc's height, held to what an i32 keeps (a loaded arc may be as
// steep as a float allows; no height is drawn as none).
i32 ShotLiftOffset(TPoint ground, float height) {
  const float lift = static_cast<float>(ShotGroundHeight(ground)) - height;
  if (std::isnan(lift)) return 0;
  constexpr float limit = 2147483520.0f;  // the largest float below 2^31
  return static_cast<i32>(std::clamp(lift, -limit, limit));
}

bool ShotPointInBounds(TPoint p) {
  return p.x >= -SHOT_MAX_COORD && p.x <= SHOT_MAX_COORD && p.y >= -SHOT_MAX_COORD && p.y <= SHOT_MAX_COORD;
}

}  // namespace

// ---------------------------------------------------------------- the arc

TVXShotArc TVXShotArc::Make(TPoint from, TPoint to, float startGround, i32 shotHeight, float destGround,
                            i32 slopeThousandths) {
  TVXShotArc arc;
  arc.start = from;
  arc.destination = to;
  arc.c = startGround + static_cast<float>(shotHeight);
  arc.b = static_cast<float>(slopeThousandths) * 0.001f;
  const i64 dx = i64{to.x} - from.x;
  const i64 dy = i64{to.y} - from.y;
  arc.total = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  // Without distance there is no arc to fit: the shot lands where it starts.
  if (arc.total > 0.0f) arc.a = (destGround - arc.b * arc.total - arc.c) / (arc.total * arc.total);
  return arc;
}

float TVXShotArc::Height(float x) const { return a * x * x + b * x + c; }

TPoint TVXShotArc::PointAt(float x) const {
  if (!(total > 0.0f)) return destination;
  const float t = x / total;
  const float u = 1.0f - t;
  return {static_cast<i32>(static_cast<float>(start.x) * u + static_cast<float>(destination.x) * t),
          static_cast<i32>(static_cast<float>(start.y) * u + static_cast<float>(destination.y) * t)};
}

// ---------------------------------------------------------------- the shot

CVXCatapultShot::CVXCatapultShot(i32 x, i32 y, i32 shotHeight, i32 destX, i32 destY, CVXScriptClass* thrower,
                                 ThreadManager* timerManager)
    : CVXMapObj(thrower ? ShotNamedClass(thrower->projectileClass) : nullptr, THandleKind::SYNC, timerManager),
      catapultClass(thrower) {
  const TPoint from{x, y + shotHeight};
  const TPoint to{destX, destY};
  arc = TVXShotArc::Make(from, to, static_cast<float>(ShotGroundHeight(from)), shotHeight,
                         static_cast<float>(ShotGroundHeight(to)), thrower ? ShotClassInt(thrower->shotTan) : 0);
  if (thrower) {
    if (CVXMapObj* made = ShotInstantiate(thrower->projectileShadow)) shadow = made->handle;
  }
}

CVXCatapultShot::~CVXCatapultShot() {
  CVXMapObj* made = ShadowObject();
  shadow = HANDLE_NONE;
  delete made;
}

CVXMapObj* CVXCatapultShot::ShadowObject() const {
  if (shadow == HANDLE_NONE) return nullptr;
  auto* object = ObjectCast<CVXMapObj>(HandleGet(shadow));
  // A saved handle may name anything by now: only a plain map object is
  // taken for the shadow (never a script object, nor a shot).
  if (!object || object == this || ObjectCast<CVXScriptObj>(object) || ObjectCast<CVXCatapultShot>(object) ||
      ObjectCast<CVXArrowShot>(object)) {
    return nullptr;
  }
  return object;
}

void CVXCatapultShot::InitMaxScripts() {
  CVXMapObj::InitMaxScripts();
  SetPosition(arc.start, true, true);
  (void)StartAnim(0, g_NoPoint, g_NoPoint, 0, 0);
  (void)SetThreadDelay(CATAPULT_SHOT_THREAD_ID, CATAPULT_SHOT_FIRST_DELAY);
}

void CVXCatapultShot::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  CVXMapObj::SetPosition(pos, redraw, false);
  if (animUpdate) UpdateVisibleAnim();
  if (CVXMapObj* follower = ShadowObject()) follower->SetPosition(pos, redraw, animUpdate);
}

void CVXCatapultShot::OnAnimFinished() { (void)StartAnim(0, g_NoPoint, g_NoPoint, 0, 0); }

void CVXCatapultShot::UpdateVisibleAnim() {
  CVXMapObj::UpdateVisibleAnim();
  auto* entity = dynamic_cast<CVXVisibleEntity*>(Visible);
  if (!entity) return;
  const TPoint screen = CVXVisibleManager::MapToScreen(Pos.x, Pos.y);
  entity->MoveTo(screen.x, screen.y);
  entity->SetLayerOffset(0, 0, ShotLiftOffset(Pos, arc.Height(travelled)));
}

void CVXCatapultShot::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_MAPOBJ_THREAD_CASES
    case CATAPULT_SHOT_THREAD_ID:
      if (FlightStep()) (void)RescheduleThreadDelay(thread, CATAPULT_SHOT_STEP_INTERVAL);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

bool CVXCatapultShot::FlightStep() {
  if (fireSteps > 0) {
    --fireSteps;
  } else {
    DropTrailMark();
  }
  travelled += CATAPULT_SHOT_STEP_LENGTH;
  if (travelled <= arc.total) {
    SetPosition(arc.PointAt(travelled), true, true);
    return true;
  }
  travelled = arc.total;
  SetPosition(arc.destination, true, false);
  Explode();
  RefreshVisible();
  if (CVXMapObj* follower = ShadowObject()) follower->RefreshVisible();
  (void)KillAllThreads();
  delete this;
  return false;
}

void CVXCatapultShot::DropTrailMark() {
  if (!catapultClass) return;
  CVXMapObj* mark = ShotInstantiate(catapultClass->projectileFire);
  if (!mark) return;
  const TPoint at = arc.PointAt(travelled);
  if (auto* feedback = ObjectCast<CVXFeedback>(mark)) feedback->SetOffset(0, ShotLiftOffset(Pos, arc.Height(travelled)));
  mark->SetPosition(at, true, true);
}

void CVXCatapultShot::Explode() {
  const TPoint at = Pos;
  CVXMapObj* blast = catapultClass ? ShotInstantiate(catapultClass->projectileExplosion) : nullptr;
  if (g_VisibleManager) {
    const TPoint screen = MapToScreen(g_CurrentMap, at);
    TRect near = g_VisibleManager->GetViewRect();
    near.Inflate(CATAPULT_SHOT_SOUND_MARGIN, CATAPULT_SHOT_SOUND_MARGIN, CATAPULT_SHOT_SOUND_MARGIN,
                 CATAPULT_SHOT_SOUND_MARGIN);
    if (screen.IsInRect(near) && IsVisibleToPlayer(g_LocalPlayer->Index())) {
      g_WorldObjects->PlaySoundFile(CATAPULT_SHOT_EXPLOSION_SOUND, 0, 0, at, 0, 100);
    }
  }
  if (blast) blast->SetPosition(at, true, true);
  if (catapultClass) ApplySplashDamage(*catapultClass, at.x, at.y);
}

void CVXCatapultShot::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CatapultShot");
  CVXMapObj::Persist(stream);
  std::string thrower = catapultClass ? catapultClass->name : std::string();
  stream.PersistString(thrower, "catapult_class");
  stream.PersistUShort(shadow, "Shadow");
  stream.PersistFloat(arc.a, "A");
  stream.PersistFloat(arc.b, "B");
  stream.PersistFloat(arc.c, "C");
  stream.PersistFloat(arc.total, "D");
  stream.PersistFloat(travelled, "X");
  stream.PersistPoint(arc.start, "Src");
  stream.PersistPoint(arc.destination, "Dest");
  stream.PersistUChar(fireSteps, "FireSteps");
  if (!stream.loading) return;
  // The shadow may load after the shot (both come with the map's cells):
  // it is looked up by handle whenever it is used.
  catapultClass = ShotNamedClass(thrower);
  // Numbers a flight cannot have would never end it, or end it nowhere.
  if (!std::isfinite(arc.a) || !std::isfinite(arc.b) || !std::isfinite(arc.c) || !std::isfinite(arc.total) ||
      !std::isfinite(travelled) || arc.total < 0.0f || arc.total > SHOT_MAX_DISTANCE || travelled < 0.0f ||
      travelled > arc.total ||
      !ShotPointInBounds(arc.start) || !ShotPointInBounds(arc.destination)) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

void RegisterCatapultShotClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXCatapultShot::CLASS_ID, &MakeBlank<CVXCatapultShot>);
}

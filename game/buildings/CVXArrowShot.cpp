/*
 * Flies an arrow from a shooter to its target and settles the blow when the flight ends. The
 * launcher builds the shot, whose constructor fixes damage, player and training flag;
 * InitMaxScripts then draws the aim point and animation and arms one thread, the reveal or the
 * height step. When the animation finishes, OnAnimFinished runs Hit once and deletes the object.
 * Shooter and target are kept as handles and looked up again at the hit, since either may be gone
 * by then. Random draws come from the synchronised generator, so their number and order must not
 * change.
 */
#include "game/buildings/CVXArrowShot.h"

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitDamage.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char ARROW_GAMEPLAY[] = "GamePlay";
constexpr char ARROW_HERO_CHANCE_KEY[] = "ArcherAgainstHeroChance";

// -1 until the first hit of the process reads the key.
i32 g_ArrowHeroChance = -1;

// The flight animation picked by a draw of 0..100 above this is the second
// one (animation 2).
constexpr i32 ARROW_SECOND_ANIM_FROM = 50;
constexpr i32 ARROW_SECOND_ANIM = 2;

bool ArrowIsUnit(const CVXMapObj* object) { return object && (object->dwFlags & MAPOBJ_UNIT); }

// Null for HANDLE_NONE and for whatever does not cast to a script object, so the result needs a
// test before use.
CVXScriptObj* ArrowObject(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

i32 ArrowClassMaxHealth(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  // The unset marker counts as 0, so it never reaches the kill statistics as a health value.
  return scriptClass && scriptClass->maxHealth != CLASS_INT_UNSET ? scriptClass->maxHealth : 0;
}

}  // namespace

i32 GetArcherAgainstHeroChance() {
  // 0 is a valid chance, which is why "not read yet" is -1 and not 0.
  if (g_ArrowHeroChance >= 0) return g_ArrowHeroChance;
  i32 chance = ARROW_HERO_CHANCE_DEFAULT;
  const CHashIni* ini = g_CmdGame->Constants();
  i32 read = chance;
  // GetInt answers an error id, so zero means the key was read. A value of 130 is logged and
  // becomes 100; without the key the default stays.
  if (ini && !ini->GetInt(ARROW_GAMEPLAY, ARROW_HERO_CHANCE_KEY, read)) {
    chance = read;
    if (chance < 0 || chance > 100) {
      if (GetLog().enabled) GetLog().PrintLine("\r\n Const.ini: \"%s\" out of 0..100", ARROW_HERO_CHANCE_KEY);
      chance = std::clamp(chance, 0, 100);
    }
  } else if (GetLog().enabled) {
    GetLog().PrintLine("\r\n Const.ini: \"%s\" is missing", ARROW_HERO_CHANCE_KEY);
  }
  // The default is kept too, so a missing key is logged once and not at every hit.
  g_ArrowHeroChance = chance;
  return chance;
}

void ResetArcherAgainstHeroChance() { g_ArrowHeroChance = -1; }

CVXArrowShot::CVXArrowShot(CVXScriptClass* projectileClass, CVXScriptObj& shooter, CVXScriptObj& target, i32 startX,
                           i32 startY, i32 destX, i32 destY, ThreadManager* timerManager)
    : CVXMapObj(projectileClass, THandleKind::SYNC, timerManager),
      targetHandle(target.handle),
      archerHandle(shooter.handle),
      start{startX, startY},
      destination{destX, destY},
      aimPoint{destX, destY} {
  // With a building on either side the player stays -1, and Hit then skips NoteDamage.
  const bool units = ArrowIsUnit(&shooter) && ArrowIsUnit(&target);
  player = units ? shooter.GetPlayerIndex() : -1;
  // A loss is a negative change: -12 gives 12 damage, while +3 gives 0, so an arrow cannot heal.
  damage = std::max(0, -CalcAttackDamage(shooter, target).targetChange);
  training = units && (shooter.dwFlags & SCRIPTOBJ_TRAINING) && (target.dwFlags & SCRIPTOBJ_TRAINING) ? 1 : 0;
  // A flying target's height now (never below 0: -1 means no height).
  const auto* flying = ObjectCast<CVXFlyingUnit>(&target);
  targetHeight = flying ? std::max(0, flying->GetZ()) : -1;
  CVXMapObj::SetPosition(start, true, true);
}

CVXArrowShot::~CVXArrowShot() = default;

void CVXArrowShot::InitMaxScripts() {
  CVXMapObj::InitMaxScripts();
  aimPoint = destination;
  const CVXMapObj* aimed = ArrowObject(targetHandle);
  if (aimed && (aimed->dwFlags & MAPOBJ_BUILDING)) {
    // dy is drawn before dx, and swapping them would change the synchronised sequence. A draw of
    // 0..100 becomes a shift of +50..-50: dx = 30 moves x by 20.
    const i32 dy = g_CmdGame->SyncRange(0, 2 * ARROW_BUILDING_SPREAD);
    const i32 dx = g_CmdGame->SyncRange(0, 2 * ARROW_BUILDING_SPREAD);
    aimPoint = {destination.x + ARROW_BUILDING_SPREAD - dx, destination.y + ARROW_BUILDING_SPREAD - dy};
  }
  // Drawn even when the entity lacks the second animation, so the count of draws does not depend
  // on graphics data. A draw of 50 already picks animation 2.
  i32 anim = g_CmdGame->SyncRange(0, 100) >= ARROW_SECOND_ANIM_FROM ? ARROW_SECOND_ANIM : 0;
  const TVXEntityDesc* entity = GetEntity();
  if (!entity || !entity->anims[static_cast<size_t>(anim)].present) anim = 0;
  (void)StartAnim(anim, aimPoint, aimPoint, 0, 0);
  // Only one of the two threads is armed: -1 (no height) takes the single reveal, while height 0
  // already takes the repeating step.
  if (targetHeight >= 0) {
    (void)SetThreadDelay(ARROW_HEIGHT_THREAD_ID, ARROW_HEIGHT_DELAY);
  } else {
    (void)SetThreadDelay(ARROW_SHOW_THREAD_ID, ARROW_SHOW_DELAY);
  }
}

void CVXArrowShot::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_MAPOBJ_THREAD_CASES
    case ARROW_SHOW_THREAD_ID:
      if (!Visible) return;
      Visible->SetHidden(false);
      if (g_WorldVisibles->IsFogShown() && g_Fog) Visible->SetFogHidden(g_Fog->IsObjHidden(Visible));
      return;
    case ARROW_HEIGHT_THREAD_ID:
      HeightStep();
      (void)RescheduleThreadDelay(thread, ARROW_HEIGHT_DELAY);
      // From the first height step on, UpdateVisibleAnim lifts the fog flag instead of hiding the
      // arrow.
      shown = 1;
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXArrowShot::HeightStep() {
  auto* entity = dynamic_cast<CVXVisibleEntity*>(Visible);
  // The duration is a divisor below, so 0 has to leave here.
  if (!entity || TargetAnim < 0 || AnimDuration == 0) return;
  const i64 elapsed = i64{Now()} - TargetStart;
  const i32 ground = g_CurrentMap ? g_CurrentMap->GetHeightAt(GetCurrentPos()) : 0;
  // The offset runs from the ground height to ground minus target height. With ground 60, height
  // 400 and 250 of 1000 elapsed it is 60 - 100 = -40. The product is taken in 64 bits.
  const i32 lift = static_cast<i32>(i64{ground} - elapsed * targetHeight / AnimDuration);
  for (i32 layer = 0; layer < entity->GetLayerCount(); ++layer) {
    const i32 depth = entity->desc ? entity->desc->layers[static_cast<size_t>(layer)].z : 0;
    // Layers at -800..800, both ends included, keep their place.
    if (depth > ARROW_HEIGHT_LAYER_DEPTH || depth < -ARROW_HEIGHT_LAYER_DEPTH) entity->SetLayerOffset(layer, 0, lift);
  }
}

void CVXArrowShot::UpdateVisibleAnim() {
  CVXMapObj::UpdateVisibleAnim();
  // Runs after the base update, so the offsets land on the visible that the update leaves behind.
  if (targetHeight >= 0) HeightStep();
  if (!Visible) return;
  if (shown) {
    Visible->SetFogHidden(false);
  } else {
    Visible->SetHidden(true);
  }
}

bool CVXArrowShot::Hit() {
  CVXScriptObj* shooter = ArrowObject(archerHandle);
  CVXScriptObj* target = ArrowObject(targetHandle);
  const i32 chance = GetArcherAgainstHeroChance();
  // Only a hero target costs a draw, and it does so before the death check. At chance 100 no draw
  // of 0..99 misses; at 0 each one does.
  if (target && (target->dwFlags & MAPOBJ_HERO) && g_CmdGame->SyncRange(0, 99) >= chance) return false;
  if (CVXScriptObj::IsDeadOrNull(target)) return false;
  // A target that went inside a building or aboard a ship during the flight
  // is off the map: out of reach.
  if (target->Pos == g_NoPoint) return false;
  if (auto* building = ObjectCast<CVXBuilding>(target)) {
    // The fire starts at the unshifted destination, not at the aim point the arrow flew to.
    building->AddFireSmokeAt(destination.x, destination.y, ARROW_BUILDING_FIRE);
  }
  auto* archer = ObjectCast<CVXUnit>(shooter);
  i32 blow = damage;
  if (training) {
    // Training leaves a tenth of the maximum: health 25 of 200 allows a blow of 5 at most, and
    // health under 20 allows none.
    blow = std::min(blow, std::max(0, target->health - target->maxhealth / 10));
    if (archer) archer->GainTrainingExperience(target, blow);
  } else if (player >= 0) {
    g_CombatGame->NoteDamage(player, target->GetPlayerIndex(), blow);
  }
  // Experience, owner, class health and handle are read before Damage, because the target pointer
  // may be dead after it.
  const i32 gain = archer && ArrowIsUnit(target) ? archer->KillExperienceFor(target) : 0;
  const i32 victimOwner = target->GetPlayerIndex();
  const i32 victimMaxHealth = ArrowClassMaxHealth(*target);
  const THandle victim = target->handle;
  if (target->Damage(blow)) {
    g_CombatGame->NoteKill(player, victimOwner, victimMaxHealth);
    if (archer) {
      const i32 added = archer->GainKillExperience(gain);
      if (CVXHero* hero = ObjectCast<CVXHero>(archer->GetHero())) hero->AddArmyExperience(added);
      // The blow may have erased the victim at once: only a living record
      // runs the kill scripts.
      // The archer's own kill hooks may erase it.
      if (!archer->OnKill(ArrowObject(victim))) archer = nullptr;
    }
  }
  // Misses returned earlier and keep the curse. An archer erased by its kill hooks is null here.
  if (archer) (void)archer->SetFlag(UNITFLAG_CURSED, false);
  return true;
}

void CVXArrowShot::OnAnimFinished() {
  (void)Hit();
  if (Visible) Visible->SetHidden(true);
  (void)KillAllThreads();
  // Must stay last: no member may be touched once the object is gone.
  delete this;
}

void CVXArrowShot::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "ArrowShot");
  CVXMapObj::Persist(stream);
  CVXPersistTag tag(stream, "properties");
  stream.PersistUShort(targetHandle, "targethandle");
  stream.PersistUShort(archerHandle, "archerhandle");
  stream.PersistInt(shown, "draw_it");
  stream.PersistInt(damage, "damage");
  stream.PersistInt(training, "train");
  stream.PersistInt(player, "player");
  stream.PersistInt(start.x, "srcx");
  stream.PersistInt(start.y, "srcy");
  stream.PersistInt(destination.x, "destx");
  stream.PersistInt(destination.y, "desty");
  stream.PersistInt(targetHeight, "targetz");
  // The checks below are for loaded values only; saving ends here.
  if (!stream.loading) return;
  aimPoint = destination;
  // A saved arrow of another shape would hit as nobody's, heal, or train
  // without a trainee.
  if ((shown != 0 && shown != 1) || (training != 0 && training != 1) || player < -1 || player > 15 || damage < 0 ||
      targetHeight < -1) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

bool CVXArrowLauncher::LaunchShot(CVXScriptClass& projectileClass, CVXUnit& shooter, CVXScriptObj& target,
                                  TPoint launch, TPoint impact) {
  // No owner keeps the pointer: the arrow frees itself in OnAnimFinished, which needs the
  // animation started by InitMaxScripts.
  auto* arrow = new CVXArrowShot(&projectileClass, shooter, target, launch.x, launch.y, impact.x, impact.y);
  arrow->InitMaxScripts();
  return true;
}

void RegisterArrowShotClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXArrowShot::CLASS_ID, &MakeBlank<CVXArrowShot>);
}

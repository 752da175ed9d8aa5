/*
 * Burns fires down on buildings: a timed point turns its flame into smoke, thins the smoke, and
 * ends when both are gone. The point's thread runs BurnStep, which only changes amounts; a flame
 * or smoke reads its own amount when an animation run ends, and there either starts the next run
 * or deletes itself. Its destructor then clears the point's pointer, which is how the point learns
 * that it is spent. A load keeps the links between building, point and flame aside until each has
 * been checked against its counterpart. Lengths of runs come from the synchronised generator.
 */
#include "game/objects/CVXFireSmoke.h"

#include <algorithm>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/OwnThreads.h"
#include "engine/render/CVXVisible.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "zovm/base/SyncHash.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

u32 g_FireSmokeSyncHash = 0;

namespace {

// A run lasts its animation's duration lengthened by this many percent.
constexpr i32 RUN_STRETCH_LOW = -20;
// With these bounds a run takes 80 to 150 percent of its animation's duration.
constexpr i32 RUN_STRETCH_HIGH = 50;

// A class by its saved name; none for an empty name or one the registry
// does not know.
CVXScriptClass* FindSavedClass(const std::string& name) {
  return !name.empty() && g_SCRegistry ? g_SCRegistry->FindClass(name.c_str()) : nullptr;
}

// A null class is saved as an empty name and comes back as null; the pointer is replaced only on
// loading.
void PersistClassName(CVXPersistStream& stream, CVXScriptClass*& scriptClass, const char* name) {
  std::string text = scriptClass ? scriptClass->name : std::string();
  stream.PersistString(text, name);
  if (stream.loading) scriptClass = FindSavedClass(text);
}

}  // namespace

void MixFireSmokeSyncHash(i32 x, i32 y) { g_FireSmokeSyncHash = MixSyncWords(g_FireSmokeSyncHash, x, y, x); }

i32 FireSmokeAnimIndex(i32 amount) {
  if (amount <= 24) return 0;
  if (amount <= 64) return 1;
  return 2;
}

// ---- Flame or smoke ----

CVXFireSmoke::CVXFireSmoke(CVXScriptClass* scriptClass, i32 x, i32 y, CVXFireSmokePoint* point,
                           ThreadManager* timerManager)
    : CVXMapObj(scriptClass, THandleKind::NONE, timerManager), visualPoint{x, y}, owner(point) {
  // Folding depends on order, so peers must make their flames and smokes in the same sequence. The
  // blank constructor folds nothing: the saved hash already counts loaded objects.
  MixFireSmokeSyncHash(x, y);
}

// Owner stays null on a loaded object until its point accepts it, so destroying one before that
// touches no point.
CVXFireSmoke::~CVXFireSmoke() {
  if (!owner) return;
  if (owner->fire == this) owner->fire = nullptr;
  if (owner->smoke == this) owner->smoke = nullptr;
}

bool CVXFireSmoke::IsSmoke() const { return owner && owner->smoke == this; }

// Burning and feeding share the run's budget of five changes; a sixth change in the same run is
// dropped, whatever its size.
void CVXFireSmoke::AddAmount(i32 delta) {
  if (updates == 0) return;
  --updates;
  // The sum is made in 64 bits, so a large delta is clamped and cannot overflow: 94 plus 5 gives
  // 95.
  amount = static_cast<i32>(std::clamp<i64>(i64{amount} + delta, 0, FIRESMOKE_MAX_AMOUNT));
  if (!owner) return;
  if (owner->GetDamageState() == 0) {
    amount = std::min(amount, FIRESMOKE_INTACT_MAX);
  } else if (IsSmoke()) {
    // New smoke on a damaged building jumps here: 1 plus 1 is 2, raised to 40. The floor also
    // keeps that smoke, and so its point, alive until the building is intact again.
    amount = std::max(amount, FIRESMOKE_DAMAGED_SMOKE_MIN);
  }
}

void CVXFireSmoke::InitMaxScripts() {
  CVXMapObj::InitMaxScripts();
  // The position must be set before the first run, because OnAnimFinished starts the animation at
  // Pos.
  SetPosition(visualPoint, true, true);
  OnAnimFinished();
}

void CVXFireSmoke::OnAnimFinished() {
  updates = FIRESMOKE_UPDATES_PER_RUN;
  // An amount of 0 ends the object only here, at the end of a run. Until then it still exists and
  // can be fed back above 0.
  if (amount < 1) {
    delete this;
    return;
  }
  const i32 anim = FireSmokeAnimIndex(amount);
  const TVXEntityDesc::TAnim* record = AnimRecord(anim);
  // Without an animation record the length is 0, but the random draw below is still taken. With a
  // duration of 1000, a draw of -20 gives 800.
  const i64 length = record ? record->duration : 0;
  const i64 stretch = 100 + g_CmdGame->SyncRange(RUN_STRETCH_LOW, RUN_STRETCH_HIGH);
  (void)StartAnim(anim, Pos, g_NoPoint, 0, static_cast<u32>(length * stretch / 100));
  // A run without a transition hands the visible its move directly, past
  // UpdateVisibleAnim: each run checks the smoke's amount itself.
  ShowSmokeByAmount();
}

void CVXFireSmoke::UpdateVisibleAnim() {
  CVXMapObj::UpdateVisibleAnim();
  ShowSmokeByAmount();
}

void CVXFireSmoke::ShowSmokeByAmount() {
  if (Visible && IsSmoke()) Visible->SetHidden(amount < FIRESMOKE_SHOWN_FROM);
}

void CVXFireSmoke::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "firesmoke");
  CVXMapObj::Persist(stream);
  stream.PersistInt(amount, "amount");
  stream.PersistPoint(visualPoint, "visual_point");
  stream.PersistInt(updates, "updates");
  CVXFireSmokePoint* savedOwner = owner;
  PersistObjPointer(savedOwner, stream, "owner");
  if (!stream.loading) return;
  // The owner is trusted once it takes this object as its own.
  owner = nullptr;
  // Kept for PersistPart, which compares it with the point that reads this object.
  loadedOwner = savedOwner;
  // Amounts outside their range would break the animation index and the
  // burning step's bookkeeping.
  if (amount < 0 || amount > FIRESMOKE_MAX_AMOUNT || updates < 0 || updates > FIRESMOKE_UPDATES_PER_RUN) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
}

// ---- Fire point ----

CVXFireSmokePoint::CVXFireSmokePoint(i32 x, i32 y, CVXScriptClass* fireScriptClass, CVXScriptClass* smokeScriptClass,
                                     IVXFireSite* site, ThreadManager* timerManager)
    : CVXThreadable(timerManager ? timerManager : g_GameTimers ? &g_GameTimers->syncManager : nullptr,
                    THandleKind::NONE),
      building(site),
      firePoint{x, y},
      fireClass(fireScriptClass),
      smokeClass(smokeScriptClass) {}

// Each delete runs a destructor that writes back into this point, which is still valid here. A
// loaded point that no building took back has a null building and skips the removal.
CVXFireSmokePoint::~CVXFireSmokePoint() {
  delete fire;
  delete smoke;
  if (building) building->RemoveFirePoint(*this);
}

i32 CVXFireSmokePoint::GetDamageState() const { return building ? building->GetFireDamageState() : 0; }

void CVXFireSmokePoint::Start() {
  AllocThreadSlots();
  (void)SetThreadDelay(FIRESMOKE_THREAD_ID, 0);
}

CVXFireSmoke* CVXFireSmokePoint::MakeFireSmoke(CVXScriptClass* scriptClass) {
  if (!scriptClass) return nullptr;
  auto* made = new CVXFireSmoke(scriptClass, firePoint.x, firePoint.y, this, GetThreadManager());
  // Set-up already starts the first run; the starting amount of 1 keeps OnAnimFinished from
  // deleting the new object here.
  made->InitMaxScripts();
  return made;
}

void CVXFireSmokePoint::AddAmount(i32 delta) {
  if (!fire) fire = MakeFireSmoke(fireClass);
  if (fire) fire->AddAmount(delta);
  // Smoke at 46 fed with 10 falls to 36, which a damaged building raises to 40 again.
  if (smoke && smoke->amount > FIRESMOKE_FEED_SMOKE_ABOVE) smoke->AddAmount(-delta);
}

bool CVXFireSmokePoint::BurnStep() {
  if (fire && fire->amount > 0) {
    fire->AddAmount(-1);
    if (!smoke) smoke = MakeFireSmoke(smokeClass);
    if (smoke) smoke->AddAmount(1);
  } else if (smoke) {
    // Reached also while a burnt-out flame still plays its last run, so smoke may thin before the
    // flame object is gone.
    smoke->AddAmount(-1);
  }
  // Tests the objects, not their amounts: a part at 0 keeps the point going until its run ends and
  // it deletes itself.
  return fire || smoke;
}

void CVXFireSmokePoint::OnThread(TVXThread& thread) {
  if (thread.id != FIRESMOKE_THREAD_ID) {
    ReportInvalidThread(thread.id);
    return;
  }
  // After the delete neither the point nor its thread may be used, hence the return before
  // rescheduling.
  if (!BurnStep()) {
    delete this;
    return;
  }
  (void)RescheduleThreadDelay(thread, FIRESMOKE_STEP_INTERVAL);
}

void CVXFireSmokePoint::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "firesmokepoint");
  CVXThreadable::Persist(stream);
  // Another id in the one slot would leave the point without its burning
  // step: its fire would neither burn down nor end.
  if (stream.loading) RefuseForeignThreads(*this, {FIRESMOKE_THREAD_ID});
  stream.PersistPoint(firePoint, "firepoint");
  PersistPart(stream, fire, "fire");
  PersistPart(stream, smoke, "smoke");
  CVXPersistent* site = building ? building->GetFireSiteObject() : nullptr;
  site = stream.PersistObject(site, "building");
  PersistClassName(stream, fireClass, "fireclass");
  PersistClassName(stream, smokeClass, "smokeclass");
  if (!stream.loading) return;
  IVXFireSite* loadedSite = site ? dynamic_cast<IVXFireSite*>(site) : nullptr;
  // A point saved without a building is accepted; an object that is no fire site is refused.
  if (site && !loadedSite) ThrowPersistError(ERR_INVALIDFORMAT);
  // Trusted once the building takes the point back (TakeLoadedSite).
  building = nullptr;
  loadedBuilding = loadedSite;
}

// The link can be taken once: a second call finds loadedBuilding cleared and returns false, so a
// list naming the same point twice is refused.
bool CVXFireSmokePoint::TakeLoadedSite(IVXFireSite& site) {
  if (loadedBuilding != &site) return false;
  building = &site;
  loadedBuilding = nullptr;
  return true;
}

void CVXFireSmokePoint::PersistPart(CVXPersistStream& stream, CVXFireSmoke*& part, const char* name) {
  if (!stream.loading) {
    (void)stream.PersistObject(part, name);
    return;
  }
  // Read into a local first, so that part, which the destructor deletes, is set only after the
  // claim.
  CVXFireSmoke* read = nullptr;
  PersistObjPointer(read, stream, name);
  if (!read) return;
  // The point owns its flame and smoke: each must be nobody else's and have
  // been saved as this point's, or deleting them would go wrong.
  stream.ClaimOwnership(read);
  part = read;
  if (read->loadedOwner != this) ThrowPersistError(ERR_INVALIDFORMAT);
  read->owner = this;
  read->loadedOwner = nullptr;
}

void RegisterFireSmokeClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXFireSmoke::CLASS_ID, &MakeBlank<CVXFireSmoke>);
  (void)registry.RegisterByName(CVXFireSmokePoint::CLASS_ID, &MakeBlank<CVXFireSmokePoint>);
}

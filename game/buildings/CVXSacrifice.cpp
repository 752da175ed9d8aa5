// Sacrifices: the druid list, the fair sharing of a consumption, the mist,
// the cover of mercy, persistence, the factory rows and the registration.

#include "game/buildings/CVXSacrifice.h"

#include <strings.h>

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/SyncGameTime.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingKinds.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/OwnThreadIds.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Resolves a stored handle on each use, because a listed druid can vanish between calls. Callers
// test the result for null.
CVXDruid* SacrificeDruid(THandle handle) { return ObjectCast<CVXDruid>(HandleGet(handle)); }

// A druid's health above a tenth of its maximum (integer tenth).
i64 SacrificeAbove(const CVXDruid& druid) { return i64{druid.health} - druid.maxhealth / 10; }

// The druid no longer serves this sacrifice (one that serves another keeps it).
void SacrificeRelease(CVXDruid& druid, THandle sacrifice) {
  // The comparison matters when the druid has since joined another sacrifice: clearing the field
  // then would cut that newer tie.
  if (druid.sacrifice_handle == sacrifice) druid.sacrifice_handle = HANDLE_NONE;
}

// Falls back to the default when there are no constants or GetInt reports an error. A value that
// is read is passed on unchecked; Consume gives nothing for one of zero or less.
i32 SacrificeReadThroughput() {
  i32 value = 0;
  const CHashIni* constants = g_CmdGame->Constants();
  if (!constants || constants->GetInt("GamePlay", SACRIFICE_THROUGHPUT_KEY, value)) return SACRIFICE_DEFAULT_THROUGHPUT;
  return value;
}

}  // namespace

// ------------------------------------------------------------ sharing

std::vector<TVXSacrificeShare> SacrificeShares(const std::vector<i64>& above, i64 amount, i64 cap, i64 consumeCount) {
  // Returns list indexes with amounts, poorest first. With above {3, 50, 50}, amount 20, cap 30
  // and count 1, the first gives its 3, and the 17 left over two druids make gifts of 8 and 9.
  // When all buckets are too small, the gifts add up to less than the amount.
  std::vector<TVXSacrificeShare> gifts;
  if (amount < 1 || cap < 1 || above.empty()) return gifts;
  // The buckets 0..cap, each in list order: a stable sort by bucket number.
  struct TSlot {
    // The place in the caller's list, kept because sorting moves the slots.
    u32 index;
    i64 bucket;
  };
  std::vector<TSlot> slots;
  slots.reserve(above.size());
  for (u32 i = 0; i < above.size(); ++i) slots.push_back({i, std::clamp<i64>(above[i], 0, cap)});
  std::stable_sort(slots.begin(), slots.end(), [](const TSlot& a, const TSlot& b) { return a.bucket < b.bucket; });

  i64 a = amount;
  i64 n = static_cast<i64>(above.size());
  i64 q = a / n;
  i64 r = a % n;
  size_t pos = 0;
  // Bucket 0 has nothing to give.
  while (pos < slots.size() && slots[pos].bucket == 0) ++pos;
  // The poor first: each gives its whole bucket while that is below the share.
  for (; pos < slots.size() && n > 0; ++pos) {
    const i64 i = slots[pos].bucket;
    // The share is rounded up when there is a remainder, so whoever gets past this break can
    // afford q plus one point. Later buckets are at least as large, so one test settles them all.
    if (i >= q + (r > 0 ? 1 : 0)) break;
    gifts.push_back({slots[pos].index, static_cast<i32>(i)});
    a -= i;
    --n;
    if (n > 0) {
      // What a poor druid could not give is spread over those left, so the share can only stay or
      // grow.
      q = a / n;
      r = a % n;
    }
  }
  // The rest share evenly; the remainder points go round with the count.
  for (i64 k = 0; pos < slots.size() && a >= 1 && n > 0; ++pos, ++k) {
    // The second modulo keeps the turn in 0..n-1 even when the count has wrapped to a negative
    // number. With n 2 and r 1, count 1 gives turns 1, 0 and count 2 gives 0, 1, so the extra
    // point changes hands.
    const i64 turn = ((consumeCount + k) % n + n) % n;
    const i64 give = q + (turn < r ? 1 : 0);
    if (give > 0) gifts.push_back({slots[pos].index, static_cast<i32>(give)});
    a -= give;
  }
  return gifts;
}

// ------------------------------------------------------------ the sacrifice

CVXSacrifice::CVXSacrifice(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptObj(scriptClass, handleKind, timerManager), throughput(SacrificeReadThroughput()) {}

// Without a handle no druid or unit can refer to this object, so there is nothing to undo.
// Otherwise the units armed by MistAction and the listed druids are told to let go of the handle
// before it dies.
CVXSacrifice::~CVXSacrifice() {
  if (handle == HANDLE_NONE) return;
  CVXUnit::ForgetDamageMagicSource(handle);
  for (const TVXSacrificeEntry& entry : druids) {
    if (CVXDruid* druid = SacrificeDruid(entry.druid)) SacrificeRelease(*druid, handle);
  }
}

// One path both saves and loads, so the order of the fields is the file format. The saved
// throughput replaces the value that the constructor took from the constants.
void CVXSacrifice::Persist(CVXPersistStream& stream) {
  CVXScriptObj::Persist(stream);
  // The protective kind checks its table in its own load.
  if (stream.loading && GetClassId() == CLASS_ID) RefuseForeignScriptObjThreads(*this, {});
  {
    CVXPersistSection section(stream, "Sacrifice");
    stream.PersistInt(consumecount, "consumecount");
    stream.PersistInt(empty, "empty");
    stream.PersistInt(throughput, "throughput");
  }
  CVXPersistSection section(stream, "Units");
  i32 count = static_cast<i32>(druids.size());
  stream.PersistInt(count, "count");
  if (stream.loading) {
    if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    // Each entry holds at least its handle and its time.
    stream.CheckCount(static_cast<u64>(count), sizeof(u16) + sizeof(i32));
    // Sizing the list up front lets the loop below fill entries on load and write them on save. It
    // must follow the count checks, or a bad count would drive the allocation.
    druids.assign(static_cast<size_t>(count), TVXSacrificeEntry{});
  }
  for (TVXSacrificeEntry& entry : druids) {
    CVXPersistTag tag(stream, "UnitTime");
    stream.PersistUShort(entry.druid, "unit");
    stream.PersistInt(entry.until, "time");
  }
  if (!stream.loading) return;
  // A druid is listed once: listed twice it would give twice its share and
  // fall below its tenth.
  std::vector<u16> listed;
  // Sorting a copy brings equal handles together for the search and leaves the druids' own order
  // alone, which decides ties in SacrificeShares.
  listed.reserve(druids.size());
  for (const TVXSacrificeEntry& entry : druids) listed.push_back(entry.druid);
  std::sort(listed.begin(), listed.end());
  if (std::adjacent_find(listed.begin(), listed.end()) != listed.end()) throw CVXPersistException(ERR_INVALIDFORMAT);
}

i32 CVXSacrifice::NowTime() const { return static_cast<i32>(GetThreadManager() ? Now() : SyncGameTime()); }

// Moves the druid here from any sacrifice it served before. Adding a listed druid again only
// replaces its end time, which keeps the entries unique.
bool CVXSacrifice::AddDruid(CVXDruid& druid, i32 until) {
  if (druid.sacrifice_handle != HANDLE_NONE && druid.sacrifice_handle != handle) {
    if (auto* other = ObjectCast<CVXSacrifice>(HandleGet(druid.sacrifice_handle))) other->RemoveDruid(druid);
  }
  // Must come after the removal above, since RemoveDruid clears this same field.
  druid.sacrifice_handle = handle;
  const auto listed = std::find_if(druids.begin(), druids.end(),
                                   [&](const TVXSacrificeEntry& entry) { return entry.druid == druid.handle; });
  if (listed != druids.end()) {
    listed->until = until;
  } else {
    druids.push_back({druid.handle, until});
  }
  return true;
}

void CVXSacrifice::RemoveDruid(CVXDruid& druid) {
  const auto listed = std::find_if(druids.begin(), druids.end(),
                                   [&](const TVXSacrificeEntry& entry) { return entry.druid == druid.handle; });
  // An unlisted druid keeps its handle, which may name another sacrifice.
  if (listed == druids.end()) return;
  druids.erase(listed);
  druid.sacrifice_handle = HANDLE_NONE;
}

// Drops entries whose druid is gone, spent or out of time. The end time itself still counts as
// serving. With maxhealth 105 the tenth is 10, so a druid at 11 health stays and one at 10 is
// released.
void CVXSacrifice::Prune(i32 now) {
  std::erase_if(druids, [&](const TVXSacrificeEntry& entry) {
    CVXDruid* druid = SacrificeDruid(entry.druid);
    if (!druid) return true;
    if (SacrificeAbove(*druid) > 0 && entry.until >= now) return false;
    SacrificeRelease(*druid, handle);
    return true;
  });
  // Consume relies on this flag right after pruning; AddDruid and RemoveDruid do not touch it.
  empty = druids.empty() ? 1 : 0;
}

i32 CVXSacrifice::Consume(i32 amount, i32 time) {
  Prune(NowTime());
  if (empty) return 0;
  // Counted even when the checks below give nothing. The unsigned addition wraps where a signed
  // one would overflow.
  consumecount = static_cast<i32>(static_cast<u32>(consumecount) + 1u);
  // A negative amount would heal; a cap of 0 has nothing to share.
  if (amount <= 0 || time <= 0 || throughput <= 0) return 0;
  // The most one druid may give in this call, multiplied in 64 bits: throughput 50 over time 500
  // gives 25, and over time 10 it rounds down to 0, so nothing is taken.
  const i64 cap = i64{throughput} * time / 1000;
  // The druids as they stand now: a gift's scripts may change the list.
  const std::vector<TVXSacrificeEntry> serving = druids;
  std::vector<i64> above;
  above.reserve(serving.size());
  for (const TVXSacrificeEntry& entry : serving) {
    const CVXDruid* druid = SacrificeDruid(entry.druid);
    // A missing druid still gets an entry, so that gift.index means the same druid in above and in
    // serving.
    above.push_back(druid ? SacrificeAbove(*druid) : 0);
  }
  // Kept in a local so that the check after each blow reads no member of an object that may be
  // gone.
  const THandle self = handle;
  i32 taken = 0;
  for (const TVXSacrificeShare& gift : SacrificeShares(above, amount, cap, consumecount)) {
    CVXDruid* druid = SacrificeDruid(serving[gift.index].druid);
    if (!druid) continue;
    // Read before the blow, which may destroy the druid.
    const i32 owner = druid->GetPlayerIndex();
    (void)druid->Damage(gift.amount);
    g_CombatGame->NoteSacrificedHealth(owner, gift.amount);
    taken += gift.amount;
    // A druid's death scripts may take the sacrifice away.
    if (HandleGet(self) != this) break;
  }
  return taken;
}

// Hurts living units in the circle. A damage of zero or less hurts no one but still arms the reset
// on each unit reached.
void CVXSacrifice::MistAction(i32 damage) {
  if (!g_CurrentMap) return;
  TMapObjList near;
  g_CurrentMap->FindObjectsInCircle(
      near, Pos, range, 0xFFFFFFFFu,
      [](CVXMapObj* object, void*) -> int {
        const auto* unit = ObjectCast<CVXUnit>(object);
        return unit && (unit->dwFlags & MAPOBJ_UNIT) && !unit->IsDead() ? 1 : 0;
      },
      nullptr, -1);
  // Handles replace the pointers because one victim's blow may remove another; each is looked up
  // again just before use.
  std::vector<THandle> victims;
  for (const CVXMapObj* object : near) victims.push_back(object->handle);
  const THandle self = handle;
  const i32 owner = GetPlayerIndex();
  const i32 blow = std::max(0, damage);
  for (THandle victim : victims) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(victim));
    if (!unit) continue;
    // Another live source of damage magic keeps the unit to itself.
    if (unit->damage_magic != self && HandleGet(unit->damage_magic)) continue;
    unit->ArmDamageMagicReset(self);
    if (blow == 0) continue;
    const i32 victimOwner = unit->GetPlayerIndex();
    (void)unit->Damage(blow);
    g_CombatGame->NoteDamage(owner, victimOwner, blow);
    // Owner and blow are locals, but going on would call for nothing once the source itself is
    // gone.
    if (HandleGet(self) != this) return;
  }
}

bool CVXSacrifice::IsInvisibility() const {
  return ScriptClass && strcasecmp(ScriptClass->name.c_str(), SACRIFICE_INVISIBILITY_CLASS) == 0;
}

// ------------------------------------------------------------ the cover of mercy

CVXProtectiveSacrifice::CVXProtectiveSacrifice(CVXScriptClass* scriptClass, THandleKind handleKind,
                                               ThreadManager* timerManager)
    : CVXSacrifice(scriptClass, handleKind, timerManager) {}

// Runs before the base destructor, and takes the mark off the units from the last update that
// still exist.
CVXProtectiveSacrifice::~CVXProtectiveSacrifice() {
  for (THandle unitHandle : protectedUnits) {
    if (auto* unit = ObjectCast<CVXUnit>(HandleGet(unitHandle))) (void)unit->SetFlag(UNITFLAG_PROTECTED, false);
  }
}

void CVXProtectiveSacrifice::Persist(CVXPersistStream& stream) {
  CVXSacrifice::Persist(stream);
  if (stream.loading) RefuseForeignScriptObjThreads(*this, {});
  CVXPersistSection section(stream, "protected_units");
  i32 count = static_cast<i32>(protectedUnits.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    protectedUnits.clear();
    if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), sizeof(u16));
    // Placeholder handles, overwritten by the loop below, which serves saving as well.
    protectedUnits.assign(static_cast<size_t>(count), HANDLE_NONE);
  }
  for (u16& unitHandle : protectedUnits) {
    CVXPersistTag tag(stream, "object");
    stream.PersistUShort(unitHandle, "unit");
  }
}

// Rebuilds the cover from nothing: old marks come off first, so a unit that has left the circle or
// changed sides loses its protection.
void CVXProtectiveSacrifice::UpdateCoverOfMercy() {
  for (THandle unitHandle : protectedUnits) {
    if (auto* unit = ObjectCast<CVXUnit>(HandleGet(unitHandle))) (void)unit->SetFlag(UNITFLAG_PROTECTED, false);
  }
  std::vector<u16> marked;
  const CVXPlayer* owner = GetPlayer();
  // Keeps the low sixteen bits that are clear in enemyflags: 0x0006 gives 0xFFF9. Without an owner
  // the mask is 0 and no unit is marked.
  const u32 mask = owner ? ~owner->enemyflags & 0xFFFFu : 0;
  const i32 radius = ScriptClass && ScriptClass->radius != CLASS_INT_UNSET ? ScriptClass->radius : 0;
  if (g_CurrentMap && mask != 0) {
    TSeeFlagsFilter see;
    see.mask = mask;
    see.all = false;
    // The owner cannot be null here, since a mask other than 0 requires one.
    see.seeFlags = owner->seeflags;
    g_CurrentMap->VisitObjectsInArea(TCircleArea(Pos.x, Pos.y, radius), mask, [&](CVXMapObj* object) {
      if (!see.Matches(*object) || !(object->dwFlags & MAPOBJ_UNIT) || (object->dwFlags & SCRIPTOBJ_TEMPLATE)) {
        return true;
      }
      if (auto* unit = ObjectCast<CVXUnit>(object)) {
        (void)unit->SetFlag(UNITFLAG_PROTECTED, true);
        marked.push_back(unit->handle);
      }
      return true;
    });
  }
  protectedUnits = std::move(marked);
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeSacrifice(CVXScriptClass& scriptClass) { return new CVXSacrifice(&scriptClass); }

CVXMapObj* MakeProtectiveSacrifice(CVXScriptClass& scriptClass) { return new CVXProtectiveSacrifice(&scriptClass); }

namespace {

// The two factory rows, for the services' life.
class CVXSacrificeServices final : public CVXKindServices {
 public:
  // These rows make objects from a script class, unlike the blank makers that
  // RegisterSacrificeClasses files under class ids.
  CVXSacrificeServices()
      : row("CVXSacrifice", &MakeSacrifice), protectiveRow("CVXProtectiveSacrifice", &MakeProtectiveSacrifice) {}

 private:
  CVXClassFactoryRegistration row;
  CVXClassFactoryRegistration protectiveRow;
};

}  // namespace

void RegisterSacrificeClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXSacrifice::CLASS_ID, &MakeBlank<CVXSacrifice>);
  (void)registry.RegisterByName(CVXProtectiveSacrifice::CLASS_ID, &MakeBlank<CVXProtectiveSacrifice>);
}

// The caller owns the rows through this pointer, so it must be held as long as scripts may create
// sacrifices by name.
std::unique_ptr<CVXKindServices> MakeSacrificeServices() { return std::make_unique<CVXSacrificeServices>(); }

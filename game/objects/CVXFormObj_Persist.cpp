// Saving and loading formations: each formation's own section, and the list
// of every formation, which hands each loaded formation back to its hero.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/WorldLoadState.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Bytes a saved member takes at least: two points and a handle.
constexpr u32 FORM_SAVED_RECORD_BYTES = 18;

bool FormPersistFitsUnit(CVXPersistent* object) { return ObjectCast<CVXUnit>(object) != nullptr; }
bool FormPersistFitsPath(CVXPersistent* object) { return ObjectCast<CVXPathRetry>(object) != nullptr; }
bool FormPersistFitsFormation(CVXPersistent* object) { return ObjectCast<CVXFormObj>(object) != nullptr; }

u16 FormPersistHandleOf(const CVXUnit* unit) { return unit ? unit->handle : HANDLE_NONE; }

// The live unit a saved handle names; null for a dead or absent one.
CVXUnit* FormPersistLiveUnit(u16 handle) {
  auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
  return unit && !unit->IsDead() ? unit : nullptr;
}

// A path that follows this formation's slots gets the formation back (loads
// clear a path's formation).
void FormPersistRelinkPath(CVXPath* path, CVXFormObj* formation) {
  auto* retry = ObjectCast<CVXPathRetry>(path);
  if (retry && retry->GetKind() == RETRY_KIND_SLOT) retry->SetFormation(formation);
}

// Whether the sample path still has length to go, as a save without the
// flag lets it be worked out.
i32 FormPersistPathOpen(const CVXPathRetry* path) {
  if (!path || !path->GetInner()) return 1;
  return path->GetInner()->GetRemaining() > 0 ? 1 : 0;
}

// A loaded formation that no hero takes: the records it handed out go back
// before it is deleted.
void FormPersistDiscard(CVXFormObj& formation) {
  for (TVXFormSlot* record : formation.UnitList) {
    CVXUnit* unit = record->unit;
    if (!unit || unit->FormSlot.get() != record) continue;
    FormPersistRelinkPath(unit->path, nullptr);
    unit->FormSlot.reset();
  }
  formation.UnitList.clear();
  CVXUnit* hero = formation.hero;
  if (hero && hero->FormSlot && hero->FormSlot->formation == &formation) {
    FormPersistRelinkPath(hero->path, nullptr);
    hero->FormSlot.reset();
  }
}

}  // namespace

void CVXFormObj::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "formation");
  // Loading: the members' records and the hero's, handed out at the end.
  std::vector<std::pair<CVXUnit*, std::unique_ptr<TVXFormSlot>>> placed;
  std::unique_ptr<TVXFormSlot> ownSlot;
  i32 dropped = 0;
  hero = ObjectCast<CVXUnit>(stream.PersistObject(hero, "hero", &FormPersistFitsUnit));
  minunit = ObjectCast<CVXUnit>(stream.PersistObject(minunit, "minunit", &FormPersistFitsUnit));
  maxunit = ObjectCast<CVXUnit>(stream.PersistObject(maxunit, "maxunit", &FormPersistFitsUnit));
  CVXPersistent* path = stream.PersistObject(samplepath.get(), "samplepath", &FormPersistFitsPath);
  if (stream.loading) {
    if (path) stream.ClaimOwnership(path);
    samplepath.reset(ObjectCast<CVXPathRetry>(path));
  }
  if (!stream.loading) {
    std::string className = shape ? shape->Name : std::string();
    stream.PersistString(className, "class");
    {
      CVXPersistSection cache(stream, "UnitCacheList");
      i32 size = static_cast<i32>(UnitCacheList.size());
      stream.PersistInt(size, "size");
      for (CVXUnit* unit : UnitCacheList) {
        u16 handle = FormPersistHandleOf(unit);
        stream.PersistUShort(handle, "unit");
      }
    }
    {
      CVXPersistSection members(stream, "UnitList");
      i32 size = static_cast<i32>(UnitList.size());
      stream.PersistInt(size, "size");
      for (TVXFormSlot* record : UnitList) {
        stream.PersistPoint(record->orig, "orig");
        stream.PersistPoint(record->sample, "sample");
        u16 handle = FormPersistHandleOf(record->unit);
        stream.PersistUShort(handle, "unit");
      }
    }
    {
      CVXPersistSection own(stream, "Hero");
      TVXFormSlot none;
      TVXFormSlot& slot = hero && hero->FormSlot ? *hero->FormSlot : none;
      stream.PersistPoint(slot.orig, "orig");
      stream.PersistPoint(slot.sample, "sample");
    }
  } else {
    // A blank formation: its lists are empty and no unit holds a record of
    // it. Records reach their units only once everything is read: a load
    // that fails half-way leaves no unit naming the formation it destroys.
    std::string className;
    stream.PersistString(className, "class");
    shape = g_FormationTable.Find(className);
    // A unit that is the hero, holds a record already (of another
    // formation), waits here or was placed here can take no record: a
    // second one would free the first under its list.
    const auto taken = [&](const CVXUnit* unit) {
      return unit == hero || unit->FormSlot ||
             std::find(UnitCacheList.begin(), UnitCacheList.end(), unit) != UnitCacheList.end() ||
             std::any_of(placed.begin(), placed.end(), [&](const auto& entry) { return entry.first == unit; });
    };
    {
      CVXPersistSection cache(stream, "UnitCacheList");
      i32 size = 0;
      stream.PersistInt(size, "size");
      if (size < 0) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(size), 2);
      for (i32 i = 0; i < size; ++i) {
        u16 handle = HANDLE_NONE;
        stream.PersistUShort(handle, "unit");
        CVXUnit* unit = FormPersistLiveUnit(handle);
        if (unit && !taken(unit)) UnitCacheList.push_back(unit);
      }
    }
    {
      CVXPersistSection members(stream, "UnitList");
      i32 size = 0;
      stream.PersistInt(size, "size");
      if (size < 0) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(size), FORM_SAVED_RECORD_BYTES);
      for (i32 i = 0; i < size; ++i) {
        auto record = std::make_unique<TVXFormSlot>();
        stream.PersistPoint(record->orig, "orig");
        stream.PersistPoint(record->sample, "sample");
        u16 handle = HANDLE_NONE;
        stream.PersistUShort(handle, "unit");
        // A slot naming a dead or absent unit is dropped, as is one naming a
        // unit that can take no record.
        CVXUnit* unit = FormPersistLiveUnit(handle);
        if (!unit || taken(unit)) {
          ++dropped;
          continue;
        }
        placed.emplace_back(unit, std::move(record));
      }
    }
    {
      CVXPersistSection own(stream, "Hero");
      ownSlot = std::make_unique<TVXFormSlot>();
      stream.PersistPoint(ownSlot->orig, "orig");
      stream.PersistPoint(ownSlot->sample, "sample");
    }
  }
  stream.PersistInt(rebuild_flag, "rebuild_flag");
  stream.PersistInt(reassign_flag, "reassign_flag");
  stream.PersistInt(units_alive, "units_alive");
  stream.PersistInt(units_died, "units_died");
  stream.PersistInt(shape_dist, "shape_dist");
  stream.PersistInt(shape_chaos, "shape_chaos");
  stream.PersistInt(radius, "radius");
  stream.PersistInt(sample_dir_x, "sample_dir_x");
  stream.PersistInt(sample_dir_y, "sample_dir_y");
  stream.PersistInt(sample_center_x, "sample_center_x");
  stream.PersistInt(sample_center_y, "sample_center_y");
  stream.PersistInt(sample_num, "sample_num");
  stream.PersistInt(sample_start_time, "sample_start_time");
  stream.PersistInt(sample_end_time, "sample_end_time");
  stream.PersistInt(min_step, "min_step");
  stream.PersistInt(min_duration, "min_duration");
  stream.PersistInt(should_lock, "should_lock");
  stream.PersistUShort(blocking_gate, "blocking_gate");
  // The flag is kept as the formation set it: worked out from the path again
  // it could differ (a path that ended or was just found), and a saved game
  // would go on otherwise than the running one. A save never touches it.
  if (!stream.loading || g_SavedGameVersion >= FORMATION_PATH_OPEN_SAVE_VERSION) {
    stream.PersistInt(samplePathOpen, "samplepathopen");
    if (stream.loading && samplePathOpen != 0 && samplePathOpen != 1) ThrowPersistError(ERR_INVALIDFORMAT);
  } else {
    samplePathOpen = FormPersistPathOpen(samplepath.get());
  }
  if (!stream.loading) return;
  for (auto& [unit, record] : placed) {
    record->unit = unit;
    record->unitClass = unit->GetScriptClass();
    record->formation = this;
    FormPersistRelinkPath(unit->path, this);
    UnitList.push_back(record.get());
    unit->FormSlot = std::move(record);
  }
  if (samplepath) samplepath->SetFormation(this);
  // A hero holding a record already belongs to another formation read
  // before: this one is left without its slot and will not be kept.
  if (hero && !hero->FormSlot) {
    ownSlot->unit = hero;
    ownSlot->unitClass = hero->GetScriptClass();
    ownSlot->formation = this;
    hero->FormSlot = std::move(ownSlot);
    FormPersistRelinkPath(hero->path, this);
  }
  if (dropped != 0) Log("%d saved slots named units that are gone: dropped\n", dropped);
}

void CVXFormObj::PersistAll(CVXPersistStream& stream) {
  CVXPersistSection outer(stream, "formations");
  CVXPersistSection inner(stream, "formations");
  i32 count = 0;
  {
    CVXPersistTag tag(stream, "properties");
    count = static_cast<i32>(g_FormationList.size());
    stream.PersistInt(count, "count");
  }
  if (!stream.loading) {
    for (CVXFormObj* formation : g_FormationList) {
      CVXPersistTag tag(stream, "object");
      (void)stream.PersistObject(formation, "formation");
    }
    return;
  }
  if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
  g_FormationList.clear();
  for (i32 i = 0; i < count; ++i) {
    CVXPersistTag tag(stream, "object");
    auto* formation = ObjectCast<CVXFormObj>(stream.PersistObject(nullptr, "formation", &FormPersistFitsFormation));
    if (!formation) continue;
    stream.ClaimOwnership(formation);
    std::unique_ptr<CVXFormObj> owned(formation);
    CVXHero* leader = AsHero(formation->hero);
    // A formation whose hero is gone, or a second one for a hero, goes.
    if (!leader || leader->GetFormation() || !leader->FormSlot || leader->FormSlot->formation != formation) {
      FormPersistDiscard(*formation);
      // The next formation read may come at this one's address.
      stream.ReleaseOwnership(formation);
      continue;
    }
    g_FormationList.push_back(formation);
    leader->AttachFormation(std::move(owned));
  }
}

void RegisterFormationClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXFormObj::CLASS_ID, &MakeBlank<CVXFormObj>);
}

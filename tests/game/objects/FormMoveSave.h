#pragma once

// The saved world of the formation movement tests and of the saved-formation
// fuzzer: the handle table, the timers, the synchronised generator's seed,
// the objects, then the formation after every object it names (as a saved
// game holds them).

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "zovm/base/Random.h"

// What a save holds before the objects: the handle table and the timers (a
// world whose scripts run), or nothing (objects without orders, the fuzzer's).
enum class EFormMoveSaveScope : u8 { WORLD, OBJECTS };

// Saving: the objects and formation given. Loading: objects receives the
// objects read (a failed load leaves them to the handle table) and
// formation the formation read (null for none).
inline void FormMovePersistWorld(CVXPersistStream& stream, EFormMoveSaveScope scope, CGameTimers& timers,
                                 CLcgRandom& random, std::vector<CVXScriptObj*>& objects,
                                 std::unique_ptr<CVXFormObj>& formation) {
  if (scope == EFormMoveSaveScope::WORLD) {
    HandleTablePersist(stream);
    timers.Persist(stream);
  }
  u32 seed = random.GetSeed();
  stream.PersistUInt(seed, "random");
  if (stream.loading) random.Seed(seed);
  i32 count = static_cast<i32>(objects.size());
  stream.PersistInt(count, "count");
  if (stream.loading) {
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), 1);
    objects.clear();
  }
  for (i32 i = 0; i < count; ++i) {
    CVXScriptObj* object = stream.loading ? nullptr : objects[static_cast<size_t>(i)];
    PersistObjPointer(object, stream, "object");
    if (stream.loading && object) objects.push_back(object);
  }
  CVXPersistent* read = stream.PersistObject(
      formation.get(), "formation", [](CVXPersistent* object) { return ObjectCast<CVXFormObj>(object) != nullptr; });
  if (stream.loading) {
    if (read) stream.ClaimOwnership(read);
    formation.reset(ObjectCast<CVXFormObj>(read));
  }
}

// Takes the formation apart before its units go: no record names it after.
inline void FormMoveDropFormation(std::unique_ptr<CVXFormObj>& formation) {
  if (!formation) return;
  for (TVXFormSlot* record : formation->UnitList) {
    if (record->unit && record->unit->FormSlot.get() == record) record->unit->FormSlot.reset();
  }
  formation->UnitList.clear();
  formation->UnitCacheList.clear();
  if (formation->hero && formation->hero->FormSlot && formation->hero->FormSlot->formation == formation.get()) {
    formation->hero->FormSlot.reset();
  }
  formation->hero = nullptr;
  formation.reset();
}

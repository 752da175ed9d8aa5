#pragma once

// The check the script object kinds' tests share: a saved thread table holds
// only the ids the object owns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace scriptobj_test {

// How a check saves and loads the object under test: with the world, or
// alone where the object is saved alone.
struct TThreadTableRoundTrip {
  std::function<CVXScriptable*()> object;  // the object under test, again after each load
  std::function<Bytes()> save;
  std::function<TErrorId(const Bytes&)> load;
  const char* seedName = "obj";  // the object's name in a seed (as its fuzz target loads it)
};

// A saved thread table holds one record per id the object owns: its script
// slots and the ids of its kind (`own`, every one of them). Any other id
// would take the room of one of them, and the first of those the object then
// armed (its next animation, at the latest) would find the table full.
//
// The object arms every own id and is saved and loaded: they all come back.
// Then each foreign table refuses the load. `foreignId` is an id the object
// does not own. With ZV_WRITE_CORPUS=1 the table of only foreign ids is
// written as the seed `seed` ("folder/name" under fuzz/corpus; none when null).
inline void ExpectOnlyOwnThreadIdsLoad(const TThreadTableRoundTrip& trip, const std::vector<u32>& own, u32 foreignId,
                                       const char* seed) {
  CVXScriptable* object = trip.object();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetThreadCount(), static_cast<u32>(object->GetMaxScripts()) + own.size());
  for (u32 id : own) ASSERT_NE(object->SetThreadDelay(id, 100000), nullptr) << id;
  ASSERT_EQ(trip.load(trip.save()), nullptr);
  CVXScriptable* loaded = trip.object();
  ASSERT_NE(loaded, nullptr);
  for (u32 id : own) EXPECT_NE(loaded->FindThread(id), nullptr) << id;

  // Each case starts from this save: a refused load leaves none behind.
  const Bytes clean = trip.save();
  const u32 firstFreeSlot = SCRIPT_THREAD_ID_BASE + static_cast<u32>(loaded->GetMaxScripts());
  const struct {
    const char* what;
    u32 firstId;
    bool fill;  // only foreign ids, up to the table's end; else one beside the own ones
  } cases[] = {
      {"foreign ids filling the table", 900, true},
      {"one foreign id beside the own ones", 900, false},
      {"an id of another kind", foreignId, false},
      {"a script slot beyond the saved count", firstFreeSlot, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(trip.load(clean), nullptr);
    CVXScriptable* victim = trip.object();
    ASSERT_NE(victim, nullptr);
    for (i32 slot = 0; slot < victim->GetMaxScripts(); ++slot) (void)victim->KillThread(slot, 0, 0);
    if (c.fill) (void)victim->CVXThreadable::KillAllThreads();
    u32 id = c.firstId;
    do {
      ASSERT_NE(victim->SetThreadDelay(id++, 100000), nullptr);
    } while (c.fill && victim->GetThreadTableCount() < victim->GetThreadCount());
    if (c.fill && seed && std::getenv("ZV_WRITE_CORPUS")) {
      const Bytes bytes = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(victim, trip.seedName); });
      const std::filesystem::path path = SourceDir() + "/fuzz/corpus/" + seed;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(trip.load(trip.save()), ERR_INVALIDFORMAT);
  }
}

// The check for a script object saved and loaded with the world.
inline void ExpectOnlyOwnThreadIdsLoad(ScriptObjTest& world, THandle handle, const std::vector<u32>& own,
                                       u32 foreignId, const char* seed) {
  const TThreadTableRoundTrip trip{
      [handle] { return static_cast<CVXScriptable*>(ObjectCast<CVXScriptObj>(HandleGet(handle))); },
      [&world] { return world.SaveObjects(); },
      [&world](const Bytes& bytes) { return world.LoadObjects(bytes); },
      "obj",
  };
  ExpectOnlyOwnThreadIdsLoad(trip, own, foreignId, seed);
}

}  // namespace scriptobj_test

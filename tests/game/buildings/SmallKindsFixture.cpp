/*
 * Sets up and takes down the world that the small building kinds' tests run in, on top of the
 * building tests' own. SetUp puts in the outpost's entity, the classes, the commands and the
 * notifications, and last the recorder of printed lines. TearDown removes the recorder,
 * notifications and commands in reverse order before the base world goes.
 */
#include "tests/game/buildings/SmallKindsFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/BuildingKinds.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/BuildPaths.h"

namespace kinds_test {

std::vector<TScriptRegistrar> KindsTest::MoreNatives() const { return {&RegisterTeleportBindings}; }

void KindsTest::SetUp() {
  BldgTest::SetUp();
  // A fatal failure in the base SetUp only returns from that function, so without this check the
  // steps below would run on a half-built world.
  if (HasFatalFailure()) return;
  entities->entities["kinds_outpost"] =
      bldg_test::BldgEntity(1,
                            {{OUTPOST_TOWER_LEFT.x, OUTPOST_TOWER_LEFT.y, ENTITY_POINT_TOWER},
                             {0, 30, ENTITY_POINT_EXIT},
                             {OUTPOST_TOWER_RIGHT.x, OUTPOST_TOWER_RIGHT.y, ENTITY_POINT_TOWER}},
                            false);
  std::filesystem::copy(FixtureDir() + "/kinds", dir->Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  // The assignment below destroys the registry held so far, so the global lets go of it first and
  // names the new one afterwards.
  g_SCRegistry = nullptr;
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
  ASSERT_EQ(CreateCmdRegistry("data/commands/"), nullptr);
  std::ofstream(NOTIFICATIONS_FILE) << "<notifications><notification id=\"train completed\" text=\"train "
                                       "completed\"/></notifications>";
  LoadNotifications();
  notices = std::make_unique<TServiceScope<IVXNotificationParts, TKindsNoticeParts>>(g_NotificationParts);
  (void)TakeLog();
}

void KindsTest::TearDown() {
  notices.reset();
  UnloadNotifications();
  DestroyCmdRegistry();
  BldgTest::TearDown();
}

i32 KindsTest::CmdId(const char* name) {
  const i32 id = g_CmdRegistry->FindUICmdIndex(name);
  EXPECT_GE(id, 0) << name;
  return id;
}

// The first save is stored before the load, so a refused load is reported as a failure and the
// second save is still made.
Bytes KindsTest::SaveLoadSave(Bytes& first) {
  first = SaveObjects();
  EXPECT_EQ(LoadObjects(first), nullptr);
  return SaveObjects();
}

void KindsTest::WriteSeed(CVXScriptObj& object, const char* folder, const char* name) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  // The threads are killed in the object itself, not in a copy, so call WriteSeed after the test's
  // own checks.
  for (i32 slot = 0; slot < object.GetMaxScripts(); ++slot) (void)object.KillThread(slot, 0, 0);
  const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(&object, "obj"); });
  std::ofstream(SourceDir() + "/fuzz/corpus/" + folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

}  // namespace kinds_test

// The harness's games see the entity descriptions the program sees: every
// script object of the sample map whose class names an entity has the
// description of the program's entity pack, with the points, animations and
// their durations, directions and pass footprint of the drawn source; the
// buildings find their enter and exit points from them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace {

// What the game reads of a description, compared field by field.
void ExpectSameForTheGame(const TVXEntityDescFull& seen, const TVXEntityDescFull& drawn, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(seen.directions, drawn.directions);
  EXPECT_EQ(seen.pointTypes, drawn.pointTypes);
  for (u32 i = 0; i < TVXEntityDescFull::POINT_SLOTS; ++i) {
    EXPECT_EQ(seen.points[i].type, drawn.points[i].type) << "point " << i;
    EXPECT_EQ(seen.points[i].x, drawn.points[i].x) << "point " << i;
    EXPECT_EQ(seen.points[i].y, drawn.points[i].y) << "point " << i;
  }
  EXPECT_EQ(seen.layerCount, drawn.layerCount);
  for (u32 a = 0; a < TVXEntityDesc::ANIM_SLOTS; ++a) {
    EXPECT_EQ(seen.anims[a].present, drawn.anims[a].present) << "animation " << a;
    EXPECT_EQ(seen.anims[a].duration, drawn.anims[a].duration) << "animation " << a;
    EXPECT_EQ(seen.anims[a].actionTime, drawn.anims[a].actionTime) << "animation " << a;
    EXPECT_EQ(seen.anims[a].startState, drawn.anims[a].startState) << "animation " << a;
    EXPECT_EQ(seen.anims[a].endState, drawn.anims[a].endState) << "animation " << a;
    EXPECT_EQ(seen.anims[a].step, drawn.anims[a].step) << "animation " << a;
  }
  ASSERT_EQ(seen.passGrid != nullptr, drawn.passGrid != nullptr);
  if (seen.passGrid) {
    ASSERT_EQ(seen.passGrid->GetDataSize(), drawn.passGrid->GetDataSize());
    EXPECT_EQ(std::memcmp(seen.passGrid->GetData(), drawn.passGrid->GetData(), seen.passGrid->GetDataSize()), 0)
        << "the pass footprints differ";
  }
}

TEST(HarnessEntitiesTest, MapObjectsHaveTheProgramsEntityDescriptions) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  std::set<std::string> compared;
  u32 buildings = 0, units = 0;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    CVXScriptClass* cls = object->GetScriptClass();
    if (!cls || !cls->HasEntityName()) continue;
    const auto* seen = static_cast<const TVXEntityDescFull*>(object->GetEntity());
    ASSERT_NE(seen, nullptr) << cls->name << " has no entity description";
    const char* name = GetEntityDescNameOf(seen);
    ASSERT_NE(name, nullptr) << cls->name;
    if (CVXMapObj::AsBuilding(object)) ++buildings;
    if (CVXMapObj::AsUnit(object)) {
      ++units;
      EXPECT_GT(seen->directions, 1u) << cls->name;
    }
    if (!compared.insert(name).second) continue;
    std::unique_ptr<TVXEntityDescFull> drawn;
    // The committed sources, or the unit kinds' entities the build draws.
    std::string source = SourceDir() + "/content/source/entities/" + name;
    if (!std::filesystem::exists(source)) source = BinaryDir() + "/content/generated_entities/" + name;
    ASSERT_EQ(LoadEntityDesc(source.c_str(), drawn), nullptr) << source;
    ExpectSameForTheGame(*seen, *drawn, name);
  }
  EXPECT_GT(buildings, 0u);
  EXPECT_GT(units, 0u);
}

TEST(HarnessEntitiesTest, BuildingsTakeTheirEnterAndExitPointsFromTheirEntities) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  u32 withPoints = 0;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* building = ObjectCast<CVXBuilding>(object);
    if (!building || !building->HasEntityPointTypes(1u << ENTITY_POINT_ENTER)) continue;
    SCOPED_TRACE(building->GetScriptClass()->name);
    const TPoint at = building->GetPos();
    const TPoint enter = building->GetEnterPoint(false, at.x, at.y + 1000);
    const TPoint exit = building->GetExitPoint(false, {at.x, at.y + 1000});
    // Points standing off the building, on open ground.
    EXPECT_NE(enter, at);
    EXPECT_NE(exit, at);
    EXPECT_FALSE(harness.Map()->IsPassBlocked(enter.x, enter.y));
    EXPECT_FALSE(harness.Map()->IsPassBlocked(exit.x, exit.y));
    ++withPoints;
  }
  EXPECT_GT(withPoints, 0u);
}

}  // namespace

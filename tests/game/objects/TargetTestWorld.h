#pragma once

// The world of the targeting, presentation and area tests: the script object
// world with the class tree of tests/fixtures/targeting (Unit, Military,
// Ranged, Wolf, Animal, Fish, FakeTower, Area, AdvArea...) in place of the
// script object classes, and the areas' saved classes registered.

#include <filesystem>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "game/objects/CVXArea.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CXmlReader.h"

namespace target_test {

class TargetWorldTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::copy(FixtureDir() + "/targeting", std::filesystem::path(dir->Path()) / "targeting",
                          std::filesystem::copy_options::recursive);
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("targeting"), nullptr) << TakeLog();
    RegisterAreaClasses(*g_ClassRegistry);
    (void)TakeLog();
  }

  // A script object of the class with extra flags (unit, building...).
  CVXScriptObj* MakeWith(const char* className, i32 owner, TPoint pos, u32 flags) {
    CVXScriptObj* object = Make(className, owner, pos);
    if (object && flags) object->AddFlags(flags);
    return object;
  }
  CVXArea* MakeCircle(TPoint centre, i32 radius, const char* className = "Area") {
    auto* area = ObjectCast<CVXArea>(Make(className, 0, g_NoPoint));
    if (area) area->SetCircle(centre, radius);
    return area;
  }
  CVXArea* MakeRect(const TRect& r, const char* className = "Area") {
    auto* area = ObjectCast<CVXArea>(Make(className, 0, g_NoPoint));
    if (area) area->SetRect(r);
    return area;
  }
  CVXPlayer& PlayerRecord(i32 index) { return players->players[index]; }
};

}  // namespace target_test

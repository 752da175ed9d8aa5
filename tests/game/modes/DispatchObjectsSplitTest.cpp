// The split's pairing in whole map units: a unit joins its seed when the
// whole part of its distance (the integer square root of the square) is at
// most the join distance, so a unit 135.76 away still joins at 135 and one
// 136.47 away does not; positions far apart on the 32-bit plane never join.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/queries/QueryHooks.h"
#include "tests/support/SeamScopes.h"

namespace {

// The flag word of a map object, as the script objects answer it.
struct TSplitFlagWords : IVXQueryObjects {
  u32 GetFlags(CHandleObject* object) override {
    const CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
    return mapObj ? mapObj->dwFlags : 0;
  }
};

struct TJoinCase {
  const char* name;
  TPoint seed;
  TPoint probe;
  bool joins;
};

// Ten objects (the seed, the probe and eight far apart) without a game:
// the join distance is 45 * isqrt(9) = 135.
const TJoinCase JOIN_CASES[] = {
    {"exactly 135 away", {1000, 1000}, {1081, 1108}, true},
    {"135.06 away", {1000, 1000}, {1095, 1096}, true},
    {"135.76 away", {1000, 1000}, {1096, 1096}, true},
    {"136.47 away", {1000, 1000}, {1097, 1096}, false},
    {"136 away on one axis", {1000, 1000}, {1000, 1136}, false},
    {"on the same spot", {-5, -5}, {-5, -5}, true},
    {"across the whole plane", {-2000000000, 0}, {2000000000, 0}, false},
};

TEST(DispatchObjectsSplitTest, UnitsJoinByTheWholeUnitsOfTheirDistance) {
  HandleTableReset();
  ThreadManager timers{64, 8};
  CVXScriptClass soldier;
  soldier.name = "Soldier";
  TServiceScope<IVXQueryObjects, TSplitFlagWords> flags(g_QueryObjects);
  CVXMapObjListPositions positions;
  for (const TJoinCase& row : JOIN_CASES) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<CVXMapObj>> objects;
    ObjList selection;
    auto make = [&](TPoint at) {
      objects.push_back(std::make_unique<CVXMapObj>(&soldier, THandleKind::ASYNC, &timers));
      objects.back()->StorePos(at);
      objects.back()->dwFlags = OBJFLAG_UNIT;
      selection.handles.push_back(objects.back()->handle);
    };
    make(row.seed);
    make(row.probe);
    for (i32 k = 0; k < 8; ++k) make({20000 + 1000 * k, 30000});
    std::list<ObjList> groups;
    SplitSelectionIntoGroups(selection, groups);
    // The seed's group formed first and is listed last.
    const ObjList& seeded = groups.back();
    ASSERT_FALSE(seeded.handles.empty());
    EXPECT_EQ(seeded.handles.size(), row.joins ? 2u : 1u);
    EXPECT_EQ(groups.size(), row.joins ? 9u : 10u);
  }
  HandleTableReset();
}

}  // namespace

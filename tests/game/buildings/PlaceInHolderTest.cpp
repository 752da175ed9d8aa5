// "PlaceInHolder" in a world with settlements: the unit goes into the holder
// of the settlement whose name is given exactly, the first of equal names.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/buildings/SettleFixture.h"

namespace settle_test {
namespace {

TEST_F(SettleTest, PlaceInHolderFindsTheSettlementByItsExactName) {
  CVXSettlement* oak = MakeKindSettlement(0, 1);
  CVXSettlement* elm = MakeKindSettlement(1, 1);
  CVXSettlement* elmAgain = MakeKindSettlement(2, 1);
  oak->name = "Oakford";
  elm->name = "Elm";
  elmAgain->name = "Elm";
  const struct {
    const char* what;
    const char* settlement;
    CVXSettlement* into;
  } cases[] = {
      {"the only one of its name", "Oakford", oak},
      {"the first of equal names", "Elm", elm},
      {"names are exact", "elm", nullptr},
      {"no name matches the empty text", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scriptobj_test::Marks().clear();
    const std::string text = std::string("Mark(PlaceInHolder(\"Footman\", \"") + c.settlement + "\", 4), 1); return 1;";
    ASSERT_EQ(scriptobj_test::RunObjIntScript(text, HANDLE_NONE), 1);
    ASSERT_EQ(scriptobj_test::Marks().size(), 1u);
    auto* unit = ObjectCast<CVXUnit>(HandleGet(scriptobj_test::Marks()[0].handle));
    ASSERT_EQ(unit != nullptr, c.into != nullptr);
    if (!unit) continue;
    made.emplace_back(unit->handle, unit);
    EXPECT_EQ(unit->GetPlayerIndex(), 3);
    EXPECT_EQ(unit->holder, c.into->holder);
  }
}

}  // namespace
}  // namespace settle_test

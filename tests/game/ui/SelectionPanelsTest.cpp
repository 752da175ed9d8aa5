// The info bar's selection panels and picture controls over the sample game:
// name and count ("5/5", then 3/5 after losses), no common ancestor, a hero's
// army, the health text and the army bar's maximum, the thumbnail's colour,
// the info-bar text with and without a text script, and the display test's
// relation and building rules.

#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXBuilding.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/ui/InfobarControls.h"
#include "game/ui/SelectionPanels.h"
#include "game/ui/TVXDisplayCondition.h"
#include "tests/game/ui/UserInputFixture.h"
#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/base/TextTranslator.h"

namespace user_input_test {
namespace {

// A class's parent link cut for a test and restored after it.
class CParentCut {
 public:
  explicit CParentCut(CVXScriptClass* cut) : scriptClass(cut), saved(cut->parent) { cut->parent = nullptr; }
  ~CParentCut() { scriptClass->parent = saved; }
  CParentCut(const CParentCut&) = delete;
  CParentCut& operator=(const CParentCut&) = delete;

 private:
  CVXScriptClass* scriptClass;
  CVXScriptClass* saved;
};

class SelectionPanelsTest : public UserInputTest {
 protected:
  void Select(const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    ASSERT_EQ(input->GetSelection().Count(), objects.size());
  }
  std::vector<CVXScriptObj*> Slingers(u32 count) {
    std::vector<CVXScriptObj*> out{gaul, gaul2};
    while (out.size() < count) {
      out.push_back(Make("GaulSlinger", 0, {GAUL_AT.x + 60 * static_cast<i32>(out.size()), GAUL_AT.y + 80}));
    }
    return out;
  }
  CVXHero* HeroWithArmy(u32 members) {
    auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {GAUL_AT.x - 100, GAUL_AT.y}));
    EXPECT_NE(hero, nullptr);
    if (!hero) return nullptr;
    for (u32 i = 0; i < members; ++i) {
      auto* unit = ObjectCast<CVXUnit>(Make("GaulSlinger", 0, {GAUL_AT.x - 160 + 40 * static_cast<i32>(i), GAUL_AT.y + 60}));
      EXPECT_TRUE(unit && unit->AttachHero(hero));
    }
    EXPECT_EQ(hero->ArmySize(), static_cast<i32>(members));
    return hero;
  }
  static std::string Translated(const char* key, const char* context = nullptr) {
    return TranslateText(key, context);
  }

  const TWinRect area{0, 0, 199, 19};
};

TEST_F(SelectionPanelsTest, NameCountsTheSelectionAndKeepsItsSize) {
  CVXUISelectionName name(nullptr, &area, 0x33);
  const std::vector<CVXScriptObj*> five = Slingers(5);
  Select(five);
  name.OnSelectionChanged();
  EXPECT_EQ(name.GetStoredCount(), 5u);
  const std::string plural = Translated("Slingers");
  EXPECT_EQ(name.Compose(), "5/5 " + plural);
  // Two fall: the count follows, the stored size and name stay.
  input->RemoveFromSelection(five[3], true);
  input->RemoveFromSelection(five[4], true);
  EXPECT_EQ(name.Compose(), "3/5 " + plural);
  // One object: its display name; nothing selected: nothing.
  Select({gaul});
  name.OnSelectionChanged();
  EXPECT_EQ(name.Compose(), Translated(gaul->GetDisplayName().c_str()));
  input->ClearSelection(true);
  EXPECT_EQ(name.Compose(), "");
}

TEST_F(SelectionPanelsTest, NameOfClassesWithoutCommonAncestor) {
  CVXScriptObj* axeman = Make("GaulAxeman", 0, {GAUL_AT.x + 40, GAUL_AT.y + 90});
  ASSERT_NE(axeman, nullptr);
  CVXUISelectionName name(nullptr, &area, 0x33);
  {
    const CParentCut slingerRoot(gaul->GetScriptClass());
    const CParentCut axemanRoot(axeman->GetScriptClass());
    Select({gaul, axeman});
    name.OnSelectionChanged();
  }
  EXPECT_EQ(name.Compose(), "2/2 " + Translated(Translated("selection", "Units").c_str()));
  // With their ancestors back, the common one names them.
  Select({gaul, axeman});
  name.OnSelectionChanged();
  EXPECT_NE(name.GetStoredName(), Translated("selection", "Units"));
}

TEST_F(SelectionPanelsTest, HeroWithArmyShowsItsSizeAndNoHealthText) {
  CVXHero* hero = HeroWithArmy(4);
  ASSERT_NE(hero, nullptr);
  Select({hero});
  CVXUISelectionName name(nullptr, &area, 0x33);
  name.OnSelectionChanged();
  const std::string text = name.Compose();
  EXPECT_NE(text.find("/4 "), std::string::npos) << text;
  const std::string units = Translated("Units");
  EXPECT_EQ(text.substr(text.size() - units.size()), units) << text;
  EXPECT_EQ(CVXUISelectionHealthText::Compose(), "");
  // A plain unit shows its health.
  Select({gaul});
  EXPECT_EQ(CVXUISelectionHealthText::Compose(),
            std::to_string(gaul->health) + "/" + std::to_string(gaul->maxhealth));
  Select({gaul, gaul2});
  EXPECT_EQ(CVXUISelectionHealthText::Compose(), "");
}

TEST_F(SelectionPanelsTest, ArmyBarMaximumFollowsTheArmy) {
  CVXHero* lonely = HeroWithArmy(0);
  ASSERT_NE(lonely, nullptr);
  CVXUISelectionHealth bar(nullptr, &area, WS_VISIBLE);
  bar.armyMode = true;
  Select({lonely});
  // A control passes what it hears on with the passed-up bit added to the
  // message itself: each delivery gets a message of its own.
  TMessage changed = WindowMessage(nullptr, &bar, UIM_SELECTION_CHANGED, 0, 0);
  bar.OnMessage(&changed);
  EXPECT_EQ(bar.GetMaximum(), 0);
  EXPECT_EQ(bar.CurrentValue(), 0);
  // The empty army's marker sits at the left edge minus half its width.
  EXPECT_EQ(CVXUISelectionHealth::Layout(area, 8, 6, bar.CurrentValue(), bar.GetMaximum()).markerX, area.left - 4);
  // A unit joins and leaves: the maximum follows it.
  auto* unit = ObjectCast<CVXUnit>(gaul);
  ASSERT_TRUE(unit->AttachHero(lonely));
  TMessage joined = WindowMessage(nullptr, &bar, HERO_MSG_UNIT_JOINED, gaul->handle, 0);
  bar.OnMessage(&joined);
  EXPECT_EQ(bar.GetMaximum(), gaul->maxhealth);
  EXPECT_EQ(bar.CurrentValue(), gaul->health);
  // The whole selection outside army mode.
  bar.armyMode = false;
  const std::vector<CVXScriptObj*> three = Slingers(3);
  Select({three[1], three[2]});
  changed = WindowMessage(nullptr, &bar, UIM_SELECTION_CHANGED, 0, 0);
  bar.OnMessage(&changed);
  EXPECT_EQ(bar.GetMaximum(), i64{three[1]->maxhealth} + three[2]->maxhealth);
}

TEST_F(SelectionPanelsTest, ThumbnailColourOfOneOwnerOrFifteen) {
  Select({gaul, gaul2});
  EXPECT_EQ(CVXUIThumbnail::ColourIndex(), 0);
  // Two owners in one selection (the game's copy can hold them; the input
  // never makes one): the owner record is swapped behind its back.
  CVXPlayer* own = gaul2->player;
  gaul2->player = harness.Game().GetPlayer(1);
  EXPECT_EQ(CVXUIThumbnail::ColourIndex(), THUMBNAIL_MIXED_COLOUR);
  gaul2->player = own;
  input->ClearSelection(true);
  EXPECT_EQ(CVXUIThumbnail::ColourIndex(), THUMBNAIL_MIXED_COLOUR);
}

TEST_F(SelectionPanelsTest, InfobarTextRunsTheEntryScript) {
  auto font = MakeMonoFont();
  std::vector<char16_t> buffer(128);
  CVXUIInfobarText text(nullptr, &area, 0x33);
  ASSERT_EQ(text.Attach(buffer.data(), 128, font.get(), nullptr, 0), nullptr);
  ASSERT_EQ(text.SetText("stale", 0), nullptr);
  Select({gaul});
  CVXScriptClass* own = gaul->GetScriptClass();
  TClassValue& entry = own->values[0];
  // The slinger's class alone: the text script it inherits is its
  // ancestors' (a class without one of its own asks them).
  ASSERT_NE(EntryScriptClass(own, 0), nullptr) << "the sample units have a text script";
  ASSERT_NE(EntryScriptClass(own, 0), own);
  const CParentCut alone(own);
  ASSERT_EQ(EntryScriptClass(own, 0), nullptr) << "the sample slinger has no text script of its own";
  // No text script: the text is empty.
  text.UpdateText();
  char shown[64] = {};
  ASSERT_EQ(text.GetText(shown, sizeof shown), nullptr);
  EXPECT_STREQ(shown, "");
  // A script of the class's own gives the text.
  i32 size = 0;
  TScriptBlock* block = ScriptCompile("return \"Ready\";", "str OUT, Obj this", &size);
  ASSERT_NE(block, nullptr);
  const TClassValue saved = entry;
  entry.script = block;
  entry.ownsScript = 1;
  entry.state = 1;
  text.UpdateText();
  ASSERT_EQ(text.GetText(shown, sizeof shown), nullptr);
  EXPECT_STREQ(shown, "Ready");
  entry = saved;
  ScriptBlockFree(block);
}

TEST_F(SelectionPanelsTest, DisplayTestRelationAndBuildingRules) {
  const CVXPlayer* gauls = &Gauls();
  const CVXScriptClass* own = gaul->GetScriptClass();
  struct Case {
    const char* name;
    u32 mask;
    const CVXScriptObj* first;
    bool shown;
  };
  CVXScriptObj* house = Make("GaulHouse", 0, {GAUL_AT.x + 300, GAUL_AT.y - 300});
  ASSERT_NE(house, nullptr);
  ASSERT_EQ(ObjectCast<CVXBuilding>(house)->GetSettlement(), nullptr);
  const Case cases[] = {
      {"own unit, vision", SHOW_VISION, gaul, true},
      {"enemy unit, vision", SHOW_VISION, roman, false},
      {"enemy unit, ShowAll", SHOW_ALL, roman, true},
      {"own unit, no Show key", 0, gaul, false},
      {"building of no settlement, no Show key", 0, house, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXDisplayCondition condition{c.mask, DISPLAY_ANY, DISPLAY_ANY};
    EXPECT_EQ(condition.Passes(own, c.first, gauls), c.shown);
  }
}

}  // namespace
}  // namespace user_input_test

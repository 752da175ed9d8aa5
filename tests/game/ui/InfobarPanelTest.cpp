// The people's info bar as the game builds it, over the sample game: the
// holder and the building queue share one place through the combiner and
// are painted there (a hero's army, a lodge's training), the lines of the
// selection's class run the shipped text scripts (a unit, a building, a
// wagon of each load, several classes, nothing), and the interface messages
// of the objects keep clear of the controller's own.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/InfobarControls.h"
#include "tests/game/ui/UserInputFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/gfx/CBitmap.h"

namespace user_input_test {
namespace {

// The fixture finds the info bar's controls once per test, then lets each test select objects and
// look at the outcome in two ways. Line() reads the text that a line's script gives, while
// PaintedBy() compares screen pixels with a window shown and hidden. Both depend on Select()
// having set the selection first, since the rows and the lines follow what is selected.
class InfobarPanelTest : public UserInputDesktopTest {
 protected:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // code below would go on to use an input that may not have been set up.
    if (HasFatalFailure()) return;
    bar = input->GetInfoBar();
    ASSERT_NE(bar, nullptr);
    // The tests are separate ifs, not a chain, and the text lines are gathered into a list because
    // the bar has several of them.
    for (CWindow* child = bar->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (auto* found = ObjectCast<CVXUIHolder>(child)) holder = found;
      if (auto* found = ObjectCast<CVXUIBuildingQueue>(child)) queue = found;
      if (auto* found = ObjectCast<CVXUICombiner>(child)) combiner = found;
      if (auto* found = ObjectCast<CVXUIInfobarText>(child)) texts.push_back(found);
    }
    ASSERT_TRUE(holder && queue && combiner) << "the Gauls' info bar has its two rows on a combiner";
    // Child order need not match script order, so sorting by entryIndex lets Line(0) mean the
    // class's first line, Line(1) the next, and so on.
    std::sort(texts.begin(), texts.end(), [](const CVXUIInfobarText* a, const CVXUIInfobarText* b) {
      return a->condition.entryIndex < b->condition.entryIndex;
    });
  }
  // The count check catches an object that was refused or merged with another. As a fatal
  // assertion it leaves only this helper, and the calling test still runs on.
  void Select(const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    ASSERT_EQ(input->GetSelection().Count(), objects.size());
  }
  // A lodge of a Gaulish town with two trainings queued.
  CVXScriptObj* TrainingLodge() {
    // Fatal assertions need a void function, so this helper uses EXPECT and returns null for the
    // caller to assert on. The lodge joins the town, and the town gets its gold, food and
    // population, before any order is given.
    CVXScriptObj* lodge = Make("GaulBarracks", 0, {GAUL_AT.x + 300, GAUL_AT.y - 400});
    EXPECT_NE(lodge, nullptr);
    CVXSettlement* town = OwnTown();
    if (!lodge || !town) return nullptr;
    town->AddBuilding(lodge->handle);
    town->GetWarehouse()->stock[RESOURCE_GOLD] = 1000;
    town->GetWarehouse()->stock[RESOURCE_FOOD] = 1000;
    town->population = 100;
    const TVXCmdInfo* train = g_CmdRegistry->FindUICmd("train");
    EXPECT_NE(train, nullptr);
    // With no "train" command found the loop is skipped and the lodge comes back untrained, but
    // the EXPECT above has already failed the test.
    for (i32 i = 0; train && i < 2; ++i) {
      CVXCmd* command = CVXScriptObj::CreateCommand(lodge, "train", CMDKIND_VOID);
      if (!command) return nullptr;
      command->cmd = train;
      // A refused command still belongs to this function and is deleted here; after an accepted
      // one the pointer is not touched again.
      if (!lodge->ExecCommand(command, false)) {
        delete command;
        return nullptr;
      }
    }
    return lodge;
  }
  CVXSettlement* OwnTown() {
    // Takes the first settlement of player 0 that has a warehouse. Callers use GetWarehouse()
    // without a check of their own, so the warehouse condition must stay.
    for (const auto& slot : harness.Map()->GetSettlements()) {
      auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      if (settlement && settlement->GetPlayerIndex() == 0 && settlement->GetWarehouse()) return settlement;
    }
    return nullptr;
  }
  // Repaints the whole screen as the desktop does (the harness's desktop
  // stands suspended between frames).
  void Repaint() {
    // The suspended flag is lifted only for this one flush and the saved style is put back
    // afterwards, so the desktop is left as the harness had it.
    const u32 saved = desktop->GetStyle();
    desktop->SetStyle(saved & ~DS_SUSPENDED, 0);
    desktop->InvalidateRect(TWinRect{0, 0, 799, 599}, nullptr, 1);
    desktop->Flush();
    desktop->SetStyle(saved, 0);
  }
  // The screen's pixels in a rect.
  std::vector<u32> Pixels(const TWinRect& r) const {
    std::vector<u32> out;
    // Both bounds are inclusive, so a rect from 0 to 9 gives ten columns. Pixels come row by row,
    // which lets two reads of the same rect be compared index by index.
    for (i32 y = r.top; y <= r.bottom; ++y) {
      for (i32 x = r.left; x <= r.right; ++x) out.push_back(Pixel(x, y));
    }
    return out;
  }
  // How many pixels of the rect the window changes on the screen: painted
  // with it, then without it.
  i32 PaintedBy(CWindow* window, const TWinRect& r) {
    // The first repaint matters because an earlier call leaves the screen drawn without its
    // window. Pixels that the window paints in the colour already beneath it are not counted, so
    // the result is a lower bound. The window ends up visible whatever its state was before.
    Repaint();
    const std::vector<u32> with = Pixels(r);
    window->ModifyStyle(0, WS_VISIBLE, 0);
    Repaint();
    const std::vector<u32> without = Pixels(r);
    window->ModifyStyle(WS_VISIBLE, 0, 0);
    i32 changed = 0;
    for (size_t i = 0; i < with.size(); ++i) changed += with[i] != without[i] ? 1 : 0;
    return changed;
  }
  std::string Line(size_t index) {
    // A missing line gives a readable placeholder instead of an index out of range, so the
    // comparison in the test fails with a clear message.
    if (index >= texts.size()) return "<no line " + std::to_string(index) + ">";
    // The script is run here, so the text belongs to the selection of this moment and not to an
    // earlier one.
    texts[index]->UpdateText();
    char shown[256] = {};
    // A non-zero result from GetText counts as a failure.
    if (texts[index]->GetText(shown, sizeof shown)) return "<unreadable>";
    return shown;
  }

  CVXInterfaceWnd* bar = nullptr;
  CVXUIHolder* holder = nullptr;
  CVXUIBuildingQueue* queue = nullptr;
  CVXUICombiner* combiner = nullptr;
  std::vector<CVXUIInfobarText*> texts;
};

TEST_F(InfobarPanelTest, TheCombinedRowsArePaintedWhereTheCombinerPutsThem) {
  auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {GAUL_AT.x - 100, GAUL_AT.y}));
  ASSERT_NE(hero, nullptr);
  // Three units of two classes: the two slingers share one entry, which is why the army's row is
  // expected to hold 2 and not 3.
  for (const char* member : {"GaulSlinger", "GaulSlinger", "GaulAxeman"}) {
    auto* unit = ObjectCast<CVXUnit>(Make(member, 0, {GAUL_AT.x - 160, GAUL_AT.y + 80}));
    ASSERT_TRUE(unit && unit->AttachHero(hero)) << member;
  }
  CVXScriptObj* lodge = TrainingLodge();
  ASSERT_NE(lodge, nullptr);
  TWinRect place;
  combiner->GetRect(&place);
  // Each case names the row that must fill and the other one that must be empty, since both use
  // the same place.
  const struct {
    const char* name;
    CVXScriptObj* selected;
    CVXUIIconList* row;
    CVXUIIconList* other;
    i32 count;
  } cases[] = {
      {"a hero's army of two classes", hero, holder, queue, 2},
      {"a lodge training two", lodge, queue, holder, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The selection change alone places the rows: the combiner hears of it
    // after the rows have refilled.
    Select({c.selected});
    ASSERT_EQ(c.row->GetCount(), c.count);
    EXPECT_EQ(c.other->GetCount(), 0);
    TWinRect r;
    c.row->GetRect(&r);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_GE(r.left, place.left);
    EXPECT_LE(r.right, place.right);
    EXPECT_EQ(r.top, place.top);
    std::vector<TVXIconCell> cells;
    c.row->PlaceEntries(cells);
    ASSERT_EQ(cells.size(), static_cast<size_t>(c.count));
    // Each entry (back, frame, bar) is on the screen at its place.
    for (i32 k = 0; k < c.count; ++k) {
      SCOPED_TRACE(k);
      // The cell's x is used directly as a screen coordinate, while the top comes from the row
      // itself. The rect is inclusive, hence the minus one: an icon 40 wide at x = 100 covers 100
      // to 139.
      const i32 x = cells[static_cast<size_t>(k)].x;
      const TWinRect cell{static_cast<i16>(x), r.top, static_cast<i16>(x + c.row->iconWidth - 1),
                          static_cast<i16>(r.top + c.row->iconHeight - 1)};
      const i32 area = c.row->iconWidth * c.row->iconHeight;
      // More than a quarter of the entry's pixels must change. For a 40 by 40 icon the area is
      // 1600, so at least 401 are needed; multiplying by 4 avoids rounding from a division.
      EXPECT_GT(PaintedBy(c.row, cell) * 4, area) << "the entry is hidden";
    }
  }
  // The combiner itself covers nothing and takes no clicks, though the
  // panel shows it with the rest.
  EXPECT_TRUE(combiner->HasStyle(WS_VISIBLE));
  EXPECT_EQ(combiner->HitTest(TWinPoint{static_cast<i16>(place.left + 5), static_cast<i16>(place.top + 20)}), 0);
  EXPECT_EQ(bar->GetLastChild(), combiner) << "the combiner hears every message after the rows";
}

TEST_F(InfobarPanelTest, TheClassesLinesShowTheirTextScripts) {
  // The scripts format through the game's translation table: the shipped
  // English one.
  std::filesystem::copy_file(SourceDir() + "/content/local/English/CurrentLang/game.loc.xml", "english.loc.xml");
  CTranslationTable english;
  ASSERT_EQ(english.Load("english.loc.xml"), nullptr);
  // The global will point at a local table, so it must be put back on every way out, including a
  // failed assertion. The restorer is declared after the table and is therefore destroyed first,
  // while the table still exists.
  CTranslationTable* const previous = g_GameTranslationTable;
  g_GameTranslationTable = &english;
  struct TRestore {
    CTranslationTable* table;
    ~TRestore() { g_GameTranslationTable = table; }
  } restore{previous};
  ASSERT_EQ(texts.size(), 3u) << "three lines of the selection's class";
  auto* unit = ObjectCast<CVXUnit>(gaul);
  ASSERT_NE(unit, nullptr);
  CVXScriptObj* hall = nullptr;
  CVXSettlement* town = OwnTown();
  ASSERT_NE(town, nullptr);
  hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  auto* goldCart = ObjectCast<CVXWagon>(Make("OxCart", 0, {GAUL_AT.x + 200, GAUL_AT.y + 200}));
  auto* foodCart = ObjectCast<CVXWagon>(Make("OxCart", 0, {GAUL_AT.x + 320, GAUL_AT.y + 200}));
  ASSERT_TRUE(goldCart && foodCart);
  goldCart->SetCargo(RESOURCE_GOLD, 40);
  foodCart->SetCargo(RESOURCE_FOOD, 70);
  CVXScriptObj* axeman = Make("GaulAxeman", 0, {GAUL_AT.x + 60, GAUL_AT.y + 120});
  ASSERT_NE(axeman, nullptr);
  const auto n = [](i64 value) { return std::to_string(value); };
  // Expected lines are built from the live objects, so the sample's levels and stocks may change
  // without breaking the test. The game is not ticked between building this table and reading the
  // lines, which keeps the values equal. Only the loads, 40 and 70, are fixed, because the test
  // set them itself.
  const struct {
    const char* name;
    std::vector<CVXScriptObj*> selection;
    std::vector<std::string> lines;
  } cases[] = {
      {"a slinger",
       {gaul},
       {"Level " + n(unit->GetLevel()), "Food " + n(unit->food) + "/" + n(gaul->GetScriptClass()->maxFood),
        "Attack " + n(gaul->minattack) + "-" + n(gaul->maxattack)}},
      {"the town's hall",
       {hall},
       {"Gold " + n(town->GetWarehouse()->stock[RESOURCE_GOLD]), "Food " + n(town->GetWarehouse()->stock[RESOURCE_FOOD]),
        "Population " + n(town->population)}},
      {"a wagon of gold", {goldCart}, {"Gold 40", "Loyalty " + n(goldCart->GetLoyaltyPoints()), ""}},
      {"a wagon of food", {foodCart}, {"Food 70", "Loyalty " + n(foodCart->GetLoyaltyPoints()), ""}},
      {"nothing", {}, {"Nothing selected", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selection);
    for (size_t line = 0; line < c.lines.size(); ++line) {
      SCOPED_TRACE(line);
      EXPECT_EQ(Line(line), c.lines[line]);
    }
  }
  // Several classes: the lines of the "Multi" class.
  Select({gaul, axeman});
  // A search from the end limited to position 0 finds the text only as a prefix, so the average
  // itself is left open.
  EXPECT_EQ(Line(0).rfind("Average level ", 0), 0u) << Line(0);
}

TEST_F(InfobarPanelTest, TheSelectionClassesAreShipped) {
  const struct {
    const char* name;
    std::vector<CVXScriptObj*> selection;
    const char* selectionClass;
  } cases[] = {
      {"nothing", {}, "Empty"},
      {"one slinger", {gaul}, "GaulSlinger"},
      {"two of one class", {gaul, gaul2}, "Multi"},
  };
  // Two slingers of the same class still give "Multi": the number of selected objects decides, not
  // the number of different classes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selection);
    const CVXScriptClass* shown = input->GetSelectionClass();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->name, c.selectionClass);
  }
  auto* cart = ObjectCast<CVXWagon>(Make("OxCart", 0, {GAUL_AT.x + 200, GAUL_AT.y + 200}));
  ASSERT_NE(cart, nullptr);
  for (const auto& [resource, name] : {std::pair{RESOURCE_GOLD, "WagonGold"}, std::pair{RESOURCE_FOOD, "WagonFood"}}) {
    SCOPED_TRACE(name);
    // The same wagon carries both loads in turn. The cargo is set before Select() clears and
    // rebuilds the selection, so the class is chosen for the new load.
    cart->SetCargo(resource, 30);
    Select({cart});
    const CVXScriptClass* shown = input->GetSelectionClass();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->name, name);
    // A single wagon shows its picture and health.
    EXPECT_EQ(static_cast<u32>(shown->interfaceFlags) & (CLASS_IFACE_THUMB | CLASS_IFACE_HEALTH),
              CLASS_IFACE_THUMB | CLASS_IFACE_HEALTH);
  }
}

TEST(InterfaceMessages, ObjectsNoticesKeepClearOfTheControllersMessages) {
  const struct {
    const char* name;
    u32 id;
  } ids[] = {
      {"panel refresh", UIM_PANEL_REFRESH},
      {"selection changed", UIM_SELECTION_CHANGED},
      {"hide the bars", UIM_USERINPUT_HIDE_BARS},
      {"item added", UIMSG_ITEM_ADDED},
      {"item removed", UIMSG_ITEM_REMOVED},
      {"unit joined a hero", HERO_MSG_UNIT_JOINED},
      {"unit left a hero", HERO_MSG_UNIT_LEFT},
  };
  // Starting b at a + 1 compares each pair once and never an id with itself; the seven ids make 21
  // pairs.
  for (size_t a = 0; a < std::size(ids); ++a) {
    for (size_t b = a + 1; b < std::size(ids); ++b) {
      EXPECT_NE(ids[a].id, ids[b].id) << ids[a].name << " and " << ids[b].name;
    }
  }
  // The panels hand the objects' notices on to their controls.
  for (u32 id : {UIMSG_ITEM_ADDED, UIMSG_ITEM_REMOVED}) {
    // The range is inclusive at both ends, and an item notice numbered outside it would fail here
    // even if it clashed with no other id.
    EXPECT_GE(id, UIM_PANEL_FIRST);
    EXPECT_LE(id, UIM_PANEL_LAST);
  }
}

}  // namespace
}  // namespace user_input_test

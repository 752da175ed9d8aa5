// The info bar's inventory and the specials window over the sample game on a
// headless desktop: the entries of the selection's items, the specials of a
// lone unit without items (flags, feeding, the people's name in the
// pictures, the right click's rest), the glow of a started item script, the
// rules of dragging an item out and dropping it on the map, and the clicks
// of a replay.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXUnit.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUIInventory.h"
#include "game/ui/CVXUISpecials.h"
#include "game/ui/InfobarControls.h"
#include "engine/render/ViewServices.h"
#include "tests/game/ui/UserInputFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CRLCache.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"

namespace user_input_test {
namespace {

namespace fs = std::filesystem;

// Drives the info bar's inventory, its specials child and the item drop target by hand: tests set
// a selection, send panel messages, mouse events or drag records, then read back entries, shown
// specials and the commands waiting in the local list. The fixture rebuilds the user input once
// its pictures are in place and takes its inventory pointer from that second one. Drops post a
// command rather than move the item, so the tests look at the posted record and, for the ground
// drop, run it. The last test stands apart from the fixture: it plays one give twice, through the
// desktop and as a bare record, and compares the hashes tick by tick.
constexpr char DRAUGHT[] = "HealingDraught";  // three uses, a use script
constexpr char SWORD[] = "IronSword";         // no uses, no script
constexpr char BANNER[] = "HerosBanner";      // cursed

// Messages and events are passed straight to the inventory, so a test decides when it reads the
// selection again. The units gaul, gaul2 and roman and the clock, heap and view come from the base
// fixture.
class InventoryTest : public UserInputDesktopTest {
 public:
  void SetUp() override {
    // Registered ahead of the base SetUp, so the folder is already known to the harness for
    // whatever the base sets up.
    harness.AddClassFolder(FixtureDir() + "/inventory/data/classes");
    UserInputDesktopTest::SetUp();
    // A fatal assertion in the base leaves only the base's own function; without this check the
    // set-up would go on with a half-built scene.
    if (HasFatalFailure()) return;
    // The bars again, now with the fonts and the controls' pictures beside
    // them (the info bar's inventory and its specials read both).
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts", options);
    fs::copy(BinaryDir() + "/content/infobarimages/data/ui/infobar", "data/ui/infobar", options);
    // Destroyed before its successor is made. A plain assignment would construct the new input
    // while the old one and its bars still lived.
    input.reset();
    input = std::make_unique<CVXUserInput>();
    ASSERT_EQ(input->CreateBars(), nullptr);
    inventory = ObjectCast<CVXUIInventory>(input->GetInfoBar()->FindChild(INVENTORY_WINDOW_ID));
    ASSERT_NE(inventory, nullptr);
    // Both backs must have loaded, because the tests tell plain from glowing by comparing picture
    // pointers: with two nulls the two states would look alike.
    ASSERT_NE(inventory->backImage, nullptr);
    ASSERT_NE(inventory->backGlowImage, nullptr);
  }
  void TearDown() override {
    // The settings are global. A test that ends early after Playback() would otherwise leave the
    // next one running as a replay.
    g_GameSettings.reset();
    UserInputDesktopTest::TearDown();
  }

  // Creates an item by class name and puts it into the carrier. A refused item is deleted here, as
  // no carrier holds it, and null comes back with a failure recorded. The failures are not fatal,
  // so callers check the result.
  CVXItem* Carry(CVXScriptObj* carrier, const char* type) {
    CVXItem* item = CVXItem::CreateByName(type);
    EXPECT_NE(item, nullptr) << type;
    if (item && !carrier->InsertItem(item)) {
      ADD_FAILURE() << "the carrier refused " << type;
      delete item;
      return nullptr;
    }
    return item;
  }
  // Replaces the selection in the order given, then sends the change by hand so that the inventory
  // rebuilds its entries. State that the entries depend on, such as flags or items, has to be set
  // before this call.
  void Select(const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    Send(UIM_SELECTION_CHANGED);
  }
  void Send(u32 id) {
    TMessage msg{};
    msg.id = id;
    (void)inventory->OnMessage(&msg);
  }
  // The first word of an entry holds the item's handle, so the list can be compared with expected
  // handles in display order.
  std::vector<THandle> EntryItems() const {
    std::vector<THandle> out;
    for (i32 n = 0; n < inventory->GetCount(); ++n) out.push_back(static_cast<THandle>(inventory->EntryAt(n).words[0]));
    return out;
  }
  // A point on the first entry's icon.
  TWinPoint FirstEntryPoint() const {
    // Two pixels in from the left edge and half an icon down from the icon row: with iconY 4 and
    // iconHeight 32 the point would lie 20 pixels below the window's top.
    TWinRect r;
    inventory->GetRect(&r);
    return {static_cast<i16>(r.left + 2), static_cast<i16>(r.top + inventory->iconY + inventory->iconHeight / 2)};
  }
  // The desktop point over an object's ground point (the map view lies
  // under the info bar's 80 rows).
  TWinPoint DesktopOf(const CVXScriptObj* object) const {
    const TPoint window = WindowOf(object);
    return {static_cast<i16>(window.x), static_cast<i16>(window.y + 80)};
  }
  // The caller owns the record. Null means the inventory refused to start a drag from the first
  // entry.
  std::unique_ptr<CDDObject> DragFirstEntry() {
    const TWinPoint at = FirstEntryPoint();
    return std::unique_ptr<CDDObject>(inventory->CreateDragRecord(&at));
  }
  // Installs settings marked as a replay; they stay in force until g_GameSettings is reset.
  void Playback() {
    auto replay = std::make_unique<TVXGameSingleSettings>();
    replay->playdemo = 1;
    g_GameSettings = std::move(replay);
  }

  CVXUIInventory* inventory = nullptr;
};

// The order is that of the selection first and of each hero's own slots second. The swapped items
// of the second hero show that entries are not sorted by type.
TEST_F(InventoryTest, TwoHeroesShowTheirFourItemsTheFirstHerosFirst) {
  CVXScriptObj* first = Make("GaulHero", 0, {GAUL_AT.x - 120, GAUL_AT.y});
  CVXScriptObj* second = Make("GaulHero", 0, {GAUL_AT.x - 240, GAUL_AT.y});
  ASSERT_TRUE(first && second);
  const CVXItem* a = Carry(first, DRAUGHT);
  const CVXItem* b = Carry(first, SWORD);
  const CVXItem* c = Carry(second, SWORD);
  const CVXItem* d = Carry(second, DRAUGHT);
  ASSERT_TRUE(a && b && c && d);
  Select({first, second});
  ASSERT_EQ(EntryItems(), (std::vector<THandle>{a->handle, b->handle, c->handle, d->handle}));
  // A use count shows as the number, none as no number; every entry has the
  // plain back and no bar of its own.
  EXPECT_EQ(inventory->EntryAt(0).number, 3);
  EXPECT_EQ(inventory->EntryAt(1).number, ICON_NO_NUMBER);
  for (i32 n = 0; n < 4; ++n) {
    EXPECT_EQ(inventory->EntryAt(n).overlay, inventory->backImage);
    EXPECT_TRUE(inventory->EntryAt(n).transparentIcon);
  }
  EXPECT_FALSE(inventory->GetSpecials()->GetStyle() & WS_VISIBLE);
}

// Walks one window through its states: a lone unit without items shows specials, the same unit
// with an item shows the entry instead, and two units show neither.
TEST_F(InventoryTest, LoneUnitShowsItsSpecialsUntilItCarriesAnItem) {
  auto* unit = ObjectCast<CVXUnit>(gaul);
  ASSERT_NE(unit, nullptr);
  // Bits 0 and 5, which SpecialsOf turns into specials 1 and 6; the two captions below belong to
  // those numbers.
  unit->dwUnitFlags = 0x21;
  Select({gaul});
  const CVXUISpecials* specials = inventory->GetSpecials();
  EXPECT_EQ(inventory->GetCount(), 0);
  EXPECT_TRUE(specials->GetStyle() & WS_VISIBLE);
  ASSERT_NE(specials->GetFirstShown(), nullptr);
  ASSERT_NE(specials->GetSecondShown(), nullptr);
  EXPECT_EQ(specials->GetFirstShown()->captionKey, "Defensive stand");
  EXPECT_EQ(specials->GetSecondShown()->captionKey, "Death blow");
  EXPECT_NE(specials->GetFirstShown()->image, nullptr) << "the people's picture loads";
  EXPECT_FALSE(specials->GetFirstRect().IsEmpty());
  // The specials lie within the inventory (the file places them there).
  TWinRect inside;
  TWinRect around;
  specials->GetRect(&inside);
  inventory->GetRect(&around);
  EXPECT_GE(inside.left, around.left);
  EXPECT_GE(inside.top, around.top);

  // The selection itself stays as it was, so the refresh sent next has to notice the new item
  // without a selection change.
  ASSERT_NE(Carry(gaul, SWORD), nullptr);
  Send(UIM_PANEL_REFRESH);
  EXPECT_EQ(inventory->GetCount(), 1);
  EXPECT_FALSE(specials->GetStyle() & WS_VISIBLE);
  // Two units, none with items: no specials either.
  Select({gaul2, roman});
  EXPECT_FALSE(specials->GetStyle() & WS_VISIBLE);
}

// An item given to a selected unit shows at once: the object's notice goes
// through the running program's item view to the info bar, whose panel hands
// it on to the inventory; a taken item goes the same way.
TEST_F(InventoryTest, AnItemAddedToTheSelectionShowsAtOnce) {
  CVXInventoryItemView itemView;
  // Declared after the view it registers, so it is destroyed first and the registration does not
  // outlive the view.
  const TServiceRegistration<IVXItemNotices> notices(g_ItemNotices, itemView);
  Select({gaul});
  ASSERT_EQ(inventory->GetCount(), 0);
  CVXItem* sword = Carry(gaul, SWORD);
  ASSERT_NE(sword, nullptr);
  CVXScriptObj::NotifyUIItemAdded(gaul, sword);
  ASSERT_EQ(inventory->GetCount(), 1);
  EXPECT_EQ(inventory->EntryAt(0).words[0], sword->handle);
  // Passing false keeps the item alive after it leaves the unit: the notice below still needs the
  // pointer, and the test deletes the sword itself at the end.
  ASSERT_EQ(gaul->RemoveItem(0, false), 0) << "the sword was the only item";
  CVXScriptObj::NotifyUIItemRemoved(gaul, sword);
  EXPECT_EQ(inventory->GetCount(), 0);
  delete sword;
}

// The shipped druid of the Iberians eats at twice the pace: "Hungry" shows
// first, then the lowest of its flags.
TEST_F(InventoryTest, TheShippedHungryDruidShowsTheEatersSpecial) {
  auto* warrior = ObjectCast<CVXUnit>(Make("IberianDruid", 0, {GAUL_AT.x + 140, GAUL_AT.y + 60}));
  ASSERT_NE(warrior, nullptr);
  // A feeding speed of 2 is where the eater's special begins; at 1 none is given, and the rows
  // below would fail for a reason of data, not of code.
  ASSERT_GE(warrior->GetScriptClass()->feedingSpeed, 2);
  // The druid's feeding puts special 14 first in both rows. Flag 0x4 then adds special 3 as the
  // second, while no flags leave the second place empty, written here as null.
  const struct {
    u32 flags;
    const char* first;
    const char* second;
  } rows[] = {
      {0x0, "Hungry", nullptr},
      {0x4, "Hungry", "Spread damage"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flags);
    warrior->dwUnitFlags = row.flags;
    Select({warrior});
    const CVXUISpecials* specials = inventory->GetSpecials();
    EXPECT_TRUE(specials->GetStyle() & WS_VISIBLE);
    ASSERT_NE(specials->GetFirstShown(), nullptr);
    EXPECT_EQ(specials->GetFirstShown()->captionKey, row.first);
    if (row.second) {
      ASSERT_NE(specials->GetSecondShown(), nullptr);
      EXPECT_EQ(specials->GetSecondShown()->captionKey, row.second);
    } else {
      EXPECT_EQ(specials->GetSecondShown(), nullptr);
    }
  }
}

// One case for the flag mapping; 0 as first or second means that place stays empty.
struct TSpecialsRow {
  u32 flags;
  i32 feeding;
  i32 first;
  i32 second;
};

// Feeding of 2 or more puts 14 in front, then the lowest flags fill what is left of the two
// places. In the rows bit n gives special n + 1, so 0x20 gives 6, but 0x2000 gives 13 and 0x1000
// gives nothing. Thus 0x6 with feeding 5 yields 14 and 2, with special 3 left out, and 0x10020
// yields just 6 because the higher bit is ignored.
TEST(SpecialsOfUnit, FlagsAndFeedingGiveTheTwoSpecials) {
  const TSpecialsRow rows[] = {
      {0x21, 0, 1, 6},       {0x2000, 0, 13, 0},   {0x2001, 0, 1, 13}, {0x4, 2, 14, 3},  {0x0, 2, 14, 0},
      {0x0, 1, 0, 0},        {0x1000, 0, 0, 0},    {0x3000, 0, 13, 0}, {0x10020, 0, 6, 0}, {0x6, 5, 14, 2},
      {0xFFFF, 0, 1, 2},
  };
  for (const TSpecialsRow& row : rows) {
    // The mapping is static and works on plain numbers, so these cases need no window, game or
    // pictures.
    const auto [first, second] = CVXUISpecials::SpecialsOf(row.flags, row.feeding);
    EXPECT_EQ(first, row.first) << std::hex << row.flags << " feeding " << row.feeding;
    EXPECT_EQ(second, row.second) << std::hex << row.flags << " feeding " << row.feeding;
  }
}

// A line holds a picture, two numbers, a caption key and a help topic. One with fewer fields is
// dropped, while a full line with a bad picture or number is kept.
TEST_F(InventoryTest, SpecialsMapTakesThePeoplesNameAndSkipsShortLines) {
  // Set before loading, because %r in a picture's name is replaced by the people's name at that
  // point: race 1 makes %r_07 into Rome_07.
  harness.Game().GetPlayer(0)->race = 1;
  CHashIni ini(10, 150);
  ASSERT_EQ(ini.SetString("Specials Map", "7", "gameres/specials/%r_07.bmp, 5, -6, Charge, Specials/Charge"), nullptr);
  ASSERT_EQ(ini.SetString("Specials Map", "8", "gameres/specials/%r_08.bmp, 1, 2, Trample damage"), nullptr);
  // Five fields, so the line counts, though its picture cannot be loaded and its first number is
  // no number; the latter reads as 0.
  ASSERT_EQ(ini.SetString("Specials Map", "9", "gameres/specials/Nobody_09.bmp, x, 2, Spike damage, T"), nullptr);
  CVXUISpecials specials(nullptr, nullptr, 0);
  EXPECT_EQ(specials.LoadFrom(ini), nullptr);
  const auto& map = specials.GetMap();
  ASSERT_EQ(map.count(7), 1u);
  EXPECT_EQ(map.count(8), 0u) << "four fields are too few";
  const TVXSpecial& charge = map.at(7);
  EXPECT_EQ(charge.int1, 5);
  EXPECT_EQ(charge.int2, -6);
  EXPECT_EQ(charge.captionKey, "Charge");
  EXPECT_EQ(charge.helpTopic, "Specials/Charge");
  // The Romans' picture, the one the cache holds under that name.
  void* rome = nullptr;
  // The cache hands out the same picture for the same name, so equal pointers prove which name the
  // special asked for. This load takes a reference of its own, given back after the comparison.
  ASSERT_EQ(g_ResourceCache->Load(RESOURCE_BMP, "gameres/specials/Rome_07.bmp", &rome, RESOURCE_EXTRA_NONE), nullptr);
  EXPECT_EQ(charge.image, rome);
  (void)g_ResourceCache->Release(RESOURCE_BMP, &rome);
  // A picture that cannot load leaves the special without one, kept.
  ASSERT_EQ(map.count(9), 1u);
  EXPECT_EQ(map.at(9).image, nullptr);
  EXPECT_EQ(map.at(9).int1, 0);
}

TEST_F(InventoryTest, SpecialsRightClickOpensHelpOnlyAfterTheRest) {
  auto* unit = ObjectCast<CVXUnit>(gaul);
  // Bit 6 stands for special 7.
  unit->dwUnitFlags = 0x40;  // charge
  Select({gaul});
  CVXUISpecials* specials = inventory->GetSpecials();
  ASSERT_NE(specials->GetFirstShown(), nullptr);
  // The help browser's window, pictures and document.
  const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  fs::copy(BinaryDir() + "/content/helpimages/data/ui/help", "data/ui/help", options);
  fs::copy(SourceDir() + "/content/packs/data/menuini", "menuini", options);
  fs::create_directories("CurrentLang");
  fs::copy_file(SourceDir() + "/content/local/English/CurrentLang/help.xml", "CurrentLang/help.xml",
                fs::copy_options::overwrite_existing);
  const TWinRect r = specials->GetFirstRect();
  const TWinPoint on{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
  int opened = 0;
  // Enters the special, lets the given time pass, then presses and releases the right button. An
  // opening is counted when the global dialog differs from the one before the click. The dialog is
  // deleted at the end, and the next call relies on g_HelpDialog being null again after that.
  const auto rightClick = [&](u32 afterEnter) {
    specials->OnMouse(MOUSE_ENTER, &on);
    clock.Advance(afterEnter);
    const CVXUIHelpDialog* before = g_HelpDialog;
    specials->OnMouse(UIM_RBUTTONDOWN + UI_PASSED_UP, &on);
    specials->OnMouse(UIM_RBUTTONUP + UI_PASSED_UP, &on);
    if (g_HelpDialog && g_HelpDialog != before) ++opened;
    delete g_HelpDialog;
  };
  // Opens the topic directly first, to prove that the copied files are enough. Otherwise the early
  // click could pass simply because help cannot open at all.
  const TErrorId err = ShowHelpTopic("Specials/Charge", nullptr);
  ASSERT_EQ(err, nullptr) << err;
  delete g_HelpDialog;
  // The two calls sit on either side of the limit: 499 ms is too early, 500 ms is enough. Every
  // call enters afresh, so the waits do not add up.
  rightClick(499);
  EXPECT_EQ(opened, 0) << "a click within 500 ms of entering opens nothing";
  rightClick(500);
  EXPECT_EQ(opened, 1);
}

TEST_F(InventoryTest, StartedItemGlowsFiveTimesAndStops) {
  CVXItem* draught = Carry(gaul, DRAUGHT);
  ASSERT_NE(draught, nullptr);
  Select({gaul});
  ASSERT_EQ(inventory->GetCount(), 1);
  // The item's own starter finds the bar's inventory through the program's
  // item view.
  CVXInventoryItemView itemView;
  TServiceRegistration<IVXItemView> registration(g_ItemView, itemView);
  // The script starts at once and the starter reports the item to the registered view, which is
  // how the inventory learns what to make glow.
  ASSERT_EQ(draught->Use(), nullptr);
  EXPECT_EQ(inventory->GetGlowingItem(), draught->handle);
  // Taken before any timer has run: the item is already marked as glowing, yet its back is still
  // the plain one.
  std::vector<bool> glows{inventory->EntryAt(0).overlay == inventory->backGlowImage};
  for (u32 t = 0; t <= 2000; t += 50) {
    // Delivers the timer messages that have come due; the glow moves on through these and not
    // through the clock alone.
    heap.DispatchDue(app.GetTime(), 100);
    const bool glowing = inventory->EntryAt(0).overlay == inventory->backGlowImage;
    // Stores changes and not samples, so the result does not depend on the exact length of a
    // phase. If the refresh at 300 ms reset the back, extra changes would turn up in this list.
    if (glows.empty() || glows.back() != glowing) glows.push_back(glowing);
    // A refresh in the middle keeps the phase it found.
    if (t == 300) Send(UIM_PANEL_REFRESH);
    clock.Advance(50);
  }
  // Three glowing spells between plain ones, ending plain; the loop runs to 2000 ms, so a glow
  // that failed to stop would add entries.
  EXPECT_EQ(glows, (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_EQ(inventory->GetGlowPhase(), 0);
}

TEST_F(InventoryTest, DragStartsOnlyForAManagedUncursedItemOfAnOwnUnit) {
  const CVXItem* sword = Carry(gaul, SWORD);
  ASSERT_NE(sword, nullptr);
  Select({gaul});
  std::unique_ptr<CDDObject> record = DragFirstEntry();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->GetKind(), DRAG_KIND_ITEM);
  // The record carries the item as its first value and the carrier as its second; the drop tests
  // below build their records in the same layout.
  EXPECT_EQ(record->GetValue1(), sword->handle);
  EXPECT_EQ(record->GetValue2(), gaul->handle);
  // The record points at the inventory's own cursor and holds no copy, so the inventory must
  // outlive the drag.
  EXPECT_EQ(record->image, &inventory->GetDragCursor());
  // The pointer holds the icon by its middle, halves rounded down: a picture 33 wide gives a hot
  // point of 16. Without a picture there is nothing to check.
  if (const CBitmap* icon = inventory->GetDragCursor().image) {
    EXPECT_EQ(inventory->GetDragCursor().hotX, icon->GetWidth() / 2);
    EXPECT_EQ(inventory->GetDragCursor().hotY, icon->GetHeight() / 2);
  }
  // Nowhere on the entries, a cursed item, a foreign unit's item.
  const TWinPoint off{0, 0};
  EXPECT_EQ(inventory->CreateDragRecord(&off), nullptr);
  ASSERT_NE(Carry(gaul2, BANNER), nullptr);
  Select({gaul2});
  EXPECT_EQ(DragFirstEntry(), nullptr) << "a cursed item stays";
  ASSERT_NE(Carry(roman, SWORD), nullptr);
  Select({roman});
  // With no entries the point used by DragFirstEntry lies over nothing, so the refusal below
  // follows from the empty list.
  ASSERT_EQ(inventory->GetCount(), 0) << "a foreign enemy's items are not shown";
  EXPECT_EQ(DragFirstEntry(), nullptr);
}

// One drop: what the record carries, where it lands, what is posted.
struct TDropRow {
  // Names the row in the trace of a failure.
  const char* name;
  // Makes the scene and answers the object the item is dropped on (null:
  // open ground); the giver carries the dragged item.
  CVXScriptObj* (*scene)(InventoryTest& t, CVXScriptObj*& giver);
  i32 over;  // DragOver: the object under the pointer takes items
  // What Drop answers: 1 goes with exactly one posted give, 0 with an empty command list.
  i32 result;
  // A function and not a value, because the target's handle is known only once the scene has been
  // made. It is consulted only for rows whose drop succeeds.
  THandle (*taker)(InventoryTest& t, CVXScriptObj* target);
};

THandle NoTaker(InventoryTest&, CVXScriptObj*) { return HANDLE_NONE; }
THandle TheTarget(InventoryTest&, CVXScriptObj* target) { return target->handle; }

// CanDrop and Drop answer different questions. Hovering looks at the target, so a full unit, the
// giver itself or a unit facing a dead giver still shows 1, and the drop then refuses. A
// cease-fire lets a unit hand an item to a foreign one, but not a chest.
TEST_F(InventoryTest, DropRules) {
  static const TDropRow rows[] = {
      {"OntoAnEnemyWithoutCeaseFire",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         giver = d.gaul;
         return d.roman;
       },
       0, 0, NoTaker},
      {"OntoAUnitAtCeaseFire",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         // The bit is set in the target's owner's relation to player 0, the giver's owner.
         d.harness.Game().GetPlayer(1)->relations[0] |= 0x1;
         giver = d.gaul;
         return d.roman;
       },
       1, 1, TheTarget},
      {"OntoAFullUnit",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         while (d.gaul2->GetItemCount() < d.gaul2->GetMaxItems()) (void)d.Carry(d.gaul2, SWORD);
         // The loop above has filled gaul2 to its limit, so the refusal comes from lack of room
         // and not from ownership.
         giver = d.gaul;
         return d.gaul2;
       },
       1, 0, NoTaker},
      {"OntoTheGiverItself",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         giver = t.gaul;
         return giver;
       },
       1, 0, NoTaker},
      {"FromAChestIntoAnOwnUnit",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         // The chest belongs to player 0 and stands 200 below the first Gaul, clear of his own
         // position.
         giver = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, 0, {GAUL_AT.x, GAUL_AT.y + 200});
         return d.gaul2;
       },
       1, 1, TheTarget},
      {"FromAChestIntoAnEnemy",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         d.harness.Game().GetPlayer(1)->relations[0] |= 0x1;
         giver = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, 0, {GAUL_AT.x, GAUL_AT.y + 200});
         return d.roman;
       },
       1, 0, NoTaker},
      {"FromADeadGiver",
       [](InventoryTest& t, CVXScriptObj*& giver) -> CVXScriptObj* {
         auto& d = t;
         giver = d.gaul;
         // Only the health is taken; the unit stays in the map and can still be handed the sword
         // below. The loop restores the health at the start of a row.
         d.gaul->health = 0;
         return d.gaul2;
       },
       1, 0, NoTaker},
  };
  for (const TDropRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row on a fresh scene: the units of the fixture, their items gone.
    for (CVXScriptObj* unit : {gaul, gaul2, roman}) {
      while (unit->GetItemCount() > 0) (void)unit->RemoveItem(0, true);
      unit->health = unit->maxhealth;
    }
    // The cease-fire rows change this relation, and a leftover bit would let a later drop through.
    harness.Game().GetPlayer(1)->relations[0] = 0;
    // Emptied so that what Posted() returns stems from this row's drop alone.
    harness.Game().cmdPump.local.lists[0].clear();
    CVXScriptObj* giver = nullptr;
    CVXScriptObj* target = row.scene(*this, giver);
    ASSERT_NE(giver, nullptr);
    // The item is added after the scene is made, because the row decides who the giver is.
    const CVXItem* item = Carry(giver, SWORD);
    ASSERT_NE(item, nullptr);
    CDDObject record(DRAG_KIND_ITEM, 1, item->handle, giver->handle);
    record.currentPos = DesktopOf(target);
    EXPECT_EQ(ItemDropTarget().CanDrop(&record), row.over);
    EXPECT_EQ(ItemDropTarget().Drop(&record), row.result);
    std::vector<std::string> posted = Posted();
    if (row.result == 0) {
      EXPECT_EQ(posted, std::vector<std::string>{});
      continue;
    }
    // This has to stop the test on a mismatch: the cast below is valid only if the single command
    // really is a give.
    ASSERT_EQ(posted, std::vector<std::string>{"CVXCmdGiveItem"});
    const auto& give = static_cast<const CVXCmdGiveItem&>(*harness.Game().cmdPump.local.lists[0].front());
    EXPECT_EQ(give.player, 0);
    EXPECT_EQ(give.giver, giver->handle);
    EXPECT_EQ(give.item, item->handle);
    EXPECT_EQ(give.taker, row.taker(*this, target));
  }
}

TEST_F(InventoryTest, DropOnTheGroundGivesTheMapPoint) {
  const CVXItem* sword = Carry(gaul, SWORD);
  ASSERT_NE(sword, nullptr);
  CDDObject record(DRAG_KIND_ITEM, 1, sword->handle, gaul->handle);
  const TPoint window = WindowOf(GROUND_AT);
  record.currentPos = {static_cast<i16>(window.x), static_cast<i16>(window.y + 80)};
  // Open ground has no object that could take the item, so hovering answers 0, yet the drop still
  // succeeds with a map point in place of a taker.
  EXPECT_EQ(ItemDropTarget().CanDrop(&record), 0);
  EXPECT_EQ(ItemDropTarget().GetRemembered(), HANDLE_NONE);
  EXPECT_EQ(ItemDropTarget().Drop(&record), 1);
  ASSERT_EQ(Posted(), std::vector<std::string>{"CVXCmdGiveItem"});
  const auto& give = static_cast<const CVXCmdGiveItem&>(*harness.Game().cmdPump.local.lists[0].front());
  EXPECT_EQ(give.taker, HANDLE_NONE);
  // The expected point is worked out from the same whole pixel, shifted by the view's corner, and
  // not taken from GROUND_AT, which the way to the screen and back may not reproduce exactly.
  const TPoint at = CVXVisibleManager::ScreenToMap(window.x + view->GetViewRect().left,
                                                   window.y + view->GetViewRect().top);
  EXPECT_EQ(give.destX, at.x);
  EXPECT_EQ(give.destY, at.y);
  // The command runs: the courier carries the sword to the ground.
  RunPosted();
  ASSERT_GT(gaul->GetCommandCount(), 0);
  // A give without a taker becomes the dropitem command on the courier.
  EXPECT_EQ(FirstCmdMethod(gaul), "dropitem");
  // Over a quick-info icon of the map view the drop is the icon's.
  struct TIconEverywhere : IVXMapWndInput {
    bool QuickInfoMouse(u32, TPoint) override { return false; }
  };
  {
    // Stands in for the map window's input just for this block. Its false answer makes the drop
    // refuse, although record and position are the ones that succeeded above.
    TServiceScope<IVXMapWndInput, TIconEverywhere> icons(g_MapWndInput);
    harness.Game().cmdPump.local.lists[0].clear();
    EXPECT_EQ(ItemDropTarget().Drop(&record), 0);
    EXPECT_EQ(Posted(), std::vector<std::string>{});
  }
  // Another kind of record is no item.
  CDDObject other("File", 1, sword->handle, gaul->handle);
  // The handles are the valid ones from before, so only the record's kind can be the cause of the
  // refusal.
  EXPECT_EQ(ItemDropTarget().CanDrop(&other), 0);
  EXPECT_EQ(ItemDropTarget().Drop(&other), 0);
}

// The same events are sent twice, during a replay and after it, so the replay setting alone
// accounts for the silence in the first half.
TEST_F(InventoryTest, ClicksUseAndHoverDescribeButNotDuringAReplay) {
  const CVXItem* draught = Carry(gaul, DRAUGHT);
  ASSERT_NE(draught, nullptr);
  Select({gaul});
  ASSERT_EQ(inventory->GetCount(), 1);
  Playback();
  inventory->OnItemEvent(0, ICON_EVENT_DOUBLE_CLICK);
  inventory->OnItemEvent(0, ICON_EVENT_CTRL_CLICK);
  inventory->OnItemEvent(0, ICON_EVENT_HOVER);
  EXPECT_EQ(Posted(), std::vector<std::string>{});
  EXPECT_EQ(inventory->GetHelpTextBuffer(), "");
  // Ends the replay; from here on the inventory reacts again.
  g_GameSettings.reset();

  inventory->OnItemEvent(0, ICON_EVENT_HOVER);
  const TVXItemType* type = draught->GetType();
  // Name and description are translated separately and joined by a line break.
  const std::string expected = TranslateText(type->id.c_str(), nullptr) + std::string("\n") +
                               TranslateText(type->description.c_str(), nullptr);
  EXPECT_EQ(inventory->GetHelpTextBuffer(), expected);
  EXPECT_STREQ(inventory->GetHelpText(), expected.c_str());
  // Index -1 stands for no entry and clears the text left by the last hover.
  inventory->OnItemEvent(-1, ICON_EVENT_HOVER);
  EXPECT_EQ(inventory->GetHelpTextBuffer(), "");
  // A double click uses the draught: it needs no target and goes at once,
  // after the selection it is meant for.
  inventory->OnItemEvent(0, ICON_EVENT_DOUBLE_CLICK);
  const std::vector<std::string> posted = Posted();
  // Guards back(), which must not be called on an empty vector. Only the last command is checked,
  // since the selection may be posted ahead of it.
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), "CVXCmdUseItem");
}

}  // namespace
}  // namespace user_input_test

namespace user_input_test {
namespace {

// One play: a slinger hands its sword to the other at tick 3, given by a
// drop on the desktop's inventory drop target (ui) or posted as the record
// alone (headless). The hashes of every tick, and who holds the sword.
std::vector<TVXGameHashes> PlayAGive(bool ui, THandle* holder) {
  std::vector<TVXGameHashes> out;
  CGameHarness harness;
  EXPECT_EQ(harness.Start(), nullptr);
  EXPECT_EQ(ResolveGameCmdMaps(*g_SCRegistry), nullptr);
  CVXScriptObj* giver = harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL_AT, 12));
  CVXScriptObj* taker = harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL2_AT, 12));
  CVXItem* sword = CVXItem::CreateByName(SWORD);
  // The function returns a value, so gtest's fatal assertions cannot be used in it. The empty
  // result makes the caller's size check fail instead.
  if (!giver || !taker || !sword || !giver->InsertItem(sword)) {
    ADD_FAILURE() << "no slingers or no sword";
    return out;
  }
  // The handle is kept and not the pointer: the sword is looked up again after the play.
  const THandle swordHandle = sword->handle;
  CVXVisibleManager view;
  const TPoint centre = CVXVisibleManager::MapToScreen(GAUL_AT.x, GAUL_AT.y);
  // The edges are inclusive, so 400 to the left and 399 to the right make 800 columns, and
  // likewise 600 rows, centred on the first slinger.
  view.SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
  if (g_Fog) {
    g_Fog->Hide();
    g_Fog->RefreshFogHidden();
  }
  // Clock, heap and headless window exist in both plays, so the bars and the way the give is made
  // are what sets them apart.
  CClockOverride clock(1000, 0);
  CDesktopMessageHeap heap(1024, 10);
  CHeadlessApp app(&heap);
  CHeadlessWindow osWindow(&app, 800, 600);
  // Optional, so that the headless play goes without them. They are declared in the order of need:
  // the pictures' cache outlives the desktop and the input that use it.
  std::optional<TResourceCacheScope> resources;
  std::unique_ptr<CDesktop> desktop;
  std::unique_ptr<CVXUserInput> input;
  CVXInventoryItemView itemView;
  std::optional<TServiceRegistration<IVXItemView>> itemViewRegistration;
  if (ui) {
    // Copied without overwriting, so the target files must not be there yet; an existing one makes
    // the copy throw.
    std::filesystem::copy(SourceDir() + "/content/packs/data/gameini", "gameini",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(BinaryDir() + "/content/barimages/gameres", "gameres",
                          std::filesystem::copy_options::recursive);
    resources.emplace();
    desktop.reset(MakeWindow<CDesktop>(&osWindow));
    desktop->SetRect(TWinRect{0, 0, 799, 599}, 0, 0);
    g_Desktop = desktop.get();
    input = std::make_unique<CVXUserInput>();
    EXPECT_EQ(input->CreateBars(), nullptr);
    input->AddToSelection(giver, true);
    itemViewRegistration.emplace(g_ItemView, itemView);
  }
  for (u32 tick = 0; tick < 80; ++tick) {
    // The give is made before the tick is run, so in both plays the command waits for the same
    // tick.
    if (tick == 3) {
      if (ui) {
        CDDObject record(DRAG_KIND_ITEM, 1, swordHandle, giver->handle);
        // Taken from the taker's position at this moment, as a unit may have moved since it was
        // made. Subtracting the view's corner gives a point in the map view, and 80 more rows give
        // the desktop point.
        const TPoint screen = CVXVisibleManager::MapToScreen(taker->GetPos().x, taker->GetPos().y);
        const TRect& rect = view.GetViewRect();
        record.currentPos = {static_cast<i16>(screen.x - rect.left), static_cast<i16>(screen.y - rect.top + 80)};
        EXPECT_EQ(ItemDropTarget().Drop(&record), 1);
      } else {
        // Must carry the same player, giver, item and taker as the command the drop posts, or the
        // hashes would part for a reason that has nothing to do with the interface.
        auto give = std::make_unique<CVXCmdGiveItem>();
        give->Init(0);
        give->giver = giver->handle;
        give->item = swordHandle;
        give->taker = taker->handle;
        EXPECT_EQ(harness.Game().PostCommand(std::move(give)), nullptr);
      }
    }
    // Lets the timers run between ticks, so the bars do their own work during the play; none of it
    // may touch the hashed state.
    clock.Advance(150);
    heap.DispatchDue(app.GetTime(), 100);
    // A tick that fails ends the play early, and the shorter list then misses the expected 80.
    if (!harness.Tick()) break;
    out.push_back(harness.Hashes());
  }
  const CVXItem* after = CVXItem::FromHandle(swordHandle);
  *holder = after && after->GetOwner() ? after->GetOwner()->handle : HANDLE_NONE;
  EXPECT_EQ(*holder, taker->handle) << "the sword changed hands";
  // The input goes first, while the desktop its bars stand on still exists; the global is cleared
  // before the desktop it points to is destroyed.
  input.reset();
  g_Desktop = nullptr;
  desktop.reset();
  return out;
}

TEST(InventoryDeterminism, AGiveThroughTheInventoryKeepsTheHeadlessHashes) {
  THandle withUi = HANDLE_NONE;
  THandle headlessHolder = HANDLE_NONE;
  const std::vector<TVXGameHashes> played = PlayAGive(true, &withUi);
  const std::vector<TVXGameHashes> headless = PlayAGive(false, &headlessHolder);
  // Both lengths are settled before the loop, which indexes the two lists together; a play cut
  // short fails here and not by reading past the end.
  ASSERT_EQ(played.size(), 80u);
  ASSERT_EQ(headless.size(), played.size());
  // Tick by tick, so the first tick reported is where the two plays part.
  for (size_t i = 0; i < played.size(); ++i) EXPECT_TRUE(played[i] == headless[i]) << "tick " << i;
  // PlayAGive has already checked each holder against its own taker; this adds that the handles
  // agree across the two plays.
  EXPECT_EQ(withUi, headlessHolder);
}

}  // namespace
}  // namespace user_input_test

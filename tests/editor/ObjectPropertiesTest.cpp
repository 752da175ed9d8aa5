// The object properties dialog over an editor session on a headless screen:
// which selection opens which layout (and which opens nothing), the frames'
// cascade, the same set raising its dialog, names trimmed on leaving, an
// outpost's explorer item, levels, owners, cargo, groups, pictures, handles
// of deleted objects, the default tool's Enter, and the edits reaching the
// pack only through the save.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/CObjPropsDlg.h"
#include "editor/CUIAdvBrowseable.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/GameFolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/modes/ActionShortcuts.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/ui/GameControlTypes.h"
#include "tests/editor/ExplorerPageFixture.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/SeamScopes.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace obj_props_test {

namespace fs = std::filesystem;

// Script class names that Put looks up in the registry, so the session's data must define them; a
// missing one shows as a failed expectation that prints the name.
constexpr char UNIT_CLASS[] = "GaulAxeman";
constexpr char WAGON_CLASS[] = "OxCart";
constexpr char HALL_CLASS[] = "GaulHall";

// The objects answer as the running editor's do (an empty wagon stands).
struct TObjPropsEditorMode : IVXWorldMode {
  bool IsEditor() override { return true; }
};

// Tests put objects on the map with Put or Hall, open a dialog from their handles, then play the
// user by changing a control and handing the dialog the message that control would send. No event
// loop runs in between, so a result can be read from the object on the next line.
class ObjectPropertiesTest : public CExplorerPageFixture {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function, so the fatal state is checked
  // before going on. The editor mode is put in place before the session opens, so loading already
  // runs under it. The cascade is reset because its position outlives a test.
  void SetUp() override {
    CExplorerPageFixture::SetUp();
    if (HasFatalFailure()) return;
    editorMode = std::make_unique<TServiceScope<IVXWorldMode, TObjPropsEditorMode>>(g_WorldMode);
    ASSERT_TRUE(OpenSession("scenarios/test"));
    ResetObjPropsCascade();
  }
  // Frames close first, while their objects still exist, because closing a dialog writes the
  // trimmed name back. The mode scope ends last, so the base tears the session down with IsEditor
  // still true.
  void TearDown() override {
    CloseObjPropsFrames();
    g_ObjPropsHooks = TObjPropsHooks{};
    g_ActionShortcuts.Clear();
    CExplorerPageFixture::TearDown();
    // The session's edits leave no modified flag to the tests after.
    ClearEditorModified();
    editorMode.reset();
  }

  // An object of the class for the player, spaced along the map's middle row.
  CVXScriptObj* Put(const char* className, i32 player = 1) {
    // Failures here are EXPECTs with a null return, as ASSERT cannot be used in a function that
    // returns a value. Callers have to check the pointer themselves.
    CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass(className) : nullptr;
    EXPECT_NE(cls, nullptr) << className;
    if (!cls) return nullptr;
    const TRect& bounds = g_CurrentMap->GetBounds();
    // The first object stands 600 right of the map's left edge, the second 900, the third 1200, so
    // that they do not share a spot. The counter moves on even when the creation fails.
    const TPoint at{bounds.left + 600 + 300 * placed++, (bounds.top + bounds.bottom) / 2};
    CVXMapObj* made = EditorCreateObject(at, *cls, player);
    EXPECT_NE(made, nullptr) << className;
    // The cast gives null for an object that is not a script object, although it was made and
    // stays on the map.
    return ObjectCast<CVXScriptObj>(made);
  }
  // A town hall with a settlement of its own (100 people at most, 50 now).
  CVXBuilding* Hall(const char* className = HALL_CLASS) {
    auto* hall = ObjectCast<CVXBuilding>(Put(className));
    if (!hall) return nullptr;
    auto& slots = g_CurrentMap->GetSettlements();
    // The free index may be one past the last slot; the list then grows by one empty entry before
    // the slot takes ownership of the settlement. Any other index is already inside the list.
    const i32 slot = CVXSettlement::GetFreeIndex();
    // The store test relies on two of these numbers: 300 is the gold in stock and 1000 the most
    // gold the store takes.
    auto* settlement = new CVXSettlement(slot, 1, 1, 100, 10, 1000, 2000, 50, 300, 400, "");
    if (static_cast<size_t>(slot) == slots.size()) slots.emplace_back();
    slots[static_cast<size_t>(slot)].reset(settlement);
    // Hall and settlement are tied by handle: the hall joins the building list and is also named
    // as the central building.
    settlement->AddBuilding(hall->handle);
    settlement->centralBuilding = hall->handle;
    return hall;
  }
  // Dereferences each pointer, so no null may be passed. The given order is kept, which the tests
  // of order and of the listed lines depend on.
  static std::vector<THandle> Handles(std::initializer_list<CVXMapObj*> objects) {
    std::vector<THandle> out;
    for (CVXMapObj* object : objects) out.push_back(object->handle);
    return out;
  }
  // Looks at the frame's direct children only. A null frame skips the loop and gives null as well.
  static CObjPropsDlg* DialogOf(CObjPropsFrame* frame) {
    for (CWindow* child = frame ? frame->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
      if (auto* dialog = ObjectCast<CObjPropsDlg>(child)) return dialog;
    }
    return nullptr;
  }
  // Opens the dialog of the objects; the newest dialog (null when none).
  CObjPropsDlg* Open(const std::vector<THandle>& handles) {
    // Null means no error here, also when the selection opens nothing. The dialog returned belongs
    // to the last frame in the list, so with a set that is already open it need not be the one
    // that was raised.
    EXPECT_EQ(OpenObjectProperties(handles), nullptr);
    if (ObjPropsFrames().empty()) return nullptr;
    CObjPropsDlg* dialog = DialogOf(ObjPropsFrames().back());
    // Load errors fail the test without stopping it, and only the first of them is printed.
    if (dialog && !dialog->GetLoadErrors().empty()) ADD_FAILURE() << dialog->GetLoadErrors().front().Text();
    return dialog;
  }

  // Calls the dialog's handler directly instead of queueing the message, so the edit is complete
  // when this returns.
  static void Send(CObjPropsDlg& dialog, u32 message, CWindow* from, std::uintptr_t p1 = 0, std::uintptr_t p2 = 0) {
    TMessage msg{};
    msg.id = message;
    msg.sender = WindowAddress(from);
    msg.receiver = WindowAddress(&dialog);
    msg.param1 = p1;
    msg.param2 = p2;
    (void)dialog.OnMessage(&msg);
  }
  // The field's text as the user types it.
  static void TypeInto(CObjPropsDlg& dialog, u32 id, const char* text) {
    // The whole text arrives as one change, so the dialog never sees the steps between: "250" does
    // not pass through "2" and "25". A failed ASSERT leaves this helper only, and the calling test
    // goes on.
    auto* field = ObjectCast<CUITextW>(dialog.FindChild(id));
    ASSERT_NE(field, nullptr) << std::hex << id;
    ASSERT_EQ(field->SetText(text, 0), nullptr);
    Send(dialog, UIM_TEXT_CHANGED, field);
  }
  // Only the message is sent; the focus itself does not move.
  static void Leave(CObjPropsDlg& dialog, u32 id) { Send(dialog, UIM_TEXT_KILLFOCUS, dialog.FindChild(id)); }
  static std::string FieldText(CObjPropsDlg& dialog, u32 id) {
    auto* field = ObjectCast<CUITextW>(dialog.FindChild(id));
    char buffer[600] = {};
    return field && !field->GetText(buffer, sizeof buffer) ? buffer : "<none>";
  }
  // A button pressed (check: its state after the press).
  static void Press(CObjPropsDlg& dialog, u32 id, i32 check = 0) {
    // The button takes its new state before the command goes out, as a handler may read either the
    // button or param2. If the dialog has no such button the command is still sent.
    if (auto* button = ObjectCast<CUIButton>(dialog.FindChild(id))) button->SetCheck(static_cast<i16>(check), 0);
    TMessage msg{};
    msg.id = UIM_COMMAND;
    msg.param1 = id;
    msg.param2 = static_cast<std::uintptr_t>(check);
    msg.receiver = WindowAddress(&dialog);
    (void)dialog.OnMessage(&msg);
  }
  static CUIComboBox* Box(CObjPropsDlg& dialog, u32 id) { return ObjectCast<CUIComboBox>(dialog.FindChild(id)); }
  static void Choose(CObjPropsDlg& dialog, u32 id, i32 index) {
    CUIComboBox* box = Box(dialog, id);
    ASSERT_NE(box, nullptr) << std::hex << id;
    // The selection is set first and the message then carries the same index, so box and message
    // agree whichever the handler reads.
    box->SetCurSel(index, 0);
    Send(dialog, UIM_COMBO_SELCHANGE, box, static_cast<std::uintptr_t>(index));
  }
  static std::vector<std::string> Lines(CObjPropsDlg& dialog, u32 id) {
    std::vector<std::string> out;
    // A missing list gives the same empty result as a list without lines, so an emptiness check
    // alone does not prove that the control exists.
    auto* list = ObjectCast<CUISList>(dialog.FindChild(id));
    for (i32 i = 0; list && i < list->GetCount(); ++i) out.emplace_back(list->GetItem(i)->text);
    return out;
  }
  // Gives -1 for a missing button, apart from the states the tests expect: 1 for set and 2 for
  // objects that differ.
  static i16 CheckOf(CObjPropsDlg& dialog, u32 id) {
    auto* box = ObjectCast<CUIButton>(dialog.FindChild(id));
    return box ? box->GetCheck() : -1;
  }

  // Starts from 0 in each test, since GoogleTest builds a new fixture object for each one.
  i32 placed = 0;
  // Held by pointer so that the scope can begin after the base SetUp and end after the base
  // TearDown, which a plain member could not do.
  std::unique_ptr<TServiceScope<IVXWorldMode, TObjPropsEditorMode>> editorMode;
};

// --- Opening -----------------------------------------------------------------------

TEST_F(ObjectPropertiesTest, EachSelectionOpensTheLayoutOfItsKindAndOthersOpenNothing) {
  CVXScriptObj* unit = Put(UNIT_CLASS);
  CVXScriptObj* wagon = Put(WAGON_CLASS);
  CVXBuilding* hall = Hall();
  // Put succeeds for the holder, so it is a script object, yet it opens no dialog: being a script
  // object is not enough to get a layout.
  CVXScriptObj* holder = Put("DefItemHolder");
  CVXScriptClass* ruinClass = g_SCRegistry->FindClass("Ruin");
  ASSERT_NE(ruinClass, nullptr);
  // Made without Put, whose cast would turn the decoration into null and lose the pointer needed
  // for its handle.
  CVXMapObj* ruin = EditorCreateObject({3000, 3000}, *ruinClass, 0);
  ASSERT_TRUE(unit && wagon && hall && holder && ruin);
  ASSERT_EQ(ObjectCast<CVXScriptObj>(ruin), nullptr) << "a decoration is no script object";
  struct TCase {
    const char* name;
    std::vector<THandle> selection;
    // A control only that layout has; 0: no dialog.
    u32 marker;
  };
  // Objects without properties are dropped before the layout is chosen: ruin and unit together
  // count as one unit and get the picture field, not the several-object page.
  const TCase cases[] = {
      {"a unit", Handles({unit}), OBJP_PICTURE},
      {"a wagon", Handles({wagon}), OBJP_CARGO},
      {"a building", Handles({hall}), OBJP_TOWN_NAME},
      {"a unit and a wagon", Handles({unit, wagon}), OBJP_SELECT_ALL},
      {"a decoration", Handles({ruin}), 0},
      {"an item holder", Handles({holder}), 0},
      {"a decoration beside a unit", Handles({ruin, unit}), OBJP_PICTURE},
      {"nothing", {}, 0},
      {"a freed handle", {HANDLE_NONE}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, frames of earlier cases would still be counted, and the cases that open
    // nothing would fail on them.
    CloseObjPropsFrames();
    EXPECT_EQ(OpenObjectProperties(c.selection), nullptr);
    if (c.marker == 0) {
      EXPECT_TRUE(ObjPropsFrames().empty());
      continue;
    }
    ASSERT_EQ(ObjPropsFrames().size(), 1u);
    CObjPropsDlg* dialog = DialogOf(ObjPropsFrames().front());
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->FindChild(c.marker), nullptr);
    EXPECT_TRUE(dialog->GetLoadErrors().empty());
  }
  // The several-object layout lists each object with its place, the
  // decoration left out.
  CloseObjPropsFrames();
  CObjPropsDlg* several = Open(Handles({ruin, unit, wagon}));
  ASSERT_NE(several, nullptr);
  // Three handles go in and two lines come out. The first line holds the unit's position, so the
  // selection's order survives the dropped ruin.
  const std::vector<std::string> lines = Lines(*several, OBJP_LINES);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("at (" + std::to_string(unit->Pos.x) + ", " + std::to_string(unit->Pos.y) + ")"),
            std::string::npos)
      << lines[0];
  EditorDeleteObject(ruin);
}

TEST_F(ObjectPropertiesTest, TheSameObjectsInAnyOrderRaiseTheirDialog) {
  CVXScriptObj* a = Put(UNIT_CLASS);
  CVXScriptObj* b = Put(UNIT_CLASS);
  CVXScriptObj* c = Put(WAGON_CLASS);
  ASSERT_TRUE(a && b && c);
  ASSERT_NE(Open(Handles({a, b, c})), nullptr);
  ASSERT_NE(Open(Handles({a})), nullptr);
  CObjPropsFrame* first = ObjPropsFrames().front();
  // Checks the starting state: the second dialog lies on top, so finding the first one there later
  // proves that it was raised.
  EXPECT_NE(screen.desktop->GetFirstChild(), first);
  struct TCase {
    const char* name;
    std::vector<THandle> selection;
    size_t frames;
  };
  // The cases build on each other. Two frames are open, for {a, b, c} and {a}; both orders of the
  // three find the first frame and add none, while {a, b} equals neither set and opens a third.
  const TCase cases[] = {
      {"the same order", Handles({a, b, c}), 2},
      {"another order", Handles({c, a, b}), 2},
      {"a subset", Handles({a, b}), 3},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(OpenObjectProperties(t.selection), nullptr);
    EXPECT_EQ(ObjPropsFrames().size(), t.frames);
    if (t.frames == 2) {
      EXPECT_EQ(screen.desktop->GetFirstChild(), first);
    }
  }
}

TEST(ObjPropsSameObjectSetTest, CountsEachHandleInAnyOrder) {
  struct TCase {
    std::vector<u16> a, b;
    bool same;
  };
  // Handles are compared with their counts: {1, 1, 2} and {1, 2, 2} have the same length and the
  // same distinct values, yet differ because 1 appears twice in one and once in the other.
  const TCase cases[] = {
      {{1, 2, 3}, {3, 1, 2}, true}, {{1, 2}, {1, 2, 3}, false}, {{1, 1, 2}, {1, 2, 2}, false},
      {{5, 5}, {5, 5}, true},       {{}, {}, true},              {{7}, {8}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(SameObjectSet(c.a, c.b), c.same);
}

TEST_F(ObjectPropertiesTest, FramesCascadeByTwentyAndStartAgainAtTheNinth) {
  // Where the frame stands before it moves.
  auto* probe = new CObjPropsFrame(screen.desktop);
  // The probe is loaded from the same layout but never goes through OpenObjectProperties, so its
  // rectangle is the position before any cascade offset.
  ASSERT_EQ(probe->LoadFromIni(OBJ_PROPS_INI, OBJ_PROPS_FRAME_NAME, nullptr, g_GameControlTypes), nullptr);
  TWinRect base;
  probe->GetRect(&base);
  delete probe;
  std::vector<TWinRect> rects;
  for (i32 i = 0; i < 9; ++i) {
    // A new unit each round, because asking for the same one again would raise its frame instead
    // of opening another.
    CVXScriptObj* unit = Put(UNIT_CLASS);
    ASSERT_NE(Open(Handles({unit})), nullptr);
    TWinRect r;
    ObjPropsFrames().back()->GetRect(&r);
    rects.push_back(r);
  }
  struct TCase {
    size_t nth;
    i32 right, down;
  };
  // Frame n stands 10 + 20 * (n - 1) right and 80 + 20 * (n - 1) down: the sixth at 110 and 180,
  // the eighth at 150 and 220. The ninth would be at 170 and 240 but starts again at 10 and 80.
  for (const TCase& c : {TCase{1, 10, 80}, TCase{6, 110, 180}, TCase{8, 150, 220}, TCase{9, 10, 80}}) {
    SCOPED_TRACE(c.nth);
    EXPECT_EQ(rects[c.nth - 1].left - base.left, c.right);
    EXPECT_EQ(rects[c.nth - 1].top - base.top, c.down);
    EXPECT_EQ(rects[c.nth - 1].Width(), base.Width());
  }
  // The ninth frame took the first position again and left the cascade one step of 20 further for
  // a tenth.
  EXPECT_EQ(ObjPropsCascade(), 20);
}

// --- Names ---------------------------------------------------------------------------

TEST(ObjPropsTrimTest, BlanksAndIdeographicSpacesGoFromBothEnds) {
  struct TCase {
    const char* text;
    const char* trimmed;
  };
  // The bytes E3 80 80 are the ideographic space in UTF-8 and go as one unit, also when mixed with
  // plain blanks. C3 A9 is a letter, so bytes above 7F must not count as blanks by themselves.
  // Control characters such as 01 go too, while blanks inside the name stay.
  const TCase cases[] = {
      {"  Guard one  ", "Guard one"},
      {"\t\r\nScout\x01", "Scout"},
      {"\xE3\x80\x80" "Inner  space\xE3\x80\x80 ", "Inner  space"},
      {"   ", ""},
      {"", ""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TrimObjectName(c.text), c.trimmed) << c.text;
}

TEST_F(ObjectPropertiesTest, ANameIsSetAsTypedAndTrimmedOnLeavingOrClosing) {
  CVXScriptObj* unit = Put(UNIT_CLASS);
  std::vector<std::pair<THandle, std::string>> told;
  // The hook writes into a local by reference, so it may only be called while this test's
  // variables live.
  g_ObjPropsHooks.unitNameChanged = [&](THandle h, const std::string& name) { told.emplace_back(h, name); };
  CObjPropsDlg* dialog = Open(Handles({unit}));
  ASSERT_NE(dialog, nullptr);
  TypeInto(*dialog, OBJP_NAME, "  Guard one ");
  // The text reaches the unit untrimmed while it is typed. Trimming at this point would take the
  // blank after "Guard" before "one" could follow.
  EXPECT_EQ(unit->GetName(), "  Guard one ");
  EXPECT_TRUE(IsEditorModified());
  Leave(*dialog, OBJP_NAME);
  EXPECT_EQ(unit->GetName(), "Guard one");
  EXPECT_EQ(FieldText(*dialog, OBJP_NAME), "Guard one");
  ASSERT_FALSE(told.empty());
  // Only the last call is compared, since typing may already have reported the untrimmed name.
  EXPECT_EQ(told.back(), std::make_pair(unit->handle, std::string("Guard one")));
  // Closing trims as leaving does.
  TypeInto(*dialog, OBJP_NAME, "Scout  ");
  CloseObjPropsFrames();
  EXPECT_EQ(unit->GetName(), "Scout");
  // An unnamed unit left with an empty field stays unnamed.
  CVXScriptObj* other = Put(UNIT_CLASS);
  dialog = Open(Handles({other}));
  ASSERT_NE(dialog, nullptr);
  Leave(*dialog, OBJP_NAME);
  EXPECT_EQ(other->GetName(), "");
  // The display name is a separate value and is written on the change itself, without leaving the
  // field.
  TypeInto(*dialog, OBJP_DISPLAY_NAME, "Old Tom");
  EXPECT_EQ(other->GetDisplayName(), "Old Tom");
}

TEST_F(ObjectPropertiesTest, AnOutpostsExplorerItemShowsUnnamedForTheEmptyName) {
  CVXScriptObj* outpost = Put("Outpost");
  ASSERT_NE(outpost, nullptr);
  // An explorer whose tree holds the outposts folder with this outpost.
  explorer = new CUIAdvExplorerDlg(screen.desktop);
  browser = new CUITreeBrowser(explorer, nullptr, 0, BROWSER_TREE_ID);
  explorer->SetTreeForTest(browser);
  auto* root = new CUIAdvBrowseable("Scenario", "", EXPLORER_SCENARIO_KEY, BROWSE_NAME_AS_IS);
  auto* map = new CUIAdvBrowseable("Map", "", EXPLORER_MAP_KEY, BROWSE_NAME_AS_IS);
  auto* folder = new CUIAdvBrowseable("Outposts", "", "Outposts", BROWSE_NAME_AS_IS);
  // The item's key is the outpost's handle in decimal, and that is how a change of name finds its
  // way from the object to this line of the tree.
  auto* item = new CUIAdvBrowseable("", "", std::to_string(outpost->handle).c_str(), BROWSE_NAME_AS_IS);
  for (CUIAdvBrowseable* made : {root, map, folder, item}) made->SetTreeBrowser(browser);
  browser->InsertItem(root, nullptr, BROWSE_LAST_CHILD);
  browser->InsertItem(map, root, BROWSE_LAST_CHILD);
  browser->InsertItem(folder, map, BROWSE_LAST_CHILD);
  browser->InsertItem(item, folder, BROWSE_LAST_CHILD);
  CObjPropsDlg* dialog = Open(Handles({outpost}));
  ASSERT_NE(dialog, nullptr);
  struct TStep {
    const char* typed;
    const char* shown;
    const char* name;
  };
  // The last step goes back from a name to none. "Unnamed" is only what the tree shows; the
  // outpost's own name stays empty, so the placeholder never gets into the object.
  for (const TStep& s : {TStep{"", "Unnamed", ""}, TStep{"North", "North", "North"}, TStep{"", "Unnamed", ""}}) {
    SCOPED_TRACE(s.typed);
    TypeInto(*dialog, OBJP_NAME, s.typed);
    EXPECT_EQ(item->GetDisplayText(), s.shown);
    EXPECT_EQ(outpost->GetName(), s.name);
  }
  // The order matters: the frame closes while the tree can still be told of a name, the explorer
  // lets go of the browser before it is deleted, and the nodes, which this test owns, go last with
  // children before parents.
  CloseObjPropsFrames();
  explorer->SetTreeForTest(nullptr);
  delete browser;
  browser = nullptr;
  for (CUIAdvBrowseable* made : {item, folder, map, root}) delete made;
}

// --- Values ------------------------------------------------------------------------------

TEST_F(ObjectPropertiesTest, LevelsAreHeldBetweenOneAndAThousandForEveryUnit) {
  CVXUnit* a = ObjectCast<CVXUnit>(Put(UNIT_CLASS));
  CVXUnit* b = ObjectCast<CVXUnit>(Put(UNIT_CLASS));
  ASSERT_TRUE(a && b);
  CObjPropsDlg* dialog = Open(Handles({a, b}));
  ASSERT_NE(dialog, nullptr);
  struct TCase {
    const char* typed;
    i32 level;
  };
  // Values outside 1 to 1000 are moved to the nearer end rather than refused: 0 and -40 give 1,
  // 1001 gives 1000. 99999999999 does not fit in 32 bits and must still end at 1000, not wrap
  // round. The closing "12" is what the refresh below expects.
  for (const TCase& c : {TCase{"7", 7}, TCase{"0", 1}, TCase{"-40", 1}, TCase{"1000", 1000}, TCase{"1001", 1000},
                         TCase{"99999999999", 1000}, TCase{"1", 1}, TCase{"12", 12}}) {
    SCOPED_TRACE(c.typed);
    TypeInto(*dialog, OBJP_LEVEL, c.typed);
    EXPECT_EQ(a->GetInherentLevel(), c.level);
    EXPECT_EQ(b->GetInherentLevel(), c.level);
  }
  // Another page's change of the units shows.
  dialog->Refresh();
  EXPECT_EQ(FieldText(*dialog, OBJP_LEVEL), "12");
}

TEST_F(ObjectPropertiesTest, DifferentOwnersShowNoneAndAChoiceSetsBoth) {
  CVXScriptObj* a = Put(UNIT_CLASS, 1);
  CVXScriptObj* b = Put(WAGON_CLASS, 2);
  ASSERT_TRUE(a && b);
  CObjPropsDlg* dialog = Open(Handles({a, b}));
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(Box(*dialog, OBJP_OWNER), nullptr);
  // With owners 1 and 2 there is no common value, so nothing is selected. Index 3 below sets
  // player 3, so list position and player index are the same number.
  EXPECT_EQ(Box(*dialog, OBJP_OWNER)->GetCurSel(), -1);
  Choose(*dialog, OBJP_OWNER, 3);
  EXPECT_EQ(a->GetPlayerIndex(), 3);
  EXPECT_EQ(b->GetPlayerIndex(), 3);
  dialog->Refresh();
  EXPECT_EQ(Box(*dialog, OBJP_OWNER)->GetCurSel(), 3);
  // The flags show the third state while the units differ.
  a->AddFlags(MAPOBJ_PARTY);
  dialog->Refresh();
  EXPECT_EQ(CheckOf(*dialog, OBJP_PARTY), 2);
  Press(*dialog, OBJP_PARTY, 1);
  // Only b is checked, as a had the flag before the press. From the mixed state, one press gives
  // the flag to the object that lacked it.
  EXPECT_NE(b->dwFlags & MAPOBJ_PARTY, 0u);
  Press(*dialog, OBJP_NO_FOOD, 1);
  // The box is the reverse of the flag it edits: checking "no food" clears UNITFLAG_FEEDS.
  EXPECT_EQ(ObjectCast<CVXUnit>(a)->HasFlag(UNITFLAG_FEEDS), 0u);
  dialog->Refresh();
  EXPECT_EQ(CheckOf(*dialog, OBJP_PARTY), 1);
  EXPECT_EQ(CheckOf(*dialog, OBJP_NO_FOOD), 1);
}

TEST_F(ObjectPropertiesTest, AWagonsCargoIsHeldInRangeAndItsButtonsMatchTheGoods) {
  auto* wagon = ObjectCast<CVXWagon>(Put(WAGON_CLASS));
  ASSERT_NE(wagon, nullptr);
  CObjPropsDlg* dialog = Open(Handles({wagon}));
  ASSERT_NE(dialog, nullptr);
  // The range is 0 to 10000 with both ends allowed, so -3 gives 0 and 10001 gives 10000. Zero is
  // accepted only because the fixture's mode answers that this is the editor.
  for (const auto& [typed, amount] : std::vector<std::pair<const char*, i32>>{
           {"250", 250}, {"0", 0}, {"-3", 0}, {"10000", 10000}, {"10001", 10000}}) {
    SCOPED_TRACE(typed);
    TypeInto(*dialog, OBJP_CARGO, typed);
    EXPECT_EQ(wagon->amount, amount);
    EXPECT_FALSE(wagon->IsDead()) << "an empty wagon stands in the editor";
  }
  Press(*dialog, OBJP_CARGO_FOOD, 1);
  EXPECT_EQ(wagon->type, RESOURCE_FOOD);
  dialog->Refresh();
  // The radio selection is reported as the low byte of the button's id, so the id is masked before
  // comparing. The refresh comes first so that the answer is read back from the wagon.
  EXPECT_EQ(dialog->GetRadioSelection(OBJP_CARGO_FOOD), static_cast<i32>(OBJP_CARGO_FOOD & 0xFF));
  Press(*dialog, OBJP_CARGO_GOLD, 1);
  EXPECT_EQ(wagon->type, RESOURCE_GOLD);
  dialog->Refresh();
  EXPECT_EQ(dialog->GetRadioSelection(OBJP_CARGO_GOLD), static_cast<i32>(OBJP_CARGO_GOLD & 0xFF));
}

TEST_F(ObjectPropertiesTest, ASettlementsStoreAndPeopleAreHeldInRange) {
  CVXBuilding* hall = Hall();
  ASSERT_NE(hall, nullptr);
  CVXSettlement* settlement = hall->GetSettlement();
  ASSERT_NE(settlement, nullptr);
  CObjPropsDlg* dialog = Open(Handles({hall}));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(FieldText(*dialog, OBJP_GOLD), "300");
  struct TCase {
    u32 field;
    const char* typed;
    i32 expected;
    // A pointer to the member lets one table check different fields of the settlement.
    i32 CVXSettlement::*value;
  };
  // The limits of the population field are 1 and 10000 and do not follow the settlement's own
  // maximum: 20000 gives 10000 although Hall set the maximum to 100. The maximum may likewise be
  // set to 77 while 10000 people live there.
  for (const TCase& c : {TCase{OBJP_POPULATION, "0", 1, &CVXSettlement::population},
                         TCase{OBJP_POPULATION, "20000", 10000, &CVXSettlement::population},
                         TCase{OBJP_MAX_POPULATION, "77", 77, &CVXSettlement::maxPopulation}}) {
    TypeInto(*dialog, c.field, c.typed);
    EXPECT_EQ(settlement->*c.value, c.expected) << c.typed;
  }
  TypeInto(*dialog, OBJP_GOLD, "5000");
  // Gold stops at the settlement's own capacity, 1000 from Hall, and not at a fixed limit of the
  // field.
  EXPECT_EQ(settlement->GetWarehouse()->stock[RESOURCE_GOLD], 1000);
  TypeInto(*dialog, OBJP_FOOD, "-1");
  EXPECT_EQ(settlement->GetWarehouse()->stock[RESOURCE_FOOD], 0);
  TypeInto(*dialog, OBJP_TOWN_NAME, " Gergovia ");
  Leave(*dialog, OBJP_TOWN_NAME);
  EXPECT_EQ(settlement->name, "Gergovia");
  // A settlement without population hides its people's fields.
  settlement->maxPopulation = SETTLEMENT_NO_POPULATION;
  dialog->ShowPage(3);
  dialog->Refresh();
  EXPECT_FALSE(dialog->FindChild(OBJP_POPULATION)->GetStyle() & WS_VISIBLE);
  // The fields have to come back too: a refresh decides their visibility anew from the current
  // maximum.
  settlement->maxPopulation = 40;
  dialog->Refresh();
  EXPECT_TRUE(dialog->FindChild(OBJP_POPULATION)->GetStyle() & WS_VISIBLE);
}

TEST_F(ObjectPropertiesTest, GroupsTakeAndLetGoOfTheObjects) {
  CVXScriptObj* a = Put(UNIT_CLASS);
  CVXScriptObj* b = Put(UNIT_CLASS);
  ASSERT_TRUE(a && b);
  CObjPropsDlg* dialog = Open(Handles({a, b}));
  ASSERT_NE(dialog, nullptr);
  CUIComboBox* box = Box(*dialog, OBJP_GROUP);
  ASSERT_TRUE(box && box->GetTextField());
  // An empty name adds to nothing.
  Press(*dialog, OBJP_GROUP_ADD);
  // With false the lookup only searches, so it gives null for a name no group has.
  EXPECT_EQ(GroupNamed("", false), nullptr);
  // No change message is needed here, as the add button reads the name from the box's text field
  // when pressed.
  ASSERT_EQ(box->GetTextField()->SetText("Guards", 0), nullptr);
  Press(*dialog, OBJP_GROUP_ADD);
  CVXGroupQuery* guards = GroupNamed("Guards", false);
  ASSERT_NE(guards, nullptr);
  EXPECT_TRUE(guards->HasObject(a) && guards->HasObject(b));
  // With several objects the line counts how many of them are members, here 2 of 2; with one
  // object, below, it is the bare name.
  EXPECT_EQ(Lines(*dialog, OBJP_GROUPS), std::vector<std::string>{"Guards (2 / 2)"});
  CloseObjPropsFrames();
  // The earlier box pointer belonged to the closed dialog, so the box is looked up again from here
  // on.
  dialog = Open(Handles({a}));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Lines(*dialog, OBJP_GROUPS), std::vector<std::string>{"Guards"});
  ASSERT_EQ(Box(*dialog, OBJP_GROUP)->GetTextField()->SetText("Guards", 0), nullptr);
  Press(*dialog, OBJP_GROUP_REMOVE);
  EXPECT_FALSE(guards->HasObject(a));
  // Removing takes out only the dialog's objects. The group lives on with b, but the list empties
  // because it shows just the groups that a is in.
  EXPECT_TRUE(guards->HasObject(b));
  EXPECT_TRUE(Lines(*dialog, OBJP_GROUPS).empty());
}

TEST_F(ObjectPropertiesTest, APictureNameMustStayInsideTheDataFolders) {
  auto* unit = ObjectCast<CVXUnit>(Put(UNIT_CLASS));
  ASSERT_NE(unit, nullptr);
  CObjPropsDlg* dialog = Open(Handles({unit}));
  ASSERT_NE(dialog, nullptr);
  struct TCase {
    const char* typed;
    const char* kept;
  };
  // The cases run in order on one unit, and a refused path leaves the last accepted one: the four
  // after the first all keep settlement.bmp. "data/../../x.bmp" starts in a data folder but climbs
  // out of it, so checking the beginning is not enough. The empty text is accepted and clears the
  // picture.
  const TCase cases[] = {
      {"UI/icons/settlement.bmp", "UI/icons/settlement.bmp"},
      {"../../etc/passwd", "UI/icons/settlement.bmp"},
      {"/etc/passwd", "UI/icons/settlement.bmp"},
      {"C:/autoexec.bat", "UI/icons/settlement.bmp"},
      {"data/../../x.bmp", "UI/icons/settlement.bmp"},
      {"gameres/infobar/values/food.bmp", "gameres/infobar/values/food.bmp"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    TypeInto(*dialog, OBJP_PICTURE, c.typed);
    EXPECT_EQ(unit->GetIconName(), c.kept) << c.typed;
  }
}

TEST_F(ObjectPropertiesTest, ItemSlotsAreWrittenAtOnceAndTheItemLineRemovesTheItem) {
  auto* unit = ObjectCast<CVXUnit>(Put(UNIT_CLASS));
  ASSERT_NE(unit, nullptr);
  const std::vector<std::string> types = ItemTypeListTexts();
  // Position 1 is chosen below, so the list needs an entry after position 0, which is the choice
  // for an empty slot.
  if (types.size() < 2) GTEST_SKIP() << "the data hold no item types";
  CObjPropsDlg* dialog = Open(Handles({unit}));
  ASSERT_NE(dialog, nullptr);
  Choose(*dialog, OBJP_SLOT_FIRST, 1);
  ASSERT_EQ(unit->GetItemCount(), 1);
  // The list's order is not the order of ids, so the position is translated before comparing.
  EXPECT_EQ(unit->GetItem(0)->GetType()->GetId(), GetItemTypeAtListPosition(1));
  ASSERT_EQ(Lines(*dialog, OBJP_ITEMS).size(), 1u);
  auto* list = ObjectCast<CUISList>(dialog->FindChild(OBJP_ITEMS));
  // The remove button acts on the selected line, so the item's line has to be selected first.
  list->SelectOnly(0, 0, 0);
  Press(*dialog, OBJP_ITEM_REMOVE);
  EXPECT_EQ(unit->GetItemCount(), 0);
  EXPECT_TRUE(Lines(*dialog, OBJP_ITEMS).empty());
  // The slot's box goes back to the empty choice without a refresh, so removal through the list
  // updates both views.
  EXPECT_EQ(Box(*dialog, OBJP_SLOT_FIRST)->GetCurSel(), 0);
}

TEST_F(ObjectPropertiesTest, ObjectsDeletedMeanwhileAreLeftOut) {
  CVXUnit* a = ObjectCast<CVXUnit>(Put(UNIT_CLASS));
  CVXScriptObj* b = Put(UNIT_CLASS);
  ASSERT_TRUE(a && b);
  CObjPropsDlg* dialog = Open(Handles({a, b}));
  ASSERT_NE(dialog, nullptr);
  EditorDeleteObject(b);
  // Typed before any refresh, so the edit itself has to pass over the dead handle of b and still
  // reach a.
  TypeInto(*dialog, OBJP_LEVEL, "9");
  EXPECT_EQ(a->GetInherentLevel(), 9);
  dialog->Refresh();
  EXPECT_EQ(Lines(*dialog, OBJP_LINES).size(), 1u);
  EditorDeleteObject(a);
  dialog->Refresh();
  EXPECT_TRUE(Lines(*dialog, OBJP_LINES).empty());
  // No object is left; the edit only has to run through without touching a deleted one, hence no
  // expectation after it.
  TypeInto(*dialog, OBJP_HEALTH, "50");
}

// --- The running editor --------------------------------------------------------------

TEST_F(ObjectPropertiesTest, EnterWithEditObjectsCurrentOpensTheSelectionsDialog) {
  CVXScriptObj* unit = Put(UNIT_CLASS);
  ASSERT_NE(unit, nullptr);
  // The program's shortcuts: Enter is "objprops".
  ASSERT_EQ(g_ActionShortcuts.Load((SourceDir() + "/content/packs/data/data/vxAction.xml").c_str()), nullptr);
  CVXDefaultToolWnd tool;
  tool.SelectObjects({unit->handle});
  // The shortcut answers to the release of the key, and the tool passes its own selection on to
  // the dialog.
  tool.OnKey(UIM_KEYUP, VKEY_RETURN, 13);
  ASSERT_EQ(ObjPropsFrames().size(), 1u);
  CObjPropsDlg* dialog = DialogOf(ObjPropsFrames().front());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetObjects(), std::vector<u16>{unit->handle});
  EXPECT_TRUE(ObjPropsFrames().front()->GetStyle() & WS_VISIBLE);
}

TEST_F(ObjectPropertiesTest, EditsReachThePackOnlyThroughTheSave) {
  CVXScriptObj* unit = Put(UNIT_CLASS);
  auto* wagon = ObjectCast<CVXWagon>(Put(WAGON_CLASS));
  ASSERT_TRUE(unit && wagon);
  // The pack is compared byte for byte, and only after the frames are closed, so closing a dialog
  // is covered as well as typing.
  const std::string before = EditorFileBytes("scenarios/test.bfzp");
  CObjPropsDlg* dialog = Open(Handles({unit}));
  ASSERT_NE(dialog, nullptr);
  TypeInto(*dialog, OBJP_NAME, "Vercassivellaunos");
  TypeInto(*dialog, OBJP_LEVEL, "7");
  CloseObjPropsFrames();
  dialog = Open(Handles({wagon}));
  ASSERT_NE(dialog, nullptr);
  TypeInto(*dialog, OBJP_CARGO, "250");
  Press(*dialog, OBJP_CARGO_FOOD, 1);
  CloseObjPropsFrames();
  EXPECT_EQ(EditorFileBytes("scenarios/test.bfzp"), before);
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  ASSERT_TRUE(OpenSession("scenarios/test"));
  CVXUnit* named = nullptr;
  CVXWagon* cart = nullptr;
  // Opening the session again replaced the map, so the old pointers are dead and the objects are
  // searched for anew. Returning true continues the walk, and cart ends as the last wagon met,
  // which relies on the scenario holding just the one.
  WalkMapMembersInRect(*g_CurrentMap, g_CurrentMap->GetBounds(), ~0u, [&](CVXMapObj* object) {
    auto* script = ObjectCast<CVXScriptObj>(object);
    if (script && script->GetName() == "Vercassivellaunos") named = ObjectCast<CVXUnit>(script);
    if (auto* w = ObjectCast<CVXWagon>(object)) cart = w;
    return true;
  });
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetInherentLevel(), 7);
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->amount, 250);
  EXPECT_EQ(cart->type, RESOURCE_FOOD);
}


TEST_F(ObjectPropertiesTest, AFailedSaveKeepsTheOldPackAndTheEdits) {
  // The session runs on a copy whose writes fail, so Save has to return an error.
  CFailingFileService* disk = WriteProtectedCopy("readonly");
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(OpenSession("readonly/game"));
  CVXScriptObj* unit = Put(UNIT_CLASS);
  ASSERT_NE(unit, nullptr);
  const std::string before = EditorFileBytes("readonly/game.bfzp");
  CObjPropsDlg* dialog = Open(Handles({unit}));
  ASSERT_NE(dialog, nullptr);
  TypeInto(*dialog, OBJP_NAME, "Keeper");
  EXPECT_NE(game->Save("readonly/game"), nullptr);
  EXPECT_EQ(EditorFileBytes("readonly/game.bfzp"), before);
  EXPECT_EQ(unit->GetName(), "Keeper");
  // The flag must outlast the failed save, as it is what still marks the edits as unsaved.
  EXPECT_TRUE(IsEditorModified());
}

TEST_F(ObjectPropertiesTest, TheFrameAndItsPagePaint) {
  CVXScriptObj* unit = Put(UNIT_CLASS);
  ASSERT_NE(Open(Handles({unit})), nullptr);
  // Painting has to be done before the pixels are read.
  Flush();
  TWinRect r;
  ObjPropsFrames().back()->GetRect(&r);
  const std::vector<u32> pixels = Pixels();
  i32 lit = 0;
  for (i32 y = r.top; y <= r.bottom; ++y) {
    // Rows are 1024 pixels apart in the buffer, the width of the test screen; right and bottom
    // count as part of the frame. More than half of the area must be other than 0, which a frame
    // without its painted page would hardly reach.
    for (i32 x = r.left; x <= r.right; ++x) lit += pixels[static_cast<size_t>(y) * 1024 + x] != 0 ? 1 : 0;
  }
  EXPECT_GT(lit, r.Width() * r.Height() / 2);
  TWinRect inside;
  DialogOf(ObjPropsFrames().back())->GetRect(&inside);
  // The page's offset inside the frame, 8 across and 52 down, is fixed here, so a change of the
  // frame's layout has to change these numbers too.
  EXPECT_EQ(inside.left - r.left, 8);
  EXPECT_EQ(inside.top - r.top, 52);
}

}  // namespace obj_props_test

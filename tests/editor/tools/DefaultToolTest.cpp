// The selection tool: clicks, Shift-clicks and bands (buildings alone,
// areas never), drags with the placement verdict, Ctrl copies, turning and
// deleting with the questions of town halls and caves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/world/CVXMap.h"
#include "tests/editor/tools/ObjectToolsFixture.h"

namespace object_tools_test {
namespace {

// Sorting makes the result independent of the order in which objects entered the selection, so
// tests compare it with a sorted expectation. Entries are dereferenced unchecked and must not be
// null.
std::vector<THandle> HandlesOf(const std::vector<CVXMapObj*>& objects) {
  std::vector<THandle> out;
  for (CVXMapObj* o : objects) out.push_back(o->handle);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<THandle> Sorted(std::vector<THandle> handles) {
  std::sort(handles.begin(), handles.end());
  return handles;
}

// One selection is carried through the whole test, so each click relies on the state the one
// before it left. Both the tool's list and the flag on the object are checked, since the two have
// to agree.
TEST_F(DefaultToolTest, ClicksAndShiftClicksKeepBuildingsAlone) {
  CVXScriptObj* a = Put("EdFootman", {600, 600});
  CVXScriptObj* b = Put("EdFootman", {800, 600});
  CVXScriptObj* house = Put("EdHouse", {1200, 600});
  Click(a->Pos);
  {
    // The inner braces bound how long Shift counts as held; the plain clicks further down need it
    // released again.
    CHeldKey shift(VKEY_SHIFT);
    Click(b->Pos);
  }
  EXPECT_EQ(HandlesOf(Selected()), Sorted({a->handle, b->handle}));
  // A building click among units leaves the building alone, also with Shift.
  {
    CHeldKey shift(VKEY_SHIFT);
    Click(house->Pos);
  }
  EXPECT_EQ(HandlesOf(Selected()), std::vector<THandle>{house->handle});
  EXPECT_FALSE(a->dwFlags & MAPOBJ_SELECTED);
  EXPECT_TRUE(house->dwFlags & MAPOBJ_SELECTED);
  // A unit replaces the building.
  Click(a->Pos);
  EXPECT_EQ(HandlesOf(Selected()), std::vector<THandle>{a->handle});
  EXPECT_FALSE(house->dwFlags & MAPOBJ_SELECTED);
  // Shift-click on a selected unit deselects it.
  {
    CHeldKey shift(VKEY_SHIFT);
    Click(b->Pos);
    Click(a->Pos);
  }
  EXPECT_EQ(HandlesOf(Selected()), std::vector<THandle>{b->handle});
  EXPECT_FALSE(a->dwFlags & MAPOBJ_SELECTED);
  // A click on empty ground clears it.
  Click({1500, 1500});
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(b->dwFlags & MAPOBJ_SELECTED);
}

// Calls ToggleSelect directly, without a mouse press, so what is checked is the pending list alone
// and not the finished selection.
TEST_F(DefaultToolTest, ShiftOnTheFirstPendingBuildingEmptiesThePendingList) {
  CVXScriptObj* house = Put("EdHouse", {1200, 600});
  tool->ToggleSelect(*house);
  ASSERT_EQ(tool->GetPending().size(), 1u);
  CHeldKey shift(VKEY_SHIFT);
  // The tool is told of the key by message as well as by the held state, as it would be with a
  // real key press.
  tool->OnKey(UIM_KEYDOWN, VKEY_SHIFT, 0);
  tool->ToggleSelect(*house);
  EXPECT_TRUE(tool->GetPending().empty());
}

// While the button is down the band's catch is in GetPending; only the release turns it into the
// selection. The area at x = 750 lies between the two footmen, so the wide band surely covers it
// and its absence is due to its kind, not its place.
TEST_F(DefaultToolTest, BandsSelectWhatTheyCoverButNeverAreasAndShrinkingDrops) {
  CVXScriptObj* a = Put("EdFootman", {600, 600});
  CVXScriptObj* b = Put("EdFootman", {900, 600});
  CVXScriptObj* area = Put("EdArea", {750, 600});
  ASSERT_NE(area, nullptr);
  // The mouse handlers take screen points, so map positions go through Screen first.
  const TPoint start = Screen({500, 500});
  tool->OnLeftDown(start.x, start.y);
  const TPoint wide = Screen({1000, 700});
  tool->OnLeftDrag(wide.x, wide.y);
  EXPECT_EQ(HandlesOf(tool->GetPending()), Sorted({a->handle, b->handle}));
  EXPECT_FALSE(area->dwFlags & MAPOBJ_SELECTED);
  // No release comes between the two drags: the same band shrinks from x = 1000 to x = 700, which
  // still covers the footman at 600 but not the one at 900. The dropped one must lose its flag
  // too.
  const TPoint narrow = Screen({700, 700});
  tool->OnLeftDrag(narrow.x, narrow.y);
  EXPECT_EQ(HandlesOf(tool->GetPending()), std::vector<THandle>{a->handle});
  EXPECT_FALSE(b->dwFlags & MAPOBJ_SELECTED);
  tool->OnLeftUp(narrow.x, narrow.y);
  EXPECT_EQ(HandlesOf(Selected()), std::vector<THandle>{a->handle});
  EXPECT_TRUE(tool->GetBand().IsEmpty());
}

TEST_F(DefaultToolTest, DoubleClickSelectsTheClassInView) {
  CVXScriptObj* a = Put("EdFootman", {600, 600});
  // Far from the clicked footman, so it can be selected only through its class. The statue stands
  // nearer and still has to stay out.
  CVXScriptObj* b = Put("EdFootman", {1600, 1200});
  CVXScriptObj* statue = Put("EdStatue", {900, 900});
  const TPoint s = Screen(a->Pos);
  // The double click arrives between the press and the release, so the release must not reduce the
  // selection to the one object under the cursor.
  tool->OnLeftDown(s.x, s.y);
  tool->OnLeftDoubleClick(s.x, s.y);
  tool->OnLeftUp(s.x, s.y);
  EXPECT_EQ(HandlesOf(Selected()), Sorted({a->handle, b->handle}));
  EXPECT_FALSE(statue->dwFlags & MAPOBJ_SELECTED);
}

TEST_F(DefaultToolTest, ADragMovesTheSelectionAndMarksWhereItStands) {
  CVXScriptObj* a = Put("EdStatue", {600, 600});
  CVXScriptObj* b = Put("EdStatue", {700, 600});
  Click(a->Pos);
  {
    CHeldKey shift(VKEY_SHIFT);
    Click(b->Pos);
  }
  // The offset is (200, 300) and applies to the whole selection: b goes from (700, 600) to (900,
  // 900), keeping its distance of 100 from a.
  Drag({600, 600}, {800, 900});
  EXPECT_EQ(a->Pos, (TPoint{800, 900}));
  EXPECT_EQ(b->Pos, (TPoint{900, 900}));
  EXPECT_EQ(HandlesOf(Selected()), Sorted({a->handle, b->handle}));
  EXPECT_FALSE(tool->IsMoving());
  // Once dropped, the objects must no longer count as feedback of a running drag.
  EXPECT_FALSE(IsFeedbackObject(*a));
}

TEST_F(DefaultToolTest, CtrlDragsCopiesOfCloneableObjectsOnly) {
  CVXScriptObj* footman = Put("EdFootman", {700, 700});
  CVXScriptObj* statue = Put("EdStatue", {770, 700});
  Click(footman->Pos);
  {
    CHeldKey shift(VKEY_SHIFT);
    Click(statue->Pos);
  }
  std::vector<CHandleObject*> before;
  HandleTableObjects(before);
  {
    CHeldKey ctrl(VKEY_CONTROL);
    // The offset is (350, 350), so the footman's copy lands at (1050, 1050). The originals stay,
    // and the statue, though selected, yields no copy.
    Drag({700, 700}, {1050, 1050});
  }
  EXPECT_EQ(footman->Pos, (TPoint{700, 700}));
  EXPECT_EQ(statue->Pos, (TPoint{770, 700}));
  const std::vector<CVXMapObj*> copies = Selected();
  // An assertion that stops the test, because the lines below index the first element. The
  // selection has passed from the originals to the copy.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0], footman);
  EXPECT_EQ(copies[0]->GetScriptClass(), footman->GetScriptClass());
  EXPECT_EQ(copies[0]->Pos, (TPoint{1050, 1050}));
  // Only the statue selected: nothing is copied and nothing moves.
  Click(statue->Pos);
  // The number of live handles is taken before and after the drag, so an object created and left
  // unselected would show as well.
  std::vector<CHandleObject*> middle;
  HandleTableObjects(middle);
  {
    CHeldKey ctrl(VKEY_CONTROL);
    Drag({770, 700}, {1200, 1200});
  }
  std::vector<CHandleObject*> after;
  HandleTableObjects(after);
  EXPECT_EQ(after.size(), middle.size());
  EXPECT_EQ(statue->Pos, (TPoint{770, 700}));
  EXPECT_TRUE(Selected().empty());
}

// The first drop is 400 from the other hall and is refused; the second is 800 away and accepted.
// The second drag starts at (1600, 1000) again, so it also depends on the hall having really
// returned there.
TEST_F(DefaultToolTest, ATownHallDroppedByAnotherCentreSnapsBack) {
  CVXBuilding* west = nullptr;
  CVXBuilding* east = nullptr;
  Town({500, 1000}, 0, &west);
  Town({1600, 1000}, 1, &east);
  Click(east->Pos);
  Drag({1600, 1000}, {900, 1000});
  EXPECT_EQ(east->Pos, (TPoint{1600, 1000}));
  // Far enough it stays where it is dropped.
  Drag({1600, 1000}, {1300, 1000});
  EXPECT_EQ(east->Pos, (TPoint{1300, 1000}));
}

TEST_F(DefaultToolTest, RightClicksTurnTheSelectionTowardsAndWithShiftAway) {
  CVXScriptObj* a = Put("EdStatue", {1000, 1000});
  Click(a->Pos);
  const TPoint east = Screen({1400, 1000});
  tool->OnRightDown(east.x, east.y);
  // Only the sign is checked: the target lies due east, so towards it means a positive x and away
  // from it a negative one.
  EXPECT_GT(a->GetDirection().x, 0);
  CHeldKey shift(VKEY_SHIFT);
  tool->OnRightDown(east.x, east.y);
  EXPECT_LT(a->GetDirection().x, 0);
}

struct TCaveCase {
  const char* name;
  bool answer;
  bool fromSecondSide;  // the question asked of the other side
  // One flag serves both caves, because no row may end with just one of them gone.
  bool deleted;
};

TEST_F(DefaultToolTest, CavesAreDeletedBothOrNeither) {
  const TCaveCase cases[] = {
      {"refused", false, false, false},
      {"confirmed", true, false, true},
      {"other side refused", false, true, false},
      {"other side confirmed", true, true, true},
  };
  for (const TCaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* a = ObjectCast<CVXTeleport>(Put("EdCave", {500, 500}));
    auto* b = ObjectCast<CVXTeleport>(Put("EdCave", {1500, 1500}));
    ASSERT_TRUE(a && b);
    a->LinkTo(*b);
    // Handles are copied while both objects exist; after the deletion the pointers may dangle, and
    // the handles tell whether the objects live.
    const THandle ha = a->handle, hb = b->handle;
    tool->SelectObjects({c.fromSecondSide ? hb : ha});
    // The rows share one fixture, so the questions of the row before must go, or questions[0]
    // would be an old one.
    questions.clear();
    answer = c.answer;
    tool->DeleteSelection();
    ASSERT_FALSE(questions.empty());
    // The text is compared letter for letter, so any change of the wording shown to the user fails
    // here.
    EXPECT_EQ(questions[0], "Do you realy want to delete both sides of this cave?");
    EXPECT_EQ(Alive(a, ha), !c.deleted);
    EXPECT_EQ(Alive(b, hb), !c.deleted);
    // A refusal keeps the selection on the side that was asked about. The surviving pair is then
    // removed, since the next row places its caves at the same points.
    if (!c.deleted) {
      EXPECT_TRUE((c.fromSecondSide ? b : a)->dwFlags & MAPOBJ_SELECTED);
      EditorDeleteObject(a);
      EditorDeleteObject(b);
    }
    tool->SelectObjects({});
  }
}

TEST_F(DefaultToolTest, ATownHallDeleteAsksAndTakesItsSettlementAlong) {
  CVXBuilding* hall = nullptr;
  CVXSettlement* town = Town({1000, 1000}, 0, &hall);
  CVXBuilding* house = Build("EdHouse", 0, {1200, 1000}, town);
  // The value is chosen so that the drop is visible: 12 falls to 7 when the house goes, a bonus of
  // 5, without reaching the floor of 0.
  town->maxPopulation = 12;
  const THandle hh = hall->handle, hs = house->handle;
  // A house alone: the settlement's limit drops by its bonus, never below 0.
  tool->SelectObjects({hs});
  tool->DeleteSelection();
  EXPECT_FALSE(Alive(house, hs));
  EXPECT_EQ(town->maxPopulation, 7);
  // A plain house goes without a question. This also leaves the list empty for the count of one
  // further down.
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(topics.back(), "Selection");

  // A second house gives the settlement a member besides its hall, so the deletion of the whole
  // can be seen on it.
  house = Build("EdHouse", 0, {1200, 1000}, town);
  const THandle hs2 = house->handle;
  tool->SelectObjects({hh});
  // Refusal comes first: it must leave the hall alive and selected, which lets the second
  // DeleteSelection run without selecting again.
  answer = false;
  tool->DeleteSelection();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Do you realy want to delete this townhall and the whole settlement?");
  EXPECT_TRUE(Alive(hall, hh));
  EXPECT_EQ(HandlesOf(Selected()), std::vector<THandle>{hh});

  answer = true;
  tool->DeleteSelection();
  EXPECT_FALSE(Alive(hall, hh));
  EXPECT_FALSE(Alive(house, hs2));
  const auto& slots = map->GetSettlements();
  // The settlement may be freed by now, so its old pointer is only compared with the slots and
  // never followed.
  EXPECT_TRUE(std::none_of(slots.begin(), slots.end(), [&](const auto& s) { return s.get() == town; }));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(DefaultToolTest, ObjectsErasedDuringTheQuestionAreNotTouchedAfter) {
  CVXBuilding* hall = nullptr;
  Town({1000, 1000}, 0, &hall);
  CVXScriptObj* other = Put("EdFootman", {400, 400});
  const THandle hh = hall->handle, ho = other->handle;
  tool->SelectObjects({hh});
  // The question runs the program on: the hall and another unit go meanwhile.
  duringQuestion = [&] {
    EditorDeleteObject(MapObjectOf(ho));
    EditorDeleteObject(MapObjectOf(hh));
  };
  answer = true;
  tool->DeleteSelection();
  EXPECT_EQ(HandleGet(hh), nullptr);
  EXPECT_TRUE(Selected().empty());
  (void)other;
}

TEST_F(DefaultToolTest, TheToolFillsTheEditObjectsSlot) {
  TMapToolFactories saved = g_MapToolFactories;
  // Cleared first, so a filled slot can only come from the registration. The table is global; the
  // saved copy is put back at the end so that other tests see it unchanged.
  g_MapToolFactories.editObjects = nullptr;
  RegisterDefaultToolFactory();
  ASSERT_TRUE(g_MapToolFactories.editObjects);
  CVXToolWnd* fresh = g_MapToolFactories.editObjects();
  EXPECT_NE(ObjectCast<CVXDefaultToolWnd>(fresh), nullptr);
  // The factory's result belongs to the caller.
  delete fresh;
  g_MapToolFactories = saved;
}

}  // namespace
}  // namespace object_tools_test

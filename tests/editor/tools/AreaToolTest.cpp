// The area tools: placing circles and rectangles, picking overlapping areas
// in turn, moving and resizing with edges swapped, the smallest sizes, keys
// and deleting, and the darkened inside.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/tools/CVXAreaToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/ActionShortcuts.h"
#include "game/objects/CVXArea.h"
#include "tests/editor/tools/ObjectToolsFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/os/Clock.h"
#include "zovm/ui/CDesktop.h"

namespace object_tools_test {
namespace {

// Map rows that are multiples of 256 show on screen rows that map back
// exactly; the world's map is 2048 x 2048 units.
constexpr TPoint AREA_SPOT{1000, 1024};

// Running count of edits the tools reported. SetUp sets it to zero, and within a test it keeps
// growing, so a check compares it with the value read just before the action.
i32 g_AreaEdits = 0;
void CountAreaEdit() { ++g_AreaEdits; }

// Builds areas straight through PlaceArea and drives the editing tool with map points turned into
// screen points. The hooks record areas in the order they were created, removed or shown, so a
// test can check both the area and what was told about it.
class AreaToolTest : public ObjectToolsTest {
 public:
  void SetUp() override {
    ObjectToolsTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the rest would run on a half-made world.
    if (HasFatalFailure()) return;
    const std::string path = "data/classes/AdvArea.sc.xml";
    // The unnamed stream closes at the end of its statement, so the file is complete when
    // AddClassFile reads it. The same holds for the key table below.
    std::ofstream(path, std::ios::binary) << R"(<class id="AdvArea" parent="Object" cpp_class="CVXAdvArea"/>)"
                                          << "\n";
    ASSERT_EQ(classes->AddClassFile(path.c_str(), "AdvArea"), nullptr) << TakeLog();
    std::ofstream("areakeys.xml") << "<table>\n"
                                     " <shortcut key=\"x\" action=\"delobjects\"/>\n"
                                     " <shortcut key=\"p\" action=\"objprops\"/>\n"
                                     "</table>\n";
    ASSERT_EQ(g_ActionShortcuts.Load("areakeys.xml"), nullptr);
    g_AreaEdits = 0;
    SetToolEditHandler(&CountAreaEdit);
    // These hooks are global and capture this fixture, so TearDown must put empty ones back before
    // the fixture goes.
    g_AreaToolHooks.onAreaCreated = [this](CVXArea& a) { created.push_back(&a); };
    g_AreaToolHooks.onAreaRemoved = [this](CVXArea& a) { removed.push_back(&a); };
    g_AreaToolHooks.showInExplorer = [this](CVXArea& a) { shown.push_back(&a); };
  }
  void TearDown() override {
    // The tool goes before the areas do, since it may still hold one as edited or hovered.
    edit.reset();
    // Areas share no flag bit with the world's clean-up walk.
    RebuildAreaList();
    // A copy, so the loop does not depend on what the deletions do to the global list.
    const std::vector<CVXArea*> left = GetAreaList();
    for (CVXArea* area : left) EditorDeleteObject(area);
    RebuildAreaList();
    g_AreaToolHooks = TAreaToolHooks{};
    SetToolEditHandler(nullptr);
    g_ActionShortcuts.Clear();
    ObjectToolsTest::TearDown();
  }

  // Places a circular area and then gives it the wanted radius in place of the one a click would
  // give.
  CVXArea* Circle(TPoint c, i32 r) {
    CVXArea* area = PlaceArea(c, true, 0);
    area->SetCircle(c, r);
    return area;
  }
  // The edges of r are inclusive: 1000 to 1399 is 400 units wide.
  CVXArea* Rect(const TRect& r) {
    CVXArea* area = PlaceArea({r.left, r.top}, false, 0);
    area->SetRect(r);
    return area;
  }
  // Rebuilds the area list before the tool is made, so areas placed by Circle or Rect beforehand
  // are there to be picked.
  void StartEditing() {
    RebuildAreaList();
    edit = std::make_unique<CVXEditAreaToolWnd>();
  }
  void Move(TPoint at) {
    const TPoint s = Screen(at);
    edit->OnMouseMove(s.x, s.y);
  }
  // The pointer is moved to the spot first, as a real mouse would, so that the tool has seen what
  // lies under it before the button goes down.
  void Press(TPoint at) {
    Move(at);
    const TPoint s = Screen(at);
    edit->OnLeftDown(s.x, s.y);
  }
  // Needs a Press or PressHandle before it, which starts the move or resize that the drag
  // continues.
  void DragTo(TPoint at) {
    const TPoint s = Screen(at);
    edit->OnLeftDrag(s.x, s.y);
  }
  void Release(TPoint at) {
    const TPoint s = Screen(at);
    edit->OnLeftUp(s.x, s.y);
  }
  // A press on the rectangle handle of an index (1..8) of the edited area.
  void PressHandle(i32 index) {
    // Handles are already in screen coordinates, so they go to the tool without Screen(). Index 0
    // is the centre, which moves the area; on a circle, index 1 changes the radius.
    const auto& h = edit->GetHandles()[static_cast<size_t>(index)];
    edit->OnMouseMove(h.x, h.y);
    edit->OnLeftDown(h.x, h.y);
  }
  // Sends both halves of a keystroke, so a test need not know on which of them the tool acts.
  void Key(u16 key, u16 character) {
    edit->OnKey(UIM_KEYDOWN, key, character);
    edit->OnKey(UIM_KEYUP, key, character);
  }

  std::unique_ptr<CVXEditAreaToolWnd> edit;
  std::vector<CVXArea*> created, removed, shown;
};

TEST_F(AreaToolTest, AClickPlacesACircleOrAFullSquareEvenAtTheMapsEdge) {
  struct TCase {
    bool circular;
    TPoint at;
    TRect rect;  // for squares
  } cases[] = {
      {true, AREA_SPOT, {}},
      {false, AREA_SPOT, {801, 825, 1200, 1224}},
      // At the edge the square keeps its 400 x 400: only its drawing is clamped.
      {false, {0, 0}, {-199, -199, 200, 200}},
      {false, {50, 256}, {-149, 57, 250, 456}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.circular << " " << c.at.x << "," << c.at.y);
    // The hook appends to this list, so it is emptied for the count of one below to hold in each
    // case.
    created.clear();
    const i32 editsBefore = g_AreaEdits;
    CVXPlaceAreaToolWnd place(c.circular);
    const TPoint s = Screen(c.at);
    place.OnMouseMove(s.x, s.y);
    EXPECT_EQ(place.GetCursorMapPoint(), c.at);
    place.OnLeftDown(s.x, s.y);
    ASSERT_EQ(created.size(), 1u);
    CVXArea* area = created[0];
    EXPECT_EQ(area->GetScriptClass()->name, "AdvArea");
    // The new area is listed without the test calling RebuildAreaList.
    EXPECT_NE(std::find(GetAreaList().begin(), GetAreaList().end(), area), GetAreaList().end());
    EXPECT_GT(g_AreaEdits, editsBefore);
    ASSERT_EQ(area->IsCircular(), c.circular);
    if (c.circular) {
      EXPECT_EQ(area->circle.x, c.at.x);
      EXPECT_EQ(area->circle.y, c.at.y);
      EXPECT_EQ(area->circle.radius, AREA_PLACE_RADIUS);
      EXPECT_EQ(area->circle.radiusSq, 90000);
    } else {
      EXPECT_EQ(area->rect.rect, c.rect);
      // Inclusive edges: a click at x = 1000 gives 801 to 1200, that is 199 units to the left and
      // 200 to the right, and 1200 - 801 + 1 = 400.
      EXPECT_EQ(area->rect.rect.right - area->rect.rect.left + 1, 400);
    }
    EXPECT_EQ(area->Pos, area->GetCenter());
  }
}

TEST_F(AreaToolTest, AClickOfThePlacingItemLeavesTheUserEditingTheNewArea) {
  THeadlessDesktop host{640, 480};
  // The tool switch is posted through the global desktop, so the test's own one stands in for it
  // and is swapped back at the end.
  CDesktop* savedDesktop = std::exchange(g_Desktop, host.desktop);
  auto browser = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
  RegisterAreaToolFactories();
  CMapToolBrowseable* root = BuildMapToolsTree(*browser, {});
  CMapToolBrowseable* folder = root->FindChild("Area");
  ASSERT_NE(folder, nullptr);
  browser->SetCurrent(folder->FindChild("Place rectangular area"));
  auto* place = dynamic_cast<CVXPlaceAreaToolWnd*>(g_CurrentToolWnd);
  ASSERT_NE(place, nullptr);
  EXPECT_FALSE(place->IsCircular());
  const TPoint s = Screen(AREA_SPOT);
  place->OnMouseMove(s.x, s.y);
  place->OnLeftDown(s.x, s.y);
  ASSERT_EQ(created.size(), 1u);
  // The switch deletes the placing tool: it waits in the queue.
  EXPECT_EQ(g_CurrentToolWnd, place);
  // The time passed is one tick ahead of now, so the switch just posted counts as due. After this
  // call place may no longer be used, as its tool has been deleted.
  host.heap.DispatchDue(OsClockTicks() + 1, 16);
  auto* editor = dynamic_cast<CVXEditAreaToolWnd*>(g_CurrentToolWnd);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(browser->GetCurrent()->GetDisplayText(), "Edit areas");
  EXPECT_EQ(editor->GetEditedArea(), created[0]);
  // A rectangle has nine handles: the centre, four corners and four edges.
  EXPECT_EQ(editor->GetHandles().size(), 9u);
  // The tool is dropped first, then the globals that point to the browser and its items, and last
  // the browser and items themselves, so nothing is left pointing to freed objects.
  SetCurrentTool(nullptr, nullptr);
  g_MapToolFactories = {};
  g_MapToolsBrowser = nullptr;
  g_EditObjectsItem = nullptr;
  g_EditAreasItem = nullptr;
  browser.reset();
  DeleteAllBrowseables();
  g_Desktop = savedDesktop;
}

TEST_F(AreaToolTest, RepeatedClicksWhereAreasOverlapChooseEachInTurn) {
  CVXArea* west = Circle({800, 1024}, 300);
  CVXArea* east = Circle({1200, 1024}, 300);
  CVXArea* apart = Circle({1700, 1792}, 300);
  StartEditing();
  std::vector<CVXArea*> chosen;
  // The spot is 200 units from both the west and east centres, inside their radius of 300, and far
  // outside the third circle. Four clicks show the choice going round twice.
  for (i32 i = 0; i < 4; ++i) {
    Press(AREA_SPOT);
    Release(AREA_SPOT);
    chosen.push_back(edit->GetEditedArea());
  }
  ASSERT_NE(chosen[0], nullptr);
  EXPECT_NE(chosen[0], chosen[1]);
  EXPECT_EQ(chosen[0], chosen[2]);
  EXPECT_EQ(chosen[1], chosen[3]);
  for (CVXArea* a : chosen) EXPECT_TRUE(a == west || a == east);
  // A click on no area ends the edit.
  Press({1800, 256});
  EXPECT_FALSE(edit->IsEditing());
  EXPECT_EQ(edit->GetEditedArea(), nullptr);
  // Only the lone area is picked at its centre's side.
  Press({1800, 1792});
  EXPECT_EQ(edit->GetEditedArea(), apart);
}

// The edge that was passed stays where it was and becomes the opposite one. With the left edge of
// 1000 to 1399 dragged to 1600, the old right edge 1399 is the new left, 1600 the new right, and
// handle 8 turns into 6. An edge handle ignores the other axis, so y = 1280 changes nothing there.
TEST_F(AreaToolTest, DraggingAnEdgePastTheOppositeOneSwapsEdgesAndHandle) {
  struct TCase {
    const char* name;
    i32 handle;
    TPoint to;
    i32 handleAfter;
    TRect rect;
  } cases[] = {
      {"left past right", 8, {1600, 1280}, 6, {1399, 1024, 1600, 1423}},
      {"right past left", 6, {800, 1280}, 8, {800, 1024, 1000, 1423}},
      {"top past bottom", 5, {1200, 1536}, 7, {1000, 1423, 1399, 1536}},
      {"top left past both", 1, {1600, 1536}, 3, {1399, 1423, 1600, 1536}},
      {"bottom right past both", 3, {768, 768}, 1, {768, 768, 1000, 1024}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVXArea* area = Rect({1000, 1024, 1399, 1423});
    StartEditing();
    edit->EditArea(area);
    PressHandle(c.handle);
    ASSERT_TRUE(edit->IsResizing());
    ASSERT_EQ(edit->GetResizeHandle(), c.handle);
    DragTo(c.to);
    EXPECT_EQ(edit->GetResizeHandle(), c.handleAfter);
    EXPECT_EQ(area->rect.rect, c.rect);
    EXPECT_EQ(area->Pos, area->GetCenter());
    Release(c.to);
    // The tool is released before its edited area is deleted; StartEditing makes a new one for the
    // next case.
    edit.reset();
    EditorDeleteObject(area);
  }
  // The drag goes on with the swapped handle: the left edge stays.
  CVXArea* area = Rect({1000, 1024, 1399, 1423});
  StartEditing();
  edit->EditArea(area);
  PressHandle(8);
  DragTo({1600, 1280});
  // The first drag left the tool holding the right edge, so this one takes it from 1600 to 1700.
  // Had the handle stayed 8, the left edge would have moved instead.
  DragTo({1700, 1280});
  EXPECT_EQ(area->rect.rect, (TRect{1399, 1024, 1700, 1423}));
}

TEST_F(AreaToolTest, AReleaseGivesTheSmallestSizeAndAMoveCarriesTheCentre) {
  CVXArea* circle = Circle(AREA_SPOT, 300);
  StartEditing();
  edit->EditArea(circle);
  ASSERT_EQ(edit->GetHandles().size(), 2u);
  PressHandle(1);
  ASSERT_TRUE(edit->IsResizing());
  // While the button is down the radius simply follows the pointer, 1005 - 1000 = 5; the smallest
  // size is applied at the release.
  DragTo({1005, 1024});
  EXPECT_EQ(circle->circle.radius, 5);
  Release({1005, 1024});
  EXPECT_EQ(circle->circle.radius, AREA_MIN_RADIUS);
  EXPECT_EQ(circle->circle.radiusSq, 256);

  CVXArea* rect = Rect({1500, 256, 1899, 655});
  edit->EditArea(rect);
  PressHandle(6);
  DragTo({1510, 512});
  Release({1510, 512});
  // The drag put the right edge at 1510, a width of 11. The release pushes the dragged edge out to
  // 1531, giving 32 units, and leaves the left edge alone.
  EXPECT_EQ(rect->rect.rect, (TRect{1500, 256, 1531, 655}));

  // The centre handle moves the rectangle so that its centre follows.
  PressHandle(0);
  ASSERT_TRUE(edit->IsMoving());
  DragTo({1700, 1536});
  Release({1700, 1536});
  EXPECT_EQ(rect->GetCenter(), (TPoint{1700, 1536}));
  // The move keeps the width the release gave.
  EXPECT_EQ(rect->rect.rect.right - rect->rect.rect.left + 1, 32);
  EXPECT_EQ(rect->Pos, (TPoint{1700, 1536}));
}

TEST_F(AreaToolTest, KeysDeleteOrShowTheEditedAreaAndTheExplorerIsTold) {
  CVXArea* area = Circle(AREA_SPOT, 300);
  CVXArea* other = Circle({1700, 1792}, 300);
  StartEditing();
  // Without an edited area the keys do nothing.
  Key('X', 'x');
  EXPECT_TRUE(removed.empty());
  Press(AREA_SPOT);
  ASSERT_EQ(edit->GetEditedArea(), area);
  Key('P', 'p');
  EXPECT_EQ(shown, std::vector<CVXArea*>{area});
  // Read while the area still exists, because after the delete key the pointer may be compared but
  // not followed.
  const THandle handle = area->handle;
  Key('X', 'x');
  EXPECT_EQ(removed, std::vector<CVXArea*>{area});
  EXPECT_FALSE(Alive(area, handle));
  EXPECT_FALSE(edit->IsEditing());
  // The pointer was over the deleted area, so the hover has to be dropped along with the edit.
  EXPECT_EQ(edit->GetHoveredArea(), nullptr);
  EXPECT_EQ(GetAreaList(), std::vector<CVXArea*>{other});
  // A right click on the other area shows it; on nothing the view goes back.
  Move({1700, 1792});
  const TPoint s = Screen({1700, 1792});
  edit->OnRightDown(s.x, s.y);
  EXPECT_EQ(shown.back(), other);
  // The placing tool swallows keys.
  CVXPlaceAreaToolWnd place(true);
  place.OnKey(UIM_KEYUP, 'X', 'x');
  EXPECT_TRUE(Alive(other, other->handle));
}

TEST_F(AreaToolTest, AnAreasInsideIsDarkenedAndItsOutlineDrawn) {
  CBitmap surface;
  ASSERT_EQ(surface.Create(64, 48, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  CMemoryDC dc(&surface);
  dc.FillRect(TWinRect{0, 0, 63, 47}, 0x7FFF);
  // A square, then a frame with a hole (even-odd: the hole stays).
  DarkenPolygon(dc, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, AREA_DARKEN_ALPHA);
  const u32 dark = (24u << 10) | (24u << 5) | 24u;  // 31 * 25 >> 5
  EXPECT_EQ(surface.GetPixel(10, 10), dark);
  // The fill takes in the left and top edges and leaves out the right and bottom ones: 10 to 19
  // are dark, 20 is not.
  EXPECT_EQ(surface.GetPixel(19, 19), dark);
  EXPECT_EQ(surface.GetPixel(20, 15), 0x7FFFu);
  EXPECT_EQ(surface.GetPixel(15, 20), 0x7FFFu);
  EXPECT_EQ(surface.GetPixel(9, 15), 0x7FFFu);
  // One point list holds two rings, each returning to its first point. The line joining them is
  // walked there and back, so it cancels out under the even-odd rule.
  DarkenPolygon(dc, {{30, 0}, {60, 0}, {60, 30}, {30, 30}, {30, 0}, {40, 10}, {40, 20}, {50, 20}, {50, 10}, {40, 10}},
                AREA_DARKEN_ALPHA);
  EXPECT_EQ(surface.GetPixel(32, 5), dark);
  EXPECT_EQ(surface.GetPixel(45, 15), 0x7FFFu);
  // Clipped: nothing outside the clip rect changes, nothing off the bitmap is touched.
  dc.FillRect(TWinRect{0, 0, 63, 47}, 0x7FFF);
  // The clip rect is inclusive: column 15 is darkened and column 16 is not, though the polygon
  // reaches far past the bitmap on all sides.
  dc.SetClipRect(TWinRect{0, 0, 15, 47});
  DarkenPolygon(dc, {{-100, -100}, {200, -100}, {200, 200}, {-100, 200}}, AREA_DARKEN_ALPHA);
  EXPECT_EQ(surface.GetPixel(15, 47), dark);
  EXPECT_EQ(surface.GetPixel(16, 0), 0x7FFFu);

  // The areas of the map: inside darkened, outline grey.
  dc.SetClipRect(TWinRect{0, 0, 63, 47});
  dc.FillRect(TWinRect{0, 0, 63, 47}, 0x7FFF);
  (void)Rect({8, 0, 40, 45});
  RebuildAreaList();
  DrawAllAreas(dc, *map, {0, 0, 63, 47});
  EXPECT_EQ(surface.GetPixel(20, 20), dark);
  EXPECT_EQ(surface.GetPixel(8, 10), AREA_OUTLINE_COLOUR);
  EXPECT_EQ(surface.GetPixel(50, 20), 0x7FFFu);
}

}  // namespace
}  // namespace object_tools_test

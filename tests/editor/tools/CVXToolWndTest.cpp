/*
 * Checks the base of the map tools: which mouse and key events reach a brush, what goes on to the
 * map view, and how one tool replaces another. Install makes a logging brush the current tool, and
 * the tests then call its handlers directly with Mouse and KeyUp. A second log stands behind
 * g_MapWndInput and shows which keys were passed on. Time advances only through NextFrame, which
 * matters because moves are limited to one a frame.
 */
#include "editor/tools/CVXToolWnd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ViewServices.h"
#include "game/modes/ActionShortcuts.h"
#include "game/modes/EdgeScroll.h"
#include "tests/editor/tools/MapViewFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/VirtualKeys.h"

namespace {


// The keys the map view was handed.
class TKeyLogInput final : public IVXMapWndInput {
 public:
  void OnInput(u32 event, std::uintptr_t key, std::uintptr_t) override {
    // Both numbers are written in decimal, so virtual key 0xBB shows up as 187.
    keys.push_back(std::to_string(event) + ":" + std::to_string(key));
  }
  i32 DebugKeysSwitch() override { return 0; }
  std::vector<std::string> keys;
};

// A brush that notes every operation the base hands it.
class CProbeBrush : public CVXBrushToolWnd {
 public:
  // The name starts every line, which lets two brushes share one log and still be told apart.
  CProbeBrush(std::vector<std::string>& events, const char* brushName) : log(events), name(brushName) {}
  ~CProbeBrush() override { Note("destroyed"); }

  i32 GetCellSize() override { return 32; }
  void OnMouseMove(i32 x, i32 y) override {
    Note("move " + Point(x, y));
    // Of the mouse handlers here only this one also runs the base's version.
    CVXBrushToolWnd::OnMouseMove(x, y);
  }
  void OnLeftDown(i32 x, i32 y) override { Note("left down " + Point(x, y)); }
  void OnLeftDrag(i32 x, i32 y) override { Note("left drag " + Point(x, y)); }
  void OnLeftUp(i32 x, i32 y) override { Note("left up " + Point(x, y)); }
  void OnRightDown(i32 x, i32 y) override { Note("right down " + Point(x, y)); }
  void OnRightDrag(i32 x, i32 y) override { Note("right drag " + Point(x, y)); }
  void OnLeftDoubleClick(i32 x, i32 y) override { Note("left double " + Point(x, y)); }
  void OnUndone() override { Note("undone"); }
  void OnRedone() override { Note("redone"); }
  void OnDeactivate(CVXToolWnd* next) override { Note(next ? "deactivate for a successor" : "deactivate"); }
  // The base takes the focus on activation. Skipping it stands for a tool that leaves the focus
  // alone.
  void Activate() override {
    Note("activate");
    if (takesFocus) CVXBrushToolWnd::Activate();
  }

  void EnableUndo() { undoEnabled = 1; }
  bool takesFocus = true;

 private:
  static std::string Point(i32 x, i32 y) { return std::to_string(x) + "," + std::to_string(y); }
  void Note(const std::string& what) { log.push_back(name + " " + what); }
  std::vector<std::string>& log;
  std::string name;
};

// The view's fixture with the keys the view is handed logged.
class ToolWndTest : public map_tools_test::MapViewTest {
 protected:
  // Makes a new brush current and forgets the lines the change logged. SetCurrentTool deletes the
  // tool it replaces, so a pointer from an earlier Install must not be used after this.
  CProbeBrush* Install(const char* name) {
    auto* tool = MakeWindow<CProbeBrush>(log, name);
    SetCurrentTool(nullptr, tool);
    log.clear();
    return tool;
  }
  void Mouse(CProbeBrush& tool, u32 event, i16 x, i16 y) {
    const TWinPoint p{x, y};
    tool.OnMouse(event, &p);
  }
  // The next map view frame.
  void NextFrame() { (void)view->UpdateView(); }
  void KeyUp(CProbeBrush& tool, u16 virtualKey, u16 character, bool ctrl = false) {
    // The base reads Control from the key table and not from the event, so it is held down just
    // for this call.
    host.app.keysDown[VKEY_CONTROL] = ctrl;
    tool.OnKey(UIM_KEYUP, virtualKey, character);
    host.app.keysDown[VKEY_CONTROL] = false;
  }

  TServiceScope<IVXMapWndInput, TKeyLogInput> input{g_MapWndInput};
  std::vector<std::string> log;
};

TEST_F(ToolWndTest, OneMoveAFrameWhilePressesAlwaysCount) {
  CProbeBrush& tool = *Install("brush");
  NextFrame();
  Mouse(tool, UIM_MOUSEMOVE, 100, 120);
  // Dropped, as this frame has had its move. The move to 120,140 is dropped for the same reason,
  // and the next frame's move arrives as a drag because the left button is down.
  Mouse(tool, UIM_MOUSEMOVE, 110, 130);
  Mouse(tool, UIM_LBUTTONDOWN, 110, 130);
  Mouse(tool, UIM_MOUSEMOVE, 120, 140);
  NextFrame();
  Mouse(tool, UIM_MOUSEMOVE, 130, 150);
  Mouse(tool, UIM_LBUTTONUP, 130, 150);
  const std::vector<std::string> want = {"brush move 100,120", "brush left down 110,130", "brush left drag 130,150",
                                         "brush left up 130,150"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(tool.GetCursorPoint(), (TPoint{130, 150}));
}

TEST_F(ToolWndTest, MovesAreClampedToTheMapsScreenBoundsPressesAreNot) {
  manager->SetScrollBounds({0, 0, 300, 200});
  CProbeBrush& tool = *Install("brush");
  struct Step {
    const char* name;
    u32 event;
    i16 x, y;
    const char* logged;
    TPoint cursor;
  };
  const Step steps[] = {
      {"a move inside", UIM_MOUSEMOVE, 250, 150, "brush move 250,150", {250, 150}},
      {"a move past the bounds", UIM_MOUSEMOVE, 500, 400, "brush move 300,200", {300, 200}},
      {"a press past them: as it is, the cursor left alone", UIM_LBUTTONDOWN, 600, 450, "brush left down 600,450",
       {300, 200}},
      {"its release", UIM_LBUTTONUP, 600, 450, "brush left up 600,450", {300, 200}},
      {"a double click past them", UIM_LBUTTONDBLCLK, 610, 460, "brush left double 610,460", {300, 200}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Without a new frame, the second move would be dropped before any clamping could be seen.
    NextFrame();
    log.clear();
    Mouse(tool, s.event, s.x, s.y);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), s.logged);
    EXPECT_EQ(tool.GetCursorPoint(), s.cursor);
  }
}

TEST_F(ToolWndTest, AScrolledViewMovesTheCursorAndDrivesTheDrag) {
  CProbeBrush& tool = *Install("brush");
  NextFrame();
  Mouse(tool, UIM_MOUSEMOVE, 100, 100);
  ASSERT_EQ(g_ViewScrolledHook, &ToolViewScrolled) << "the scrolling reaches the current tool";
  log.clear();
  // The scroll shifts the cursor by its own amounts, from 100,100 to 140,92, and reaches the brush
  // though this frame has had its mouse move.
  g_ViewScrolledHook(40, -8);
  Mouse(tool, UIM_RBUTTONDOWN, 140, 92);
  // The right button is held now, so the same hook produces a drag instead of a move.
  g_ViewScrolledHook(16, 0);
  const std::vector<std::string> want = {"brush move 140,92", "brush right down 140,92", "brush right drag 156,92"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(tool.GetCursorPoint(), (TPoint{156, 92}));
  // With no current tool there is nobody to tell, so the hook is taken out.
  SetCurrentTool(nullptr, nullptr);
  EXPECT_EQ(g_ViewScrolledHook, nullptr);
}

TEST_F(ToolWndTest, SizeKeysStepWithinZeroToFourAndAlwaysReachTheMapView) {
  struct Case {
    const char* name;
    i32 from;
    u16 character;
    i32 to;
  };
  const Case cases[] = {
      {"minus at 0", 0, '-', 0},
      {"plus at 4", 4, '+', 4},
      {"plus at 2", 2, '+', 3},
      {"minus at 4", 4, '-', 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProbeBrush& tool = *Install("brush");
    tool.SetSizeStep(c.from);
    input.impl.keys.clear();
    // The virtual key is the same in every case, so it is the character that decides between plus
    // and minus.
    KeyUp(tool, 0xBB, c.character);
    EXPECT_EQ(tool.GetSizeStep(), c.to);
    // The key is passed on even at 0 and 4, where the step cannot change.
    EXPECT_EQ(input.impl.keys, std::vector<std::string>{"514:187"});
  }
}

TEST_F(ToolWndTest, UndoKeysUndoWholeStrokesOnlyWhereEnabled) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "not enabled");
    CProbeBrush& tool = *Install("brush");
    if (enabled) tool.EnableUndo();
    // Strokes left from the first round would otherwise be undone in the second.
    stack->Clear();
    CVXTerrainGrids& t = map->GetTerrain();
    t.SetType(2, 0, 0);
    t.SetType(3, 0, 0);
    for (u32 column : {2u, 3u}) {
      // Pushed before the cell changes, so that undo has the old type to go back to. The flag is
      // true for column 2 only: it opens the stroke and column 3 joins it, which is why one Z
      // restores both. Column 2 covers 128 to 191.
      EditorUndoPush(static_cast<i32>(column) * 64, 0, static_cast<i32>(column) * 64 + 63, 63, column == 2,
                     UNDO_TERRAIN);
      t.SetType(column, 0, 5);
    }
    input.impl.keys.clear();
    KeyUp(tool, 'Z', 'z', true);
    EXPECT_EQ(t.GetType(2, 0), enabled ? 0u : 5u);
    EXPECT_EQ(t.GetType(3, 0), enabled ? 0u : 5u);
    KeyUp(tool, 'Y', 'y', true);
    EXPECT_EQ(t.GetType(2, 0), 5u);
    const std::vector<std::string> told = {"brush undone", "brush redone"};
    EXPECT_EQ(log, enabled ? told : std::vector<std::string>());
    EXPECT_EQ(input.impl.keys.size(), 2u) << "both keys still reach the map view";
  }
}

TEST_F(ToolWndTest, KeysWhileAButtonIsHeldAreSwallowed) {
  CProbeBrush& tool = *Install("brush");
  tool.EnableUndo();
  tool.SetSizeStep(1);
  for (u32 press : {UIM_LBUTTONDOWN, UIM_RBUTTONDOWN}) {
    Mouse(tool, press, 10, 10);
    input.impl.keys.clear();
    KeyUp(tool, 0xBB, '+');
    KeyUp(tool, 'A', 'a');
    EXPECT_EQ(tool.GetSizeStep(), 1);
    EXPECT_TRUE(input.impl.keys.empty());
    // Relies on each release event being numbered one above its press.
    Mouse(tool, press + 1, 10, 10);
  }
  KeyUp(tool, 'A', 'a');
  EXPECT_EQ(input.impl.keys.size(), 1u) << "released: keys pass again";
}

TEST_F(ToolWndTest, PressesTakeTheCaptureAndTheReleaseGivesItBack) {
  CProbeBrush& tool = *Install("brush");
  CWindow* other = MakeWindow<CWindow>(host.desktop, nullptr, WS_VISIBLE);
  host.desktop->SetCapture(other);
  Mouse(tool, UIM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(host.desktop->GetCapture(), &tool);
  EXPECT_EQ(host.desktop->GetFocus(), &tool);
  EXPECT_TRUE(tool.IsLeftHeld());
  // The window that had the capture goes meanwhile: it is not given back.
  delete other;
  Mouse(tool, UIM_LBUTTONUP, 10, 10);
  EXPECT_EQ(host.desktop->GetCapture(), nullptr);
  EXPECT_FALSE(tool.IsLeftHeld());
}

TEST_F(ToolWndTest, ANewToolIsActivatedBeforeTheOldOneIsToldAndDeleted) {
  struct Case {
    const char* name;
    bool newTakesFocus;
    bool focusNew;
  };
  const Case cases[] = {
      {"the new tool takes the focus", true, true},
      {"the new tool leaves it: nobody has it", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the second round this also replaces, and so deletes, the "new" brush of the first.
    CProbeBrush* old = Install("old");
    ASSERT_EQ(host.desktop->GetFocus(), old);
    auto* next = MakeWindow<CProbeBrush>(log, "new");
    // Set before the change of tools, because Activate runs inside SetCurrentTool.
    next->takesFocus = c.newTakesFocus;
    SetCurrentTool(nullptr, next);
    // The old tool is still alive while the new one activates, and it is deleted only after it was
    // told of a successor.
    const std::vector<std::string> want = {"new activate", "old deactivate for a successor", "old destroyed"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(g_CurrentToolWnd, next);
    EXPECT_EQ(host.desktop->GetFocus(), c.focusNew ? static_cast<CWindow*>(next) : nullptr);
  }
}

TEST_F(ToolWndTest, TheOutlineFollowsTheCursorOnceItLeftItsCell) {
  CProbeBrush& tool = *Install("brush");
  EXPECT_EQ(tool.GetOutlinePoint(), (TPoint{-1, -1}));
  struct Step {
    i16 x, y;
    TPoint outline;
  };
  // Cells of 32 units: the outline stays until the cursor is more than 32
  // map units from it.
  const Step steps[] = {{200, 200, {200, 200}}, {232, 200, {200, 200}}, {233, 200, {233, 200}}, {233, 260, {233, 260}}};
  for (const Step& s : steps) {
    NextFrame();
    Mouse(tool, UIM_MOUSEMOVE, s.x, s.y);
    EXPECT_EQ(tool.GetOutlinePoint(), s.outline) << s.x << "," << s.y;
  }
  // Four and a half cells of 32.
  EXPECT_EQ(tool.OutlineRadius(4), 144);
  // Snapping goes to the nearest multiple of 32, with the halfway point 16 going up.
  EXPECT_EQ(tool.SnappedMapPoint(15, 0).x, 0);
  EXPECT_EQ(tool.SnappedMapPoint(16, 0).x, 32);
}

}  // namespace

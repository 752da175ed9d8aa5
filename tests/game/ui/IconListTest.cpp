// The icon row of the info bar: its layout over one, two and forty icons,
// the crowded row's clipping and hit test, the bar, overlay and number of an
// entry, the pointer's item events (modifiers, a release elsewhere, double
// and right clicks, hover), and the icon-list keys of its readers.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUIIconList.h"
#include "game/ui/GameControlTypes.h"
#include "tests/game/ui/UserInputFixture.h"
#include "tests/zovm/ui/ControlTestSupport.h"
#include "tests/zovm/ui/IniTestSupport.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIIniTypes.h"

namespace user_input_test {
namespace {

// A bitmap whose pixel (x, y) is value(x, y).
template <class Value>
std::unique_ptr<CBitmap> Picture(i16 width, i16 height, Value value) {
  auto picture = std::make_unique<CBitmap>();
  // An error id of null means success. EXPECT rather than ASSERT, because the fatal macros contain
  // a plain return and don't compile in a function that returns a value.
  EXPECT_EQ(picture->Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i16 y = 0; y < height; ++y) {
    for (i16 x = 0; x < width; ++x) picture->SetPixel(x, y, value(x, y));
  }
  return picture;
}

// Icon k's column c shows as 0x400 + 64 k + c: which icon and which part of
// it a surface pixel came from.
u32 IconPixel(i32 icon, i32 column) { return 0x400u + 64u * static_cast<u32>(icon) + static_cast<u32>(column); }

// Rects include their right and bottom edges, so 100 to 299 is 200 wide. The wanted triples are
// the gap, the step from one icon's left to the next one's, and the pixels the whole steps leave
// over.
TEST(IconListLayoutTest, SpreadsAndCrowdsTheIcons) {
  const TWinRect row{100, 0, 299, 49};  // 200 wide
  struct Case {
    const char* name;
    i32 count;
    i32 iconWidth;
    i32 minSpace;
    i32 maxSpace;
    TVXIconLayout want;
  };
  // Two icons leave 200 - 80 = 120 pixels for the one gap, held at 10, so the step is 50. Five
  // icons need 5 * 40 + 4 * 2 = 208, too much, so the step becomes (200 - 40) / 4 = 40. Forty
  // icons share the same 160 pixels among 39 steps: 4 each, and 160 - 156 = 4 over.
  const Case cases[] = {
      {"no icon: the least gap", 0, 40, 2, 10, {2, 0, 0}},
      {"one icon: no spreading", 1, 40, 0, 10, {1, 0, 0}},
      {"two icons: the gap held at its maximum", 2, 40, 2, 10, {10, 50, 0}},
      {"five icons just fitting: the least gap, steps of the width", 5, 40, 2, 10, {2, 40, 0}},
      {"forty crowded icons: steps of 4 and 4 pixels over", 40, 40, 2, 10, {2, 4, 4}},
      {"icons of no width", 3, 0, 0, 1000, {100, 100, 0}},
      {"a least gap over the greatest wins", 2, 40, 20, 10, {20, 60, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXIconLayout got = CVXUIIconList::Layout(row, c.count, c.iconWidth, c.minSpace, c.maxSpace);
    EXPECT_EQ(got.space, c.want.space);
    EXPECT_EQ(got.step, c.want.step);
    EXPECT_EQ(got.remainder, c.want.remainder);
  }
  // A rect narrower than one icon leaves negative steps, never a division by 0.
  const TVXIconLayout narrow = CVXUIIconList::Layout(TWinRect{0, 0, 9, 9}, 3, 40, 0, 0);
  // The rect is 10 wide, so 10 - 40 leaves -30 to share between two steps. Only the sign is
  // checked.
  EXPECT_LT(narrow.step, 0);
}

// A row whose item events are recorded.
class CRecordingList : public CVXUIIconList {
 public:
  using CVXUIIconList::CVXUIIconList;
  // Keeps index and kind in the order raised and does not call the base class, so the tests can
  // compare whole sequences of events.
  void OnItemEvent(i32 index, i32 kind) override { events.emplace_back(index, kind); }
  std::vector<std::pair<i32, i32>> events;
};

// A row of icons 40 by 20 inside a 200 by 60 window, painted onto a surface of the same size so
// that window and surface coordinates agree. The row and its entries refer to the font, gradient
// and icons by raw pointer; the fixture owns them and keeps them for the whole test.
class IconListTest : public UserInputDesktopTest {
 protected:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // lines below would go on with a desktop or objects that may not exist.
    if (HasFatalFailure()) return;
    // The row is judged against the selection. The tests that want it hidden replace this
    // selection with the roman's unit and set a relation mask.
    input->AddToSelection(gaul, true);
    list = MakeWindow<CRecordingList>(desktop.get(), &area, WS_VISIBLE);
    // These numbers fix the places the tests probe: icons in rows 5 to 24, the bar from row 30,
    // the number from row 40. A bar of 30 in an icon of 40 leaves 5 columns on each side.
    list->iconWidth = 40;
    list->iconHeight = 20;
    list->iconY = 5;
    list->barY = 30;
    list->numberY = 40;
    list->barWidth = 30;
    list->minSpace = 2;
    list->maxSpace = 10;
    list->textColour = 0xFFFFFF;
    font = MakeMonoFont();
    list->font = font.get();
    // The bar's picture: colour A at its left, B at its right, a ramp between.
    gradient = Picture(10, 3, [](i16 x, i16) { return x == 0 ? BAR_A : x == 9 ? BAR_B : 0x100u + static_cast<u32>(x); });
    list->gradient = gradient.get();
    // Icon colours run from 0x400 to 0xDE7. None is 0, the cleared background, and none equals a
    // colour of the bar. With 64 values per icon and only 40 columns, no two icons share a colour.
    for (i32 k = 0; k < 40; ++k) {
      icons.push_back(Picture(40, 20, [k](i16 x, i16) { return IconPixel(k, x); }));
    }
    ASSERT_EQ(surface.Create(200, 60, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&surface);
  }
  // Replaces the row's entries with the first count icons. Only forty pictures exist, so count
  // must not exceed 40. Entries added this way carry an icon and otherwise keep their defaults.
  void Fill(i32 count) {
    list->RemoveAllEntries();
    for (i32 k = 0; k < count; ++k) {
      TVXIconEntry entry;
      entry.icon = icons[static_cast<size_t>(k)].get();
      list->AddEntry(entry);
    }
  }
  // The surface is cleared to 0 first, so a pixel of 0 means that this paint drew nothing there
  // and nothing is left from an earlier case.
  void Paint() {
    dc->FillRect(TWinRect{0, 0, 199, 59}, 0);
    list->Paint(dc.get(), area);
  }
  u32 At(i32 x, i32 y) const { return surface.GetPixel(x, y); }
  // The pointer as the desktop hands it to the row.
  void Mouse(u32 event, i32 x, i32 y = 15) {
    const TWinPoint point{static_cast<i16>(x), static_cast<i16>(y)};
    list->OnMouse(event, &point);
  }
  // Writes the application's key table directly, without a key message. A key stays down until it
  // is released here, so a test must pair the calls or the next case runs with the modifier still
  // held.
  void Hold(u16 key, bool down) { app.keysDown[key] = down; }

  static constexpr u32 BAR_A = 0x03E0;
  static constexpr u32 BAR_B = 0x7C00;
  const TWinRect area{0, 0, 199, 59};
  CRecordingList* list = nullptr;
  std::unique_ptr<CAAFont> font;
  std::unique_ptr<CBitmap> gradient;
  std::vector<std::unique_ptr<CBitmap>> icons;
  CBitmap surface;
  std::unique_ptr<CMemoryDC> dc;
};

TEST_F(IconListTest, PaintsOneTwoAndFortyIcons) {
  const i32 row = 10;  // within the icons (rows 5 to 24)
  struct Pixel {
    i32 x;
    u32 want;
  };
  struct Case {
    const char* name;
    i32 count;
    std::vector<Pixel> pixels;
  };
  // For forty icons the step is 4 and the gap 2. Icon 10 starts at 4 * 10 + 1 = 41 and ends at 80;
  // icon 39 starts at 4 * 39 + 3 = 159 and ends at 198, which leaves column 199 empty.
  const Case cases[] = {
      {"one icon at the left", 1, {{0, IconPixel(0, 0)}, {39, IconPixel(0, 39)}, {40, 0}}},
      {"two icons 10 apart", 2, {{39, IconPixel(0, 39)}, {40, 0}, {49, 0}, {50, IconPixel(1, 0)}, {89, IconPixel(1, 39)}, {90, 0}}},
      // Steps of 4: icon 1 starts at 4 but shows only from 42 (icon 0's right
      // edge and the gap) to its own right edge 43: its last two columns.
      {"forty crowded icons show their right parts",
       40,
       {{39, IconPixel(0, 39)},
        {40, 0},
        {41, 0},
        {42, IconPixel(1, 38)},
        {43, IconPixel(1, 39)},
        {44, 0},
        {46, IconPixel(2, 38)},
        {47, IconPixel(2, 39)},
        // The remainder's pixels: after ten icons every later one sits one further.
        {4 * 10 + 1 + 39, IconPixel(10, 39)},
        {4 * 39 + 3 + 39, IconPixel(39, 39)},
        {4 * 39 + 3 + 40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.count);
    Paint();
    for (const Pixel& p : c.pixels) EXPECT_EQ(At(p.x, row), p.want) << "x " << p.x;
    // Nothing above the icon row.
    EXPECT_EQ(At(0, 4), 0u);
  }
  // A row shown to its own side, an enemy's unit selected: the relation
  // test hides it.
  Fill(3);
  list->relationMask = SHOW_VISION;
  input->ClearSelection(true);
  input->AddToSelection(roman, true);
  // Makes sure the roman's unit really is the selection. Otherwise the row could be missing
  // because nothing is selected, and the check below would pass for the wrong reason.
  ASSERT_EQ(input->GetSelection().Count(), 1u);
  Paint();
  EXPECT_EQ(At(0, row), 0u);
}

TEST_F(IconListTest, DrawsBarAndOverlay) {
  // A frame two columns wide; the rest see-through (the colour of its pixel (20, 20)).
  auto overlay = Picture(40, 40, [](i16 x, i16) { return x < 2 ? 0x001Fu : 0x7FFFu; });
  struct Case {
    const char* name;
    i32 barValue;
    i32 barMax;
    bool reverse;
  };
  const Case cases[] = {
      {"a third of the bar", 10, 30, false},
      {"no bar", 10, ICON_NO_BAR, false},
      {"value past the maximum: the full bar", 50, 30, false},
      {"maximum 0: the full bar", 0, 0, false},
      {"an empty bar; the see-through icon over the overlay", 0, 30, true},
  };
  // The bar is 30 wide, centred in the icon: columns 5 to 34, rows 30 to 32.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->RemoveAllEntries();
    // Reversed, the overlay is drawn first and the icon over it. The icon's first column is
    // see-through, so blue stays at x 0, while x 1 shows the icon. In the normal order the overlay
    // covers both columns.
    list->reverseDraw = c.reverse;
    TVXIconEntry entry;
    entry.icon = icons[0].get();
    entry.transparentIcon = c.reverse;
    entry.overlay = overlay.get();
    entry.barValue = c.barValue;
    entry.barMax = c.barMax;
    list->AddEntry(entry);
    Paint();
    // The icon's see-through colour is its pixel (0, 0): its first column.
    EXPECT_EQ(At(0, 10), 0x001Fu);
    EXPECT_EQ(At(1, 10), c.reverse ? IconPixel(0, 1) : 0x001Fu);
    EXPECT_EQ(At(0, 30), 0x001Fu);
    EXPECT_EQ(At(20, 10), IconPixel(0, 20)) << "the overlay's see-through middle";
    if (c.barMax == ICON_NO_BAR) {
      EXPECT_EQ(At(5, 30), 0u);
      EXPECT_EQ(At(20, 31), 0u);
    } else if (static_cast<u32>(c.barValue) >= static_cast<u32>(c.barMax)) {
      EXPECT_EQ(At(5, 30), BAR_A);
      EXPECT_EQ(At(34, 32), BAR_A);
      EXPECT_EQ(At(35, 30), 0u);
    } else if (c.barValue == 0) {
      // Empty: the picture's left columns from the bar's left, then its last colour.
      EXPECT_EQ(At(5, 30), BAR_A);
      EXPECT_EQ(At(6, 30), 0x101u);
      EXPECT_EQ(At(20, 30), BAR_B);
      EXPECT_EQ(At(35, 30), 0u);
    } else {
      // 10 of 30 fills 30 * 10 / 30 = 10 columns, 5 to 14, with the picture's first colour. The
      // picture itself follows from column 15: its column 1 lands on 16 and its last, column 9, on
      // 24. That last colour then runs on to the bar's end at 34.
      EXPECT_EQ(At(5, 30), BAR_A);
      EXPECT_EQ(At(14, 31), BAR_A);
      EXPECT_EQ(At(15, 30), BAR_A) << "the picture's first column at the filled width";
      EXPECT_EQ(At(16, 30), 0x101u);
      EXPECT_EQ(At(24, 30), BAR_B);
      EXPECT_EQ(At(34, 32), BAR_B);
      EXPECT_EQ(At(35, 30), 0u);
    }
  }
}

TEST_F(IconListTest, NumberInTheTextColourCentredAtItsRow) {
  CreateTextShadeCache();
  // Destroys the cache on every way out of the test, including the early return of a failed
  // ASSERT.
  struct TShades {
    ~TShades() { DestroyTextShadeCache(); }
  } shades;
  TVXIconEntry entry;
  entry.number = 7;
  list->AddEntry(entry);
  Paint();
  // The box starts inside out, so if no pixel is found left stays greater than right and the
  // assertion below catches it.
  i32 left = 200;
  i32 right = -1;
  i32 top = 60;
  i32 white = 0;
  for (i32 y = 0; y < 60; ++y) {
    for (i32 x = 0; x < 200; ++x) {
      if (At(x, y) == 0) continue;
      // The text colour 0xFFFFFF becomes 0x7FFF in the surface's 15-bit format. Other shades of
      // the glyph widen the box but are not counted as white.
      white += At(x, y) == 0x7FFFu;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
    }
  }
  ASSERT_LE(left, right) << "no number drawn";
  EXPECT_GT(white, 0) << "the text colour";
  // The number may not start above numberY, 40. It has to reach the middle of the 40-wide icon,
  // columns 19 and 20, from both sides, and must not run past the icon's right edge.
  EXPECT_GE(top, 40);
  EXPECT_LE(left, 20);
  EXPECT_GE(right, 19);
  EXPECT_LT(right, 40);
  // No number: nothing.
  list->EntryAt(0).number = ICON_NO_NUMBER;
  Paint();
  for (i32 x = 0; x < 40; ++x) EXPECT_EQ(At(x, 45), 0u);
}

TEST_F(IconListTest, HitTestFollowsTheSteps) {
  struct Case {
    const char* name;
    i32 count;
    i32 x;
    i32 y;
    i32 want;
  };
  // An icon's hit area takes in the gap after it. With two icons the step is 50, so x 49 still
  // belongs to the first. In the crowded row icon 0 holds 0 to 41, and the later icons have only
  // their visible strips: 42 begins icon 1, and 47 falls in icon 2, which shows from 46.
  const Case cases[] = {
      {"one icon", 1, 10, 15, 0},
      {"one icon: beside it nothing", 1, 60, 15, -1},
      {"above the icon row", 1, 10, 5, -1},
      {"below the icon row", 1, 10, 25, -1},
      {"two: the first with the gap", 2, 49, 15, 0},
      {"two: the second", 2, 60, 15, 1},
      {"two: past the last", 2, 199, 15, -1},
      {"forty: the first", 40, 41, 15, 0},
      {"forty: the second's part", 40, 42, 15, 1},
      {"forty: the third's part", 40, 47, 15, 2},
      {"forty: the last", 40, 199, 15, 39},
      {"left of the row", 2, -5, 15, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.count);
    EXPECT_EQ(list->HitEntry(TWinPoint{static_cast<i16>(c.x), static_cast<i16>(c.y)}), c.want);
  }
  // Icons stacked on one place (a row exactly one icon wide): no division by 0.
  list->SetRect(TWinRect{0, 0, 39, 59}, 0, 0);
  list->minSpace = list->maxSpace = 0;
  Fill(3);
  EXPECT_EQ(list->HitEntry(TWinPoint{39, 15}), 0);
  EXPECT_EQ(list->HitEntry(TWinPoint{40, 15}), -1);
}

TEST_F(IconListTest, PointerRaisesItemEvents) {
  using Events = std::vector<std::pair<i32, i32>>;
  struct Case {
    const char* name;
    u16 held;  // 0: none
    std::vector<std::pair<u32, i32>> steps;  // event, x
    Events want;  // without hover events
  };
  // With two icons, x 10 is on icon 0, 60 on icon 1, 150 beside the icons but inside the row, and
  // 260 outside the window. A click counts only if press and release fall on the same icon.
  const Case cases[] = {
      {"click", 0, {{UIM_LBUTTONDOWN, 60}, {UIM_LBUTTONUP, 60}}, {{1, ICON_EVENT_CLICK}}},
      {"Shift", VKEY_SHIFT, {{UIM_LBUTTONDOWN, 60}, {UIM_LBUTTONUP, 60}}, {{1, ICON_EVENT_SHIFT_CLICK}}},
      {"Ctrl", VKEY_CONTROL, {{UIM_LBUTTONDOWN, 10}, {UIM_LBUTTONUP, 10}}, {{0, ICON_EVENT_CTRL_CLICK}}},
      {"Alt", VKEY_MENU, {{UIM_LBUTTONDOWN, 10}, {UIM_LBUTTONUP, 10}}, {{0, ICON_EVENT_ALT_CLICK}}},
      {"release on another icon", 0, {{UIM_LBUTTONDOWN, 60}, {UIM_LBUTTONUP, 10}}, {}},
      {"release outside the row", 0, {{UIM_LBUTTONDOWN, 60}, {UIM_LBUTTONUP, 260}}, {}},
      {"press beside the icons", 0, {{UIM_LBUTTONDOWN, 150}, {UIM_LBUTTONUP, 150}}, {}},
      {"double click", 0, {{UIM_LBUTTONDBLCLK, 60}}, {{1, ICON_EVENT_DOUBLE_CLICK}}},
      {"right click", 0, {{UIM_RBUTTONDOWN, 60}, {UIM_RBUTTONUP, 60}}, {{1, ICON_EVENT_RIGHT_CLICK}}},
      {"right release elsewhere", 0, {{UIM_RBUTTONDOWN, 60}, {UIM_RBUTTONUP, 10}}, {}},
  };
  Fill(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->events.clear();
    // The modifier is held through both press and release, so these cases do not tell at which of
    // the two it is read.
    if (c.held) Hold(c.held, true);
    for (const auto& [event, x] : c.steps) {
      Mouse(event, x);
      // Any press takes the capture, even one beside the icons. That is how a release outside the
      // row still reaches it and ends the press.
      if (event == UIM_LBUTTONDOWN || event == UIM_RBUTTONDOWN) {
        EXPECT_EQ(desktop->GetCapture(), list);
      }
    }
    if (c.held) Hold(c.held, false);
    // No case may leave the capture behind, whether or not its release raised an event; otherwise
    // the row would go on taking the pointer from other windows.
    EXPECT_EQ(desktop->GetCapture(), nullptr);
    Events got;
    for (const auto& e : list->events) {
      if (e.second != ICON_EVENT_HOVER) got.push_back(e);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(IconListTest, HoverReportsChangesAndTheLeave) {
  Fill(2);
  Mouse(MOUSE_ENTER, 10);
  Mouse(UIM_MOUSEMOVE, 20);  // the same icon: nothing
  Mouse(UIM_MOUSEMOVE, 60);
  Mouse(UIM_MOUSEMOVE, 150);  // beside the icons
  // A leave carries no position, so the row must handle it without reading the point. It reports
  // -1 even though the move beside the icons has just reported -1, hence the two equal events at
  // the end.
  list->OnMouse(MOUSE_LEAVE, nullptr);
  const std::vector<std::pair<i32, i32>> want = {
      {0, ICON_EVENT_HOVER}, {1, ICON_EVENT_HOVER}, {-1, ICON_EVENT_HOVER}, {-1, ICON_EVENT_HOVER}};
  EXPECT_EQ(list->events, want);
  // While the relation test hides the row the pointer raises nothing.
  list->events.clear();
  list->relationMask = SHOW_VISION;
  input->ClearSelection(true);
  input->AddToSelection(roman, true);
  ASSERT_EQ(input->GetSelection().Count(), 1u);
  Mouse(UIM_LBUTTONDOWN, 10);
  Mouse(UIM_LBUTTONUP, 10);
  // The list is compared unfiltered, so a hidden row may not raise hover events either.
  EXPECT_TRUE(list->events.empty());
}

TEST_F(IconListTest, TheCombinerPlacesTwoRealRows) {
  auto* second = MakeWindow<CRecordingList>(desktop.get(), &area, WS_VISIBLE);
  second->iconWidth = 40;
  second->SetId(2);
  list->SetId(1);
  auto* combiner = MakeWindow<CVXUICombiner>(desktop.get(), &area, WS_VISIBLE);
  combiner->firstId = 1;
  combiner->secondId = 2;
  combiner->condition = TVXDisplayCondition{SHOW_ALL, DISPLAY_ANY, DISPLAY_ANY};
  // No dialog opens in this test, so the combiner is handed the open message directly, after the
  // ids and the condition are in place.
  TMessage open = WindowMessage(nullptr, combiner, UIM_DIALOG_OPEN, 0, 0);
  combiner->OnMessage(&open);
  Fill(3);
  TVXIconEntry entry;
  second->AddEntry(entry);
  second->AddEntry(entry);
  combiner->Arrange();
  // Five icons of 40 over 200: steps of 40; the first row takes three.
  TWinRect first;
  TWinRect other;
  list->GetRect(&first);
  second->GetRect(&other);
  // The edge at 120 belongs to both rects: the first row's right is its last column, and the
  // second row starts on that same column.
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.right, 40 + 2 * 40);
  EXPECT_EQ(other.left, 120 + 40 - 40);
  EXPECT_EQ(other.right, 199);
  // The first row laid out over its own part keeps the combined row's step.
  EXPECT_EQ(CVXUIIconList::Layout(first, 3, 40, 2, 10).step, 40);
  // An empty first row leaves the whole width to the second.
  list->RemoveAllEntries();
  combiner->Arrange();
  second->GetRect(&other);
  EXPECT_EQ(other.left, 0);
  EXPECT_EQ(other.right, 199);
  list->GetRect(&first);
  EXPECT_TRUE(first.IsEmpty());
}

// --- The icon-list keys of the readers ------------------------------------------------

std::string g_Logged;
// The callback gets nothing but the text, so the log has to gather in a global. Appending keeps a
// message whole if it arrives in several calls.
void Echo(const char* piece) { g_Logged += piece; }

class IconListKeysTest : public CIniFilesTest {
 protected:
  void SetUp() override {
    CIniFilesTest::SetUp();
    WriteStrip("bar.bmp", 1, 30, 4, 1);
    WriteFont("mono.abcf");
    // The global outlives a single test, so it is emptied before the log is connected to it.
    g_Logged.clear();
    GetLog().echo = &Echo;
  }
  void TearDown() override {
    // Disconnects the log first, so that nothing logged during the base class's teardown or by
    // later tests reaches Echo.
    GetLog().echo = nullptr;
    CIniFilesTest::TearDown();
  }
  // Reads the keys as section C of an ini text built in memory. UIReleaseHeld runs after a refused
  // read as well as after a good one, so callers look only at the returned error and at plain
  // numbers and flags of the list.
  TErrorId Read(const std::string& keys, CVXUIIconList* list) {
    TIniText file("[C]\n" + keys);
    CUIIniReader reader(&file.ini, nullptr, "C");
    const TErrorId err = UIReadIconListKeys(list, &reader);
    UIReleaseHeld(list);
    return err;
  }
};

// Each key is written as name, space, equals sign and ends with a line break. Without() relies on
// this form to cut out a single line.
const char* const ALL_KEYS =
    "Font = mono.abcf\nTextColor = 255, 255, 0\nIconWidth = 40\nIconHeight = 38\nMinIconSpace = 1\n"
    "MaxIconSpace = 8\nHealthWidth = 36\nIconYPosition = 2\nHealthBarYPosition = 41\nNumberYPosition = 3\n"
    "GradientImage = bar.bmp\n";

// Cuts from the key's name through its line break: for Font, position 0 and 17 characters. The key
// must be in ALL_KEYS, since erasing at npos throws, and its name must not be the tail of an
// earlier key's name, or the wrong place is cut.
std::string Without(const char* key) {
  std::string keys = ALL_KEYS;
  const size_t at = keys.find(std::string(key) + " =");
  keys.erase(at, keys.find('\n', at) + 1 - at);
  return keys;
}

TEST_F(IconListKeysTest, ReadsEveryKey) {
  CVXUIIconList list(nullptr, nullptr, 0);
  ASSERT_EQ(Read(std::string(ALL_KEYS) + "ReverseDraw = \nShowVision = yes\n", &list), nullptr);
  EXPECT_EQ(list.iconWidth, 40);
  EXPECT_EQ(list.iconHeight, 38);
  EXPECT_EQ(list.minSpace, 1);
  EXPECT_EQ(list.maxSpace, 8);
  EXPECT_EQ(list.barWidth, 36);
  EXPECT_EQ(list.iconY, 2);
  EXPECT_EQ(list.barY, 41);
  EXPECT_EQ(list.numberY, 3);
  EXPECT_EQ(list.textColour, 0xFFFF00u);
  EXPECT_TRUE(list.reverseDraw);
  EXPECT_EQ(list.relationMask, SHOW_VISION);
  // A complete set of keys must not log anything at all.
  EXPECT_EQ(g_Logged, "");
  // No Show key: no relation; no ReverseDraw key: the icon first.
  CVXUIIconList plain(nullptr, nullptr, 0);
  ASSERT_EQ(Read(ALL_KEYS, &plain), nullptr);
  EXPECT_EQ(plain.relationMask, 0u);
  EXPECT_FALSE(plain.reverseDraw);
}

TEST_F(IconListKeysTest, MissingKeysRefuseOrAreLogged) {
  struct Case {
    const char* key;
    TErrorId want;
    const char* logLine;  // null: none
  };
  // Three outcomes: a missing TextColor is logged but the read still succeeds, Font and
  // HealthWidth are refused without a line naming this control, and the others are both refused
  // and logged.
  const Case cases[] = {
      {"TextColor", nullptr, "'TextColor' key not found while loading a 'QueueVisualization' control!"},
      {"Font", ERR_INVALIDFORMAT, nullptr},
      {"HealthWidth", ERR_INVALIDFORMAT, nullptr},
      {"IconWidth", ERR_INVALIDFORMAT, "'IconWidth' key not found while loading a 'QueueVisualization' control!"},
      {"IconHeight", ERR_INVALIDFORMAT, "'IconHeight' key not found while loading a 'QueueVisualization' control!"},
      {"MinIconSpace", ERR_INVALIDFORMAT, "'MinIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"MaxIconSpace", ERR_INVALIDFORMAT, "'MaxIconSpace' key not found while loading a 'QueueVisualization' control!"},
      {"IconYPosition", ERR_INVALIDFORMAT, "'IconYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"HealthBarYPosition", ERR_INVALIDFORMAT,
       "'HealthBarYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"NumberYPosition", ERR_INVALIDFORMAT,
       "'NumberYPosition' key not found while loading a 'QueueVisualization' control!"},
      {"GradientImage", ERR_INVALIDFORMAT,
       "'GradientImage' key not found or has invalid value while loading a 'QueueVisualization' control!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    g_Logged.clear();
    CVXUIIconList list(nullptr, nullptr, 0);
    EXPECT_EQ(Read(Without(c.key), &list), c.want);
    if (c.logLine) {
      EXPECT_NE(g_Logged.find(c.logLine), std::string::npos) << g_Logged;
    } else {
      // Looks only for the control's name, so that messages from other parts of the reading, such
      // as the font's, do not fail the case.
      EXPECT_EQ(g_Logged.find("QueueVisualization"), std::string::npos) << g_Logged;
    }
  }
  // A gradient file that is not there is refused as a missing one.
  CVXUIIconList list(nullptr, nullptr, 0);
  EXPECT_EQ(Read(Without("GradientImage") + "GradientImage = none.bmp\n", &list), ERR_INVALIDFORMAT);
}

TEST_F(IconListKeysTest, BuildingQueueReaderRefusesMissingPictures) {
  WriteStrip("frame.bmp", 1, 40, 40, 1);
  const std::string pictures = "TrainFrameImage = frame.bmp\nWaitFrameImage = frame.bmp\nBackImage = frame.bmp\n";
  std::unique_ptr<CWindow> parent(MakeWindow<CWindow>(nullptr, nullptr, WS_VISIBLE));
  // Creates the control through the type table, as a child of parent. The result is set to null
  // before each call, so a refused control can be told from one left by an earlier call.
  auto read = [&](const std::string& keys, CWindow** made) {
    TIniText file("[C]\nType = BuildingQueue\nRectWH = 10, 10, 200, 50\n" + keys);
    CUIIniReader reader(&file.ini, nullptr, "C");
    *made = nullptr;
    return UICreateControl(made, parent.get(), &reader, g_GameControlTypes);
  };
  CWindow* made = nullptr;
  ASSERT_EQ(read(pictures + ALL_KEYS + "queue =\nShowAll = yes\n", &made), nullptr);
  auto* queue = ObjectCast<CVXUIBuildingQueue>(made);
  ASSERT_NE(queue, nullptr);
  EXPECT_NE(queue->trainFrame, nullptr);
  EXPECT_NE(queue->waitFrame, nullptr);
  EXPECT_EQ(queue->iconWidth, 40);
  // The content mask comes from the queue key. ShowAll ends up in two places, the display
  // condition and the icon row's own relation mask, and both are checked.
  EXPECT_EQ(queue->condition.contentMask, static_cast<i32>(CLASS_IFACE_QUEUE));
  EXPECT_EQ(queue->condition.relationMask, SHOW_ALL);
  EXPECT_EQ(queue->relationMask, SHOW_ALL);
  // The cases below expect parent to have no child after a refusal, so this first queue has to go
  // before they run.
  delete made;
  struct Case {
    const char* name;
    std::string keys;
    const char* logLine;
  };
  // Each case leaves out or spoils one thing. A missing icon-list key is logged under
  // QueueVisualization even here, because the shared key reader writes that line. For the back
  // picture only the refusal is checked.
  const Case cases[] = {
      {"no train frame", "WaitFrameImage = frame.bmp\nBackImage = frame.bmp\n" + std::string(ALL_KEYS),
       "'TrainFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!"},
      {"no wait frame", "TrainFrameImage = frame.bmp\nBackImage = frame.bmp\n" + std::string(ALL_KEYS),
       "'WaitFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!"},
      {"no back", "TrainFrameImage = frame.bmp\nWaitFrameImage = frame.bmp\n" + std::string(ALL_KEYS), nullptr},
      {"a back that is not there", "TrainFrameImage = frame.bmp\nWaitFrameImage = frame.bmp\nBackImage = gone.bmp\n" +
       std::string(ALL_KEYS), nullptr},
      {"an icon-list key missing", pictures + Without("IconHeight"),
       "'IconHeight' key not found while loading a 'QueueVisualization' control!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Logged.clear();
    EXPECT_EQ(read(c.keys, &made), ERR_INVALIDFORMAT);
    EXPECT_EQ(made, nullptr);
    // A refused control must not stay behind as a half-read child of its parent.
    EXPECT_EQ(parent->GetFirstChild(), nullptr);
    if (c.logLine) {
      EXPECT_NE(g_Logged.find(c.logLine), std::string::npos) << g_Logged;
    }
  }
}

}  // namespace
}  // namespace user_input_test

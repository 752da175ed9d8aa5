// The game's control-type table: its records, each game reader's missing
// keys with their log lines, the display condition's keys and test, the
// translation of control texts per dialog and control section, and the
// further controls' arithmetic (brush items, scrolling, combiner, health bar).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/FurtherControls.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/InfobarControls.h"
#include "game/ui/SelectionPanels.h"
#include "game/ui/TVXDisplayCondition.h"
#include "tests/zovm/ui/IniTestSupport.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Feeds small ini texts to the game's control readers and checks the controls, error codes and log
// lines that come back, then tests the layout and display arithmetic directly with plain numbers.
// Most control tests go through the fixture's Read, which builds one control under a shared parent
// window; the translation test loads a whole dialog instead. The log echo and the translator are
// plain function pointers that carry no object, so what they see is kept in state outside the
// fixture: this string, the translation table and the list of asked keys. SetUp and TearDown must
// therefore reset that state, or one test would see what another left.
std::string g_Logged;
// Appends instead of replacing, because a log line may arrive in several pieces; the tests search
// the joined text.
void Echo(const char* piece) { g_Logged += piece; }

// The translations the tests install: key "@" context.
std::map<std::string, std::string>& Translations() {
  // The table must keep its entries while a translator is installed, because TestTranslate hands
  // out pointers into these strings.
  static std::map<std::string, std::string> table;
  return table;
}
// Every key the translator was asked for.
std::vector<std::string>& Asked() {
  static std::vector<std::string> keys;
  return keys;
}
// Looks for the key with its context first, then for the bare key, and finally returns the key
// itself, so an unknown text shows unchanged. For key "Hello" and context "Dlg:First" it looks up
// "Hello@Dlg:First" and returns "Hallo eins". A null context counts as an empty one. Each request
// is recorded before the lookup, whether or not it finds something.
const char* TestTranslate(const char* key, const char* context) {
  Asked().emplace_back(key);
  const auto& table = Translations();
  auto it = table.find(std::string(key) + "@" + (context ? context : ""));
  if (it == table.end()) it = table.find(key);
  return it == table.end() ? key : it->second.c_str();
}

// Supplies the picture, the font and the parent window that the ini sections of the tests refer
// to, and catches the log while a test runs.
class GameControlTypesTest : public CIniFilesTest {
 protected:
  void SetUp() override {
    CIniFilesTest::SetUp();
    // Gives three frames of 20 by 10 pixels side by side; the hit points of the icon test and the
    // item sizes of the brush test rely on these numbers.
    WriteStrip("pic.bmp", 3, 20, 10, 2);
    WriteFont("mono.abcf");
    parent.reset(MakeWindow<CWindow>(nullptr, &area, WS_VISIBLE));
    g_Logged.clear();
    // Hooked up last, after the string is cleared, so that nothing logged while the fixture is
    // built ends up in a test's text.
    GetLog().echo = &Echo;
  }
  // Takes the hooks out before it clears what they use: a translation made after the table is
  // emptied would find nothing, and pointers handed out earlier would dangle. The parent window
  // goes before the base fixture is torn down.
  void TearDown() override {
    GetLog().echo = nullptr;
    SetTextTranslator(nullptr);
    Translations().clear();
    Asked().clear();
    parent.reset();
    CIniFilesTest::TearDown();
  }

  // Reads section "C" of the text with the game's table.
  TErrorId Read(const std::string& text, CWindow** made) {
    // The ini text and its reader live only for this call, while the control lives on. What a test
    // checks afterwards must therefore be held by the control itself. A null result means success.
    TIniText file(text);
    CUIIniReader reader(&file.ini, nullptr, "C");
    *made = nullptr;
    return UICreateControl(made, parent.get(), &reader, g_GameControlTypes);
  }

  // Edges are inclusive, so this is 400 by 300 pixels.
  const TWinRect area{0, 0, 399, 299};
  std::unique_ptr<CWindow> parent;
};

// Walks the table up to the record with a null keyword, which ends it. The comparison covers the
// order as well, so adding, removing or moving a type means changing the list here too.
TEST_F(GameControlTypesTest, TableHoldsTheGameTypesInOrder) {
  const std::vector<std::string> want = {
      "List",          "SpinButton",      "Spin",       "Window",         "Control",      "Combobox",
      "PlayerCombobox", "Dialog",         "Button",     "TextW",          "EditW",        "Text",
      "Edit",          "Frame",           "Background", "DarkFrame",      "Scroll",       "ImageButton",
      "SelectionName", "SelectionHealth", "SelectionHealthText", "UIInventory", "BuildingQueue", "UIHolder",
      "VXButton",      "Icon",            "InfobarIcon", "InfobarText",   "Thumbnail",    "BrushSize",
      "BmpScroll",     "Combiner",        "VXMenuBack"};
  std::vector<std::string> got;
  // Declared outside the loop because the checks after it look at the end record, where the
  // pointer stops.
  const TUIControlType* type = g_GameControlTypes;
  for (; type->keyword; ++type) {
    got.emplace_back(type->keyword);
    EXPECT_NE(type->reader, nullptr) << type->keyword;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(type->reader, nullptr);
  EXPECT_EQ(type->release, nullptr);
}

// Each case is a section with one key left out or given a value out of range. The reader must
// return the format error, hand back no control and leave no child in the parent.
TEST_F(GameControlTypesTest, ReadersRefuseMissingKeys) {
  // Added to cases whose control also needs a font, so that the missing font is not what gets the
  // section refused.
  const std::string font = "Font = mono.abcf\n";
  struct Case {
    const char* name;
    std::string section;
    const char* logLine;  // null: no line of its own
  };
  // Each digit of Frames stands for one item and counts frames from 1, so "10" is refused for its
  // 0. Seven digits are accepted in the brush press test below, while the eight of "12312312" are
  // refused here. An ItemWidth of 0 gives the same line as a missing one. The expected lines are
  // matched letter for letter, so a changed log text must be changed here as well.
  const Case cases[] = {
      {"icon without image", "Type = Icon\n", "Icon not found while loading an 'Icon' control!"},
      {"thumbnail without back", "Type = Thumbnail\n", nullptr},
      {"health bar without gradient", "Type = SelectionHealth\nArmyHealthBar = 0\n" + font,
       "'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' control!"},
      {"health bar without army key", "Type = SelectionHealth\nGradientImage = pic.bmp\n" + font,
       "'ArmyHealthBar' key not found while loading a 'SelectionHealth' control!"},
      {"health bar without font", "Type = SelectionHealth\nGradientImage = pic.bmp\nArmyHealthBar = 1\n",
       "'Font' key not found while loading a 'SelectionHealth' control!"},
      {"brush without image", "Type = BrushSize\nItemWidth = 20\nItemHeight = 10\nFrames = 12\n",
       "'Image' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush without width", "Type = BrushSize\nImage = pic.bmp\nItemHeight = 10\nFrames = 12\n",
       "'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush of width 0", "Type = BrushSize\nImage = pic.bmp\nItemWidth = 0\nItemHeight = 10\nFrames = 12\n",
       "'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush without height", "Type = BrushSize\nImage = pic.bmp\nItemWidth = 20\nFrames = 12\n",
       "'ItemHeight' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush without frames", "Type = BrushSize\nImage = pic.bmp\nItemWidth = 20\nItemHeight = 10\n",
       "'Frames' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush of eight items", "Type = BrushSize\nImage = pic.bmp\nItemWidth = 20\nItemHeight = 10\nFrames = 12312312\n",
       "'Frames' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"brush frame 0", "Type = BrushSize\nImage = pic.bmp\nItemWidth = 20\nItemHeight = 10\nFrames = 10\n",
       "'Frames' key not found or has invalid value while loading a 'BrushSize' control!"},
      {"scroll without image", "Type = BmpScroll\nSpeed = 5\n", "Image not found while loading a 'BmpScroll' control!"},
      {"scroll without speed", "Type = BmpScroll\nImage = pic.bmp\n",
       "'Speed' key not found or has invalid value while loading a 'BmpScroll' control!"},
      {"menu back without left bullet",
       "Type = VXMenuBack\nImage = pic.bmp\nRightImage = pic.bmp\n" + font,
       "LeftIcon not found while loading an 'MenuFrame' control!"},
      {"menu back without right bullet", "Type = VXMenuBack\nImage = pic.bmp\nLeftImage = pic.bmp\n" + font,
       "RightIcon not found while loading an 'MenuFrame' control!"},
      {"selection name without font", "Type = SelectionName\n", nullptr},
      {"info-bar text without font", "Type = InfobarText\n", nullptr},
      {"inventory without back", "Type = UIInventory\nBackGlowImage = pic.bmp\n", nullptr},
      {"inventory without glowing back", "Type = UIInventory\nBackImage = pic.bmp\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a line logged by an earlier case could satisfy the search of a later one.
    g_Logged.clear();
    CWindow* made = nullptr;
    // Every section gets the same valid rectangle, so a refusal cannot come from a missing
    // position.
    EXPECT_EQ(Read("[C]\nRectWH = 10, 10, 100, 40\n" + c.section, &made), ERR_INVALIDFORMAT);
    EXPECT_EQ(made, nullptr);
    // A control that was half built and then refused must not stay linked to the parent, where it
    // would also upset the cases that follow.
    EXPECT_EQ(parent->GetFirstChild(), nullptr);
    if (c.logLine) {
      EXPECT_NE(g_Logged.find(c.logLine), std::string::npos) << g_Logged;
    }
  }
}

// The three parts of a condition are read independently, and a part without its key stays at its
// default: no relation bits, any entry, any content.
TEST_F(GameControlTypesTest, ReadsTheDisplayConditionKeys) {
  struct Case {
    const char* name;
    const char* keys;
    u32 relation;
    i32 entry;
    i32 content;
  };
  // The Show keys need the word "yes", in either case, and their bits are joined. The content keys
  // count by being present, whatever their value: "queue =" gives 0x02 and "health = no" still
  // gives 0x20, together 0x22. The seven content keys fill 0xF7, which leaves bit 0x08 unused.
  const Case cases[] = {
      {"no Show key", "", 0, DISPLAY_ANY, DISPLAY_ANY},
      {"ShowAll", "ShowAll = yes\n", SHOW_ALL, DISPLAY_ANY, DISPLAY_ANY},
      {"other words than yes", "ShowAll = no\nShowVision = 1\n", 0, DISPLAY_ANY, DISPLAY_ANY},
      {"several relations", "ShowCeaseFire = yes\nShowSupport = YES\nShowCover = yes\nShowControl = yes\n",
       SHOW_CEASE_FIRE | SHOW_SUPPORT | SHOW_COVER | SHOW_CONTROL, DISPLAY_ANY, DISPLAY_ANY},
      {"entry index", "Value = 2\n", 0, 2, DISPLAY_ANY},
      {"content keys by presence", "queue =\nhealth = no\n", 0, DISPLAY_ANY, 0x22},
      {"every content key", "holder=\nqueue=\nitems=\nthumbnail=\nhealth=\narmyhealth=\nempty=\n", 0,
       DISPLAY_ANY, 0xF7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWindow* made = nullptr;
    ASSERT_EQ(Read(std::string("[C]\nType = InfobarIcon\nRectWH = 1, 1, 10, 10\n") + c.keys, &made), nullptr);
    auto* icon = ObjectCast<CVXUIInfobarIcon>(made);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->condition.relationMask, c.relation);
    EXPECT_EQ(icon->condition.entryIndex, c.entry);
    EXPECT_EQ(icon->condition.contentMask, c.content);
    delete made;
  }
  // The info-bar text reads entry 0 unless told otherwise.
  CWindow* made = nullptr;
  ASSERT_EQ(Read("[C]\nType = InfobarText\nFont = mono.abcf\n", &made), nullptr);
  EXPECT_EQ(ObjectCast<CVXUIInfobarText>(made)->condition.entryIndex, 0);
}

// Calls the condition directly, without a control or a selection, so each case depends only on the
// class record set up here.
TEST_F(GameControlTypesTest, DisplayTestOnExplicitParts) {
  CVXScriptClass plain;
  plain.ClearUnsetProperties();
  plain.interfaceFlags = 0x30;  // thumbnail and health
  // Entry 1 may show for anyone and entry 2 needs a relation, so the cases can tell the entry's
  // own flags from those of the condition.
  plain.values[1].flags = SHOW_ALL;
  plain.values[2].flags = SHOW_VISION;
  struct Case {
    const char* name;
    TVXDisplayCondition condition;
    const CVXScriptClass* selectionClass;
    bool shown;
  };
  // With an entry index, the entry's flags decide in place of the condition's mask: entry 1 shows
  // although the mask is 0, and entry 2 stays hidden although the mask is SHOW_ALL. Valid entries
  // are 0 to 3, so index 4 fails. Content bits must all be present: the class has 0x30, so 0x20
  // passes, but 0x22 fails for want of 0x02.
  const Case cases[] = {
      {"no class, ShowAll", {SHOW_ALL, DISPLAY_ANY, DISPLAY_ANY}, nullptr, false},
      {"ShowAll with nothing selected", {SHOW_ALL, DISPLAY_ANY, DISPLAY_ANY}, &plain, true},
      {"no Show key, nothing selected", {0, DISPLAY_ANY, DISPLAY_ANY}, &plain, false},
      {"content the class has", {SHOW_ALL, DISPLAY_ANY, 0x20}, &plain, true},
      {"queue the class lacks", {SHOW_ALL, DISPLAY_ANY, 0x02}, &plain, false},
      {"health and queue", {SHOW_ALL, DISPLAY_ANY, 0x22}, &plain, false},
      {"entry with ShowAll flags", {0, 1, DISPLAY_ANY}, &plain, true},
      {"entry with a relation", {SHOW_ALL, 2, DISPLAY_ANY}, &plain, false},
      {"entry past the class's four", {SHOW_ALL, 4, DISPLAY_ANY}, &plain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two null arguments mean that nothing is selected, so no relation can hold and only
    // SHOW_ALL lets a condition pass.
    EXPECT_EQ(c.condition.Passes(c.selectionClass, nullptr, nullptr), c.shown);
  }
}

// The context of a text is the dialog's name, a colon and the control's own section. One key can
// therefore read differently in two controls of the same dialog.
TEST_F(GameControlTypesTest, TextsTranslatedPerDialogAndControlSection) {
  const std::string longText(700, 'w');
  Translations() = {{"Hello@Dlg:First", "Hallo eins"},
                    {"Hello@Dlg:Second", "Hallo zwei"},
                    {"Tip@Dlg:Knob", "Hinweis"},
                    {"Story@Dlg:Long", longText},
                    {"Rate@Dlg:Percent", "50% more"}};
  // Must be installed before the dialog is loaded, so that the texts read from the file pass
  // through it.
  SetTextTranslator(&TestTranslate);
  // First takes its text from this template, yet its context is "Dlg:First" and not the template's
  // section "Label". The larger BufSize also comes from here.
  WriteText("base.ini", "[Label]\nType = TextW\nFont = mono.abcf\nBufSize = 1024\nText = Hello\n");
  WriteText("Dlg.ini",
            "[Dlg]\nType = Dialog\nRectWH = 0, 0, 300, 200\n"
            "[Dlg Objects]\nFirst\nSecond\nPlain\nKnob\nLong\nPercent\n"
            "[First]\nTemplate = base.ini, Label\nId = 1\nRectWH = 0, 0, 200, 12\n"
            "[Second]\nType = Text\nId = 2\nFont = mono.abcf\nRectWH = 0, 20, 200, 12\nText = Hello\n"
            "[Plain]\nType = EditW\nId = 3\nFont = mono.abcf\nRectWH = 0, 40, 200, 12\nText = Untranslated\n"
            "[Knob]\nType = Button\nId = 4\nRectWH = 0, 60, 20, 10\nImage = pic.bmp\nImageType = ABCDE\n"
            "HelpText = Tip\n"
            "[Long]\nType = TextW\nId = 5\nFont = mono.abcf\nBufSize = 1024\nRectWH = 0, 80, 200, 12\n"
            "Text = Story\n"
            "[Percent]\nType = Edit\nId = 6\nFont = mono.abcf\nRectWH = 0, 100, 200, 12\nText = Rate\n");
  auto dialog = std::make_unique<CUIIniDialog>(nullptr);
  ASSERT_EQ(dialog->LoadFromIni("Dlg.ini", nullptr, nullptr, g_GameControlTypes), nullptr);
  // Uses EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot
  // stand in a lambda that returns a string. A missing control is reported and gives an empty
  // text. The buffer has room for the 700 letters of the long translation.
  auto text = [&](u32 id) {
    char buffer[1024] = {};
    auto* control = ObjectCast<CUITextW>(dialog->FindChild(id));
    EXPECT_NE(control, nullptr) << id;
    if (control) {
      EXPECT_EQ(control->GetText(buffer, sizeof buffer), nullptr);
    }
    return std::string(buffer);
  };
  EXPECT_EQ(text(1), "Hallo eins");  // the key came from the template
  EXPECT_EQ(text(2), "Hallo zwei");
  // The table has no entry for this key, so the translator's answer is the key itself.
  EXPECT_EQ(text(3), "Untranslated");
  EXPECT_EQ(text(5), longText);      // longer than a value of the file
  EXPECT_EQ(text(6), "50% more");   // not expanded as a constant
  auto* knob = ObjectCast<CUIControl>(dialog->FindChild(4));
  ASSERT_NE(knob, nullptr);
  EXPECT_STREQ(knob->GetHelpText(), "Hinweis");
  // A translation is no key: it is never translated again (the game's table
  // would record it as missing).
  for (const auto& [key, translation] : Translations()) {
    EXPECT_EQ(std::count(Asked().begin(), Asked().end(), translation), 0) << translation;
  }
}

// The control starts at (10, 10), so point (11, 10) is picture pixel (1, 0), and (35, 15) is pixel
// (25, 5), inside the second frame, which spans 20 to 39. The control ends at x = 69, so 80 lies
// outside.
TEST_F(GameControlTypesTest, IconHitsOnlyOpaquePixels) {
  CWindow* made = nullptr;
  ASSERT_EQ(Read("[C]\nType = Icon\nRectWH = 10, 10, 60, 10\nImage = pic.bmp, 0, 0\nShowAll = yes\n", &made),
            nullptr);
  auto* icon = ObjectCast<CVXUIIcon>(made);
  ASSERT_NE(icon, nullptr);
  icon->SetAlwaysShown(true);
  struct Case {
    const char* name;
    TWinPoint point;
    i32 hit;
  };
  const Case cases[] = {
      {"the see-through corner", {10, 10}, 0},
      {"an opaque pixel", {11, 10}, 1},
      {"the second frame", {35, 15}, 1},
      {"outside the control", {80, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(icon->HitTest(c.point), c.hit);
  }
  // Without its always-shown flag and with no user input, nothing is hit.
  icon->SetAlwaysShown(false);
  // The same point was hit above and the section still says ShowAll, so the cleared flag alone
  // makes the difference.
  EXPECT_EQ(icon->HitTest(TWinPoint{11, 10}), 0);
}

TEST_F(GameControlTypesTest, BrushSizePressPicksTheItemUnderThePoint) {
  CWindow* made = nullptr;
  ASSERT_EQ(Read("[C]\nType = BrushSize\nRectWH = 100, 50, 140, 10\nImage = pic.bmp\nItemWidth = 20\n"
                 "ItemHeight = 10\nFrames = 1231231\n",
                 &made),
            nullptr);
  auto* brush = ObjectCast<CVXUIBrushSize>(made);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->GetItemCount(), 7u);
  // The third digit of "1231231" is 3, which is kept as frame 2 because frames are counted from 0
  // once read.
  EXPECT_EQ(brush->GetFrame(2), 2);
  EXPECT_EQ(brush->GetSelected(), 0);
  struct Case {
    const char* name;
    i16 x;
    i32 selected;
  };
  // The item is the distance from the left edge divided by the item width: (145 - 100) / 20 gives
  // 2 and (239 - 100) / 20 gives 6. Each case picks an item other than the one selected before it,
  // starting from 0, so a press that did nothing would fail.
  const Case cases[] = {
      {"item 2 at left + 45", 145, 2},
      {"first pixel of item 0", 100, 0},
      {"last pixel of item 6", 239, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWinPoint point{c.x, 55};
    brush->OnMouse(UIM_LBUTTONDOWN, &point);
    EXPECT_EQ(brush->GetSelected(), c.selected);
  }
}

// The offset is the start offset plus speed times milliseconds over 1000, wrapped at the picture's
// width.
TEST_F(GameControlTypesTest, ScrollingPictureOffsets) {
  CBitmap picture;
  ASSERT_EQ(picture.Create(100, 10, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  CVXUIBmpScrollCtl scroll(nullptr, &area, WS_VISIBLE);
  // Without a desktop the clock reads 0: the start offset is 0.
  scroll.Start(&picture, 0, 10);
  // At speed 0 the picture must stay at its start offset, however much time has passed.
  for (u32 due : {0u, 500u, 123456u}) {
    scroll.Advance(due);
    EXPECT_EQ(scroll.GetOffset(), scroll.GetOffsetAtStart()) << "speed 0 at " << due;
  }
  scroll.Start(&picture, 40, 10);
  scroll.Advance(1000);
  EXPECT_EQ(scroll.GetOffset(), 40);
  // The argument is a point in time and not a step: 40 * 3000 / 1000 is 120, whereas adding the
  // earlier 1000 would give 160 and an offset of 60.
  scroll.Advance(3000);
  EXPECT_EQ(scroll.GetOffset(), 20);  // 120 wraps at the width of 100
  // A picture of width 0 never divides.
  CBitmap empty;
  scroll.Start(&empty, 40, 10);
  scroll.Advance(1000);
  EXPECT_EQ(scroll.GetOffset(), 0);
}

// Shares one row between two groups of icons. The first group keeps the row's left edge and the
// second its right edge; only the inner edges depend on the counts.
TEST_F(GameControlTypesTest, CombinerSplitsTheRow) {
  const TWinRect row{100, 0, 399, 40};
  struct Case {
    const char* name;
    i32 count1;
    i32 count2;
    TVXIconRowMetrics metrics;
    i32 secondWidth;
    i16 firstRight;
    i16 secondLeft;
  };
  // In the first case the third icon of the first group lies two gaps in, out of four between five
  // icons: 100 + 40 + 2 * 20 / 4 + 2 * 10 is 170. The second group starts one step further, less
  // its given width: 170 + 10 - 40 is 140. One icon alone has no gaps, so the leftover pixels must
  // not be divided by their number, 0.
  const Case cases[] = {
      // 3 + 2 icons of 40 with steps of 10 and 20 pixels left over.
      {"three and two", 3, 2, {40, 10, 20}, 40, 100 + 40 + 2 * 20 / 4 + 2 * 10, 170 + 10 - 40},
      {"one icon alone", 1, 0, {40, 10, 20}, 40, 140, 140 + 10 - 40},
      {"metrics of nothing", 1, 0, {0, 0, 0}, 0, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinRect first{};
    TWinRect second{};
    CVXUICombiner::Split(row, c.count1, c.count2, c.metrics, c.secondWidth, &first, &second);
    EXPECT_EQ(first.left, row.left);
    EXPECT_EQ(first.right, c.firstRight);
    EXPECT_EQ(second.left, c.secondLeft);
    EXPECT_EQ(second.right, row.right);
  }
}

// The marker is 8 pixels wide and centred on the value's place, hence the 4 taken off. The bar
// parts end one pixel before it and begin right after it.
TEST_F(GameControlTypesTest, HealthBarLayout) {
  const TWinRect bar{100, 10, 199, 29};  // 100 wide, 20 high
  struct Case {
    const char* name;
    i64 value;
    i64 maximum;
    i32 markerX;
    i16 leftRight;   // right edge of the part left of the marker
    i16 rightLeft;   // left edge of the part right of it
  };
  // Half of 100 pixels puts the marker at 150 - 4 = 146, so the left part ends at 145 and the
  // right one begins at 146 + 8 = 154. Values above the maximum are held at the bar's end. In the
  // last case, multiplying the value by the width of 100 would overflow 64 bits, so the place must
  // be worked out in another way.
  const Case cases[] = {
      {"empty army: divisor 1, value 0", 0, 0, 100 - 4, 95, 104},
      {"half", 50, 100, 150 - 4, 145, 154},
      {"full", 300, 300, 200 - 4, 195, 204},
      {"more health than the maximum stays on the bar", 900, 300, 196, 195, 204},
      {"sums near the top of 64 bits", INT64_MAX, INT64_MAX, 196, 195, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXHealthBarLayout layout = CVXUISelectionHealth::Layout(bar, 8, 6, c.value, c.maximum);
    EXPECT_EQ(layout.markerX, c.markerX);
    // The bar is 6 pixels high and centred in the 20 of the rectangle: 10 + (20 - 6) / 2 is 17,
    // and the inclusive bottom is 22.
    EXPECT_EQ(layout.bar.top, 17);
    EXPECT_EQ(layout.bar.bottom, 22);
    EXPECT_EQ(layout.leftPart.right, c.leftRight);
    EXPECT_EQ(layout.rightPart.left, c.rightLeft);
  }
}

}  // namespace

namespace {

TEST_F(GameControlTypesTest, MenuBackPlacesItsParts) {
  // One frame of 6 by 8 pixels; the width of 6 enters the place of the left bullet below.
  WriteStrip("bullet.bmp", 1, 6, 8, 1);
  CWindow* made = nullptr;
  ASSERT_EQ(Read("[C]\nType = VXMenuBack\nId = 9\nTextId = 10\nRectWH = 100, 50, 200, 40\nImage = pic.bmp, 0, 0\n"
                 "Dividers = 4, 4, 4, 4\nRows = 2\nFont = mono.abcf\nText = Go\nTextYPos = 6\nBulletYPos = 1\n"
                 "BulletTextDist = 5\ntopOffs = 2\nleftOffs = -3\nLeftImage = bullet.bmp, 0, 0\n"
                 "RightImage = bullet.bmp\n",
                 &made),
            nullptr);
  auto* back = ObjectCast<CVXUIMenuBack>(made);
  ASSERT_NE(back, nullptr);
  // Id goes to the menu back itself and TextId to its text, while the frame keeps 0, so a search
  // for 9 cannot end at the frame.
  EXPECT_EQ(back->GetId(), 9u);
  ASSERT_NE(back->text, nullptr);
  EXPECT_EQ(back->text->GetId(), 10u);
  EXPECT_EQ(ObjectCast<CUIControl>(back->frame)->GetId(), 0u);
  TWinRect r;
  back->frame->GetRect(&r);
  // The offsets move the frame from the control's corner at (100, 50): topOffs 2 gives 52 and
  // leftOffs -3 gives 97. The text ignores them and sits at 50 + 6 by TextYPos.
  EXPECT_EQ(r.top, 52);
  EXPECT_EQ(r.left, 97);
  back->text->GetRect(&r);
  EXPECT_EQ(r.top, 56);
  EXPECT_EQ(r.Height(), back->text->GetLineHeight() + 2);
  EXPECT_TRUE(back->text->HasStyle(WS_VISIBLE));
  // "Go" centred in 200 pixels: 12 pixels wide from x = 94 of the text.
  TWinRect left;
  TWinRect right;
  back->leftBullet->GetRect(&left);
  back->rightBullet->GetRect(&right);
  // The left bullet ends BulletTextDist before the words, so its own width is taken off as well,
  // which gives 183. The right one starts the same distance after them, at 211.
  EXPECT_EQ(left.left, 100 + 94 - 5 - 6);
  EXPECT_EQ(right.left, 100 + 94 + 12 + 5);
  // BulletYPos counts from the top of the text and not of the control: 56 + 1.
  EXPECT_EQ(left.top, 57);
  EXPECT_TRUE(back->leftBullet->HasStyle(WS_VISIBLE));
  // The parts are the menu back's, painted above the frame.
  EXPECT_EQ(back->text->GetParent(), back);
  EXPECT_EQ(back->leftBullet->GetParent(), back);
}

}  // namespace

// Template expansion, the value readers, templates across files, the
// creation loops and the engine's control-type readers.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/ui/IniTestSupport.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char EXPANSION_FILE[] = R"([D Params]
Base = 10
W = %Base%
Grow = %Grow%xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
A = %B%
B = %A%
Mod = %%

[OkButton]
RectWH = 20, 30, 100, 24
Id = 77

[Other]
Rect = 1, 2, 11, 22

[Test]
Value = x
)";

TEST(CUIIniReader, ExpandsConstantsAndExpressions) {
  struct Case {
    const char* name;
    std::string value;
    const char* want;  // null: the error
    TErrorId error;
  };
  const Case cases[] = {
      // Constants.
      {"constant of a constant", "%W%px", "10px", nullptr},
      {"undefined constant is empty", "%Nope%px", "px", nullptr},
      {"doubled percent", "100%%", "100%", nullptr},
      {"single percent stops everything", "50% #1+1#", "50% #1+1#", nullptr},
      // Expressions: left to right, no precedence.
      {"no precedence", "#2+3*4#", "20", nullptr},
      {"division by zero", "#7/0#", "0", nullptr},
      {"remainder by zero", "#7%%0#", "0", nullptr},
      {"upper-case hex prefix", "#0X1f#", "31", nullptr},
      {"remainder needs two percent signs", "#7%%3#", "1", nullptr},
      {"blanks between parts", "# 2 + 3 #", "5", nullptr},
      {"or then and", "#1|6&3#", "3", nullptr},
      {"wraps at 32 bits", "#2147483647+1#", "-2147483648", nullptr},
      {"leading minus", "#-1#", nullptr, ERR_INVALIDFORMAT},
      {"trailing junk", "#2 3#", nullptr, ERR_INVALIDFORMAT},
      {"doubled number sign", "a##b", "a#b", nullptr},
      {"unmatched number sign", "x#3", "x#3", nullptr},
      // Rect functions read other sections of the file.
      {"rect of a RectWH section", "#left(OkButton)+10#, 5, #right(OkButton)#, 40", "30, 5, 119, 40", nullptr},
      {"width and height", "#width(OkButton)# #height(Other)#", "100 21", nullptr},
      {"keyword in any case", "#WIDTH(Other)#", "11", nullptr},
      {"id of a section", "#id(OkButton)+1#", "78", nullptr},
      {"blank inside the name", "#width( OkButton )#", nullptr, ERR_INVALIDFORMAT},
      {"missing section", "#left(Missing)#", nullptr, ERR_INVALIDFORMAT},
      {"empty name", "#left()#", nullptr, ERR_INVALIDFORMAT},
      {"missing parenthesis", "#left(OkButton#", nullptr, ERR_INVALIDFORMAT},
      // Values that never end or do not fit.
      {"constant that grows", "%Grow%", nullptr, ERR_BUFFERTOOSMALL},
      {"constant cycle", "%A%", nullptr, ERR_INVALIDFORMAT},
      {"over-long value", std::string(600, 'v'), nullptr, ERR_BUFFERTOOSMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIniText ini(std::string(EXPANSION_FILE) + "Probe = " + c.value + "\n");
    CUIIniReader reader(&ini.ini, "D Params", "Test");
    char out[UI_INI_VALUE_SIZE] = {};
    const TErrorId err = reader.GetString("Probe", out, sizeof out);
    EXPECT_EQ(err, c.error);
    if (c.want) {
      EXPECT_STREQ(out, c.want);
    }
    if (c.error) {
      // The failure names the key and section.
      EXPECT_EQ(reader.GetFault().error, c.error);
      EXPECT_EQ(reader.GetFault().key, "Probe");
      EXPECT_EQ(reader.GetFault().section, "Test");
    }
  }
}

TEST(CUIIniReader, ExpandsExpressionsLongerThanTheUsualBuffer) {
  // Callers may pass buffers of any size; an expression is evaluated where it
  // stands, however long it is (here 801 characters: the file's lines hold
  // 1023).
  std::string sum = "#1";
  for (int i = 0; i < 400; ++i) sum += "+1";
  sum += "# px";
  TIniText ini(std::string(EXPANSION_FILE) + "Probe = " + sum + "\n");
  CUIIniReader reader(&ini.ini, "D Params", "Test");
  std::vector<char> out(4096);
  ASSERT_EQ(reader.GetString("Probe", out.data(), static_cast<u32>(out.size())), nullptr);
  EXPECT_STREQ(out.data(), "401 px");

  std::vector<char> direct(sum.begin(), sum.end());
  direct.resize(4096);
  ASSERT_EQ(reader.ExpandValue(direct.data(), static_cast<u32>(direct.size())), nullptr);
  EXPECT_STREQ(direct.data(), "401 px");
}

TEST(CUIIniReader, RecordsExpandedRectsForLaterControls) {
  TIniText ini(R"([D Objects]
OkButton
Label
Below

[OkButton]
Type = Window
RectWH = 20, 30, 100, 24

[Label]
Type = Window
Rect = #left(OkButton)+10#, 5, #right(OkButton)#, 40

[Below]
Type = Window
RectWH = #left(Label)#, #bottom(Label)+1#, #width(Label)#, 10
)");
  const TWinRect area{0, 0, 500, 500};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  CUIIniReader reader(&ini.ini, nullptr, nullptr);
  ASSERT_EQ(UICreateControlsFromSection(&parent, &reader, "D Objects", nullptr, nullptr, g_UIControlTypes), nullptr);
  EXPECT_STREQ(reader.record->Get("Label", "Rect"), "30, 5, 119, 40");
  // The later control read the recorded rect, not the raw expression.
  EXPECT_STREQ(reader.record->Get("Below", "RectWH"), "30, 41, 90, 10");
  // Plain values are not recorded.
  EXPECT_EQ(reader.record->Get("OkButton", "RectWH"), nullptr);
  TWinRect r;
  parent.GetFirstChild()->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{30, 41, 119, 50}));
}

TEST(CUIIniReader, AppliesStyleLists) {
  struct Case {
    const char* name;
    const char* list;
    const TUIStyleKeyword* keywords;
    u32 start;
    u32 want;
  };
  const Case cases[] = {
      {"keywords and numbers", "TABSTOP, disabled, 0x40000", UI_CONTROL_STYLES, 0x2, 0x40602},
      {"clearing", "!TABSTOP, !0x2", UI_CONTROL_STYLES, 0x402, 0x0},
      {"keyword of value 0 changes nothing", "hscroll", UI_SCROLL_STYLES, 0x2, 0x2},
      {"upper-case hex reads as 0", "0X10", UI_CONTROL_STYLES, 0x2, 0x2},
      {"unknown word and empty token", "SPARKLE,, TRANSPARENT", UI_WINDOW_STYLES, 0x2, 0x3},
      {"MODAL is TABSTOP's bit", "MODAL", UI_DIALOG_STYLES, 0, 0x400},
      {"keywords sharing a first letter", "autorepeat, Autohide, AUTODISABLE", UI_SCROLL_STYLES, 0, 0x160000},
      {"a keyword's start or a bare mark names nothing", "TAB, !, AUTO", UI_CONTROL_STYLES, 0x2, 0x2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 style = c.start;
    EXPECT_TRUE(UIParseStyle(c.list, &style, c.keywords));
    EXPECT_EQ(style, c.want);
  }
}

TEST(CUIIniReader, ValueReadersParseTheirFormats) {
  TIniText ini(R"([Named]
Id = #40+2#

[T]
Colour = 10, 20
Full = 1, 2, 3
Big = 1, 2, 300
HexId = 0X1F
NamedId = Named
NoId = Nowhere
Short = 0xffff
Point = 3, -4
)");
  CUIIniReader reader(&ini.ini, nullptr, "T");
  u32 colour = 0xFF0000FF;
  EXPECT_FALSE(UIIniGetColor(&reader, "Colour", &colour));
  EXPECT_EQ(colour, 0x000A14FFu);  // red and green stored, blue kept, top byte cleared
  EXPECT_TRUE(UIIniGetColor(&reader, "Full", &colour));
  EXPECT_EQ(colour, 0x010203u);
  EXPECT_FALSE(UIIniGetColor(&reader, "Big", &colour));
  u32 id = 5;
  EXPECT_TRUE(UIIniGetId(&reader, "HexId", &id));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(UIIniGetId(&reader, "NamedId", &id));
  EXPECT_EQ(id, 42u);
  EXPECT_FALSE(UIIniGetId(&reader, "NoId", &id));
  EXPECT_FALSE(UIIniGetId(&reader, "Absent", &id));
  EXPECT_EQ(id, 42u);
  i16 value = 0;
  EXPECT_TRUE(UIIniGetShort(&reader, "Short", &value));
  EXPECT_EQ(value, -1);
  char text[64];
  ASSERT_EQ(reader.GetString("Point", text, sizeof text), nullptr);
  TWinPoint point{};
  EXPECT_TRUE(UIParsePoint(text, &point));
  EXPECT_EQ(point.x, 3);
  EXPECT_EQ(point.y, -4);
}

class CUIIniFilesTest : public CIniFilesTest {};

TEST_F(CUIIniFilesTest, TemplatesLendMissingKeysOneLevelDeep) {
  WriteText("common.ini", R"([Button]
Template = Grand
Width = 120
Height = %H%

[Grand]
Colour = 9
)");
  TIniText ini(R"([D Params]
H = 30
File = common.ini

[Local]
Colour = 1
Width = 60

[Ok]
Template = %File%, Button
Width = 90

[Near]
Template = Local
)");
  CUIIniReader reader(&ini.ini, "D Params", "Ok");
  char out[64];
  ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "90");
  // From the other file, expanded with this dialog's constants.
  ASSERT_EQ(reader.GetString("Height", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "30");
  // The template's own template is not followed.
  EXPECT_EQ(reader.GetString("Colour", out, sizeof out), ERR_NOTFOUND);
  ASSERT_EQ(reader.SetSection("Near"), nullptr);
  ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "60");
  // A missing section leaves the reader where it was.
  EXPECT_EQ(reader.SetSection("Nowhere"), ERR_NOTFOUND);
  EXPECT_STREQ(reader.section, "Near");
}

// The sections of a dialog that share a template file read it once: a
// change to the file on disk while the reader is open is not seen. Past the
// few files the reader holds, the oldest is given back and read again, while
// the constants' template file stays.
TEST_F(CUIIniFilesTest, TemplateFilesAreReadOncePerReader) {
  WriteText("consts.ini", "[Shared]\nSize = 7\n");
  WriteText("shared.ini", "[Button]\nWidth = %Size%\n");
  std::string dialog = "[D Params]\nTemplate = consts.ini, Shared\n\n[A]\nTemplate = shared.ini, Button\n\n"
                       "[B]\nTemplate = shared.ini, Button\n\n";
  for (int i = 0; i < 12; ++i) {
    const std::string name = "own" + std::to_string(i);
    WriteText((name + ".ini").c_str(), "[T]\nWidth = " + std::to_string(100 + i) + "\n");
    dialog += "[" + name + "]\nTemplate = " + name + ".ini, T\n\n";
  }
  TIniText ini(dialog);
  CUIIniReader reader(&ini.ini, "D Params", "A");
  char out[64];
  ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "7");
  WriteText("shared.ini", "[Button]\nWidth = 99\n");
  ASSERT_EQ(reader.SetSection("B"), nullptr);
  ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "7");
  // Twice round more files than are held: each answers from its own file and
  // the constants stay readable.
  WriteText("consts.ini", "[Shared]\nSize = 8\n");
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const std::string name = "own" + std::to_string(i);
      ASSERT_EQ(reader.SetSection(name.c_str()), nullptr);
      ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
      EXPECT_EQ(std::string(out), std::to_string(100 + i));
      ASSERT_EQ(reader.ExpandValue(std::strcpy(out, "%Size%"), sizeof out), nullptr);
      EXPECT_STREQ(out, "7");
    }
  }
  // The shared file was given back on the way: it is read anew.
  ASSERT_EQ(reader.SetSection("A"), nullptr);
  ASSERT_EQ(reader.GetString("Width", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "99");
  reader.Close();
  EXPECT_EQ(reader.GetString("Width", out, sizeof out), ERR_NOTFOUND);
}

TEST_F(CUIIniFilesTest, LoopMakesControlsInListOrderAndGoesOnAfterFailures) {
  TIniText ini(R"([L]
First
Ghost
Odd
NoType

Last

[First]
Type = control
Id = 1

[Odd]
Type = Sprocket

[NoType]
Id = 3

[Last]
Type = Control
Id = 4
)");
  CWindow parent(nullptr, nullptr, WS_VISIBLE);
  CUIIniReader reader(&ini.ini, nullptr, nullptr);
  struct TSeen {
    std::vector<std::string> sections;
    std::vector<TErrorId> errors;
  } seen;
  auto note = [](CWindow*, CUIIniReader* r, TErrorId err, void* context) {
    static_cast<TSeen*>(context)->sections.push_back(r->section);
    static_cast<TSeen*>(context)->errors.push_back(err);
  };
  EXPECT_EQ(UICreateControlsFromSection(&parent, &reader, "L", note, &seen, g_UIControlTypes), ERR_NOTFOUND);
  // Ghost names no section: skipped without a call.
  EXPECT_EQ(seen.sections, (std::vector<std::string>{"First", "Odd", "NoType", "Last"}));
  EXPECT_EQ(seen.errors, (std::vector<TErrorId>{nullptr, ERR_NOTFOUND, ERR_NOTFOUND, nullptr}));
  // Creation order: the newest child is on top.
  ASSERT_NE(parent.GetLastChild(), nullptr);
  EXPECT_EQ(parent.GetLastChild()->GetId(), 1u);
  EXPECT_EQ(parent.GetFirstChild()->GetId(), 4u);
}

TEST_F(CUIIniFilesTest, ReadersSetWhatTheirKeysSay) {
  WriteStrip("strip.bmp", 5, 10, 8, 2);
  WriteFont("mono.abcf");
  TIniText ini(R"([Win]
Type = Window
Style = HIDDEN, !TABSTOP, 0x40000
RectWH = 10, 10, 0, 5

[Anchored]
Type = Control
HAlign = 0, 0, 0
Id = 0x10
TargetId = Win2
UserData = 9

[Win2]
Id = 33

[Check]
Type = Button
Image = strip.bmp, 0, 0
ImageType = AABBC
Rows = 2
InitialRow = 1

[ThreeLetters]
Type = Button
Image = strip.bmp
ImageType = ABC

[Edit]
Type = editw
RectWH = 0, 0, 50, 20
Font = mono.abcf
BufSize = 10
Text = 12345678

[NoFont]
Type = TextW

[Bar]
Type = Scroll
Style = VSCROLL
RectWH = 0, 0, 10, 80
Thumb = strip.bmp
ImageType = AABBC
BackID = 4
ForwardID = 5

[Items]
Type = List
RectWH = 0, 0, 100, 60
Font = mono.abcf
)");
  const TWinRect area{100, 200, 400, 500};
  auto parent = std::make_unique<CWindow>(nullptr, &area, WS_VISIBLE);
  CUIIniReader reader(&ini.ini, nullptr, nullptr);
  auto make = [&](const char* section, TErrorId want) -> CWindow* {
    SCOPED_TRACE(section);
    CWindow* w = nullptr;
    EXPECT_EQ(reader.SetSection(section), nullptr);
    EXPECT_EQ(UICreateControl(&w, parent.get(), &reader, g_UIControlTypes), want);
    return w;
  };
  // Style with the visible bit inverted, rect relative to the parent.
  CWindow* win = make("Win", nullptr);
  EXPECT_EQ(win->GetStyle(), 0x40000u);
  TWinRect r;
  win->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{110, 210, 109, 214}));

  auto* anchored = ObjectCast<CUIControl>(make("Anchored", nullptr));
  ASSERT_NE(anchored, nullptr);
  EXPECT_EQ(anchored->GetHAlign().before, 1);
  EXPECT_EQ(anchored->GetId(), 0x10u);
  EXPECT_EQ(anchored->GetTargetId(), 33u);
  EXPECT_EQ(anchored->GetUserData(), 9u);

  auto* check = ObjectCast<CUIButton>(make("Check", nullptr));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetCheckStates(), 2);
  EXPECT_EQ(check->GetCheck(), 1);
  EXPECT_EQ(make("ThreeLetters", ERR_INVALIDFORMAT), nullptr);
  EXPECT_EQ(reader.GetFault().key, "ImageType");

  auto* edit = ObjectCast<CUITextW>(make("Edit", nullptr));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetStyle() & TEXTW_EDIT, TEXTW_EDIT);
  // Ten units: the text control's capacity counts the terminator out.
  EXPECT_EQ(edit->GetCapacity(), 9);
  EXPECT_EQ(edit->GetLength(), 8);
  reader.ClearFault();
  EXPECT_EQ(make("NoFont", ERR_INVALIDFORMAT), nullptr);
  EXPECT_EQ(reader.GetFault().key, "Font");

  auto* bar = ObjectCast<CUIScroll>(make("Bar", nullptr));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetStyle() & (SBS_VSCROLL | WS_TRANSPARENT), SBS_VSCROLL | WS_TRANSPARENT);

  // A list without colour keys: black text without background, white on
  // black when selected.
  auto* list = ObjectCast<CUISList>(make("Items", nullptr));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetFontColor(0), 0u);
  EXPECT_EQ(list->GetFontColor(LIST_STATE_SELECTED), 0xFFFFFFu);
  EXPECT_EQ(list->GetStyle() & (LS_ICONS | LS_TEXT), LS_ICONS | LS_TEXT);
  // Every picture, font and buffer taken goes back with the controls (the
  // leak checker of the test build sees what would not).
  reader.Close();
  parent.reset();
}

TEST_F(CUIIniFilesTest, ComboBoxPicturesKeepTheirSeeThroughPoint) {
  // Frames of 10 x 8 whose pixel (0, 0) is magenta: with the point given,
  // the drop button shows what lies below there; without it, magenta.
  WriteStrip("strip.bmp", 3, 10, 8, 1);
  WriteFont("mono.abcf");
  struct Case {
    const char* name;
    const char* point;
    bool seeThrough;
  };
  const Case cases[] = {{"with the point", ", 0, 0", true}, {"without a point", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string images;
    for (const char* key : {"ButtonImage", "ScrollUpImage", "ScrollDownImage", "ScrollBack", "ThumbImage"}) {
      images += std::string(key) + " = strip.bmp" + c.point + "\n";
    }
    TIniText ini("[Combo]\nType = Combobox\nRectWH = 0, 0, 100, 60\nFont = mono.abcf\nBkColor = 1, 2, 3\n" +
                 images);
    const TWinRect area{0, 0, 199, 199};
    auto parent = std::make_unique<CWindow>(nullptr, &area, WS_VISIBLE);
    CUIIniReader reader(&ini.ini, nullptr, "Combo");
    CWindow* made = nullptr;
    ASSERT_EQ(UICreateControl(&made, parent.get(), &reader, g_UIControlTypes), nullptr);
    auto* combo = ObjectCast<CUIComboBox>(made);
    ASSERT_NE(combo, nullptr);
    CBitmap surface;
    ASSERT_EQ(surface.Create(200, 200, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    CMemoryDC dc(&surface);
    dc.FillRect(TWinRect{0, 0, 199, 199}, 0x0001);
    TWinRect button;
    combo->GetDropButton()->GetRect(&button);
    combo->GetDropButton()->Paint(&dc, button);
    EXPECT_EQ(surface.GetPixel(button.left, button.top) == 0x0001, c.seeThrough);
    EXPECT_NE(surface.GetPixel(button.left + 1, button.top), 0x0001u);
    reader.Close();
  }
}

}  // namespace

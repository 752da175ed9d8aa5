// Dialogs built from INI files: names, build order, pages, radio groups,
// close ids, tab order, sizing handles, the message box and the report of
// bad files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/zovm/ui/IniTestSupport.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// A dialog scene: a desktop of 400 x 300, g_Desktop set for the message box.
class CUIIniDialogTest : public CIniFilesTest {
 protected:
  void SetUp() override {
    CIniFilesTest::SetUp();
    WriteStrip("strip.bmp", 3, 10, 10, 2);
    WriteFont("mono.abcf");
    desk = std::make_unique<THeadlessDesktop>(400, 300);
    desk->desktop->SetRect(TWinRect{0, 0, 399, 299}, 0, 0);
    // The message box finds its desktop through this global. The previous value is kept so that a
    // later test does not see a pointer to a deleted desktop.
    saved = g_Desktop;
    g_Desktop = desk->desktop;
  }
  // The reverse of SetUp: the global is restored before the desktop it points to goes away, and
  // the base class comes last.
  void TearDown() override {
    g_Desktop = saved;
    desk.reset();
    CIniFilesTest::TearDown();
  }
  // Runs the window's idle work first, then delivers the messages that are due by the test clock.
  void Idle() {
    desk->osWindow.Idle();
    desk->heap.DispatchDue(desk->clock.Ticks(), 100);
  }
  // Moves to the middle of the window before pressing, as a real mouse would. The window is read
  // before the events and not afterwards, since a click on a close button may delete it together
  // with its dialog.
  void Click(CWindow* window) {
    TWinRect r;
    window->GetRect(&r);
    const auto x = static_cast<i16>((r.left + r.right) / 2);
    const auto y = static_cast<i16>((r.top + r.bottom) / 2);
    desk->Mouse(UIM_MOUSEMOVE, x, y);
    desk->Mouse(UIM_LBUTTONDOWN, x, y);
    desk->Mouse(UIM_LBUTTONUP, x, y);
    Idle();
  }
  // Sends the command straight to the dialog, as if a button had sent it, without touching the
  // button itself.
  void Command(CWindow* dialog, u32 id) { (void)dialog->SendMessage(dialog, UIM_COMMAND, id, 0, 0); }
  void KeyUp(u16 key) {
    // The key code travels in the upper half of the first parameter. It is widened before the
    // shift because a u16 would be promoted to int, and a code of 0x8000 or more would overflow
    // there.
    desk->Notify(UIM_KEYDOWN, std::uintptr_t{key} << 16, 0);
    desk->Notify(UIM_KEYUP, std::uintptr_t{key} << 16, 0);
    Idle();
  }
  // Returns the dialog even when loading fails, so a test can read its error list. Null as the
  // wanted error means success. Tests delete the dialog themselves unless it closes.
  CUIIniDialog* Load(const char* path, TErrorId want = nullptr) {
    auto* dialog = MakeWindow<CUIIniDialog>(desk->desktop);
    EXPECT_EQ(dialog->LoadFromIni(path, nullptr, nullptr, g_UIControlTypes), want);
    return dialog;
  }

  std::unique_ptr<THeadlessDesktop> desk;
  CDesktop* saved = nullptr;
};

// Controls in a button template; ids and rects per control.
std::string Button(const char* section, const char* id, const char* rect) {
  // Writes eight lines with RectWH last. The bad-file test counts on that number for its line
  // numbers, and the Tab test appends a second Style line to the section, which replaces the
  // first.
  return std::string("[") + section + "]\nType = Button\nImage = strip.bmp\nImageType = AABBC\nRows = 2\nStyle = TABSTOP\nId = " +
         id + "\nRectWH = " + rect + "\n";
}

TEST_F(CUIIniDialogTest, TakesItsSectionsFromThePathAndBuildsInObjectsOrder) {
  struct Case {
    const char* name;
    const char* path;
    const char* section;  // the dialog's section
    const char* params;   // its constants section
  };
  const std::string longName(40, 'N');
  // The long name is used whole for the dialog's section but cut to 32 characters in front of
  // Params.
  const std::string longParams = std::string(32, 'N') + " Params";
  const Case cases[] = {
      {"folder and extension cut", "menuini/Options.ini", "Options", "Options Params"},
      {"backslashes are no folders", "menuini\\Options.ini", "menuini\\Options", "menuini\\Options Params"},
      {"name of 40 characters", "N.ini", longName.c_str(), longParams.c_str()},
  };
  std::filesystem::create_directory("menuini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path == std::string("N.ini") ? longName + ".ini" : c.path;
    // Section A stands before B in the file, but the Objects list names B first. A's position
    // needs the width of B, so loading works only if the list decides the order.
    const std::string text = std::string("[") + c.section + "]\nType = Dialog\nRectWH = 10, 20, 200, 100\n[" +
                             c.params + "]\nW = 30\n[" + c.section + " Objects]\nB\nA\n" +
                             Button("A", "2", "#width(B)#, 0, 10, 10") + Button("B", "1", "0, 0, %W%, 10");
    // The disk service may take a backslash as a folder separator: the
    // file is where either reading finds it.
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    WriteText(slashed.c_str(), text);
    WriteText(path.c_str(), text);
    CUIIniDialog* dialog = Load(path.c_str());
    TWinRect r;
    dialog->GetRect(&r);
    // RectWH gives a size, so 200 x 100 at (10, 20) ends at 10 + 199 and 20 + 99.
    EXPECT_EQ(r, (TWinRect{10, 20, 209, 119}));
    // B first (bottom), A second; A read B's width through the constant.
    ASSERT_NE(dialog->GetLastChild(), nullptr);
    EXPECT_EQ(dialog->GetLastChild()->GetId(), 1u);
    EXPECT_EQ(dialog->GetFirstChild()->GetId(), 2u);
    dialog->GetFirstChild()->GetRect(&r);
    // The dialog's left edge plus B's width, which itself came from the constant W = 30.
    EXPECT_EQ(r.left, 10 + 30);
    EXPECT_TRUE(dialog->GetLoadErrors().empty());
    delete dialog;
  }
}

TEST_F(CUIIniDialogTest, PagesRadioGroupsCloseIdsAndSizingHandles) {
  // The ids carry the behaviour. The top byte is the page, with 0 meaning each page. 0x0003 in the
  // upper half marks a page button with its page in the lower half. 0x000201xx is one radio group
  // with the choice in the low byte.
  WriteText("Pages.ini", "[Pages]\nType = Dialog\nRectWH = 0, 0, 300, 200\n[Pages Objects]\nOne\nTwo\nAll\nP1\nP2\nR0\nR1\nR2\nR3\nMove\nNoHandle\nClose\n" +
                             Button("One", "0x01000001", "0, 0, 10, 10") + Button("Two", "0x02000001", "20, 0, 10, 10") +
                             Button("All", "5", "40, 0, 10, 10") + Button("P1", "0x00030001", "0, 20, 10, 10") +
                             Button("P2", "0x00030002", "20, 20, 10, 10") + Button("R0", "0x00020100", "0, 40, 10, 10") +
                             Button("R1", "0x00020101", "20, 40, 10, 10") + Button("R2", "0x00020102", "40, 40, 10, 10") +
                             Button("R3", "0x00020103", "60, 40, 10, 10") + Button("Move", "0x10015", "0, 60, 10, 10") +
                             Button("NoHandle", "0x10016", "20, 60, 10, 10") + Button("Close", "0x10081", "0, 80, 10, 10"));
  CUIIniDialog* dialog = Load("Pages.ini");
  dialog->Open();
  auto check = [&](u32 id) { return ObjectCast<CUIButton>(dialog->FindChild(id))->GetCheck(); };
  EXPECT_EQ(dialog->GetCurrentPage(), 1u);
  EXPECT_TRUE(dialog->FindChild(0x01000001)->HasStyle(WS_VISIBLE));
  // A control of another page loses WS_VISIBLE and gains the page-hidden mark; comparing both bits
  // at once checks that it has one and not the other.
  EXPECT_EQ(dialog->FindChild(0x02000001)->GetStyle() & (WS_VISIBLE | INIDLG_PAGE_HIDDEN), INIDLG_PAGE_HIDDEN);
  EXPECT_TRUE(dialog->FindChild(5)->HasStyle(WS_VISIBLE));
  Command(dialog, 0x00030002);
  EXPECT_EQ(dialog->GetCurrentPage(), 2u);
  EXPECT_TRUE(dialog->FindChild(0x02000001)->HasStyle(WS_VISIBLE));
  EXPECT_EQ(dialog->FindChild(0x01000001)->GetStyle() & (WS_VISIBLE | INIDLG_PAGE_HIDDEN), INIDLG_PAGE_HIDDEN);
  // For page buttons the current page has check 0 and the other one 1, the opposite of the radio
  // buttons below.
  EXPECT_EQ(check(0x00030002), 0);
  EXPECT_EQ(check(0x00030001), 1);
  // The button of the current page is brought to the front.
  EXPECT_EQ(dialog->GetFirstChild()->GetId(), 0x00030002u);

  Command(dialog, 0x00020102);
  for (u32 id = 0x00020100; id <= 0x00020103; ++id) EXPECT_EQ(check(id), id == 0x00020102 ? 1 : 0);
  EXPECT_EQ(dialog->GetRadioSelection(0x00020100), 2);
  dialog->SetRadioSelection(0x00020100, 3);
  // Another id of the same group works as well: the low byte is ignored when the group is looked
  // up, so 0x000201FF reads the same choice.
  EXPECT_EQ(dialog->GetRadioSelection(0x000201FF), 3);

  TWinRect r;
  dialog->FindChild(0x10015)->GetRect(&r);
  // The area code is the low byte of the handle's id, 0x15 = 21. The next id, 0x10016, is not a
  // handle and gives 0.
  EXPECT_EQ(dialog->GetSizingArea(TWinPoint{r.left, r.top}, nullptr), 21);
  dialog->FindChild(0x10016)->GetRect(&r);
  EXPECT_EQ(dialog->GetSizingArea(TWinPoint{r.left, r.top}, nullptr), 0);

  CUIDialog* alive = dialog;
  dialog->SetSelfRef(&alive);
  // The click deletes the dialog, which sets alive to null, so there is no delete at the end of
  // this test.
  Click(dialog->FindChild(0x10081));
  EXPECT_EQ(alive, nullptr);
}

TEST_F(CUIIniDialogTest, TabMovesInCreationOrderOnTheCurrentPage) {
  WriteText("Tabs.ini", "[Tabs]\nType = Dialog\nRectWH = 0, 0, 300, 200\n[Tabs Objects]\nA\nOff\nB\nHidden\nOther\nC\n" +
                            Button("A", "1", "0, 0, 10, 10") + Button("Off", "2", "20, 0, 10, 10") +
                            "Style = TABSTOP, DISABLED\n" + Button("B", "3", "40, 0, 10, 10") +
                            Button("Hidden", "4", "60, 0, 10, 10") + "Style = TABSTOP, HIDDEN\n" +
                            Button("Other", "0x02000005", "80, 0, 10, 10") + Button("C", "0x01000006", "100, 0, 10, 10"));
  CUIIniDialog* dialog = Load("Tabs.ini");
  dialog->Open();
  desk->desktop->SetFocus(dialog->FindChild(1));
  // Starting at id 1, Tab skips the disabled 2, the hidden 4 and the control of page 2, then wraps
  // from the last control to the first.
  const u32 order[] = {3, 0x01000006, 1, 3};
  for (u32 id : order) {
    KeyUp(VKEY_TAB);
    EXPECT_EQ(desk->desktop->GetFocus(), dialog->FindChild(id)) << std::hex << id;
  }
  // With Ctrl held Tab does nothing.
  desk->app.keysDown[VKEY_CONTROL] = true;
  KeyUp(VKEY_TAB);
  EXPECT_EQ(desk->desktop->GetFocus(), dialog->FindChild(3));
  desk->app.keysDown[VKEY_CONTROL] = false;
  delete dialog;
}

TEST_F(CUIIniDialogTest, ReportsBadControlsByFileLineAndKeyAndMakesTheRest) {
  // A and B refer to each other, so expanding %A% can never finish; the loader has to notice that
  // and report it.
  WriteText("Bad.ini", std::string("[Bad]\nType = Dialog\nRectWH = 0, 0, 300, 200\n[Bad Params]\nA = %B%\nB = %A%\n") +
                           "[Bad Objects]\nFirst\nOdd\nLooping\nLong\nNoFont\nMissingTemplate\nLast\n" +
                           Button("First", "1", "0, 0, 10, 10") +                    // lines 15-22
                           "[Odd]\nType = Sprocket\n" +                              // 23-24
                           Button("Looping", "3", "%A%") +                           // 25-32
                           Button("Long", "4", (std::string(600, '1')).c_str()) +    // 33-40
                           "[NoFont]\nType = TextW\nId = 5\n" +                      // 41-43
                           "[MissingTemplate]\nTemplate = Nowhere\n" +               // 44-45
                           Button("Last", "6", "0, 20, 10, 10"));
  // The load answers with an error, but the dialog exists and holds the controls that could be
  // made.
  CUIIniDialog* dialog = Load("Bad.ini", ERR_NOTFOUND);
  struct Want {
    const char* section;
    const char* key;
    TErrorId error;
    i32 line;
  };
  const Want wants[] = {
      {"Odd", "Type", ERR_NOTFOUND, 24},
      {"Looping", "RectWH", ERR_INVALIDFORMAT, 32},
      {"Long", "RectWH", ERR_BUFFERTOOSMALL, 40},
      {"NoFont", "Font", ERR_INVALIDFORMAT, 41},
      {"MissingTemplate", "Template", ERR_NOTFOUND, 45},
  };
  const std::vector<TUIIniLoadError>& errors = dialog->GetLoadErrors();
  // Stops here on a different count, because the loop indexes wants by the position in errors.
  ASSERT_EQ(errors.size(), std::size(wants));
  for (size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(wants[i].section);
    EXPECT_EQ(errors[i].section, wants[i].section);
    EXPECT_EQ(errors[i].key, wants[i].key);
    EXPECT_EQ(errors[i].error, wants[i].error);
    EXPECT_EQ(errors[i].line, wants[i].line);
    // Searching backward from position 0 can match only at the start, so this checks the prefix,
    // such as Bad.ini:24: [Odd] Type: and the error.
    EXPECT_EQ(errors[i].Text().rfind("Bad.ini:" + std::to_string(wants[i].line) + ": [" + wants[i].section + "] " +
                                         wants[i].key + ": " + wants[i].error,
                                     0),
              0u)
        << errors[i].Text();
  }
  // The good controls are made, and so are those whose only fault was an
  // optional value (their rects stay empty).
  EXPECT_NE(dialog->FindChild(1), nullptr);
  EXPECT_NE(dialog->FindChild(6), nullptr);
  EXPECT_NE(dialog->FindChild(3), nullptr);
  // A text control cannot do without its font, so this one is not made, unlike the button with the
  // looping rect.
  EXPECT_EQ(dialog->FindChild(5), nullptr);
  delete dialog;
  // A missing file or dialog section is reported too.
  CUIIniDialog* missing = Load("Nothing.ini", ERR_FILENOTFOUND);
  ASSERT_EQ(missing->GetLoadErrors().size(), 1u);
  EXPECT_EQ(missing->GetLoadErrors()[0].file, "Nothing.ini");
  delete missing;
}

// The message box's template: caption, text, an OK button (id 1), a close
// button (0x10081) and the two caption images.
constexpr char BOX_FILE[] = R"([Box]
Type = Dialog
RectWH = 0, 0, 200, 100
[Box Objects]
Caption
Left
Right
Message
Ok
Close
[Caption]
Type = TextW
Id = 0x1007f
RectWH = 0, 0, 200, 10
Font = mono.abcf
Text = Hello
[Left]
Type = Background
Id = 30190
RectWH = 0, 0, 8, 8
BkColor = 1, 2, 3
[Right]
Type = Background
Id = 30191
RectWH = 0, 0, 8, 8
BkColor = 1, 2, 3
[Message]
Type = TextW
Id = 100
RectWH = 0, 20, 200, 30
Font = mono.abcf
[Ok]
Type = Button
Id = 1
Image = strip.bmp
ImageType = AABBC
RectWH = 10, 60, 10, 10
[Close]
Type = Button
Id = 0x10081
Image = strip.bmp
ImageType = AABBC
RectWH = 40, 60, 10, 10
)";

class CQuitApp : public CHeadlessApp {
 public:
  using CHeadlessApp::CHeadlessApp;
  // Zero tells the message box loop that the application is quitting.
  i32 PumpMessages() override { return 0; }
};

TEST_F(CUIIniDialogTest, MessageBoxReturnsThePressedIdOrTheKeyAnswer) {
  WriteText("Box.ini", BOX_FILE);
  WriteText("Plain.ini", "[Plain]\nType = Dialog\nRectWH = 0, 0, 50, 50\n");
  struct Case {
    const char* name;
    const char* path;
    u32 press;  // 0: press no button
    u16 key;    // a key-up the callback answers with 7; 0: none
    i32 want;
  };
  const Case cases[] = {
      {"OK button", "Box.ini", 1, 0, 1},
      {"close button ends the box with its id", "Box.ini", 0x10081, 0, 0x10081},
      {"key callback", "Box.ini", 0, VKEY_ESCAPE, 7},
      {"template without the text control", "Plain.ini", 0, VKEY_ESCAPE, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    i32 rounds = 0;
    bool sawText = false;
    // The message box calls this once per round of its loop. It is the test's one chance to look
    // at the box and to answer it, since UIMessageBox returns after the box is gone.
    auto idle = [&] {
      ++rounds;
      // The caller gets no pointer to the box, so it is taken as the front window of the desktop.
      CWindow* box = desk->desktop->GetFirstChild();
      EXPECT_TRUE(UIMessageBoxOpen());
      // Plain.ini has no control 100, so the checks on the text, the position and the caption
      // images are skipped there.
      if (auto* field = ObjectCast<CUITextW>(box->FindChild(100))) {
        char text[32];
        sawText = !field->GetText(text, sizeof text) && std::string(text) == "Are you sure?";
        // Centred on the desktop.
        TWinRect r;
        box->GetRect(&r);
        // A 200 x 100 box on a 400 x 300 desktop: (400 - 200) / 2 = 100 and (300 - 100) / 2 = 100.
        EXPECT_EQ(r, (TWinRect{100, 100, 299, 199}));
        // The caption images lie 20 pixels beside the text (5 characters of 6).
        box->FindChild(MSGBOX_TITLE_LEFT)->GetRect(&r);
        // The caption's middle is at 100 + 99, half of the 30-pixel text is 15 and the gap is 20,
        // so the image ends at 164.
        EXPECT_EQ(r.right, 100 + 99 - 15 - 20);
      }
      if (c.press) Click(box->FindChild(c.press));
      if (c.key) KeyUp(c.key);
    };
    // The 100 is the id of the control that receives the text. The key callback answers -1 for
    // keys it does not handle; another value ends the box and becomes its result.
    const i32 result = UIMessageBox(&desk->app, c.path, "Are you sure?", 100, idle, g_UIControlTypes,
                                    [](std::uintptr_t key, std::uintptr_t) { return key == VKEY_ESCAPE ? 7 : -1; });
    EXPECT_EQ(result, c.want);
    // A single round: the box ends in the round in which it was answered.
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(sawText, c.path == std::string("Box.ini"));
    EXPECT_FALSE(UIMessageBoxOpen());
    // The box is deleted by the time the call returns, so the next case finds its own box as the
    // first child.
    EXPECT_EQ(desk->desktop->GetFirstChild(), nullptr);
  }
  // The application quitting ends the box without a result.
  CQuitApp quitting(&desk->heap);
  // The loop ends at the first pump, so -1 comes back without a button or key. Both callbacks may
  // be null.
  EXPECT_EQ(UIMessageBox(&quitting, "Box.ini", "x", 100, nullptr, g_UIControlTypes, nullptr), -1);
}


// A dialog with a 100-pixel caption at (40, 10) (centre column 90, mono
// font: 6 pixels a character, lines 10 high) and two caption images; the
// left image is 8 x 8, the right one 8 wide and `tall` high.
std::string TitleDialog(const char* text, i32 tall, bool withRight) {
  std::string s = "[Title]\nType = Dialog\nRectWH = 0, 0, 200, 60\n[Title Objects]\nCaption\nLeft\n";
  // The section of the right image is written either way, but a control is made only if the
  // Objects list names it.
  if (withRight) s += "Right\n";
  s += std::string("[Caption]\nType = TextW\nId = 0x1007f\nRectWH = 40, 10, 100, 10\nFont = mono.abcf\n") +
       (*text ? std::string("Text = ") + text + "\n" : "") +
       "[Left]\nType = Background\nId = 30190\nRectWH = 0, 0, 8, 8\nBkColor = 1, 2, 3\n"
       "[Right]\nType = Background\nId = 30191\nRectWH = 0, 0, 8, " +
       std::to_string(tall) + "\nBkColor = 1, 2, 3\n";
  return s;
}

TEST_F(CUIIniDialogTest, TitleImagesFrameTheDrawnCaptionAtMostItsControlsHalfWidth) {
  struct Case {
    const char* name;
    const char* text;
    i32 rightHeight;
    TWinRect left;   // (1, 1, 0, 0): stays where the template put it
    TWinRect right;
  };
  const Case cases[] = {
      // 30 pixels drawn: 15 either side of 90.
      {"short caption", "Hello", 8, {47, 11, 54, 18}, {125, 11, 132, 18}},
      // Nothing drawn: the images meet the centre, 21 left and 20 right of it.
      {"empty caption", "", 8, {62, 11, 69, 18}, {110, 11, 117, 18}},
      // 180 pixels drawn in a 100-pixel control: the control's half width counts.
      {"caption wider than its control", "abcdefghijklmnopqrstuvwxyz0123", 8, {12, 11, 19, 18}, {160, 11, 167, 18}},
      // (10 - 13) / 2 truncates to -1: the taller image reaches above the caption.
      {"image taller than the line", "Hello", 13, {47, 11, 54, 18}, {125, 9, 132, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("Title.ini", TitleDialog(c.text, c.rightHeight, true));
    CUIIniDialog* dialog = Load("Title.ini");
    // Loading alone leaves the images at the dialog's corner; this call puts them beside the
    // caption. For Hello the left one ends at 90 - 15 - 20 - 1 = 54 and the right one starts at 90
    // + 15 + 20 = 125. Lines are centred too: (10 - 8) / 2 = 1 below the caption's top at 10.
    ASSERT_TRUE(PlaceTitleImages(dialog, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT));
    TWinRect left, right;
    dialog->FindChild(MSGBOX_TITLE_LEFT)->GetRect(&left);
    dialog->FindChild(MSGBOX_TITLE_RIGHT)->GetRect(&right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    delete dialog;
  }
}

TEST_F(CUIIniDialogTest, TitleImagesNeedCaptionAndLeftImageAndKeepTheirPlaceOnResize) {
  WriteText("Title.ini", TitleDialog("Hello", 8, false));
  CUIIniDialog* dialog = Load("Title.ini");
  // Without the right image the left one still moves.
  ASSERT_TRUE(PlaceTitleImages(dialog, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT));
  TWinRect left;
  dialog->FindChild(MSGBOX_TITLE_LEFT)->GetRect(&left);
  EXPECT_EQ(left, (TWinRect{47, 11, 54, 18}));
  // Wrong ids: nothing to place.
  EXPECT_FALSE(PlaceTitleImages(dialog, 0x1234, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT));
  // The left image is required just as the caption is; a missing right image was accepted above.
  EXPECT_FALSE(PlaceTitleImages(dialog, INIDLG_CAPTION, 0x1234, MSGBOX_TITLE_RIGHT));
  EXPECT_FALSE(PlaceTitleImages(nullptr, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT));
  // Moved to (100, 50) and placed again there: a later resize starts from the
  // new place, the image stays 47 pixels right of the dialog's left edge.
  dialog->SetRect(TWinRect{100, 50, 299, 109}, 0, 1);
  // Placing again at the new position puts the image at 100 + 47 = 147. The next move by 20 must
  // carry it to 167; working from the template's place would lose the 47.
  ASSERT_TRUE(PlaceTitleImages(dialog, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT));
  dialog->SetRect(TWinRect{120, 50, 319, 109}, 0, 1);
  dialog->FindChild(MSGBOX_TITLE_LEFT)->GetRect(&left);
  EXPECT_EQ(left, (TWinRect{167, 61, 174, 68}));
  delete dialog;
}

}  // namespace

// The help document and the help browser: entry texts normalised (broken
// UTF-8 ends a text), topics and entries numbered and chained in document
// order with their flags, topic paths from anywhere and relative, the later
// top-level topics reachable; the browser over a headless desktop: opening
// and its failures, links by click, the web-link rule (opened through the
// OS application, no shell), history steps, back and forward to the left
// scroll places, the buttons' states and moves, the history kept between
// openings.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/GameView.h"
#include "game/ui/HelpDoc.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/IniTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

std::string Long(const char* word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += std::string(word) + " ";
  return out;
}

// Topics: 1 Units (2 Heroes, 3 Soldiers), 4 Buildings (5 Gates).
std::string HelpXml() {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<help language="English" vspacing="4">
  <topic id="Units" hcenter="1">
    <entry font="large">Units</entry>
    <entry link="Heroes" vspacing="7">Heroes lead armies.</entry>
    <entry link="/Buildings">Buildings</entry>
    <entry image3="strip.bmp" hcenter="0" font="small">)") +
         Long("marching", 60) + R"(</entry>
    <topic id="Heroes" vcenter="1">
      <entry>A hero.</entry>
      <entry link="http://example.org/help">The web page.</entry>
    </topic>
    <topic id="Soldiers"><entry image="missing.bmp">Soldiers.</entry></topic>
  </topic>
  <unknown><entry>outside any topic</entry></unknown>
  <topic id="Buildings">
    <entry link="/Units/Heroes">Heroes</entry>
    <topic id="Gates"><entry>Gates.</entry></topic>
  </topic>
</help>
)";
}

TEST(HelpText, NormalisesBlanksAndBreaksAndStopsAtBrokenUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ends trimmed, CR LF one break", "  Hello \r\n  world  ", "Hello\nworld"},
      {"spaces join by one", "a   b", "a b"},
      {"three line feeds stay three", "a\n\n\nb", "a\n\n\nb"},
      {"LF CR is one break, CR CR two", "a\n\rb\r\rc", "a\nb\n\nc"},
      {"ideographic space separates and is trimmed", "\xE3\x80\x80x\xE3\x80\x80y\xE3\x80\x80", "x y"},
      {"tabs and controls trimmed at the ends only", "\t\x01word\tword\x02 ", "word\tword"},
      {"other characters kept", "gr\xC3\xBC\xC3\x9F dich", "gr\xC3\xBC\xC3\x9F dich"},
      {"a stray continuation byte ends the text", "good \x80 bad", "good"},
      {"a cut sequence ends the text", "ok \xE3\x80", "ok"},
      {"an overlong form ends the text", "ok \xC0\xAF rest", "ok"},
      {"a surrogate ends the text", "ok\xED\xA0\x80rest", "ok"},
      {"only blanks", " \r\n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TVXHelpDoc::NormaliseText(c.in), c.want);
  }
}

bool LoadText(TVXHelpDoc& doc, std::string text) {
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  return doc.Load(file);
}

TEST(HelpDoc, NumbersAndChainsTopicsAndEntriesWithTheirFlags) {
  TVXHelpDoc doc;
  ASSERT_TRUE(LoadText(doc, HelpXml()));
  EXPECT_EQ(doc.Language(), "English");
  EXPECT_EQ(doc.VSpacing(), 4);
  ASSERT_EQ(doc.TopicCount(), 5);
  const char* ids[] = {"Units", "Heroes", "Soldiers", "Buildings", "Gates"};
  for (i32 t = 1; t <= 5; ++t) EXPECT_STREQ(doc.String(doc.Topic(t)->id), ids[t - 1]);
  // Parents, siblings in document order (the top level too), first children.
  EXPECT_EQ(doc.Topic(1)->firstChild, 2);
  EXPECT_EQ(doc.Topic(2)->parent, 1);
  EXPECT_EQ(doc.Topic(2)->next, 3);
  EXPECT_EQ(doc.Topic(3)->next, 0);
  EXPECT_EQ(doc.Topic(1)->next, 4);
  EXPECT_EQ(doc.Topic(4)->firstChild, 5);
  EXPECT_EQ(doc.Topic(2)->flags, HELP_VCENTER);
  // Units' entries in document order; numbered by their end tags, so the
  // nested topics' entries come after them; the one outside a topic is gone.
  std::vector<std::string> texts;
  for (i32 e = doc.Topic(1)->firstEntry; e; e = doc.Entry(e)->next) texts.emplace_back(doc.String(doc.Entry(e)->text));
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Units");
  EXPECT_EQ(texts[1], "Heroes lead armies.");
  EXPECT_EQ(doc.EntryCount(), 9);
  const TVXHelpEntry* large = doc.Entry(1);
  EXPECT_EQ(large->flags, HELP_HCENTER | HELP_LARGE_FONT);
  EXPECT_EQ(large->vspacing, 4);
  EXPECT_EQ(doc.Entry(2)->vspacing, 7);
  EXPECT_STREQ(doc.String(doc.Entry(2)->link), "Heroes");
  // image3 sets the picture and flag 8; hcenter="0" and a font other than
  // large clear the topic's flags.
  const TVXHelpEntry* strip = doc.Entry(4);
  EXPECT_STREQ(doc.String(strip->image), "strip.bmp");
  EXPECT_EQ(strip->flags, HELP_IMAGE3);
  EXPECT_EQ(doc.String(0), nullptr);
}

TEST(HelpDoc, FindsTopicPathsFromAnywhereAndRelativeToTheShownTopic) {
  TVXHelpDoc doc;
  ASSERT_TRUE(LoadText(doc, HelpXml()));
  struct Case {
    i32 from;
    const char* path;
    i32 want;
  };
  const Case cases[] = {
      {0, "/Units/Heroes", 2},   {3, "/Units/Heroes", 2}, {5, "/Units/Heroes", 2},
      {1, "Heroes", 2},          {4, "Heroes", 0},        {0, "Heroes", 0},
      {0, "Units/Soldiers", 3},  {0, "Units&Heroes", 2},  {0, "/Unit", 0},
      {0, "/Buildings/Gates", 5}, {2, "/Buildings", 4},   {0, "", 1},
      {1, "", 2},                {5, "", 0},              {0, "/Units/Nobody", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.path);
    EXPECT_EQ(doc.FindTopic(c.from, c.path), c.want);
  }
}

TEST(HelpDoc, AFileThatDoesNotParseLeavesNothing) {
  TVXHelpDoc doc;
  EXPECT_FALSE(LoadText(doc, "<help><topic id=\"a\"><entry>x</entry>"));
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_EQ(doc.TopicCount(), 0);
  EXPECT_FALSE(LoadText(doc, "<help><topic id=\"a\"><entry>bad \xFF byte</entry></topic></help>"));
  EXPECT_FALSE(doc.Load("no/such/help.xml"));
  // Spacings are kept within what the window's 16-bit edges hold.
  ASSERT_TRUE(LoadText(doc, "<help vspacing=\"-7\"><topic id=\"a\"><entry>x</entry>"
                            "<entry vspacing=\"2147483647\">y</entry></topic></help>"));
  EXPECT_EQ(doc.VSpacing(), 0);
  EXPECT_EQ(doc.Entry(1)->vspacing, 0);
  EXPECT_EQ(doc.Entry(2)->vspacing, HELP_VSPACING_MAX);
  EXPECT_TRUE(LoadText(doc, "<help/>"));
  EXPECT_EQ(doc.HomeTopic(), 0);
  EXPECT_EQ(doc.FindTopic(0, ""), 0);
}

// The shipped help in both languages: the same tree of topic ids, every
// topic key of "data/Const.ini" and every link leads somewhere, and each
// picture named is drawn by the build's help image maker.
std::vector<std::string> TopicIds(const TVXHelpDoc& doc) {
  std::vector<std::string> ids;
  for (i32 t = 1; t <= doc.TopicCount(); ++t) {
    ids.push_back(std::to_string(doc.Topic(t)->parent) + "/" + doc.String(doc.Topic(t)->id));
  }
  return ids;
}

std::string SourceText(const std::string& path) {
  std::ifstream in(SourceDir() + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShippedHelp, BothLanguagesHoldTheSameTopicsAndEveryKeyAndLinkLeadsToOne) {
  TVXHelpDoc english;
  TVXHelpDoc german;
  ASSERT_TRUE(LoadText(english, SourceText("/content/local/English/CurrentLang/help.xml")));
  ASSERT_TRUE(LoadText(german, SourceText("/content/local/German/CurrentLang/help.xml")));
  EXPECT_EQ(TopicIds(english), TopicIds(german));
  const TIniText ini(SourceText("/content/packs/data/data/Const.ini"));
  const CHashIni& constants = ini.ini;
  const char* keys[] = {"UpperInterfaceHelp", "LowerInterfaceHelp", "MainMenuHelp", "NotesHelp",
                        "QSaveHelp",          "QLoadHelp",          "DiplomacyHelp", "ChatHelp",
                        "MiniMapHelp",        "HelpHelp",           "PartyHelp"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const char* topic = constants.GetString("GamePlay", key);
    ASSERT_NE(topic, nullptr);
    EXPECT_NE(english.FindTopic(0, topic), 0);
  }
  // The main menu's tips link from no topic shown.
  EXPECT_NE(english.FindTopic(0, "Units&Heroes"), 0);
  EXPECT_NE(english.FindTopic(0, "Buildings&Gates"), 0);
  const std::vector<std::string> pictures = {"data/ui/help/interface.bmp", "data/ui/help/unit.bmp",
                                             "data/ui/help/hero.bmp", "data/ui/help/building.bmp",
                                             "data/ui/help/command.bmp"};
  for (const TVXHelpDoc* doc : {&english, &german}) {
    i32 web = 0;
    for (i32 t = 1; t <= doc->TopicCount(); ++t) {
      for (i32 e = doc->Topic(t)->firstEntry; e; e = doc->Entry(e)->next) {
        const TVXHelpEntry* entry = doc->Entry(e);
        if (const char* link = doc->String(entry->link)) {
          SCOPED_TRACE(link);
          if (std::string(link).rfind("http://", 0) == 0) ++web;
          else EXPECT_NE(doc->FindTopic(t, link), 0);
        }
        if (const char* image = doc->String(entry->image)) {
          EXPECT_NE(std::find(pictures.begin(), pictures.end(), image), pictures.end()) << image;
        }
      }
    }
    EXPECT_EQ(web, 1);
  }
}

// The browser's template: the list (200 x 100) at (10, 30), its scroll bar,
// the caption with its images and the seven buttons.
std::string HelpIni() {
  std::string s = R"([Help]
Type = Dialog
RectWH = 0, 0, 300, 200
[Help Objects]
Caption
TitleLeft
TitleRight
List
Scroll
Close
Back
Forward
Up
Previous
Next
Home
[Caption]
Type = TextW
Id = 0x1007f
RectWH = 40, 4, 220, 10
Font = mono.abcf
Text = Help
[TitleLeft]
Type = Background
Id = 30190
RectWH = 0, 0, 8, 8
BkColor = 1, 2, 3
[TitleRight]
Type = Background
Id = 30191
RectWH = 0, 0, 8, 8
BkColor = 1, 2, 3
[List]
Type = List
Id = 4114
Style = ROWS, SINGLE
RectWH = 10, 30, 200, 100
Font = mono.abcf
BoldFont = mono.abcf
[Scroll]
Type = Scroll
Id = 4116
Style = VSCROLL
RectWH = 220, 30, 10, 100
Thumb = thumb.bmp
ImageType = ABCCD
)";
  const char* names[] = {"Close", "Back", "Forward", "Up", "Previous", "Next", "Home"};
  const u32 ids[] = {HELP_CLOSE, HELP_BACK, HELP_FORWARD, HELP_UP, HELP_PREVIOUS, HELP_NEXT, HELP_HOME};
  for (int i = 0; i < 7; ++i) {
    s += std::string("[") + names[i] + "]\nType = Button\nId = " + std::to_string(ids[i]) +
         "\nImage = strip.bmp\nImageType = AABBC\nRectWH = " + std::to_string(10 + 30 * i) + ", 160, 20, 20\n";
  }
  return s;
}

class HelpBrowserTest : public CIniFilesTest {
 protected:
  void SetUp() override {
    CIniFilesTest::SetUp();
    WriteStrip("strip.bmp", 3, 10, 10, 2);
    WriteStrip("thumb.bmp", 4, 10, 10, 1);
    WriteFont("mono.abcf");
    std::filesystem::create_directories("gameini/Help");
    std::filesystem::create_directories("CurrentLang");
    WriteText(HELP_TEMPLATE, HelpIni());
    WriteText(HELP_FILE, HelpXml());
    desk = std::make_unique<THeadlessDesktop>(400, 300);
    desk->desktop->SetRect(TWinRect{0, 0, 399, 299}, 0, 0);
    saved = g_Desktop;
    g_Desktop = desk->desktop;
    ForgetHelpHistory();
    SetHelpDisabled(false);
  }
  void TearDown() override {
    delete g_HelpDialog;
    ForgetHelpHistory();
    SetHelpDisabled(false);
    g_Desktop = saved;
    desk.reset();
    CIniFilesTest::TearDown();
  }
  void Idle() {
    desk->osWindow.Idle();
    desk->heap.DispatchDue(desk->clock.Ticks(), 100);
    desk->osWindow.Idle();
  }
  void ClickAt(i16 x, i16 y) {
    desk->Mouse(UIM_MOUSEMOVE, x, y);
    desk->Mouse(UIM_LBUTTONDOWN, x, y);
    desk->Mouse(UIM_LBUTTONUP, x, y);
    Idle();
  }
  void Click(u32 id) {
    CWindow* button = g_HelpDialog->FindChild(id);
    ASSERT_NE(button, nullptr);
    TWinRect r;
    button->GetRect(&r);
    ClickAt(static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2));
  }
  void ClickLine(i32 index) {
    TWinRect r;
    ASSERT_EQ(g_HelpDialog->List()->GetItemRect(index, &r), nullptr);
    ClickAt(static_cast<i16>(r.left + 3), static_cast<i16>(r.top + 3 + g_HelpDialog->Lines()[index].vspacing));
  }
  bool Enabled(u32 id) { return !(g_HelpDialog->FindChild(id)->GetStyle() & UIS_DISABLED); }
  i32 Topic() { return g_HelpDialog ? g_HelpDialog->CurrentTopic() : -1; }

  std::unique_ptr<THeadlessDesktop> desk;
  CDesktop* saved = nullptr;
};

TEST_F(HelpBrowserTest, OpensCentredAtHomeAndShowsTheTopicsEntries) {
  ASSERT_EQ(ShowHelpTopic(nullptr, nullptr), nullptr);
  ASSERT_NE(g_HelpDialog, nullptr);
  EXPECT_EQ(Topic(), 1);
  EXPECT_EQ(HelpHistory(), (std::vector<TVXHelpPlace>{{1, 0}}));
  EXPECT_EQ(HelpHistoryPos(), 0);
  TWinRect r;
  g_HelpDialog->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{50, 50, 349, 249}));
  EXPECT_TRUE(g_HelpDialog->GetStyle() & WS_VISIBLE);
  const auto& lines = g_HelpDialog->Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_STREQ(lines[1].link, "Heroes");
  ASSERT_NE(lines[3].image, nullptr);
  EXPECT_EQ(lines[3].flags, HELP_IMAGE3);
  // Content: the document's spacing and each line's height and gap; the list
  // runs the content's height from the frame's top.
  i32 sum = 4;
  for (i32 i = 0; i < g_HelpDialog->List()->GetCount(); ++i) {
    TListItemSize size;
    g_HelpDialog->List()->GetItemSize(i, &size);
    EXPECT_GE(size.height, lines[static_cast<size_t>(i)].vspacing + 10);
    sum += size.height + HELP_LINE_GAP;
  }
  EXPECT_EQ(g_HelpDialog->ContentHeight(), sum);
  EXPECT_GT(sum, 100);
  g_HelpDialog->List()->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{60, 80, 259, static_cast<i16>(80 + sum - 1)}));
  // Home, up and previous are off at home; next leads to Buildings.
  EXPECT_FALSE(Enabled(HELP_HOME));
  EXPECT_FALSE(Enabled(HELP_UP));
  EXPECT_FALSE(Enabled(HELP_PREVIOUS));
  EXPECT_TRUE(Enabled(HELP_NEXT));
  EXPECT_FALSE(Enabled(HELP_BACK));
  EXPECT_FALSE(Enabled(HELP_FORWARD));
  // A second call reuses the browser.
  CVXUIHelpDialog* first = g_HelpDialog;
  ASSERT_EQ(ShowHelpTopic("/Buildings/Gates", nullptr), nullptr);
  EXPECT_EQ(g_HelpDialog, first);
  EXPECT_EQ(Topic(), 5);
}

TEST_F(HelpBrowserTest, LinksByClickAndBackAndForwardToTheLeftScrollPlaces) {
  ASSERT_EQ(ShowHelpTopic("/Units", nullptr), nullptr);
  // One wheel notch down: 80 pixels, at most the content beyond the frame.
  const i32 maximum = g_HelpDialog->ContentHeight() - 100;
  desk->Notify(UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(-1));
  Idle();
  const i32 left = std::min(80, maximum);
  EXPECT_EQ(g_HelpDialog->ScrollPos(), left);
  TWinRect r;
  g_HelpDialog->List()->GetRect(&r);
  EXPECT_EQ(r.top, 80 - left);
  // Back to the top so the linked lines are in view, then down again.
  desk->Notify(UIM_MOUSEWHEEL, 0, 1);
  Idle();
  ClickLine(1);  // "Heroes", relative to Units
  EXPECT_EQ(Topic(), 2);
  EXPECT_TRUE(Enabled(HELP_BACK));
  g_HelpDialog->FollowLink("/Buildings");
  g_HelpDialog->FollowLink("/Units/Heroes");
  // Back three times: the first place at the top, where it was left.
  ASSERT_EQ(HelpHistory().size(), 4u);
  Click(HELP_BACK);
  EXPECT_EQ(Topic(), 4);
  Click(HELP_BACK);
  EXPECT_EQ(Topic(), 2);
  Click(HELP_BACK);
  EXPECT_EQ(Topic(), 1);
  EXPECT_EQ(g_HelpDialog->ScrollPos(), 0);
  EXPECT_FALSE(Enabled(HELP_BACK));
  EXPECT_TRUE(Enabled(HELP_FORWARD));
  // Scrolled, then forward and back: the scroll place is kept with the place.
  desk->Notify(UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(-1));
  Idle();
  Click(HELP_FORWARD);
  EXPECT_EQ(Topic(), 2);
  Click(HELP_BACK);
  EXPECT_EQ(Topic(), 1);
  EXPECT_EQ(g_HelpDialog->ScrollPos(), left);
  g_HelpDialog->List()->GetRect(&r);
  EXPECT_EQ(r.top, 80 - left);
  // A link cuts the forward part.
  g_HelpDialog->FollowLink("/Buildings/Gates");
  EXPECT_EQ(HelpHistory(), (std::vector<TVXHelpPlace>{{1, left}, {5, 0}}));
  EXPECT_FALSE(Enabled(HELP_FORWARD));
}

TEST_F(HelpBrowserTest, ALinkToTheShownTopicAddsAStepWithoutChangingTheView) {
  ASSERT_EQ(ShowHelpTopic("/Units/Heroes", nullptr), nullptr);
  const std::vector<TVXHelpLine>& lines = g_HelpDialog->Lines();
  const char* firstText = lines[0].text;
  EXPECT_TRUE(g_HelpDialog->FollowLink("/Units/Heroes"));
  EXPECT_EQ(HelpHistory(), (std::vector<TVXHelpPlace>{{2, 0}, {2, 0}}));
  EXPECT_EQ(g_HelpDialog->Lines()[0].text, firstText);
  EXPECT_TRUE(Enabled(HELP_BACK));
}

TEST_F(HelpBrowserTest, WebLinksNeedTheLowerCaseSchemeAndNineBytes) {
  ASSERT_EQ(ShowHelpTopic("/Units/Heroes", nullptr), nullptr);
  struct Case {
    const char* link;
    bool web;
  };
  const Case cases[] = {
      {"http://example.org/help", true},
      {"http://a", false},  // 8 bytes: a topic path that names nothing
      {"http://ab", true},
      {"HTTP://example.org", false},
      {"Http://example.org", false},
      {"https://example.org", false},  // not the scheme's prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    desk->app.openedUrls.clear();
    const bool followed = g_HelpDialog->FollowLink(c.link);
    EXPECT_EQ(followed, c.web);
    EXPECT_EQ(desk->app.openedUrls, c.web ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    EXPECT_EQ(Topic(), 2);
  }
  EXPECT_EQ(HelpHistory().size(), 1u);
  // The page's own web line, clicked.
  desk->app.openedUrls.clear();
  ClickLine(1);
  EXPECT_EQ(desk->app.openedUrls, std::vector<std::string>{"http://example.org/help"});
}

TEST_F(HelpBrowserTest, ButtonsMoveAmongSiblingsParentAndHome) {
  ASSERT_EQ(ShowHelpTopic("/Units/Heroes", nullptr), nullptr);
  EXPECT_TRUE(Enabled(HELP_UP));
  EXPECT_FALSE(Enabled(HELP_PREVIOUS));
  EXPECT_TRUE(Enabled(HELP_NEXT));
  EXPECT_TRUE(Enabled(HELP_HOME));
  Click(HELP_NEXT);
  EXPECT_EQ(Topic(), 3);
  EXPECT_FALSE(Enabled(HELP_NEXT));
  EXPECT_EQ(g_HelpDialog->Lines()[0].image, nullptr);  // its picture is missing: text only
  Click(HELP_PREVIOUS);
  EXPECT_EQ(Topic(), 2);
  Click(HELP_UP);
  EXPECT_EQ(Topic(), 1);
  Click(HELP_NEXT);
  EXPECT_EQ(Topic(), 4);
  EXPECT_EQ(g_HelpDialog->PreviousSibling(), 1);
  Click(HELP_HOME);
  EXPECT_EQ(Topic(), 1);
  EXPECT_EQ(HelpHistory().size(), 6u);
}

TEST_F(HelpBrowserTest, FailuresCloseOrFallBackAndTheHistoryOutlivesTheBrowser) {
  // A path that names nothing falls back to the empty path: home first.
  ASSERT_EQ(ShowHelpTopic("/Nowhere", nullptr), nullptr);
  EXPECT_EQ(Topic(), 1);
  // Then the shown topic's first child.
  ASSERT_EQ(ShowHelpTopic("/Nowhere", nullptr), nullptr);
  EXPECT_EQ(Topic(), 2);
  // A topic without children has nowhere to fall back to: the browser stays.
  ASSERT_EQ(ShowHelpTopic("/Buildings/Gates", nullptr), nullptr);
  EXPECT_EQ(ShowHelpTopic("/Nowhere", nullptr), ERR_UNKNOWN);
  ASSERT_NE(g_HelpDialog, nullptr);
  EXPECT_EQ(Topic(), 5);
  // Escape closes; reopened without a path, the last place shows again.
  desk->Notify(UIM_KEYDOWN, std::uintptr_t{VKEY_ESCAPE} << 16, 0);
  desk->Notify(UIM_KEYUP, std::uintptr_t{VKEY_ESCAPE} << 16, 0);
  Idle();
  EXPECT_EQ(g_HelpDialog, nullptr);
  ASSERT_EQ(ShowHelpTopic(nullptr, nullptr), nullptr);
  EXPECT_EQ(Topic(), 5);
  EXPECT_EQ(HelpHistory().size(), 3u);
  Click(HELP_CLOSE);
  EXPECT_EQ(g_HelpDialog, nullptr);
  // Switched off, an unreadable file or template: nothing stays open.
  SetHelpDisabled(true);
  EXPECT_EQ(ShowHelpTopic("/Units", nullptr), ERR_UNKNOWN);
  EXPECT_EQ(g_HelpDialog, nullptr);
  SetHelpDisabled(false);
  EXPECT_EQ(ShowHelpFile("/Units", nullptr, "CurrentLang/none.xml"), ERR_UNKNOWN);
  EXPECT_EQ(g_HelpDialog, nullptr);
  EXPECT_NE(ShowHelpTopic("/Units", "gameini/Help/None.ini"), nullptr);
  EXPECT_EQ(g_HelpDialog, nullptr);
}

// The panel's right click opens the interface topic of "data/Const.ini"
// only once the pointer rested on the panel more than 500 ms.
struct TConstantsHost : IVXGameViewHost {
  const CHashIni* Constants() override { return &constants.ini; }
  TIniText constants{"[GamePlay]\nUpperInterfaceHelp=/Units/Soldiers\n"};
};

TEST_F(HelpBrowserTest, PanelRightClickOpensItsTopicOnlyAfterTheHover) {
  TConstantsHost host;
  TServiceRegistration<IVXGameViewHost> registration(g_GameViewHost, host);
  auto* panel = MakeWindow<CVXInterfaceWnd>(desk->desktop, nullptr);
  panel->SetRect(TWinRect{0, 250, 399, 299}, 0, 0);
  panel->Open();
  desk->clock.Advance(1000);
  desk->Mouse(UIM_MOUSEMOVE, 100, 270);
  Idle();
  desk->clock.Advance(500);
  desk->Mouse(UIM_RBUTTONDOWN, 100, 270);
  desk->Mouse(UIM_RBUTTONUP, 100, 270);
  Idle();
  EXPECT_EQ(g_HelpDialog, nullptr);
  desk->clock.Advance(1);
  desk->Mouse(UIM_RBUTTONDOWN, 100, 270);
  desk->Mouse(UIM_RBUTTONUP, 100, 270);
  Idle();
  ASSERT_NE(g_HelpDialog, nullptr);
  EXPECT_EQ(Topic(), 3);
  delete panel;
}

}  // namespace

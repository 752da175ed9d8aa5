// Conversations over the harness game on a headless desktop: the rules that
// pick the next phrases (a false first condition, choice, the cycles, "end",
// replies without their own text, empty followups), the phrase scripts and
// the environment, the script functions (a second talk waits, values that
// outlive their window, ConvResult), and the window (names and portraits,
// the large frame kept, one candidate, the view on the actors, Conv.ini).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/ui/CVXConvDialog.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Phrases: 0 closed (false condition), 1 hello (writes Met), then the
// replies ask (2), answer (3, returns), bye (4), silent and wave without
// their own choice text (5, 6), a lone line (7).
constexpr char FLOW_CONV[] = R"X(<conversation name="Flow" startup_phrases="start1;start2">
  <actor name="Hero"/><actor name="Guard"/>
  <phrase label="start1" actor="Guard" text="closed" condition="return false;"/>
  <phrase label="start2" actor="Guard" text="hello" action="EnvWriteInt('Met', EnvReadInt('Met') + 1);"
          followup="choice" followup_phrases="ask;bye;silent;wave"/>
  <phrase label="ask" actor="Hero" choice_text="Ask" text="May I pass?" followup="first" followup_phrases="answer"/>
  <phrase label="answer" actor="Guard" text="Yes." return="return 'granted';" followup="end"/>
  <phrase label="bye" actor="Hero" choice_text="Leave" text="Farewell." followup="end"/>
  <phrase label="silent" actor="Hero" text="(nods)" followup="choice" followup_phrases="ask;bye"/>
  <phrase label="wave" actor="Hero" text="(waves)" followup="first" followup_phrases="answer"/>
  <phrase label="broken" actor="Guard" text="never" condition="return (;"/>
</conversation>)X";

// Three listed replies, the second disabled; and phrases that follow by
// file order.
constexpr char CYCLE_CONV[] = R"X(<conversation name="Cycle" startup="choice">
  <actor name="A"/><actor name="B"/>
  <phrase label="p0" actor="A" text="zero" followup="choice"/>
  <phrase label="c1" actor="B" text="one"/>
  <phrase label="c2" actor="B" text="two" condition="return false;"/>
  <phrase label="c3" actor="B" text="three"/>
  <phrase label="a4" actor="A" text="four"/>
</conversation>)X";

// Two replies at the start; the first said without an actor.
constexpr char CHOICE_CONV[] = R"X(<conversation name="Choice" startup="choice" startup_phrases="x;y">
  <actor name="Hero"/><actor name="Guard"/>
  <phrase label="x" choice_text="First reply" text="one" followup="end"/>
  <phrase label="y" actor="Guard" choice_text="Second reply" text="two" followup="end"/>
</conversation>)X";

constexpr char CONV_INI[] = R"X([Rects]
SmallOuter = 0, 0, 400, 160
SmallInner = 100, 16, 284, 60
LargeOuter = 0, 0, 400, 320
LargeInner = 100, 16, 284, 288
Caption = 8, 118, 88, 20
Image = 8, 16, 88, 96
[Fonts]
Caption = data/fonts/UiSmall.abcf
Body = data/fonts/UiSmall.abcf
)X";

std::string g_ConvLogged;
void ConvEcho(const char* piece) { g_ConvLogged += piece; }
std::vector<std::string> g_ConvReports;
void ConvReport(const char* text, void*) { g_ConvReports.emplace_back(text); }

void WriteConvFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The sample map's hero (the Gauls' GaulHero) and the ford's guard (the
// named object "FordGuard").
struct TFordPair {
  CVXScriptObj* hero = nullptr;
  CVXScriptObj* guard = nullptr;
};
TFordPair FordPair(CGameHarness& harness) {
  TFordPair out;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (object->GetScriptClass() && object->GetScriptClass()->name == "GaulHero" && object->GetPlayerIndex() == 0) {
      out.hero = object;
    }
  }
  if (CVXGroupQuery* named = g_pNamedObjRegistry ? g_pNamedObjRegistry->Get("FordGuard") : nullptr) {
    const ObjList& members = named->GetList();
    if (!members.handles.empty()) out.guard = ObjectCast<CVXScriptObj>(HandleGet(members.handles[0]));
  }
  return out;
}

// The player sends the hero to the guard: the hero stands a little west of
// him first (the walk from the town is long); selected alone, he right-clicks
// the guard: the commands a click posts, run at the next tick.
void SendHeroToGuard(CGameHarness& harness, const TFordPair& pair) {
  const TPoint near{pair.guard->GetPos().x - 260, pair.guard->GetPos().y};
  pair.hero->SetPosition(harness_run::FreePlace(harness.Map(), near, 12), true, true);
  ASSERT_EQ(harness_run::RightClickWith(harness.Game(), 0, pair.hero->handle, pair.guard->handle, pair.guard->GetPos()),
            nullptr);
}

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start(), nullptr);
    namespace fs = std::filesystem;
    fs::create_directories("data");
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    WriteConvFile("gameini/conversations/Conv.ini", CONV_INI);
    WriteConvFile("convtest/flow.conv.xml", FLOW_CONV);
    WriteConvFile("convtest/cycle.conv.xml", CYCLE_CONV);
    WriteConvFile("convtest/choice.conv.xml", CHOICE_CONV);
    ASSERT_EQ(registry.Load("convtest"), nullptr);
    savedRegistry = g_MapConvRegistry;
    g_MapConvRegistry = &registry;
    g_Desktop = screen.desktop;
    g_ConvLogged.clear();
    savedLog = GetLog().enabled;
    GetLog().enabled = 1;
    GetLog().echo = &ConvEcho;
    g_ConvReports.clear();
    previousSink = SetScriptReportSink(&ConvReport, nullptr);
  }
  void TearDown() override {
    DestroyAllConvDialogs();
    SetScriptReportSink(previousSink, nullptr);
    GetLog().echo = nullptr;
    GetLog().enabled = savedLog;
    g_MapConvRegistry = savedRegistry;
    g_Desktop = nullptr;
  }

  CVXConvDialog& Make(const char* name) {
    const u32 id = CreateConvDialog();
    CVXConvDialog* dialog = FindConvDialog(id);
    EXPECT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Init(name), nullptr);
    return *dialog;
  }
  // Delivers the window's posted refreshes.
  void Pump() { screen.heap.DispatchDue(screen.clock.Ticks() + 1000, 100); }
  std::string Label(const CVXConvDialog& d, i32 phrase) const {
    return phrase < 0 ? "-" : d.Conversation().phrases[static_cast<size_t>(phrase)].label;
  }
  std::vector<std::string> Labels(const CVXConvDialog& d) const {
    std::vector<std::string> out;
    for (i32 c : d.Candidates()) out.push_back(Label(d, c));
    return out;
  }
  i32 EnvInt(const std::string& key) const { return g_Environment->ReadIntS(key); }
  std::string EnvText(const std::string& key) const { return g_Environment->ReadStringS(key); }

  CGameHarness harness;
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  CVXConvRegistry registry;
  CVXConvRegistry* savedRegistry = nullptr;
  TScriptTextSink previousSink = nullptr;
  u8 savedLog = 0;
  const TServiceRegistration<IVXConvSteps> steps{g_ConvSteps, ConversationSteps()};
};

using ConvStrings = std::vector<std::string>;

TEST_F(ConversationTest, AFalseFirstConditionStartsWithTheSecondPhraseBeforeTheWindowShows) {
  ASSERT_NE(g_Environment, nullptr);
  CVXConvDialog& d = Make("Flow");
  EXPECT_EQ(Label(d, d.Current()), "start2") << "one candidate is said at once";
  EXPECT_EQ(d.Previous(), -1);
  EXPECT_EQ(EnvInt("/Flow/Met"), 1) << "the action wrote under the conversation's label";
  EXPECT_EQ(Labels(d), (ConvStrings{"ask", "bye", "silent", "wave"}));
  EXPECT_FALSE(d.HasStyle(WS_VISIBLE)) << "hidden until the talk starts";
  EXPECT_FALSE(g_RunningConv);
}

TEST_F(ConversationTest, StepsThroughChoicesAnswersAndEnds) {
  struct Case {
    const char* name;
    std::vector<i32> steps;  // choices or CONV_STEP_NEXT
    const char* current;
    ConvStrings candidates;
    bool finished;
    const char* result;
  };
  const Case cases[] = {
      {"a reply with its own text, then its answer", {0}, "ask", {"answer"}, false, ""},
      {"the answer's return script", {0, CONV_STEP_NEXT}, "answer", {}, false, "granted"},
      {"past the end", {0, CONV_STEP_NEXT, CONV_STEP_NEXT}, "answer", {}, true, "granted"},
      {"\"end\" after a reply", {1}, "bye", {}, false, ""},
      {"no choice text, followed by a choice list, finishes", {2}, "silent", {"ask", "bye"}, true, ""},
      {"no choice text, followed by one, steps on at once", {3}, "answer", {}, false, "granted"},
      {"Next is no choice among several", {CONV_STEP_NEXT}, "start2", {"ask", "bye", "silent", "wave"}, false, ""},
      {"a choice past the list does nothing", {9}, "start2", {"ask", "bye", "silent", "wave"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Environment->WriteStringS(CVXConvDialog::ReturnKey("Flow"), "");
    g_Environment->WriteIntS(CVXConvDialog::FinishedKey("Flow"), 0);
    CVXConvDialog& d = Make("Flow");
    for (i32 step : c.steps) d.Step(step);
    EXPECT_EQ(Label(d, d.Current()), c.current);
    EXPECT_EQ(Labels(d), c.candidates);
    EXPECT_EQ(d.IsFinished(), c.finished);
    EXPECT_EQ(EnvInt(CVXConvDialog::FinishedKey("Flow")), c.finished ? 1 : 0);
    EXPECT_EQ(EnvText(CVXConvDialog::ReturnKey("Flow")), c.result);
    DeleteConvDialog(d.Id());
  }
}

TEST_F(ConversationTest, CyclesCountDisabledEntriesAndStoreTheirPosition) {
  struct Case {
    i32 rule;
    ConvStrings said;
    std::vector<i32> positions;
  };
  const Case cases[] = {
      {CONV_CYCLE, {"c1", "c3", "c1", "c3"}, {1, 3, 1, 3}},
      {CONV_CYCLE_THEN_FIRST, {"c1", "c3", "c1", "c1"}, {1, 3, 3, 3}},
      {99, {"c1", "c3", "", ""}, {1, 3, 3, 3}},
  };
  CVXConvDialog& d = Make("Cycle");
  const std::string key = CVXConvDialog::PositionKey("Cycle", 0);
  EXPECT_EQ(key, "/Cycle/Phrase 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    g_Environment->WriteIntS(key, 0);
    for (size_t visit = 0; visit < c.said.size(); ++visit) {
      std::vector<i32> out;
      d.SelectPhrases(out, 0, c.rule, "c1;c2;c3");
      EXPECT_EQ(out.size(), c.said[visit].empty() ? 0u : 1u);
      EXPECT_EQ(out.empty() ? "" : Label(d, out[0]), c.said[visit]) << "visit " << visit;
      EXPECT_EQ(EnvInt(key), c.positions[visit]);
    }
  }
  // A rule over a list with nothing enabled keeps nothing.
  std::vector<i32> out;
  d.SelectPhrases(out, 0, CONV_CYCLE_THEN_RANDOM, "c2;c2");
  EXPECT_TRUE(out.empty());
}

TEST_F(ConversationTest, ListsWithoutLabelsFollowTheFileOrderByOneActor) {
  CVXConvDialog& d = Make("Cycle");
  // "choice" at the start with no labels: from the first phrase while its
  // actor talks; a single one is said at once.
  EXPECT_EQ(Label(d, d.Current()), "p0");
  // p0 follows with no labels: the run of B's phrases after it, the
  // disabled one left out by "choice".
  EXPECT_EQ(Labels(d), (ConvStrings{"c1", "c3"}));
  std::vector<i32> out;
  d.SelectPhrases(out, 4, CONV_CHOICE, "");
  EXPECT_TRUE(out.empty()) << "past the last phrase";
  d.SelectPhrases(out, 0, CONV_CHOICE, "c1;c1;;nothing");
  EXPECT_EQ(out.size(), 2u) << "a phrase named twice comes twice; an empty part matches no label here";
  d.SelectPhrases(out, 0, CONV_FIRST, "c2;c3");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Label(d, out[0]), "c3");
}

TEST_F(ConversationTest, ScriptsThatDoNotCompileAreLoggedAndDisableTheirPhrase) {
  CVXConvDialog& d = Make("Flow");
  std::vector<i32> out;
  d.SelectPhrases(out, 1, CONV_CHOICE, "broken;bye");
  EXPECT_EQ(Labels(d).size(), 4u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Label(d, out[0]), "bye");
  EXPECT_NE(g_ConvLogged.find("Condition script for phrase 'broken' did not compile!"), std::string::npos) << g_ConvLogged;
}

TEST_F(ConversationTest, StartAndFinishBlockTheInputLockTheViewAndUndoIt) {
  g_ViewLocked = 0;
  CVXConvDialog& d = Make("Flow");
  d.Start();
  EXPECT_EQ(g_RunningConv, &d);
  EXPECT_TRUE(d.HasStyle(WS_VISIBLE));
  Pump();
  EXPECT_EQ(d.ShownTexts(), (ConvStrings{"hello", "Ask", "Leave", "(nods)", "(waves)"}));
  d.Step(1);
  Pump();
  EXPECT_EQ(d.ShownTexts(), (ConvStrings{"Farewell."}));
  d.Step(CONV_STEP_NEXT);
  EXPECT_TRUE(d.IsFinished());
  EXPECT_EQ(g_RunningConv, nullptr);
  EXPECT_EQ(g_ViewLocked, 0);
  EXPECT_TRUE(AnyConvDialogOpen()) << "the window stays until its script deletes it";
  EXPECT_NE(g_ConvLogged.find("ConversationPause"), std::string::npos) << "a missing pause constant is reported";
}

// The scripts: the second talk waits for the first; a value copied from a
// deleted window reads as none; ConvResult of a talk whose return never ran.
TEST_F(ConversationTest, ASecondTalkWaitsAndValuesOutliveTheirWindow) {
  CScriptSlices first("str r; r = RunConv('Flow'); EnvWriteString('/T/first', r);");
  CScriptSlices second(
      "Conversation c; Conversation copy; str s; c.Init('Choice'); copy = c; c.Run(); copy.SetDefActor('x', ''); "
      "s = ConvResult('Choice') + '|' + _ListConvs(); EnvWriteString('/T/second', s);");
  ASSERT_TRUE(first.Compiled());
  ASSERT_TRUE(second.Compiled());
  EXPECT_EQ(first.Slice(), 1) << "made, not yet started";
  EXPECT_EQ(second.Slice(), 1) << "started: nothing ran yet";
  CVXConvDialog* running = g_RunningConv;
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->Conversation().name, "Choice");
  EXPECT_EQ(first.Slice(), 1) << "waits while another runs";
  EXPECT_EQ(ConvDialogs().size(), 2u);
  running->Step(1);  // "Second reply": "end" follows
  running->Step(CONV_STEP_NEXT);
  EXPECT_EQ(g_RunningConv, nullptr);
  EXPECT_EQ(second.Slice(), -1);
  EXPECT_EQ(g_ConvReports, (ConvStrings{"Use of uninitialized 'Conversation' object!"}));
  EXPECT_EQ(EnvText("/T/second"), "|Choice Cycle Flow") << "no return ran: empty";
  EXPECT_EQ(first.Slice(), 1) << "now it starts";
  ASSERT_NE(g_RunningConv, nullptr);
  g_RunningConv->Step(0);
  g_RunningConv->Step(CONV_STEP_NEXT);
  g_RunningConv->Step(CONV_STEP_NEXT);
  EXPECT_EQ(first.Slice(), -1);
  EXPECT_EQ(EnvText("/T/first"), "granted");
  EXPECT_FALSE(AnyConvDialogOpen());
}

TEST_F(ConversationTest, UnknownNamesFinishOnTheFirstRefresh) {
  CScriptSlices script("Conversation c; c.Init('Nobody'); c.Run();");
  ASSERT_TRUE(script.Compiled());
  EXPECT_EQ(script.Slice(), 1);
  ASSERT_NE(g_RunningConv, nullptr);
  Pump();
  EXPECT_EQ(g_RunningConv, nullptr);
  EXPECT_NE(g_ConvLogged.find("Conversation had no initial phrases!"), std::string::npos);
  EXPECT_EQ(script.Slice(), -1);
}

TEST_F(ConversationTest, TheShownNameAndPortraitOfEachPhrase) {
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, {600, 600});
  ASSERT_NE(unit, nullptr);
  // Without a portrait of its own an actor shows its unit's: the unit's own
  // "Icon" when it has one, else its class's "icon".
  CVXScriptObj* plain = harness.Make("GaulAxeman", 0, {700, 600});
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(PortraitOf(*plain), plain->GetScriptClass()->icon);
  CBitmap picture;
  ASSERT_EQ(picture.Create(8, 8, PIXEL_24, nullptr, ROW_TOP_DOWN, 0), nullptr);
  std::filesystem::create_directories("convtest");
  ASSERT_EQ(SaveBmp("convtest/portrait.bmp", &picture), nullptr);
  auto* axeman = ObjectCast<CVXUnit>(unit);
  ASSERT_NE(axeman, nullptr);
  axeman->SetIcon("convtest/portrait.bmp");
  CCachedBitmap* unitPortrait = PortraitOf(*unit);
  ASSERT_NE(unitPortrait, nullptr);
  ASSERT_EQ(unitPortrait, axeman->icon->bitmap);
  struct Case {
    const char* name;
    i32 choice;  // the reply said before the refresh, or -1 for the start
    const char* displayName;
    bool bindUnit;
    std::string shown;
    const CCachedBitmap* portrait;
  };
  const Case cases[] = {
      {"a phrase without an actor: the default name", 0, nullptr, false, "Narrator", nullptr},
      {"an actor's display name", 1, "Old Guard", true, "Old Guard", unitPortrait},
      {"no display name: the bound unit's own name", 1, nullptr, true,
       unit->GetName().empty() ? "Guard" : unit->GetName(), unitPortrait},
      {"neither: the actor's name", 1, nullptr, false, "Guard", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXConvDialog& d = Make("Choice");
    d.SetDefActor("Narrator", nullptr);
    if (c.bindUnit) {
      EXPECT_EQ(d.SetActor("Guard", unit->handle, nullptr, c.displayName), nullptr);
      EXPECT_TRUE(d.IsActor(unit->handle));
    }
    EXPECT_EQ(d.SetActor("Nobody", unit->handle, nullptr, nullptr), ERR_BADPARAMS);
    d.Step(c.choice);
    d.Refresh();
    EXPECT_EQ(d.ShownName(), c.shown);
    EXPECT_EQ(d.ShownImage(), c.portrait);
    DeleteConvDialog(d.Id());
  }
  // The unit's portrait is held while shown: its window gone, the count is
  // as before.
  const u32 before = unitPortrait->GetRefCount();
  CVXConvDialog& d = Make("Choice");
  ASSERT_EQ(d.SetActor("Guard", unit->handle, nullptr, nullptr), nullptr);
  d.Step(1);
  d.Refresh();
  EXPECT_EQ(unitPortrait->GetRefCount(), before + 1);
  DeleteConvDialog(d.Id());
  EXPECT_EQ(unitPortrait->GetRefCount(), before);
}

// A defeat decided while a talk runs ends it: its pause, blocked input and
// view lock undone, its window deleted (the script reads it as gone).
TEST_F(ConversationTest, ADecidedDefeatEndsTheRunningTalk) {
  CVXConvDialog& d = Make("Flow");
  const u32 id = d.Id();
  d.Start();
  ASSERT_EQ(g_RunningConv, &d);
  harness.Game().CheckPlayersDefeat(1, 1);
  EXPECT_EQ(g_RunningConv, nullptr);
  EXPECT_EQ(FindConvDialog(id), nullptr);
  EXPECT_EQ(EnvInt(CVXConvDialog::FinishedKey("Flow")), 1);
  // With no talk running a defeat leaves the other windows alone.
  CVXConvDialog& waiting = Make("Cycle");
  harness.Game().CheckPlayersDefeat(2, 1);
  EXPECT_NE(FindConvDialog(waiting.Id()), nullptr);
}

// The running game mounts the language's local folders with the map: the
// talk at the ford is read in German with its voices, and the folders go
// with the map.
TEST(ConversationLocalData, TheSampleTalkIsTranslatedAndVoicedInTheRunningGame) {
  CGameHarness harness;
  ASSERT_TRUE(g_Language.SetLanguage("German"));
  ASSERT_EQ(harness.Start(), nullptr);
  EXPECT_TRUE(g_Language.IsLocalFound()) << "the sample's local folder has its notes.xml";
  ASSERT_NE(g_MapConvRegistry, nullptr);
  const std::string path = g_MapConvRegistry->Lookup("FordGuard");
  ASSERT_FALSE(path.empty());
  CVXConversation talk;
  ASSERT_EQ(talk.Load(path.c_str(), CONV_LOAD_TRANSLATE), nullptr);
  ASSERT_GE(talk.phrases.size(), 2u);
  const TVXConvPhrase& greet = talk.phrases[1];
  EXPECT_EQ(greet.label, "greet");
  EXPECT_EQ(greet.text, "Halt! Niemand geht \xC3\xBC" "ber die Furt, ohne mit mir zu reden.");
  EXPECT_EQ(greet.sound, "LocalMapData/conversations/ford_guard_Phrase2.wav");
  EXPECT_TRUE(FileExists(greet.sound.c_str())) << "spoken while the game was packed";
  EXPECT_EQ(talk.actors, (ConvStrings{"Held", "Furtwache"}));
  harness.End();
  EXPECT_FALSE(g_Language.IsLocalFound()) << "unmounted with the map";
  EXPECT_FALSE(FileExists("LocalMapData/conversations/ford_guard_Phrase2.wav"));
  g_Language.Shutdown();
}

TEST_F(ConversationTest, TheLargeFrameStaysAndOneCandidateListsNoChoices) {
  // Eight replies overflow the small text area of Conv.ini.
  std::string many = R"X(<conversation name="Many" startup="choice" startup_phrases="r">
  <actor name="Hero"/>)X";
  for (i32 k = 0; k < 8; ++k) {
    many += "<phrase label=\"r\" actor=\"Hero\" choice_text=\"Reply " + std::to_string(k) +
            "\" text=\"said\" followup=\"first\" followup_phrases=\"last\"/>";
  }
  many += R"X(<phrase label="last" actor="Hero" text="Short." followup="end"/></conversation>)X";
  WriteConvFile("convtest/many.conv.xml", many);
  CVXConvRegistry more;
  ASSERT_EQ(more.Load("convtest"), nullptr);
  g_MapConvRegistry = &more;
  CVXConvDialog& d = Make("Many");
  EXPECT_EQ(d.Layout().smallInner.bottom, 75);
  d.Start();
  Pump();
  EXPECT_EQ(d.ShownTexts().size(), 8u) << "choices only, nothing said yet";
  EXPECT_TRUE(d.IsLarge());
  d.Step(3);
  Pump();
  EXPECT_EQ(d.ShownTexts(), (ConvStrings{"said"})) << "the chosen reply said, one follows: no choices";
  EXPECT_EQ(d.Candidates().size(), 1u);
  EXPECT_TRUE(d.IsLarge()) << "never back to the small frame";
  // One candidate: hovering lists nothing; a click in the text area goes
  // on, as a command taken at its tick. Two clicks before it are one step:
  // the second answers a step already taken.
  TWinRect r;
  d.GetRect(&r);
  const TWinPoint inside{static_cast<i16>(r.left + 150), static_cast<i16>(r.top + 30)};
  d.OnMouse(MOUSE_ENTER + UI_PASSED_UP, &inside);
  d.OnMouse(UIM_LBUTTONDOWN, &inside);
  d.OnMouse(UIM_LBUTTONDOWN, &inside);
  EXPECT_EQ(Label(d, d.Current()), "r") << "nothing until the command's tick";
  ASSERT_TRUE(harness.TickUntil(50, [&] { return d.StepCount() == 2; }));
  for (i32 i = 0; i < 5; ++i) harness.Tick();
  EXPECT_EQ(Label(d, d.Current()), "last");
  EXPECT_FALSE(d.IsFinished()) << "the second click was stale";
  const TWinPoint outside{static_cast<i16>(r.left + 2), static_cast<i16>(r.top + 2)};
  d.OnMouse(UIM_LBUTTONDOWN, &outside);
  for (i32 i = 0; i < 5; ++i) harness.Tick();
  EXPECT_EQ(d.StepCount(), 2) << "outside the text area nothing happens";
  d.OnKey(UIM_KEYDOWN, 32, 32);
  ASSERT_TRUE(harness.TickUntil(50, [&] { return d.IsFinished(); })) << "Space goes on: past the end";
  g_MapConvRegistry = &registry;
}

TEST_F(ConversationTest, TheViewMovesOnlyForActorsFartherThan250Pixels) {
  CVXVisibleManager view;
  CVXScriptObj* a = harness.Make("GaulAxeman", 0, {600, 600});
  CVXScriptObj* b = harness.Make("GaulAxeman", 0, {1400, 600});
  ASSERT_TRUE(a && b);
  const TPoint centre{(a->GetPos().x + b->GetPos().x) / 2, (a->GetPos().y + b->GetPos().y) / 2};
  const TPoint screenCentre = CVXVisibleManager::MapToScreen(centre.x, centre.y);
  struct Case {
    i32 offset;  // of the view's centre from the actors' screen point
    bool moves;
  };
  for (const Case& c : {Case{200, false}, Case{240, false}, Case{400, true}}) {
    SCOPED_TRACE(c.offset);
    const TRect before{screenCentre.x + c.offset - 400, screenCentre.y - 300, screenCentre.x + c.offset + 399,
                       screenCentre.y + 299};
    view.SetViewRect(before);
    CVXConvDialog& d = Make("Flow");
    ASSERT_EQ(d.SetActor("Hero", a->handle, nullptr, nullptr), nullptr);
    ASSERT_EQ(d.SetActor("Guard", b->handle, nullptr, nullptr), nullptr);
    d.Start();
    EXPECT_EQ(d.ActorsCentre(), centre);
    EXPECT_EQ(g_ViewLocked, 1);
    EXPECT_EQ(!(view.GetViewRect() == before), c.moves);
    d.Step(1);
    d.Step(CONV_STEP_NEXT);
    EXPECT_EQ(g_ViewLocked, 0);
    EXPECT_EQ(view.GetViewRect() == before, !c.moves) << "restore_view absent: the view stays where the talk left it";
    DeleteConvDialog(d.Id());
  }
}

// The sample map's talk at the ford as its sequence script runs it: the
// guard greets, the hero asks to cross, the guard answers at random, the
// talk ends and its answer is read.
// The sample map's talk at the ford as the running game plays it: the map's
// sequence waits for the hero to be sent to the guard; a right click sends
// him and the two talk, turned to each other, the guard marked while he
// speaks; the ferryman's talk waits its turn behind theirs.
TEST_F(ConversationTest, TheSampleTalkAtTheFord) {
  ASSERT_NE(savedRegistry, nullptr);
  ASSERT_FALSE(savedRegistry->Lookup("FordGuard").empty()) << "the sample map's conversations";
  g_MapConvRegistry = savedRegistry;
  const TFordPair pair = FordPair(harness);
  ASSERT_TRUE(pair.hero && pair.guard) << "the hero and the ford's guard on the sample map";
  ASSERT_TRUE(harness.TickUntil(60, [] { return g_TalkWaitList && !g_TalkWaitList->Entries().empty(); }))
      << "the guard waits to be talked to once the watch is posted";
  // With the hero selected the guard shows as a talker (the cursor, the
  // marks); with only the guard selected nobody may talk to him.
  ObjList selection;
  selection.Add(pair.hero->handle);
  EXPECT_TRUE(g_TalkWaitList->CanTalk(&pair.guard->handle, selection));
  ObjList guardAlone;
  guardAlone.Add(pair.guard->handle);
  EXPECT_FALSE(g_TalkWaitList->CanTalk(&pair.guard->handle, guardAlone));
  SendHeroToGuard(harness, pair);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(harness.TickUntil(300, [] { return g_RunningConv != nullptr; })) << "the hero went and the talk opened";
  CVXConvDialog* talk = g_RunningConv;
  Pump();
  EXPECT_EQ(Label(*talk, talk->Current()), "greet") << "not met yet";
  EXPECT_EQ(EnvInt("/Ford/Met"), 1);
  EXPECT_EQ(Labels(*talk), (ConvStrings{"ask_pass", "ask_news", "leave"}));
  EXPECT_TRUE(talk->IsActor(pair.hero->handle) && talk->IsActor(pair.guard->handle));
  // The units' drawing shows both turned to their centre and marks the one
  // who talks.
  for (const CVXScriptObj* actor : {pair.hero, pair.guard}) {
    TPoint centre{};
    EXPECT_TRUE(g_ConvActors->Facing(actor->handle, centre));
    EXPECT_EQ(centre, talk->ActorsCentre());
  }
  for (const CVXScriptObj* other : harness.ScriptObjects()) {
    TPoint centre{};
    if (other != pair.hero && other != pair.guard) {
      EXPECT_FALSE(g_ConvActors->Facing(other->handle, centre));
    }
  }
  EXPECT_EQ(g_ConvSpeaker, pair.guard->handle);
  EXPECT_EQ(pair.guard->GetSelectionColor(), UNIT_COLOUR_SPEAKER);
  EXPECT_NE(pair.hero->GetSelectionColor(), UNIT_COLOUR_SPEAKER);
  talk->Step(0);
  EXPECT_EQ(Label(*talk, talk->Current()), "ask_pass");
  ASSERT_EQ(talk->Candidates().size(), 1u) << "one answer at random";
  // The ferryman's talk waits for the guard's to end.
  ASSERT_TRUE(harness.TickUntil(20, [] { return ConvDialogs().size() == 2; })) << "the ferryman's talk is asked for";
  EXPECT_EQ(g_RunningConv, talk);
  talk->Step(CONV_STEP_NEXT);
  const std::string answer = Label(*talk, talk->Current());
  EXPECT_TRUE(answer == "pass_yes" || answer == "pass_no") << answer;
  talk->Step(CONV_STEP_NEXT);
  EXPECT_TRUE(talk->IsFinished());
  EXPECT_EQ(g_ConvSpeaker, HANDLE_NONE);
  EXPECT_EQ(EnvText("/Ford/Passage"), answer == "pass_yes" ? "granted" : "refused");
  ASSERT_TRUE(harness.TickUntil(20, [talk] { return g_RunningConv && g_RunningConv != talk; }))
      << "the ferryman's turn";
  CVXConvDialog* ferry = g_RunningConv;
  EXPECT_EQ(ferry->Conversation().name, "FordFerryman");
  // Its first phrase was chosen when it was asked for, before the guard's
  // answer.
  EXPECT_EQ(Label(*ferry, ferry->Current()), "ferry_first");
  ferry->Step(CONV_STEP_NEXT);
  ASSERT_TRUE(harness.TickUntil(20, [] { return !AnyConvDialogOpen(); })) << "both talks ended, their windows gone";
  EXPECT_EQ(EnvInt(CVXConvDialog::FinishedKey("FordFerryman")), 1);
}

TEST_F(ConversationTest, MissingOrBadConvIniRectanglesTakeTheirDefaultsAndAreNamed) {
  CHashIni ini(8, 16);
  const char text[] =
      "[Rects]\nSmallOuter = 1, 2, 30, 40\nSmallInner = 1, 2, 3\nLargeOuter = 0, 0, 0, 5\n"
      "LargeInner = a, b, c, d\nCaption = 1,2,3,4\n[Fonts]\nBody = f.abcf\n";
  std::ofstream("conv_layout.ini") << text;
  ASSERT_EQ(ini.Load("conv_layout.ini"), nullptr);
  std::vector<std::string> missing;
  const TVXConvLayout layout = ReadConvLayout(ini, &missing);
  const TVXConvLayout defaults;
  EXPECT_EQ(layout.smallOuter, (TWinRect{1, 2, 30, 41}));
  EXPECT_EQ(layout.caption, (TWinRect{1, 2, 3, 5}));
  EXPECT_EQ(layout.smallInner, defaults.smallInner);
  EXPECT_EQ(layout.largeOuter, defaults.largeOuter);
  EXPECT_EQ(layout.bodyFont, "f.abcf");
  EXPECT_EQ(missing,
            (ConvStrings{"Rects/SmallInner", "Rects/LargeOuter", "Rects/LargeInner", "Rects/Image", "Fonts/Caption"}));
}

// Two plays of the sample talk at the ford as the map's sequences run it: the
// hero sent to the guard by a right click, each step of the player a command
// taken at its tick, the ferryman's talk after theirs: every tick's hashes
// agree (the random answer comes from the game's generator, the phrase
// scripts write the environment).
std::vector<TVXGameHashes> PlayTheTalk() {
  std::vector<TVXGameHashes> out;
  CGameHarness harness;
  EXPECT_EQ(harness.Start(), nullptr);
  const TServiceRegistration<IVXConvSteps> steps{g_ConvSteps, ConversationSteps()};
  const TFordPair pair = FordPair(harness);
  EXPECT_TRUE(pair.hero && pair.guard);
  if (!pair.hero || !pair.guard) return out;
  bool sent = false;
  u32 talks = 0;
  const CVXConvDialog* last = nullptr;
  for (u32 tick = 0; tick < 400; ++tick) {
    if (!sent && g_TalkWaitList && !g_TalkWaitList->Entries().empty()) {
      SendHeroToGuard(harness, pair);
      sent = true;
    }
    if (CVXConvDialog* talk = g_RunningConv) {
      if (talk != last) ++talks, last = talk;
      // The player asks to cross, then goes on; a click a tick.
      talk->RequestStep(talk->StepCount() == 0 && talk->Candidates().size() > 1 ? 0 : CONV_STEP_NEXT);
    }
    harness.Tick();
    out.push_back(harness.Hashes());
  }
  EXPECT_EQ(talks, 2u) << "the guard's talk and the ferryman's";
  EXPECT_FALSE(AnyConvDialogOpen()) << "the talks ended and their scripts deleted the windows";
  EXPECT_NE(g_Environment ? g_Environment->ReadStringS("/Ford/Passage") : "", "");
  DestroyAllConvDialogs();
  return out;
}

TEST(ConversationLockstep, TwoPlaysOfTheTalkKeepEqualHashes) {
  const std::vector<TVXGameHashes> first = PlayTheTalk();
  const std::vector<TVXGameHashes> second = PlayTheTalk();
  ASSERT_EQ(first.size(), second.size());
  for (size_t tick = 0; tick < first.size(); ++tick) {
    const TVXGameHashes& a = first[tick];
    const TVXGameHashes& b = second[tick];
    ASSERT_TRUE(a.slots == b.slots && a.threads == b.threads && a.pathfinder == b.pathfinder &&
                a.exploration == b.exploration && a.scriptstate == b.scriptstate && a.netcmds == b.netcmds &&
                a.extra == b.extra && a.ai == b.ai)
        << "tick " << tick;
  }
}

}  // namespace

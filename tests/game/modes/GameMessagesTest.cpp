// The messages of a game's life as its parts hear them: the quick-info icons
// and the command bars after a change of the local player, the start and the
// close. Apart from the window tests: the window system's message record
// shares the name TMessage with the messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world/WorldMessages.h"
#include "game/modes/CVXGame.h"
#include "game/modes/QuickInfoIcons.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/SeamScopes.h"

namespace {

using Names = std::vector<std::string>;
Names* g_MessageStepLog = nullptr;

// A game whose steps are noted (the folder steps claimed); a step may fail.
class GameMessagesTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    g_MessageStepLog = &steps;
    gameSteps->impl.run = [this](EVXGameStep step, bool& claimed) {
      steps.push_back(GameStepName(step));
      (void)ClaimFolderSteps(step, claimed);
      return step == failAt ? ERR_NOTFOUND : nullptr;
    };
  }
  void TearDown() override {
    g_MessageStepLog = nullptr;
    GameTest::TearDown();
  }

  Names steps;
  EVXGameStep failAt = EVXGameStep::Count;
};

// The quick-info icons as the interface implements them: calls go to the
// step log, so their place among the steps shows. Like the interface's, they
// show the local player anew by hearing its change while they exist.
struct TQuickInfoRecorder : IVXQuickInfoIcons {
  void Create(CAAFont*) override {
    g_MessageStepLog->push_back("icons created");
    exist = true;
  }
  void Destroy() override {
    g_MessageStepLog->push_back("icons destroyed");
    exist = false;
  }
  bool UserInputBlocked() override { return blocked; }
  bool exist = false;
  bool blocked = false;
  TSubscription<i32> localPlayer{g_LocalPlayerChanged, LocalPlayerChangedOrder::QUICK_INFO, [this](i32) {
                                   if (exist) g_MessageStepLog->push_back("icons refreshed");
                                 }};
};
using TQuickInfoScope = TServiceScope<IVXQuickInfoIcons, TQuickInfoRecorder>;

// The entries of names, in order, that are quick-info calls or the steps
// around them.
Names IconsAndMarks(const Names& steps) {
  Names out;
  for (const std::string& step : steps) {
    if (step.rfind("icons", 0) == 0 || step == "CreateGameView" || step == "DestroyGameView" ||
        step == "CreateBars") {
      out.push_back(step);
    }
  }
  return out;
}

TEST_F(GameMessagesTest, QuickInfoIconsLiveWithTheView) {
  struct Case {
    const char* name;
    u32 editor;
    bool blocked;
    Names start, localPlayer, close;
  };
  const Case cases[] = {
      {"a game",
       0,
       false,
       {"CreateBars", "CreateGameView", "icons created", "CreateBars"},
       {"CreateBars", "icons refreshed"},
       {"DestroyGameView", "icons destroyed"}},
      {"blocked input makes none", 0, true, {"CreateBars", "CreateGameView", "CreateBars"}, {"CreateBars"},
       {"DestroyGameView", "icons destroyed"}},
      {"the editor has none", 1, false, {"CreateBars", "CreateGameView", "CreateBars"}, {"CreateBars"},
       {"DestroyGameView"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQuickInfoScope icons(g_QuickInfoIcons);
    icons.impl.blocked = c.blocked;
    world_test::TWorldModeScope worldMode(g_WorldMode);
    worldMode.impl.editor = c.editor != 0;
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    steps.clear();
    ASSERT_EQ(game->Init(settings), nullptr);
    EXPECT_EQ(IconsAndMarks(steps), c.start);
    steps.clear();
    game->SetLocalPlayer(3);
    EXPECT_EQ(game->GetLocalPlayer(), game->GetPlayer(3));
    EXPECT_EQ(IconsAndMarks(steps), c.localPlayer);
    steps.clear();
    ASSERT_EQ(game->Close(), nullptr);
    EXPECT_EQ(IconsAndMarks(steps), c.close);
  }
}

// The local player's change is heard in a fixed order whichever part started
// first: the game's command bars, then the quick-info icons.
TEST_F(GameMessagesTest, TheLocalPlayerChangeIsHeardInOrder) {
  for (const bool iconsFirst : {true, false}) {
    SCOPED_TRACE(iconsFirst ? "the icons start before the game" : "the game starts before the icons");
    std::unique_ptr<TQuickInfoScope> icons;
    if (iconsFirst) icons = std::make_unique<TQuickInfoScope>(g_QuickInfoIcons);
    auto game = MakeGame();
    if (!iconsFirst) icons = std::make_unique<TQuickInfoScope>(g_QuickInfoIcons);
    std::vector<i32> told;
    const TSubscription<i32> shell(g_LocalPlayerChanged, LocalPlayerChangedOrder::SHELL,
                                   [&](i32 index) { told.push_back(index); });
    TVXGameSingleSettings settings = Settings();
    ASSERT_EQ(game->Init(settings), nullptr);
    ASSERT_NE(game->GetLocalPlayer(), nullptr);
    const i32 start = static_cast<i32>(game->GetLocalPlayer()->ID);
    EXPECT_EQ(told, std::vector<i32>{start});
    steps.clear();
    game->SetLocalPlayer(3);
    game->SetLocalPlayer(PLAYER_COUNT);
    EXPECT_EQ(IconsAndMarks(steps), (Names{"CreateBars", "icons refreshed", "CreateBars", "icons refreshed"}));
    EXPECT_EQ(told, (std::vector<i32>{start, 3, -1}));
    ASSERT_EQ(game->Close(), nullptr);
  }
}

// A game tells its start once it has started, and its close once before its
// world goes (at Close, or at its end without one); its hearers hear each in
// their order numbers whatever the order they subscribed in.
TEST_F(GameMessagesTest, GameStartAndCloseAreHeardInOrder) {
  const auto hear = [this](TSignal<>& message, i32 order, std::string name) {
    return std::make_unique<TSubscription<>>(message, order, [this, name] { steps.push_back(name); });
  };
  std::vector<std::unique_ptr<TSubscription<>>> hearers;
  // Subscribed against their order: the shell first, the world last.
  for (TSignal<>* message : {&g_GameStarted, &g_GameClosed}) {
    const std::string what = message == &g_GameStarted ? "started " : "closed ";
    hearers.push_back(hear(*message, GameLifeOrder::SHELL, what + "shell"));
    hearers.push_back(hear(*message, GameLifeOrder::GAME, what + "game"));
    hearers.push_back(hear(*message, GameLifeOrder::RENDER, what + "render"));
    hearers.push_back(hear(*message, GameLifeOrder::WORLD, what + "world"));
  }
  const Names closed = {"closed world", "closed render", "closed game", "closed shell"};
  const auto told = [this] {
    Names out;
    for (const std::string& step : steps) {
      if (step.starts_with("started ") || step.starts_with("closed ")) out.push_back(step);
    }
    return out;
  };

  auto game = MakeGame();
  TVXGameSingleSettings settings = Settings();
  steps.clear();
  ASSERT_EQ(game->Init(settings), nullptr);
  // Heard after the start's last step.
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(Names(steps.end() - 5, steps.end()),
            (Names{"StartVictoryScripts", "started world", "started render", "started game", "started shell"}));
  steps.clear();
  ASSERT_EQ(game->Close(), nullptr);
  // Heard before the close's first step; a second close tells nothing.
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(Names(steps.begin(), steps.begin() + 5),
            (Names{"closed world", "closed render", "closed game", "closed shell", "StopSounds"}));
  steps.clear();
  ASSERT_EQ(game->Close(), nullptr);
  EXPECT_EQ(told(), Names{});

  // A start that fails tells neither.
  failAt = EVXGameStep::CreateGameView;
  game.reset();
  game = MakeGame();
  EXPECT_EQ(game->Init(settings), ERR_NOTFOUND);
  (void)game->Close();
  game.reset();
  EXPECT_EQ(told(), Names{});
  failAt = EVXGameStep::Count;

  // A game that goes without Close tells its close at its end.
  game.reset();
  game = MakeGame();
  ASSERT_EQ(game->Init(settings), nullptr);
  steps.clear();
  game.reset();
  EXPECT_EQ(told(), closed);
}

}  // namespace

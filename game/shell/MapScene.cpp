#include "game/shell/MapScene.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/HealthBars.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameShell.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/shell/GameView.h"
#include "game/shell/MapInfo.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

namespace {

constexpr i32 SEASON_SPRING = 1;

// The scene's part of the game's steps: the map folder of the scene in place
// of a game folder, the classes read as the game's data load reads them, the
// view centred on the map's start point, the game's own script started on
// the map. The other steps go to the game view.
class CSceneSteps final : public IVXGameSteps {
 public:
  CSceneSteps(IVXGameSteps& viewSteps, const TMapSceneOptions& sceneOptions, CVXGameSingle& sceneGame)
      : view(viewSteps), options(sceneOptions), game(sceneGame) {}

  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = true;
    switch (step) {
      case EVXGameStep::MountGameFolder:
      case EVXGameStep::UnmountGameFolder:
      case EVXGameStep::MountMapFolder:
      case EVXGameStep::UnmountMapFolder:
        return nullptr;
      case EVXGameStep::LoadScriptClasses:
        return LoadClasses();
      case EVXGameStep::ResolveCmdMaps:
        // Freshly read classes take their command lists and default commands.
        return classesRead && g_SCRegistry ? ResolveGameCmdMaps(*g_SCRegistry) : nullptr;
      case EVXGameStep::LoadMap: {
        ShellTimeStep("scene: game classes");
        if (TErrorId err = LoadMapFromFolder(options.map, map, &game.mapDescr)) return err;
        // The sample map shows explored in full.
        map->GetExploration().ExploreAll();
        ShellTimeStep("scene: game and map");
        return nullptr;
      }
      case EVXGameStep::DeleteMap:
        if (g_CurrentMap == map.get()) g_CurrentMap = nullptr;
        map.reset();
        return nullptr;
      case EVXGameStep::CentreOnStartPoint:
        CentreView();
        return nullptr;
      case EVXGameStep::StartVictoryScripts:
        StartGameScript();
        return nullptr;
      default:
        claimed = false;
        return view.Run(step, claimed);
    }
  }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override { view.Persist(step, stream); }

  ~CSceneSteps() override {
    // The scene's entities go with it: the classes look theirs up again.
    if (g_SCRegistry) g_SCRegistry->ResetEntities();
    if (ownClasses) g_SCRegistry = previousClasses;
  }

 private:
  // The classes into the game modules' registry (read once per run), else
  // into the scene's own.
  TErrorId LoadClasses() {
    if (!g_SCRegistry) {
      ownClasses = std::make_unique<CVXSCRegistry>();
      g_SCRegistry = ownClasses.get();
    }
    classesRead = !g_SCRegistry->IsLoaded();
    return g_SCRegistry->LoadAll(GAME_CLASS_FOLDER);
  }

  // The view starts on the map's start point, else on its first unit, else
  // on its middle.
  void CentreView() {
    if (!g_VisibleManager || !map) return;
    const TRect& bounds = map->GetBounds();
    TPoint look{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    TMapObjList units;
    map->FindObjectsInRect(units, bounds, MAPOBJ_UNIT, nullptr, nullptr, -1);
    const TPoint startPoint{game.mapDescr.startX, game.mapDescr.startY};
    if (startPoint != TPoint{0, 0} && startPoint.IsInRect(bounds)) {
      look = startPoint;
    } else if (!units.empty()) {
      look = units.front()->GetPos();
    }
    const TPoint centre = CVXVisibleManager::MapToScreen(look.x, look.y);
    g_VisibleManager->CenterView(centre.x, centre.y);
  }

  // The game's own script starts with it, on the scene's map.
  void StartGameScript() {
    if (!g_GameSettings || !map) return;
    const TVXGameData& data = g_GameSettings->gamedata;
    if (TErrorId err = map->StartVictoryScripts(data.victoryCondition.c_str(), data.victoryThreshold.c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Game script %s: %s", data.victoryCondition.c_str(), err);
    }
  }

  IVXGameSteps& view;
  const TMapSceneOptions& options;
  CVXGameSingle& game;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXSCRegistry> ownClasses;
  CVXSCRegistry* previousClasses = g_SCRegistry;
  bool classesRead = false;
};

}  // namespace

TErrorId RunMapScene(const TMapSceneOptions& options) {
  if (!g_OSApp || !g_OSWindow || !g_OSApp->IsReady()) return ERR_UNKNOWN;
  CWin32App& app = *g_OSApp;
  CWin32Window* window = g_OSWindow;

  HandleTableReset();
  // The view of the game: ground, decorations, panels, the window; the scene
  // adds its map folder to the game's steps.
  TGameViewOptions viewOptions;
  viewOptions.console = options.console;
  viewOptions.openZoomMap = options.openZoomMap;
  viewOptions.mapFolder = options.map;
  viewOptions.spectator = true;
  CGameView view(viewOptions);
  // A single game runs the clock: game time at "GameSpeed" drives the
  // wheels (the constants of the data when the program read none).
  CHashIni sceneConstants(8, 32);
  const TServiceRegistration<IVXGameShell> shellForGame(g_GameShell, ShellForGame());
  const TServiceRegistration<IVXMusicPlayer> musicPlayer(g_MusicPlayer, ShellMusicPlayer());
  struct TBonusScope {
    // The bonus rows point at the scene's classes.
    ~TBonusScope() { g_AttackBonusTable.Clear(); }
  } bonusScope;
  CVXGameSingle game;
  CSceneSteps sceneSteps(view.Steps(), options, game);
  const TServiceRegistration<IVXGameSteps> stepsRegistration(g_GameSteps, sceneSteps);
  if (!g_ConstIni && !sceneConstants.Load("data/Const.ini")) game.constants = &sceneConstants;
  const CHashIni* constants = g_ConstIni ? g_ConstIni : game.constants;
  // The game's blinks.
  CVXBlinkManager blinks(&game.GetTimers().realTimeManager);
  if (constants) LoadBlinkConstants(*constants, blinks.constants);
  g_BlinkManager = &blinks;
  struct TBlinkScope {
    ~TBlinkScope() { g_BlinkManager = nullptr; }
  } blinkScope;
  // The pause dialog sits on the desktop: it goes first.
  struct TPauseScope {
    ~TPauseScope() { ClosePauseMenuDialog(); }
  } pauseScope;
  TVXGameSingleSettings settings;
  settings.gamedata.season = options.season > 0                                      ? options.season
                             : g_GameSettings && g_GameSettings->gamedata.season > 0 ? g_GameSettings->gamedata.season
                                                                                     : SEASON_SPRING;
  settings.fogofwar = options.fogOfWar ? 1 : 0;
  if (TErrorId err = game.LoadGameData()) return err;
  if (TErrorId err = game.Init(settings)) return err;
  game.Resume(0);
  // The units' bars over the view.
  std::optional<CVXHealthBars> healthBars;
  if (g_VisibleManager) healthBars.emplace();
  ShellTimeStep("scene: window and panels");

  for (u32 frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
    if (!app.PumpMessages() || view.EscapePressed()) break;
    ProfilerFrameTrigger();
    (void)game.UpdateFrame();
    view.Frame();
    if (options.report && g_MapWnd) {
      TMapSceneReport& report = *options.report;
      report.translucentUnits = std::max(report.translucentUnits, view.TranslucentUnitCount());
      report.ripples = std::max(report.ripples, view.RippleCount());
      const TRect& shown = g_MapWnd->GetViewRect();
      if (frame == 0) report.firstViewLeft = shown.left, report.firstViewTop = shown.top;
      report.lastViewLeft = shown.left, report.lastViewTop = shown.top;
    }
    if (frame == 0) ShellTimeStep("scene: first frame");
    // No rest after a scripted run's last frame.
    if (options.frames == 0 || frame + 1 < options.frames) TimerSleep(10);
  }
  if (options.screenshot) {
    const TErrorId shot = SaveBmp(options.screenshot, window->GetSurface());
    if (options.screenshotError) {
      *options.screenshotError = shot;
    } else if (shot) {
      return shot;
    }
  }
  healthBars.reset();
  (void)game.Close();
  (void)game.UnloadGameData();
  return nullptr;
}

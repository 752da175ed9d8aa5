#include "game/shell/MapScene.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameShell.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/shell/MapInfo.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "game/ui/GameView.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CTransFS.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

namespace {

constexpr i32 SEASON_SPRING = 1;

// The scene's part of the game's steps: the map folder of the scene as the
// game's "CurrentMap/" and no game folder, the whole map explored, the view
// centred on the map's start point. The other steps go to the game view.
class CSceneSteps final : public IVXGameSteps {
 public:
  CSceneSteps(IVXGameSteps& viewSteps, const TMapSceneOptions& sceneOptions, CVXGameSingle& sceneGame)
      : view(viewSteps), options(sceneOptions), game(sceneGame) {}

  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = true;
    switch (step) {
      case EVXGameStep::MountGameFolder:
      case EVXGameStep::UnmountGameFolder:
        return nullptr;
      case EVXGameStep::MountMapFolder:
        ShellTimeStep("scene: game data");
        if (TErrorId err = MountTransFS(SCENE_MAP_PREFIX, (std::string(options.map) + "/").c_str())) return err;
        mounted = true;
        return nullptr;
      case EVXGameStep::UnmountMapFolder:
        Unmount();
        return nullptr;
      case EVXGameStep::CreateFog:
        // The scene shows its map explored in full.
        if (g_CurrentMap) g_CurrentMap->GetExploration().ExploreAll();
        ShellTimeStep("scene: game and map");
        claimed = false;
        return view.Run(step, claimed);
      case EVXGameStep::CentreOnStartPoint:
        CentreView();
        return nullptr;
      default:
        claimed = false;
        return view.Run(step, claimed);
    }
  }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override { view.Persist(step, stream); }
  ~CSceneSteps() override { Unmount(); }

 private:
  static constexpr char SCENE_MAP_PREFIX[] = "CurrentMap/";

  void Unmount() {
    if (mounted) delete UnregisterFileService(SCENE_MAP_PREFIX);
    mounted = false;
  }

  // The view starts on the point the options name, else on the map's start
  // point, else on its first unit, else on its middle.
  void CentreView() {
    CVXMap* map = g_CurrentMap;
    if (!g_VisibleManager || !map) return;
    const TRect& bounds = map->GetBounds();
    TPoint look{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    TMapObjList units;
    map->FindObjectsInRect(units, bounds, MAPOBJ_UNIT, nullptr, nullptr, -1);
    const TPoint startPoint{game.mapDescr.startX, game.mapDescr.startY};
    if (options.look != TPoint{0, 0} && options.look.IsInRect(bounds)) {
      look = options.look;
    } else if (startPoint != TPoint{0, 0} && startPoint.IsInRect(bounds)) {
      look = startPoint;
    } else if (!units.empty()) {
      look = units.front()->GetPos();
    }
    const TPoint centre = CVXVisibleManager::MapToScreen(look.x, look.y);
    g_VisibleManager->CenterView(centre.x, centre.y);
  }

  IVXGameSteps& view;
  const TMapSceneOptions& options;
  CVXGameSingle& game;
  bool mounted = false;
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
  const TServiceRegistration<IVXGameViewHost> viewHost(g_GameViewHost, ShellGameViewHost());
  CGameView view(viewOptions);
  // A single game runs the clock: game time at "GameSpeed" drives the
  // wheels (the constants of the data when the program read none).
  CHashIni sceneConstants(8, 32);
  const TServiceRegistration<IVXGameShell> shellForGame(g_GameShell, ShellForGame());
  const TServiceRegistration<IVXMusicPlayer> musicPlayer(g_MusicPlayer, ShellMusicPlayer());
  struct TBonusScope {
    // The bonus rows the game read go with the scene.
    ~TBonusScope() { g_AttackBonusTable.Clear(); }
  } bonusScope;
  CVXGameSingle game;
  CSceneSteps sceneSteps(view.Steps(), options, game);
  const TServiceRegistration<IVXGameSteps> stepsRegistration(g_GameSteps, sceneSteps);
  if (!g_ConstIni && !sceneConstants.Load("data/Const.ini")) game.constants = &sceneConstants;
  // The pause dialog sits on the desktop: it goes first.
  struct TPauseScope {
    ~TPauseScope() { ClosePauseMenuDialog(); }
  } pauseScope;
  TVXGameSingleSettings settings;
  settings.gamedata.season = options.season > 0                                      ? options.season
                             : g_GameSettings && g_GameSettings->gamedata.season > 0 ? g_GameSettings->gamedata.season
                                                                                     : SEASON_SPRING;
  settings.fogofwar = options.fogOfWar ? 1 : 0;
  // The game's own script of the game "data/settings.xml" names starts with
  // it, on the scene's map.
  if (g_GameSettings) {
    settings.gamedata.victoryCondition = g_GameSettings->gamedata.victoryCondition;
    settings.gamedata.victoryThreshold = g_GameSettings->gamedata.victoryThreshold;
  }
  if (TErrorId err = game.LoadGameData()) return err;
  if (TErrorId err = game.Init(settings)) return err;
  game.Resume(0);
  ShellTimeStep("scene: window and panels");

  for (u32 frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
    if (g_SoundManager) g_SoundManager->ServiceNotifications();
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
  (void)game.Close();
  (void)game.UnloadGameData();
  return nullptr;
}

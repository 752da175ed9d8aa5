#include "game/shell/MapScene.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/CVXWaterSteps.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/HealthBars.h"
#include "engine/render/ViewServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/MapFiles.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/SeasonNames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/shell/MapInfo.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/SceneConsole.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/ZoomMapScene.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr i16 START_WIDTH = 1024;
constexpr i16 START_HEIGHT = 768;
constexpr std::uintptr_t PROGRAM_ICON = 100;
constexpr const char* DECOR_TYPES_FILE = "MapObjects/decors/decors.ini";
constexpr i32 SEASON_SPRING = 1;
// How far from where it stood at the start a strolling unit walks: far
// across, little up and down, so that units wade through a ford or pass
// behind a building and come back.
constexpr i32 STROLL_RANGE_X = 256;
constexpr i32 STROLL_RANGE_Y = 64;
// The key that opens and closes the minimap (letter M).
constexpr std::uintptr_t MINIMAP_KEY = 'M';

// Flat colours of the terrain types when the map folder brings no textures:
// grass, meadow, earth, sand, rock and snow, with water for 11 to 13.
u16 FallbackTerrainColour(u32 type) {
  static constexpr u16 kColours[] = {0x0EA5, 0x1AE6, 0x3225, 0x5AEC, 0x4A52, 0x6F7B, 0x1284, 0x26A6};
  if (type >= 11 && type <= 13) return static_cast<u16>(0x00D4 + 0x0021 * (type - 11));
  return kColours[type % (sizeof(kColours) / sizeof(kColours[0]))];
}

// The scene's input: Esc, the left-button drag, the console key.
struct TSceneInput {
  bool quit = false;
  CSceneConsole* console = nullptr;
  bool dragging = false;
  TPoint dragStart;
  TRect dragView;
  TPoint mouse;
  CWindow* desktop = nullptr;
};
TSceneInput* g_SceneInput = nullptr;

// The zoom map covers the view, so the message console and the running
// global spells draw themselves over the zoom map's picture as well. The
// scene has no score or status yet: the game adds their marks when it has
// them.
void PaintZoomMapOverlays(CDC& surface, TPoint dialogTopLeft) {
  if (g_GlobalSpells && g_VisibleManager) {
    if (CVXGlobalSpellsVisible* spells = g_GlobalSpells->GetDisplay()) {
      const TRect& view = g_VisibleManager->GetViewRect();
      spells->DrawAt(surface, {dialogTopLeft.x - view.left, dialogTopLeft.y - view.top});
    }
  }
  if (!g_SceneInput || !g_SceneInput->console) return;
  CVXConsole* lines = g_SceneInput->console->Get();
  if (lines && lines->IsShown()) lines->DrawAt(surface, dialogTopLeft);
}

void OnSceneKey(u32 event, std::uintptr_t key, std::uintptr_t) {
  if (!g_SceneInput) return;
  if (event == UIM_KEYDOWN && key == VKEY_ESCAPE) g_SceneInput->quit = true;
  if (event == UIM_KEYDOWN && key == MINIMAP_KEY) ToggleMiniMap(g_SceneInput->desktop, false);
  // P and Pause stop the game's clock and show the pause dialog.
  if (event == UIM_KEYDOWN && IsPauseKey(key) && g_Game) g_Game->TogglePause(0);
  if (g_SceneInput->console) (void)g_SceneInput->console->OnKey(event, key);
}

void OnSceneMouse(u32 event, TPoint p) {
  TSceneInput* in = g_SceneInput;
  if (!in || !g_VisibleManager) return;
  in->mouse = p;
  if (event == UIM_LBUTTONDOWN) {
    in->dragging = true;
    in->dragStart = p;
    in->dragView = g_VisibleManager->GetViewRect();
  } else if (event == UIM_LBUTTONUP || event == MOUSE_CAPTURE_LOST) {
    in->dragging = false;
  }
}

// Where a drag takes the view this frame; the keys and the screen edges
// scroll through the edge-scroll filter.
TRect NextView(const CVXMapWnd& wnd, const TSceneInput& in) {
  TRect view = wnd.GetViewRect();
  if (!in.dragging) return view;
  TRect dragged = in.dragView;
  dragged.Offset(in.dragStart.x - in.mouse.x, in.dragStart.y - in.mouse.y);
  dragged.right = dragged.left + (view.right - view.left);
  dragged.bottom = dragged.top + (view.bottom - view.top);
  return dragged;
}

// The units stroll: each one that stands walks to a point near where it
// stood at the start (homes: the start points, noted at the first call).
void MoveUnits(CVXMap& map, std::mt19937& rng, std::map<const CVXMapObj*, TPoint>& homes) {
  TMapObjList units;
  map.FindObjectsInRect(units, map.GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  const TRect inner{256, 256, map.GetBounds().right - 256, map.GetBounds().bottom - 256};
  for (CVXMapObj* unit : units) {
    const TPoint home = homes.try_emplace(unit, unit->GetPos()).first->second;
    if (!unit->IsAnimDone()) continue;
    const TPoint from = unit->GetPos();
    TPoint to{home.x + static_cast<i32>(rng() % (2 * STROLL_RANGE_X + 1)) - STROLL_RANGE_X,
              home.y + static_cast<i32>(rng() % (2 * STROLL_RANGE_Y + 1)) - STROLL_RANGE_Y};
    to.ClampToRect(inner);
    const i32 dx = to.x - from.x, dy = to.y - from.y;
    const u32 length = static_cast<u32>(std::max(std::abs(dx), std::abs(dy)));
    // About 100 units a second, a pause now and then.
    const u32 pause = 1 + rng() % 1500;
    unit->StartAnim(0, to, to, pause, std::max(200u, length * 10));
  }
}

// The scene mounts, loads and shows its map itself; the game runs its clock,
// players and pause around it.
class CSceneBuildsTheWorld final : public IVXGameSteps {
 public:
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = Claims(step);
    return nullptr;
  }

 private:
  static bool Claims(EVXGameStep step) {
    switch (step) {
      case EVXGameStep::MountGameFolder:
      case EVXGameStep::UnmountGameFolder:
      case EVXGameStep::MountMapFolder:
      case EVXGameStep::UnmountMapFolder:
      case EVXGameStep::CreateGameView:
      case EVXGameStep::DestroyGameView:
      case EVXGameStep::CreateGameUI:
      case EVXGameStep::DestroyGameUI:
      case EVXGameStep::CreateFog:
      case EVXGameStep::DeleteFog:
        return true;
      default:
        return false;
    }
  }
};

// The scene's keys and mouse as the map window hands them on.
class TSceneWndInput final : public IVXMapWndInput {
 public:
  void OnInput(u32 event, std::uintptr_t key, std::uintptr_t flags) override { OnSceneKey(event, key, flags); }
  void OnMouse(u32 event, TPoint windowPoint) override { OnSceneMouse(event, windowPoint); }
};

// The world's mode in a scene: the program's editor switch; the configuration
// says whether destination locks are drawn.
class TSceneWorldMode final : public IVXWorldMode {
 public:
  bool IsEditor() override { return ShellWorldMode().IsEditor(); }
  bool VisibleDestLocks() override { return destLocks; }
  bool destLocks = false;
};

// The scene's ground redraws through the view and animates after the window drew.
class TSceneTerrainHost final : public IVXTerrainViewHost {
 public:
  u32 PaintCount(u32) override { return g_MapWnd ? static_cast<u32>(g_MapWnd->GetPaintCount()) : 0; }
  void Invalidate(const TRect& r) override {
    if (g_VisibleManager) g_VisibleManager->InvalidateRect(r);
  }
};
TSceneTerrainHost g_SceneTerrainHost;

// The renderer's parts a scene needs for the time it runs.
struct TRenderScope {
  TRenderScope() {
    RLEImagesInit();
    visibles.emplace();
  }
  ~TRenderScope() {
    // The decoration types point into the entity cache that goes below.
    g_DecorTypes = TDecorTypes{};
    visibles.reset();
    EntityCacheClear();
    RLEImagesShutdown();
  }
  std::optional<CVXVisibleSeams> visibles;
};

}  // namespace

TErrorId RunMapScene(const TMapSceneOptions& options) {
  if (!g_OSApp || !g_OSWindow || !g_OSApp->IsReady()) return ERR_UNKNOWN;
  CWin32App& app = *g_OSApp;
  CWin32Window* window = g_OSWindow;
  CLog& log = GetLog();

  // The world: the game's classes, the game's timers, the map.
  TRenderScope renderScope;
  HandleTableReset();
  // A single game runs the clock: game time at "GameSpeed" drives the
  // wheels (the constants of the data when the program read none).
  CHashIni sceneConstants(8, 32);
  CSceneBuildsTheWorld sceneSteps;
  const TServiceRegistration<IVXGameSteps> stepsRegistration(g_GameSteps, sceneSteps);
  const TServiceRegistration<IVXGameShell> shellForGame(g_GameShell, ShellForGame());
  const TServiceRegistration<IVXMusicPlayer> musicPlayer(g_MusicPlayer, ShellMusicPlayer());
  CVXGameSingle game;
  if (!g_ConstIni && !sceneConstants.Load("data/Const.ini")) game.constants = &sceneConstants;
  TVXGameSingleSettings settings;
  settings.gamedata.season = options.season > 0 ? options.season
                             : g_GameSettings && g_GameSettings->gamedata.season > 0 ? g_GameSettings->gamedata.season
                                                                                      : SEASON_SPRING;
  if (TErrorId err = game.Init(settings)) return err;
  game.Resume(0);
  CGameTimers& timers = game.GetTimers();
  // The constants file of the shell, else the scene reads its own.
  CHashIni ownConstants(32, 128);
  const CHashIni* constants = g_ConstIni;
  if (!constants && !ownConstants.Load("data/Const.ini")) constants = &ownConstants;
  // The game's blinks and whether destination locks are shown.
  CVXBlinkManager blinks(&timers.realTimeManager);
  if (constants) LoadBlinkConstants(*constants, blinks.constants);
  g_BlinkManager = &blinks;
  TSceneWorldMode worldMode;
  {
    CHashIni config(32, 128);
    i32 visibleDestLocks = 0;
    if (!config.Load("Config.ini")) (void)config.GetInt("system", "VisibleDestLocks", visibleDestLocks);
    worldMode.destLocks = visibleDestLocks != 0;
  }
  const TServiceRegistration<IVXWorldMode> worldModeRegistration(g_WorldMode, worldMode);
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXSCRegistry> ownClasses;
  struct TWorldScope {
    CVXSCRegistry* previousClasses = g_SCRegistry;
    ~TWorldScope() {
      g_CurrentMap = nullptr;
      // The bonus rows point at the scene's classes.
      g_AttackBonusTable.Clear();
      // The scene's entities go with it: the classes look theirs up again.
      if (g_SCRegistry) g_SCRegistry->ResetEntities();
      g_SCRegistry = previousClasses;
      g_GameTimers = nullptr;
      g_BlinkManager = nullptr;
    }
  } worldScope;
  // The classes as the game's data load reads them, into the game modules'
  // registry (read once per run), else into the scene's own. Their pictures
  // follow the game's season, which the game answers; its world creation
  // had them look their entities up again.
  if (!g_SCRegistry) {
    ownClasses = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = ownClasses.get();
  }
  const bool classesRead = !g_SCRegistry->IsLoaded();
  if (TErrorId err = g_SCRegistry->LoadAll(GAME_CLASS_FOLDER)) return err;
  // Freshly read classes take their command lists and default commands.
  if (classesRead) (void)ResolveGameCmdMaps(*g_SCRegistry);
  // The attack bonuses name the classes just read; a file that does not read stops the scene.
  if (TErrorId err = LoadAttackBonusTable(ATTACK_BONUS_FILE)) return err;
  ShellTimeStep("scene: game classes");
  if (TErrorId err = LoadMapFromFolder(options.map, map, &game.mapDescr)) return err;
  // The game made its pathfinder before the scene had a map: it is made
  // again for this one, so that the units find their ways on it.
  CreatePathfinder(g_PathfinderConfig->NewPF());
  // The game's own script starts with it, on its map.
  if (g_GameSettings) {
    const TVXGameData& data = g_GameSettings->gamedata;
    if (TErrorId err = map->StartVictoryScripts(data.victoryCondition.c_str(), data.victoryThreshold.c_str())) {
      if (log.enabled) log.PrintLine("Game script %s: %s", data.victoryCondition.c_str(), err);
    }
  }
  ShellTimeStep("scene: game and map");

  // The ground: the type list (textures of the game's season) and transition
  // masks of the data, flat colours where they are missing.
  CVXTerrainTypeList types;
  if (TErrorId err = types.Load("data/terrains.xml")) {
    if (log.enabled) log.PrintLine("Terrain types: %s; flat colours instead", err);
  }
  for (u32 n = 0; n < CVXTerrainTypeList::COUNT; ++n) {
    if (!types[n].HasTexture() && types[n].minimapColour == 0) types[n].minimapColour = FallbackTerrainColour(n);
  }
  ShellTimeStep("scene: terrain types");
  CVXTerrainView terrain(map->GetTerrain(), types, &timers.realTimeManager);
  if (TErrorId err = LoadTerrainTransitions(terrain)) {
    if (log.enabled) log.PrintLine("Terrain transitions: %s", err);
  }
  ShellTimeStep("scene: transition masks");
  const TServiceRegistration<IVXTerrainViewHost> terrainHostRegistration(g_TerrainViewHost, g_SceneTerrainHost);

  // The window and the game view.
  // The shell's desktop is used when there is one.
  std::unique_ptr<CDesktop> desktopOwner(g_Desktop ? nullptr : MakeWindow<CDesktop>(window));
  CDesktop* desktop = g_Desktop ? g_Desktop : desktopOwner.get();
  // The pause dialog sits on the desktop: it goes first.
  struct TPauseScope {
    ~TPauseScope() { ClosePauseMenuDialog(); }
  } pauseScope;
  const TWinRect start{0, 0, START_WIDTH - 1, START_HEIGHT - 1};
  if (TErrorId err = window->SetRect(start, 1)) return err;
  desktop->SetRect(start, 0, 0);
  CVXVisibleManager manager;
  // The fog of war around what the units see (the sample map shows explored
  // in full) and units behind buildings shown through them; both follow the
  // view from the window's first view rect on.
  map->GetExploration().ExploreAll();
  CVXFog fog(&timers.realTimeManager);
  if (!options.fogOfWar) fog.Hide();
  fog.Restart();
  CVXTranslucentUnits translucentUnits;
  // The map window goes before the manager it draws and leaves the desktop
  // as it found it.
  std::unique_ptr<CVXMapWnd> wndOwner(MakeWindow<CVXMapWnd>(desktop, &manager, start));
  CVXMapWnd* wnd = wndOwner.get();
  // The view starts on the map's start point, else on its first unit, else
  // on its middle.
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
  manager.CenterView(centre.x, centre.y);
  // The ground joins the view once it is centred: it is rendered once, for
  // the view the first frame shows, not also for the window's first corner.
  manager.SetTerrainView(&terrain);
  (void)terrain.SetViewRect(manager.GetViewRect());
  terrain.Start();
  ShellTimeStep("scene: view and ground");
  // The decorations of the grid (the season's pictures) and the units' bars.
  if (TErrorId err = LoadDecorTypes(DECOR_TYPES_FILE, game.gameData.season)) {
    if (log.enabled) log.PrintLine("Decoration types: %s", err);
  }
  RefreshDecorVisibles();
  ShellTimeStep("scene: decorations");
  CVXHealthBars healthBars;
  // Ripples under the units that wade, on the local timers.
  CVXWaterSteps waterSteps(&timers.realTimeManager);
  waterSteps.Start();
  // The zoom map over the view: the space bar (or End) opens it. Its picture
  // takes long to build and nobody can open it before the first frame is up:
  // it is made after that frame unless the scene starts with it open.
  // The scene's marks over it are registered before the zoom map is made and
  // end after it.
  struct TSceneZoomOverlays final : IVXZoomMapOverlays {
    void PaintOverlays(CDC& surface, TPoint dialogTopLeft) override { PaintZoomMapOverlays(surface, dialogTopLeft); }
  } zoomOverlays;
  const TServiceRegistration<IVXZoomMapOverlays> zoomOverlaysRegistration(g_ZoomMapOverlays, zoomOverlays);
  std::optional<CZoomMapSceneScope> zoomMap;
  auto makeZoomMap = [&] { zoomMap.emplace(*desktop, *map, types, g_DecorTypes, options.map); };
  if (options.openZoomMap) {
    makeZoomMap();
    if (g_ZoomMapInterface) g_ZoomMapInterface->Show();
  }

  // The message console (its lines go before the manager).
  CSceneConsole console(&timers.realTimeManager, constants, options.console);
  if (CVXConsole* lines = console.Get()) lines->Printf("%s: %u x %u", options.map, map->GetWidth(), map->GetHeight());
  TSceneInput input;
  input.console = &console;
  input.desktop = desktop;
  g_SceneInput = &input;
  TSceneWndInput wndInput;
  const TServiceRegistration<IVXMapWndInput> wndInputRegistration(g_MapWndInput, wndInput);
  struct TInputScope {
    ~TInputScope() { g_SceneInput = nullptr; }
  } inputScope;
  // The arrow keys and the screen edges scroll the view at the constants'
  // pace while the scene runs.
  ReadScrollSettings(constants, g_ScrollSettings);
  g_ScrollState = TVXScrollState{};
  if (g_MessageHeap) {
    if (TErrorId err = InstallEdgeScrollFilter(*g_MessageHeap)) {
      if (log.enabled) log.PrintLine("Edge scrolling: %s", err);
    }
  }
  struct TEdgeScrollScope {
    ~TEdgeScrollScope() {
      if (g_MessageHeap) RemoveEdgeScrollFilter(*g_MessageHeap);
    }
  } edgeScrollScope;

  (void)window->SetProperty(OSWND_PROP_STYLE, OSWND_STYLE_CAPTION | OSWND_STYLE_SIZEFRAME | OSWND_STYLE_SYSMENU);
  if (TErrorId err = window->SetSurfaceType(-1)) return err;
  if (TErrorId err = window->Open()) return err;
  if (TErrorId err = window->SetProperty(OSWND_PROP_ICON, PROGRAM_ICON)) {
    if (log.enabled) log.PrintLine("Program icon %u: %s", static_cast<u32>(PROGRAM_ICON), err);
  }
  desktop->InvalidateRect(start, nullptr, 0);
  // The minimap over the view, as the editor opens it; it goes before the
  // map it shows.
  ToggleMiniMap(desktop, false);
  struct TMiniMapScope {
    ~TMiniMapScope() { delete g_MiniMap; }
  } miniMapScope;
  // The game's status line (the frame rate while "ToggleFPS" shows it).
  CreateStatusLine(START_WIDTH, START_HEIGHT, g_DefaultFont);
  struct TStatusLineScope {
    ~TStatusLineScope() { DestroyStatusLine(); }
  } statusLineScope;

  ShellTimeStep("scene: window and panels");
  std::mt19937 rng(20261213);
  std::map<const CVXMapObj*, TPoint> homes;
  for (u32 frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
    if (!app.PumpMessages() || input.quit) break;
    ProfilerFrameTrigger();
    // The window follows the desktop, which follows the OS window.
    TWinRect desk, own;
    desktop->GetRect(&desk);
    wnd->GetRect(&own);
    if (!(desk == own) && !desk.IsEmpty()) {
      wnd->Resize(desk);
      if (zoomMap) zoomMap->Fit(*desktop);
    }
    if (frame == 1 && !zoomMap) {
      makeZoomMap();
      // It lies right over the map window, under the console and the minimap,
      // as when it is made first.
      if (g_ZoomMap) (void)desktop->SendChildToBack(g_ZoomMap, 0);
      (void)desktop->SendChildToBack(wnd, 0);
    }
    MoveUnits(*map, rng, homes);
    (void)game.UpdateFrame();
    const TRect next = NextView(*wnd, input);
    if (!(next == wnd->GetViewRect())) wnd->ScrollView(next);
    wnd->UpdateView();
    if (options.report) {
      TMapSceneReport& report = *options.report;
      report.translucentUnits = std::max(report.translucentUnits, static_cast<u32>(translucentUnits.GetUnits().size()));
      report.ripples = std::max(report.ripples, waterSteps.GetRippleCount());
      const TRect& view = wnd->GetViewRect();
      if (frame == 0) report.firstViewLeft = view.left, report.firstViewTop = view.top;
      report.lastViewLeft = view.left, report.lastViewTop = view.top;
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
  return nullptr;
}

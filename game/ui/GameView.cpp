#include "game/ui/GameView.h"

#include <optional>

#include "engine/core/GameTimers.h"
#include "engine/render/CVXConsole.h"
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
#include "engine/render/LocalPlayer.h"
#include "engine/render/ViewServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldMessages.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/modes/CVXGame.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXUnit.h"
#include "game/services/DebugBindings.h"
#include "game/ui/CVXChooseDialog.h"
#include "game/ui/CVXConvDialog.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/CVXUIChatDialog.h"
#include "game/ui/CVXUIInventory.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/SceneConsole.h"
#include "game/ui/ZoomMapScene.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

TService<IVXGameViewHost> g_GameViewHost;

namespace {

constexpr i16 START_WIDTH = 1024;
constexpr i16 START_HEIGHT = 768;
constexpr std::uintptr_t PROGRAM_ICON = 100;
constexpr const char* DECOR_TYPES_FILE = "MapObjects/decors/decors.ini";

// Flat colours of the terrain types when the data brings no textures:
// grass, meadow, earth, sand, rock and snow, with water for 11 to 13.
u16 FallbackTerrainColour(u32 type) {
  static constexpr u16 kColours[] = {0x0EA5, 0x1AE6, 0x3225, 0x5AEC, 0x4A52, 0x6F7B, 0x1284, 0x26A6};
  if (type >= 11 && type <= 13) return static_cast<u16>(0x00D4 + 0x0021 * (type - 11));
  return kColours[type % (sizeof(kColours) / sizeof(kColours[0]))];
}

// The ground redraws through the view and animates after the window drew.
class TViewTerrainHost final : public IVXTerrainViewHost {
 public:
  u32 PaintCount(u32) override { return g_MapWnd ? static_cast<u32>(g_MapWnd->GetPaintCount()) : 0; }
  void Invalidate(const TRect& r) override {
    if (g_VisibleManager) g_VisibleManager->InvalidateRect(r);
  }
};

// The world's mode while the view lives: the program's editor switch, and
// whether "Config.ini" shows destination locks.
class TViewWorldMode final : public IVXWorldMode {
 public:
  bool IsEditor() override { return host && host->IsEditor(); }
  bool VisibleDestLocks() override { return destLocks; }
  IVXGameViewHost* host = nullptr;
  bool destLocks = false;
};

// The side the view shows: the game's local player.
class TGameLocalPlayer final : public IVXLocalPlayer {
 public:
  i32 Index() override {
    const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    return local ? local->ID : 0;
  }
};

// The renderer's parts a view needs for as long as it lives: the run-length
// images and the visibles of the world's objects.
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

// What the view adds to the game's panels over one world: made after them,
// gone before them.
struct TWorldView {
  TWorldView(CVXMap& worldMap, CVXTerrainTypeList& terrainTypes) : map(worldMap), types(terrainTypes) {}
  ~TWorldView() {
    // The quick-info icons are visibles of the view: they go before it.
    ReleaseQuickInfoIcons();
    // The game's team status panel stays; what the view drew of it goes.
    if (g_TeamStatus) g_TeamStatus->ReleaseVisibles();
    zoomMap.reset();
    console.reset();
    waterSteps.reset();
    translucentUnits.reset();
    if (g_VisibleManager && terrain && g_VisibleManager->GetTerrainView() == terrain.get()) {
      g_VisibleManager->SetTerrainView(nullptr);
    }
    terrain.reset();
  }
  TWorldView(const TWorldView&) = delete;
  TWorldView& operator=(const TWorldView&) = delete;

  CVXMap& map;
  // The game's terrain layers.
  CVXTerrainTypeList& types;
  std::unique_ptr<CVXTerrainView> terrain;
  std::unique_ptr<CVXTranslucentUnits> translucentUnits;
  std::unique_ptr<CVXWaterSteps> waterSteps;
  std::unique_ptr<CSceneConsole> console;
  std::optional<CZoomMapSceneScope> zoomMap;
  // The map window's distance from the desktop's edges, kept when the
  // desktop changes size.
  TWinRect inset;
  u32 frames = 0;
};

}  // namespace

struct CGameView::TState final : public IVXGameSteps, public IVXMapWndInput, public IVXZoomMapOverlays {
  explicit TState(const TGameViewOptions& viewOptions) : options(viewOptions) {}

  // IVXGameSteps
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    switch (step) {
      case EVXGameStep::CreateGameServices:
        // The user input lives with the game's data; it registers itself.
        if (!userInput) userInput = std::make_unique<CVXUserInput>();
        userInput->SetClickSelectDebug(switches.clickSelectDebug != 0);
        return nullptr;
      case EVXGameStep::DeleteGameServices:
        userInput.reset();
        return nullptr;
      case EVXGameStep::CreateGameUI: {
        // The game's panels first, then what the view adds to them.
        claimed = true;
        world.reset();
        if (g_Game) {
          if (TErrorId err = g_Game->CreateGameUI()) return err;
        }
        return BuildWorldView();
      }
      case EVXGameStep::CreateBars:
        // The command bars of the local player's selection.
        claimed = true;
        return userInput ? userInput->CreateBars() : nullptr;
      case EVXGameStep::DestroyGameUI:
        // The statistics screen floats over the game's interface and goes
        // with it.
        host.CloseStatisticsScreen();
        // Dialogs that scripts opened and wait on go with the game.
        CloseAllChooseDialogs();
        world.reset();
        if (userInput) userInput->ReleaseBars();
        return nullptr;
      case EVXGameStep::DeleteConversations:
        DestroyAllConvDialogs();
        return nullptr;
      default:
        return nullptr;
    }
  }

  // IVXMapWndInput: the user input first, then the view's own keys.
  void OnInput(u32 event, std::uintptr_t key, std::uintptr_t flags) override {
    if (userInput) {
      const u32 escapes = userInput->GetMenuEscapes();
      const bool used = userInput->OnInput(event, key, flags);
      // The developer's map scene ends at the Escape that reached the menu.
      if (userInput->GetMenuEscapes() != escapes) escapePressed = true;
      if (used) return;
    }
    if (world && world->console && world->console->OnKey(event, key)) return;
    if (event != UIM_KEYDOWN) return;
    if (key == GAME_VIEW_MINIMAP_KEY) ToggleMiniMap(desktop, false, EVXMiniMapSight::LOCAL_SIDE);
  }
  // The quick-info icons see the view's mouse first.
  bool QuickInfoMouse(u32 event, TPoint windowPoint) override {
    CVXQuickInfoIcons* icons = GetQuickInfoIcons();
    return !icons || icons->HitTest(event, windowPoint);
  }
  void OnMouse(u32 event, TPoint windowPoint) override {
    if (userInput) (void)userInput->OnMouse(event, windowPoint);
  }
  // The map view's messages (the wheel) go to the user input.
  void OnMessage(u32 id, std::uintptr_t first, std::uintptr_t second) override {
    if (userInput) (void)userInput->OnMessage(id, first, second);
  }
  void RunKeyScript(u32 key) override { RunKeyBoundScript(static_cast<u16>(key)); }
  // Items dragged out of the info bar's inventory land on the map here.
  CDropTarget* ItemDropTarget() override { return &::ItemDropTarget(); }
  // The unit a script follows, while it lives.
  bool FollowTargetPos(THandle handle, TPoint* pos) override {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    if (!unit || unit->IsDead()) return false;
    *pos = unit->GetPos();
    return true;
  }
  i32 ConsoleSwitch() override { return switches.console; }
  // Enter over the view opens the chat (Ctrl: the line carries the view's
  // place), as the empty bar's button does; a replay has nobody to talk to.
  void OpenChat(bool ctrl) override {
    if (!IsReplayPlayback()) (void)OpenChatDialog(ctrl);
  }
  i32 DebugKeysSwitch() override { return switches.debugKeys; }

  // IVXZoomMapOverlays: the zoom map covers the view, so the running global
  // spells and the message console draw themselves over its picture too.
  void PaintOverlays(CDC& surface, TPoint dialogTopLeft) override {
    if (g_GlobalSpells && g_VisibleManager) {
      if (CVXGlobalSpellsVisible* spells = g_GlobalSpells->GetDisplay()) {
        const TRect& view = g_VisibleManager->GetViewRect();
        spells->DrawAt(surface, {dialogTopLeft.x - view.left, dialogTopLeft.y - view.top});
      }
    }
    if (g_TeamStatus && g_VisibleManager) {
      const TRect& view = g_VisibleManager->GetViewRect();
      const TPoint offset{dialogTopLeft.x - view.left, dialogTopLeft.y - view.top};
      if (CVXStatusVisible* lines = g_TeamStatus->GetStatusLines()) lines->DrawAt(surface, offset);
      if (CVXScoreVisible* table = g_TeamStatus->GetScoreTable()) table->DrawAt(surface, offset);
    }
    CVXConsole* lines = world && world->console ? world->console->Get() : nullptr;
    if (lines && lines->IsShown()) lines->DrawAt(surface, dialogTopLeft);
  }

  TErrorId BuildWorldView();
  TErrorId OpenWindow();
  void MakeZoomMap() {
    world->zoomMap.emplace(*desktop, world->map, world->types, g_DecorTypes, host.Constants(), options.mapFolder,
                           options.spectator);
  }

  TGameViewOptions options;
  // The program around the view, registered for longer than the view lives.
  IVXGameViewHost& host = g_GameViewHost.Get();
  TGameViewSwitches switches = host.Switches();
  TRenderScope renderScope;
  CDesktop* desktop = nullptr;
  std::unique_ptr<CDesktop> ownDesktop;
  CDesktop* savedDesktop = nullptr;
  bool windowOpen = false;
  bool escapePressed = false;
  std::unique_ptr<CVXUserInput> userInput;
  std::unique_ptr<TWorldView> world;
  TViewTerrainHost terrainHost;
  TViewWorldMode worldMode;
  TGameLocalPlayer localPlayer;
  std::optional<TServiceRegistration<IVXGameSteps>> stepsRegistration;
  std::optional<TServiceRegistration<IVXMapWndInput>> inputRegistration;
  // The inventory's glow of an item whose script started.
  CVXInventoryItemView itemView;
  std::optional<TServiceRegistration<IVXItemView>> itemViewRegistration;
  std::optional<TServiceRegistration<IVXItemNotices>> itemNoticesRegistration;
  std::optional<TServiceRegistration<IVXZoomMapOverlays>> overlaysRegistration;
  std::optional<TServiceRegistration<IVXTerrainViewHost>> terrainHostRegistration;
  std::optional<TServiceRegistration<IVXWorldMode>> worldModeRegistration;
  std::optional<TServiceRegistration<IVXLocalPlayer>> localPlayerRegistration;
  // A map replaced while the game runs (a new random map from a script):
  // what the view made over the old map goes with it, and is built again
  // over the new one once that stands.
  bool worldLostWithMap = false;
  std::optional<TSubscription<CVXMap&>> mapGoing;
  std::optional<TSubscription<>> mapCame;
};

TErrorId CGameView::TState::OpenWindow() {
  CWin32Window* window = host.Window();
  if (windowOpen || !window) return nullptr;
  CLog& log = GetLog();
  std::uintptr_t handle = 0;
  (void)window->GetProperty(OSWND_PROP_HANDLE, &handle);
  if (!handle) {
    (void)window->SetProperty(OSWND_PROP_STYLE, OSWND_STYLE_CAPTION | OSWND_STYLE_SIZEFRAME | OSWND_STYLE_SYSMENU);
    if (TErrorId err = window->SetSurfaceType(-1)) return err;
    if (TErrorId err = window->Open()) return err;
  }
  if (TErrorId err = window->SetProperty(OSWND_PROP_ICON, PROGRAM_ICON)) {
    if (log.enabled) log.PrintLine("Program icon %u: %s", static_cast<u32>(PROGRAM_ICON), err);
  }
  TWinRect desk;
  desktop->GetRect(&desk);
  desktop->InvalidateRect(desk, nullptr, 0);
  windowOpen = true;
  return nullptr;
}

TErrorId CGameView::TState::BuildWorldView() {
  CLog& log = GetLog();
  // Without a map, a view or terrain layers (a world that failed early)
  // there is no ground to show.
  CVXTerrainTypeList* types = g_Game ? g_Game->GetTerrainTypes() : nullptr;
  if (!g_CurrentMap || !g_VisibleManager || !types) return nullptr;
  CGameTimers& timers = g_Game->GetTimers();
  world = std::make_unique<TWorldView>(*g_CurrentMap, *types);
  TWorldView& view = *world;
  // The ground: the game's terrain layers (textures of its season) and the
  // transition masks of the data, flat colours where a layer has no texture.
  for (u32 n = 0; n < CVXTerrainTypeList::COUNT; ++n) {
    if (!view.types[n].HasTexture() && view.types[n].minimapColour == 0) {
      view.types[n].minimapColour = FallbackTerrainColour(n);
    }
  }
  host.TimeStep("view: terrain types");
  view.terrain = std::make_unique<CVXTerrainView>(view.map.GetTerrain(), view.types, &timers.realTimeManager);
  if (TErrorId err = LoadTerrainTransitions(*view.terrain)) {
    if (log.enabled) log.PrintLine("Terrain transitions: %s", err);
  }
  host.TimeStep("view: transition masks");
  g_VisibleManager->SetTerrainView(view.terrain.get());
  (void)view.terrain->SetViewRect(g_VisibleManager->GetViewRect());
  view.terrain->Start();
  // The decorations of the game's season (read once per season).
  if (TErrorId err = LoadDecorTypes(DECOR_TYPES_FILE, g_Game->gameData.season)) {
    if (log.enabled) log.PrintLine("Decoration types: %s", err);
  }
  RefreshDecorVisibles();
  host.TimeStep("view: decorations");
  // Units behind buildings shown through them; ripples under the units that
  // wade, on the game's real-time wheel.
  view.translucentUnits = std::make_unique<CVXTranslucentUnits>();
  view.waterSteps = std::make_unique<CVXWaterSteps>(&timers.realTimeManager);
  view.waterSteps->Start();
  // The message console with the program's messages.
  const CHashIni* constants = g_Game->constants ? g_Game->constants : g_GameShell->Constants();
  view.console =
      std::make_unique<CSceneConsole>(&timers.realTimeManager, constants, host.DefaultFont(), options.console);
  if (CVXConsole* lines = view.console->Get()) {
    lines->Printf("%s: %u x %u", options.mapFolder ? options.mapFolder : g_Game->mapName.c_str(), view.map.GetWidth(),
                  view.map.GetHeight());
  }
  TWinRect desk, own;
  desktop->GetRect(&desk);
  if (g_MapWnd) {
    g_MapWnd->GetRect(&own);
    view.inset = {static_cast<i16>(own.left - desk.left), static_cast<i16>(own.top - desk.top),
                  static_cast<i16>(desk.right - own.right), static_cast<i16>(desk.bottom - own.bottom)};
  }
  if (TErrorId err = OpenWindow()) return err;
  // The zoom map's picture takes long to build and nobody can open it before
  // the first frame is up: it is made after that frame unless it is open
  // from the start.
  if (options.openZoomMap) {
    MakeZoomMap();
    if (g_ZoomMapInterface) g_ZoomMapInterface->Show();
  }
  // The game's team status panel shows its status lines and score table in
  // the console's font.
  if (g_TeamStatus) g_TeamStatus->CreateScoreTable(view.console ? view.console->Font() : nullptr);
  // The local player's group icons at the view's left edge, numbers in the
  // console's font; a spectator has no groups.
  if (!options.spectator) CreateQuickInfoIcons(view.console ? view.console->Font() : nullptr);
  host.TimeStep("view: panels");
  return nullptr;
}

CGameView::CGameView(const TGameViewOptions& options) : state(std::make_unique<TState>(options)) {
  TState& s = *state;
  s.worldMode.host = &s.host;
  s.worldMode.destLocks = s.switches.visibleDestLocks != 0;
  CWin32Window* window = s.host.Window();
  // The shell's desktop, else the view's own on the OS window for as long as
  // it lives.
  s.savedDesktop = g_Desktop;
  if (!g_Desktop && window) {
    s.ownDesktop.reset(MakeWindow<CDesktop>(window));
    g_Desktop = s.ownDesktop.get();
  }
  s.desktop = g_Desktop;
  // A window that is not open yet starts at 1024 x 768.
  if (window && s.desktop) {
    std::uintptr_t handle = 0;
    (void)window->GetProperty(OSWND_PROP_HANDLE, &handle);
    TWinRect desk;
    s.desktop->GetRect(&desk);
    if (!handle) {
      const TWinRect start{0, 0, START_WIDTH - 1, START_HEIGHT - 1};
      (void)window->SetRect(start, 1);
      s.desktop->SetRect(start, 0, 0);
    } else if (desk.IsEmpty()) {
      TWinRect client;
      window->GetRect(&client, 1);
      s.desktop->SetRect(
          {0, 0, static_cast<i16>(client.right - client.left), static_cast<i16>(client.bottom - client.top)}, 0, 0);
    }
  }
  s.stepsRegistration.emplace(g_GameSteps, s);
  s.inputRegistration.emplace(g_MapWndInput, s);
  s.itemViewRegistration.emplace(g_ItemView, s.itemView);
  s.itemNoticesRegistration.emplace(g_ItemNotices, s.itemView);
  s.overlaysRegistration.emplace(g_ZoomMapOverlays, s);
  s.terrainHostRegistration.emplace(g_TerrainViewHost, s.terrainHost);
  s.worldModeRegistration.emplace(g_WorldMode, s.worldMode);
  if (!options.spectator) s.localPlayerRegistration.emplace(g_LocalPlayer, s.localPlayer);
  s.mapGoing.emplace(g_MapDestroying, MapDestroyingOrder::SHELL, [&s](CVXMap& going) {
    if (!s.world || &s.world->map != &going) return;
    s.world.reset();
    s.worldLostWithMap = true;
  });
  s.mapCame.emplace(g_MapBoundsChanged, MapBoundsChangedOrder::SHELL, [&s] {
    if (!s.worldLostWithMap || !g_CurrentMap) return;
    s.worldLostWithMap = false;
    if (TErrorId err = s.BuildWorldView()) {
      if (GetLog().enabled) GetLog().PrintLine("View over the new map: %s", err);
    }
  });
  // The arrow keys and the screen edges scroll the view while it lives.
  g_ScrollState = TVXScrollState{};
  if (CDesktopMessageHeap* queue = s.host.MessageQueue()) {
    if (TErrorId err = InstallEdgeScrollFilter(*queue)) {
      if (GetLog().enabled) GetLog().PrintLine("Edge scrolling: %s", err);
    }
  }
}

CGameView::~CGameView() {
  TState& s = *state;
  if (CDesktopMessageHeap* queue = s.host.MessageQueue()) RemoveEdgeScrollFilter(*queue);
  s.mapCame.reset();
  s.mapGoing.reset();
  s.world.reset();
  s.userInput.reset();
  s.localPlayerRegistration.reset();
  s.worldModeRegistration.reset();
  s.terrainHostRegistration.reset();
  s.overlaysRegistration.reset();
  s.inputRegistration.reset();
  s.itemNoticesRegistration.reset();
  s.itemViewRegistration.reset();
  s.stepsRegistration.reset();
  if (s.ownDesktop) {
    g_Desktop = s.savedDesktop;
    s.ownDesktop.reset();
  }
}

void CGameView::Frame() {
  TState& s = *state;
  if (!g_MapWnd || !s.desktop) return;
  if (s.world) {
    // The map window follows the desktop, which follows the OS window.
    TWinRect desk, own;
    s.desktop->GetRect(&desk);
    g_MapWnd->GetRect(&own);
    const TWinRect& inset = s.world->inset;
    const TWinRect wanted{static_cast<i16>(desk.left + inset.left), static_cast<i16>(desk.top + inset.top),
                          static_cast<i16>(desk.right - inset.right), static_cast<i16>(desk.bottom - inset.bottom)};
    if (!(wanted == own) && !wanted.IsEmpty()) {
      g_MapWnd->Resize(wanted);
      if (s.world->zoomMap) s.world->zoomMap->Fit(*s.desktop);
    }
    if (s.world->frames == 1 && !s.world->zoomMap) {
      s.MakeZoomMap();
      // It lies right over the map window, under the console and the
      // minimap, as when it is made first.
      if (g_ZoomMap) (void)s.desktop->SendChildToBack(g_ZoomMap, 0);
      (void)s.desktop->SendChildToBack(g_MapWnd, 0);
    }
    ++s.world->frames;
  }
  g_MapWnd->UpdateView();
}

IVXGameSteps& CGameView::Steps() { return *state; }
bool CGameView::EscapePressed() const { return state->escapePressed; }
CVXTerrainView* CGameView::Ground() const { return state->world ? state->world->terrain.get() : nullptr; }
CSceneConsole* CGameView::Console() const { return state->world ? state->world->console.get() : nullptr; }
CVXUserInput* CGameView::UserInput() const { return state->userInput.get(); }

u32 CGameView::TranslucentUnitCount() const {
  const TWorldView* world = state->world.get();
  return world && world->translucentUnits ? static_cast<u32>(world->translucentUnits->GetUnits().size()) : 0;
}

u32 CGameView::RippleCount() const {
  const TWorldView* world = state->world.get();
  return world && world->waterSteps ? world->waterSteps->GetRippleCount() : 0;
}

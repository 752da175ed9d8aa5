#include "game/shell/ScriptLibGame.h"

#include <memory>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "game/commands/CVXCmdBase.h"
#include "game/frontend/CMoviePlayer.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameTransport.h"
#include "game/modes/IngameChat.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXUnit.h"
#include "game/services/GameControlNatives.h"
#include "game/services/ViewNatives.h"
#include "game/shell/ProgramMain.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIDialog.h"

namespace {

constexpr i32 SOUND_VOLUME = 100;
constexpr i32 MUSIC_CATEGORY = 1;
constexpr i32 MAP_SCRIPT_INTERVAL = 100;
// The desktop style that keeps the windows below it from drawing while the
// movie plays.
constexpr u32 MOVIE_DESKTOP_STYLE = 0x400;

// Every answer asks the game of the moment (g_Game), so one registration
// serves every game the program plays.
class CVXScriptLibGame : public IVXViewScriptGame, public IVXControlScriptGame {
 public:
  bool GetViewRect(TRect& rect) override {
    if (!g_VisibleManager) return false;
    rect = g_VisibleManager->GetViewRect();
    return true;
  }
  void SetViewRect(const TRect& rect) override {
    if (g_VisibleManager) g_VisibleManager->SetViewRect(rect);
  }
  TPoint ScreenToMap(TPoint screen) override { return CVXVisibleManager::ScreenToMap(screen.x, screen.y); }
  bool GetMapBounds(TRect& bounds) override {
    if (!g_CurrentMap) return false;
    bounds = g_CurrentMap->GetBounds();
    return true;
  }
  i32 HeightAt(TPoint at) override { return g_CurrentMap ? g_CurrentMap->GetHeightAt(at) : 0; }
  i32 GetViewLocked() override { return g_ViewLocked; }
  void SetViewLocked(i32 locked) override { g_ViewLocked = locked; }
  void SetFollowedUnit(THandle unit) override { g_FollowedUnit = unit; }
  i32 UnitLife(CHandleObject* object) override {
    const auto* unit = ObjectCast<CVXUnit>(object);
    if (!unit) return -1;
    return unit->IsDead() ? 0 : 1;
  }
  i32 LocalPlayerNumber() override {
    const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    return player ? player->ID + 1 : 0;
  }
  bool HasSound() override { return g_SoundManager != nullptr; }
  void PlaySoundFile(const std::string& file, i32 priority, i32 category) override {
    if (g_SoundManager) (void)g_SoundManager->PlaySoundFile(file.c_str(), priority, category, -1, -1, 0, SOUND_VOLUME);
  }
  bool MusicPlaying() override { return g_SoundManager && g_SoundManager->CountPlaying(MUSIC_CATEGORY) > 0; }
  bool PlayMovie(const std::string& path) override;

  i32 Speed() override { return g_Game ? g_Game->GetGameTime().speed : 0; }
  bool SpeedFixed() override { return g_Game && g_Game->speedFixed != 0; }
  void PostSpeed(i32 speed) override {
    const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    if (!player) return;
    auto command = std::make_unique<CVXCmdSetSpeed>();
    command->speed = speed;
    command->Init(player->ID);
    (void)g_Game->PostCommand(std::move(command));
  }
  u32 GameTime() override { return g_Game ? g_Game->GetGameTimeNow() : 0; }
  CRandom* SyncRandom() override { return g_Game ? &g_Game->GetSyncRandom() : nullptr; }
  const CHashIni* Constants() override {
    if (g_Game && g_Game->constants) return g_Game->constants;
    return g_ConstIni;
  }
  void SetInputBlocked(bool blocked) override { g_UserInput->SetBlocked(blocked ? 1 : 0, 1); }
  void ToggleFps() override { g_ShowFps = g_ShowFps ? 0 : 1; }
  i32 Difficulty() override { return g_Game ? g_Game->difficulty : 0; }
  void SetDifficulty(i32 difficulty) override {
    if (g_Game) g_Game->difficulty = difficulty;
  }
  bool IsMultiplayer() override { return g_Transport && g_Transport->ActivePlayerMask() != 0; }
  // A map without threads yet may have no slot for it (the slots grow only
  // while none runs; the victory scripts make it).
  bool StartMapScript(const std::string& name) override {
    if (!g_CurrentMap) return false;
    if (g_CurrentMap->GetMaxScripts() <= CVXMap::NAMED_SCRIPT_SLOT && g_CurrentMap->GetThreadTableCount() == 0) {
      g_CurrentMap->SetMaxScripts(CVXMap::NAMED_SCRIPT_SLOT + 1);
    }
    return !g_CurrentMap->StartScript(CVXMap::NAMED_SCRIPT_SLOT, name.c_str(), 0, MAP_SCRIPT_INTERVAL);
  }
};

// The game waits while the movie plays: paused, the chat and the pause menu
// closed, the input blocked and the bars on their way out, every sound
// stopped, the desktop below held still; afterwards the focus goes back to
// the game, the bars come back and the game runs on, also when the movie
// could not be played. The movie plays on a 640 x 480 logical screen that
// the window scales up: no display mode changes.
bool CVXScriptLibGame::PlayMovie(const std::string& path) {
  if (CUIDialog* chat = g_IngameChat.dialog) {
    g_IngameChat.dialog = nullptr;
    delete chat;
  }
  CVXBasicGame* game = g_Game;
  if (game) {
    game->Pause(0);
    game->ClosePauseMenu();
  }
  g_UserInput->SetBlocked(1, 1);
  g_UserInput->PostHideBars();
  if (g_SoundManager) g_SoundManager->StopAll();
  bool styled = false;
  if (g_Desktop && !g_Desktop->HasStyle(MOVIE_DESKTOP_STYLE)) {
    g_Desktop->ModifyStyle(MOVIE_DESKTOP_STYLE, 0, 0);
    styled = true;
  }
  CWindow* focus = g_Desktop ? g_Desktop->GetFocus() : nullptr;
  const bool played = PlayFullScreenMovie(path.c_str());
  if (styled && g_Desktop) g_Desktop->ModifyStyle(0, MOVIE_DESKTOP_STYLE, 0);
  // The keys go to the game's view again (the movie's window took them).
  if (g_Desktop) g_Desktop->SetFocus(g_MapWnd ? g_MapWnd : focus);
  g_UserInput->PostShowBars();
  g_UserInput->SetBlocked(0, 1);
  if (game && game == g_Game) game->Resume(0);
  return played;
}

CVXScriptLibGame& Services() {
  static CVXScriptLibGame services;
  return services;
}

}  // namespace

i32 RegisterGameViewFunctions(CScriptVM& vm) {
  // The process keeps the registration: the VM may be made again, the answers stay the same.
  static const TServiceRegistration<IVXViewScriptGame> registration(g_ViewScriptGame, Services());
  return RegisterViewFunctions(vm);
}

i32 RegisterGameControlBindings(CScriptVM& vm) {
  static const TServiceRegistration<IVXControlScriptGame> registration(g_ControlScriptGame, Services());
  return RegisterGameControlFunctions(vm);
}

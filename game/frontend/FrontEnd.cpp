/*
 * Runs the menu loops that come before a game. Each entry point makes a frame window, gives it a
 * page or a network start, and pumps it round by round until its end flag leaves -1. An end flag
 * of 1 means there is a game to start. Both entry points build, pump and destroy the frame through
 * the same helpers, which also keep g_MenuFrame pointing at the frame. They need g_GameShell to be
 * set, and return false at once without its application object or g_Desktop.
 */
#include "game/frontend/FrontEnd.h"

#include <cstdio>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/ProgramVersion.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXPeerPinger.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"

TService<IVXFrontEndHost> g_FrontEndHost;

namespace {

// The menu music is looked at every this many rounds, from the first one.
constexpr u32 MUSIC_CHECK_ROUNDS = 500;
constexpr i32 MUSIC_PRIORITY = 500;
constexpr i32 MUSIC_KIND = 1;

}  // namespace

// A sound that is still playing on the music kind ends the check first, so a running track is not
// started again. A failed start is only logged, and the next check tries again.
void KeepMenuMusic() {
  if (!g_SoundManager || g_SoundManager->CountPlaying(MUSIC_KIND) != 0) return;
  const CHashIni* constants = g_GameShell->Constants();
  const char* music = constants ? constants->GetString("GamePlay", "PregameUIMusic") : nullptr;
  if (!music || !*music) return;
  if (TErrorId err = g_SoundManager->PlaySoundFile(music, MUSIC_PRIORITY, MUSIC_KIND, -1, -1, 0, 100)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("menu music %s: %s", music, err);
  }
}

namespace {

// The frame of one pass with its template, shown and open (steps shared by
// the main menu and the network start).
std::unique_ptr<CVXUIMenuFrame> MakeFrame(std::unique_ptr<TVXBasicGameSettings>* resultSlot, TFrontEndRun& run) {
  // Cleared before the frame is built: StartMainMenu stops pumping while this flag is set, so a
  // request left over from the last pass would end the new one before its first round.
  g_FrontEndRestart = 0;
  std::unique_ptr<CVXUIMenuFrame> frame(MakeWindow<CVXUIMenuFrame>(resultSlot));
  g_MenuFrame = frame.get();
  frame->SetMenuPath(&run.menuPath);
  // A result other than null is an error text. It is logged and the frame opens all the same.
  if (frame->LoadFromIni(MENU_BACK_INI, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n failed to load menu mainframe");
  }
  g_FrontEndActive = 1;
  frame->Open();
  return frame;
}

void DestroyFrame(std::unique_ptr<CVXUIMenuFrame>& frame) {
  frame.reset();
  g_MenuFrame = nullptr;
}

// One round of the loop; false when the application closes or the run's
// rounds are used up.
bool PumpRound(CWin32App& app, TFrontEndRun& run, u32 round) {
  NetPoll();
  if (round % MUSIC_CHECK_ROUNDS == 0) KeepMenuMusic();
  if (!app.PumpMessages()) return false;
  // With frameLimit set and framesLeft at 3, two rounds return true and the third returns false
  // after its messages were pumped. Zero is tested before the decrement because the unsigned count
  // would wrap to a huge number.
  if (run.frameLimit) {
    if (run.framesLeft == 0 || --run.framesLeft == 0) return false;
  }
  if (run.restMs) TimerSleep(run.restMs);
  return true;
}

u32 JoinScreenClock() {
  CWin32App* app = g_GameShell->OSApp();
  return app ? app->GetTime() : 0;
}

void InvalidateFrame(CVXUIMenuFrame& frame) {
  if (CDesktop* desk = frame.GetDesktop()) {
    TWinRect r;
    frame.GetRect(&r);
    desk->InvalidateRect(r, nullptr, 1);
  }
}

}  // namespace

std::string FormatVersion(u32 version) {
  const u32 major = version >> 16;
  const u32 minor = (version >> 8) & 0xFF;
  const u32 build = version & 0xFF;
  char text[32];
  // The build part appears only when it is not zero: 0x00010200 gives "1.02" and 0x00010203 gives
  // "1.02.03".
  if (build) {
    std::snprintf(text, sizeof text, "%u.%02u.%02u", major, minor, build);
  } else {
    std::snprintf(text, sizeof text, "%u.%02u", major, minor);
  }
  return text;
}

bool StartMainMenu(std::unique_ptr<TVXBasicGameSettings>* resultSlot, TFrontEndRun& run) {
  CWin32App* app = g_GameShell->OSApp();
  if (!app || !g_Desktop) return false;
  for (;;) {
    std::unique_ptr<CVXUIMenuFrame> frame = MakeFrame(resultSlot, run);
    if (run.setupFailure.empty()) {
      frame->ShowMenu(MakeWindow<CVXUIMainMenu>());
    } else {
      CVXUIMultiplayerGame* page = MakeSingleGamePage();
      page->ShowWhenOpen(run.setupFailure);
      // Emptied once the page has it, so that a rebuilt frame opens on the main menu instead of
      // showing the same failure again.
      run.setupFailure.clear();
      frame->ShowMenu(page);
    }
    bool alive = true;
    for (u32 round = 0; frame->GetEndFlag() == -1 && !g_FrontEndRestart; ++round) {
      if (!PumpRound(*app, run, round)) {
        alive = false;
        break;
      }
    }
    InvalidateFrame(*frame);
    if (alive) (void)app->PumpMessages();
    // Read before DestroyFrame, which deletes the frame that holds the flag.
    const i32 end = frame->GetEndFlag();
    DestroyFrame(frame);
    if (!alive) {
      resultSlot->reset();
      return false;
    }
    // A page that has already ended the frame wins over a restart request; the loop repeats only
    // while the end flag is still -1.
    if (g_FrontEndRestart && end == -1) continue;
    return end == 1;
  }
}

bool StartJoinMenu(std::unique_ptr<TVXBasicGameSettings>* resultSlot, TFrontEndRun& run, const TJoinStart& start) {
  CWin32App* app = g_GameShell->OSApp();
  if (!app || !g_Desktop) return false;
  std::unique_ptr<CVXUIMenuFrame> frame = MakeFrame(resultSlot, run);
  std::unique_ptr<CVXPeerPinger> pinger;
  CMessageHeap* heap = app->GetMessageHeap();
  if (start.pinged && start.pingedCount > 0 && heap) {
    pinger = std::make_unique<CVXPeerPinger>(start.pinged, start.pingedCount, PEER_PINGER_PORT, *heap, JoinScreenClock);
    if (TErrorId err = pinger->Start()) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("network start: no hellos to the game's machines (%s)", err);
    }
  }
  if (!g_FrontEndHost->StartNetworkGame(start.host, start.address)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("network start: no lobby to run it");
    frame->EndQuit();
  }
  for (u32 round = 0; frame->GetEndFlag() == -1; ++round) {
    std::unique_ptr<TVXBasicGameSettings> settings;
    const i32 state = g_FrontEndHost->PollNetworkGame(settings);
    // A state of 1 without a settings record falls through to the next branch and ends the frame
    // as a quit.
    if (state == 1 && settings) {
      frame->EndWithResult(std::move(settings));
    } else if (state != -1) {
      frame->EndQuit();
    }
    // Round 0 is passed on as 1 because 0 is a multiple of MUSIC_CHECK_ROUNDS; the music is thus
    // first looked at in round 500.
    if (frame->GetEndFlag() != -1 || !PumpRound(*app, run, round == 0 ? 1 : round)) break;
  }
  g_FrontEndHost->EndNetworkGame();
  pinger.reset();
  const i32 end = frame->GetEndFlag();
  DestroyFrame(frame);
  // When the application closes, the flag is still -1, so this also drops whatever the slot held.
  if (end != 1) resultSlot->reset();
  return end == 1;
}


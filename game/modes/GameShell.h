#pragma once

#include <memory>

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

class CAAFont;
class CHashIni;
class CWin32App;
class TVXProfile;

// What the game asks of the program it runs in. The shell registers its
// answers for the run (`ProgramMain`); without it (tests, tools) a game has
// no constants file or font of the program, no OS application and records
// into no profile. Whether the program runs as the editor is the world's
// question (`IVXWorldMode::IsEditor`).
class IVXGameShell {
 public:
  virtual ~IVXGameShell() = default;
  // The game-play constants of "data/Const.ini".
  virtual const CHashIni* Constants() { return nullptr; }
  // The program's default font (consoles, help line, status line).
  virtual CAAFont* DefaultFont() { return nullptr; }
  // The OS application: its clock, its message boxes, its quit.
  virtual CWin32App* OSApp() { return nullptr; }
  // The player profile of this run.
  virtual const TVXProfile* CurrentProfile() { return nullptr; }
  // The same profile for the pages that store the player's choices in it.
  virtual TVXProfile* EditableProfile() { return nullptr; }
  // The profile the player chose on the profile page becomes the profile of
  // this run (the shell owns it from now on). Without a shell it is dropped.
  virtual void MakeCurrentProfile(std::unique_ptr<TVXProfile> profile);
  // The options' map scroll speed in percent (0 slowest, 100 fastest).
  virtual i32 ScrollSpeedPercent() { return 50; }
  // The team status panel's status lines: their height on the view (0
  // without a panel or while hidden), and the panel laid out again.
  virtual i32 TeamStatusHeight() { return 0; }
  virtual void RefreshTeamStatus() {}
};
extern TService<IVXGameShell> g_GameShell;

#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/world/PathfinderConfig.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldServices.h"
#include "game/ai/GameAIServices.h"
#include "game/frontend/CVXUIOptions.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/PlayerProfile.h"
#include "game/net/CVXTransport.h"
#include "game/sound/CVXSoundManager.h"
#include "game/ui/CVXConvDialog.h"
#include "game/ui/CVXUIDiplomacyDialog.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CUpdateSource;
class IVXGameViewHost;
struct TUpdaterSettings;

extern TVXProfile* g_CurrentProfile;
// Opens g_CurrentProfile: with a name from the command line that profile
// (made when missing; a name with control characters or ";" is refused and
// the start goes on without it), else the one used last, any that loads, or
// a new one of defaultName. False when no profile could be opened.
bool OpenProfile(const std::string& commandLineName, const std::string& defaultName);
void CloseProfile();

// What a game asks of the program (g_GameShell): the shell's own records of
// the run (g_ConstIni, g_DefaultFont, g_OSApp, g_CurrentProfile). Registered
// by ProgramMain for the run and by the map scene for a game it runs.
IVXGameShell& ShellForGame();

// The game's music (g_MusicPlayer) through g_SoundManager: its music switch,
// its count of music sounds playing, its play request. Registered by
// ProgramMain for the run and by the map scene for a game it runs.
IVXMusicPlayer& ShellMusicPlayer();

// The world's mode of the run (g_WorldMode): the editor switch g_EditorMode
// ("-edit"); destination locks stay hidden. Registered by ProgramMain for
// the run; the map scene registers its own, whose editor switch asks this one.
IVXWorldMode& ShellWorldMode();

// What a game view asks of the program (g_GameViewHost): the OS window,
// application and queue of start-up, the "Config.ini" switches, the editor
// switch, the program's font and constants, start-up's step timing, and the
// front end's game menu, pages and statistics screen. Registered by the main
// loop's services and the map scene around their views.
IVXGameViewHost& ShellGameViewHost();

// The pathfinder part of the run's configuration (g_PathfinderConfig): the
// "NewPF" that start-up read (SetShellPathfinderChoice), 0 until then.
// Registered by ProgramMain for the run.
IVXPathfinderConfig& ShellPathfinderConfig();
void SetShellPathfinderChoice(i32 newPF);

// The update check of game/services as steps of start-up and shut-down
// (recorded as "start updater" and "stop updater" when they make or end it).
void StartUpdater(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings);
void StopUpdater();

// The program's answers for its whole run, registered first thing by
// ProgramMain (and by the tests that run the program's game path): the
// shell for the game, its music player, the world mode, the pathfinder's
// configuration and the smart pathfinder's choice ("NewPF"), and the
// lockstep transport for multiplayer games (without sockets yet it plays
// alone), the game's control types for every INI dialog, and the in-game
// dialogs that commands and the empty bar open or refresh.
class CProgramServices {
 public:
  CProgramServices() = default;
  CProgramServices(const CProgramServices&) = delete;
  CProgramServices& operator=(const CProgramServices&) = delete;

 private:
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
  const TServiceRegistration<IVXMusicPlayer> musicPlayer{g_MusicPlayer, ShellMusicPlayer()};
  const TServiceRegistration<IVXWorldMode> worldMode{g_WorldMode, ShellWorldMode()};
  const TServiceRegistration<IVXPathfinderConfig> pathfinderConfig{g_PathfinderConfig, ShellPathfinderConfig()};
  CVXTransportFactory transportFactory;
  const TServiceRegistration<IVXTransportFactory> transports{g_TransportFactory, transportFactory};
  const CVXSmartPathfinderRegistration smartPathfinder;
  const TServiceRegistration<IVXControlTypes> controlTypes{g_ControlTypes, GameControlTypeService()};
  // The in-game dialogs the commands and the empty bar reach.
  const TServiceRegistration<IVXCmdEffectParts> dialogEffects{g_CmdEffectParts, InGameDialogs()};
  const TServiceRegistration<IVXEmptyBarDialogs> emptyBarDialogs{g_EmptyBarDialogs, InGameDialogs()};
  const TServiceRegistration<IVXGameParts> gameParts{g_GameParts, ConversationGameParts()};
  const TServiceRegistration<IVXConvSteps> convSteps{g_ConvSteps, ConversationSteps()};
  // The computer players: their life cycle in games, their save block, the
  // AIEnabled switch and the notice of new units.
  const CVXGameAIRegistration gameAI;
};


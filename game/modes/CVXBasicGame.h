#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/GameTimers.h"
#include "engine/world/Geometry.h"
#include "engine/world/TVXMapDescr.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/commands/CVXCmdPump.h"
#include "game/modes/GameFolderMount.h"
#include "game/modes/GameLife.h"
#include "game/modes/GameSteps.h"
#include "game/modes/GameTransport.h"
#include "game/modes/MapFeedingClock.h"
#include "game/modes/TVXGameData.h"
#include "game/modes/TVXGameStats.h"
#include "game/modes/TVXGameTime.h"
#include "zovm/base/Random.h"
#include "zovm/base/SeamServices.h"

class CDC;
class CFile;
class CHashIni;
class CVXConsole;
class CVXConsoleLine;
class CVXFog;
class CVXGameCommandServices;
class CVXGameDefeatParts;
class TVXRandomMapSettings;
struct TVillageSites;
class CVXMapWnd;
class CVXMusicPlaylist;
class CVXVisibleManager;
class CVXMapObj;
class CVXMap;
class CVXAmbientSound;
class CVXBlinkManager;
class CVXEnvironment;
class CVXHealthBars;
class CVXTerrainTypeList;
class CVXPersistStream;
class TVXBasicGameSettings;

// The game's data files and the folders it reads them from.
inline constexpr char GAME_CLASSES_FOLDER[] = "data/classes";
inline constexpr char CONSOLE_KEYS_FILE[] = "data/scdebug.xml";
inline constexpr char PATHFINDER_INIT_SCRIPT[] = "data/pathfinderinit.vs";
inline constexpr char TERRAIN_LAYERS_FILE[] = "data/terrains.xml";
inline constexpr char SEASON_DECORS_FILE[] = "MapObjects/decors/decors.ini";
inline constexpr char INITIAL_ENVIRONMENT_FILE[] = "CurrentGame/env.42";
// The mounted map folder the game loads its map from.
inline constexpr char CURRENT_MAP_FOLDER[] = "CurrentMap";

// A saved game whose game pack or map folder is gone or changed.
ZV_ERROR_WORD(ERR_MAPNOTTHESAME, "MAPNOTTHESAME");

// The 15-bit colours of the selection marks.
inline constexpr u16 MARKER_WHITE = 0x7FFF;
inline constexpr u16 MARKER_WHITE_WINTER = 0x2FEF;
inline constexpr u16 MARKER_YELLOW = 0x7FE0;
inline constexpr u16 MARKER_GREEN = 0x03E0;
// The season whose white marker is tinted.
inline constexpr i32 SEASON_OF_WINTER = 3;
// How often the status line is rewritten at most, in ms.
inline constexpr u32 STATUS_LINE_INTERVAL = 1000;
// The real-time length of a single game's tick, in ms.
inline constexpr u32 SINGLE_TICK_MS = 150;
// Game speeds the settings or "GamePlay" "NormalSpeed" may ask for.
inline constexpr i32 MIN_GAME_SPEED = 1;
inline constexpr i32 MAX_GAME_SPEED = 100000;

// What the game asks of the parts of the program that are not linked into
// it (the pathfinder, the dialogs, the network, the in-game interface). Each
// answer below is the one the game takes while no part has registered; the
// profiler switch and the error box are the game's own.
class IVXGameParts {
 public:
  virtual ~IVXGameParts() = default;
  // The profiler's "Start" switch (whether the profiler runs) and the
  // pathfinder's recast counter (none), shown on the status line; the
  // counter is cleared after each print.
  virtual u32 ProfilerStarted();
  virtual u32 TakeRecastCount() { return 0; }
  // Shows an error the player must see during a game: the message box of
  // "MenuIni/TransErr.ini" over the desktop of the OS application, else the
  // log.
  virtual void ShowGameError(const char* text);
  // Shows a notification of the notifications file, with no map position
  // ("player lost", "diplomacy changed"), through the game's notifications
  // (nothing while they are not loaded).
  virtual void PostNotification(const char* key, const char* text) { ::PostNotification(key, text, -1, -1); }
  // Whether a conversation dialog is open and whether a network transport
  // runs (g_Transport): either reveals the desktop at once after a start.
  virtual bool ConversationOpen() { return false; }
  virtual bool TransportExists() { return g_Transport != nullptr; }
};
extern TService<IVXGameParts> g_GameParts;

// The conversation windows scripts made: they all go when the game closes,
// with a view or without one (a batch game, a replay, the harness). The
// conversation functions fill it when they are registered.
class IVXConversationWindows {
 public:
  virtual ~IVXConversationWindows() = default;
  virtual void DestroyAll() {}
  // The running conversation finishes (its pause, blocked input and view
  // undone) and its window goes: a defeat or the game's end decided.
  virtual void EndRunning() {}
};
extern TService<IVXConversationWindows> g_ConversationWindows;

// The running game: the sixteen players, the three timer wheels, the game
// time, the two random generators and the game's descriptions, with the
// operations through which the main loop, the interface and the scripts
// drive it. Every kind of game derives from it (the base is virtual); exactly
// one exists at a time, published as g_Game while it lives. Main thread only.
// Makes a game's wheels the current ones for a while (a game's objects are
// saved against its own wheels, also while another game is the current one).
class TGameTimersScope {
 public:
  explicit TGameTimersScope(CGameTimers& timers) : previous(g_GameTimers) { g_GameTimers = &timers; }
  ~TGameTimersScope() { g_GameTimers = previous; }
  TGameTimersScope(const TGameTimersScope&) = delete;
  TGameTimersScope& operator=(const TGameTimersScope&) = delete;

 private:
  CGameTimers* previous;
};

class CVXBasicGame : public virtual CObject, private IVXCmdPumpGame {
  ZV_CLASS(CVXBasicGame, CObject)

 private:
  // IVXCmdPumpGame: what the game's own pump asks of it.
  u32 TimeNow() const override { return GetGameTimeNow(); }
  bool IsPlayingBack() const override;
  bool IsAdventure() const override { return gameData.adventure != 0; }
  bool IsGamePaused() override { return IsPaused() != 0; }
  void PauseAtReplayEnd() override {
    Pause(1);
    ClosePauseMenu();
  }
  const CVXPlayer* LocalPlayer() const override { return GetLocalPlayer(); }

 public:
  // The OS clock in ms; tests give their own.
  using TOsClock = std::function<u32()>;

  CVXBasicGame();
  // Releases the world's parts the game still holds.
  ~CVXBasicGame() override;
  CVXBasicGame(const CVXBasicGame&) = delete;
  CVXBasicGame& operator=(const CVXBasicGame&) = delete;

  virtual const char* GetStartMapName() = 0;
  // Writes the current map's grids ("CurrentMap/terrain") and then its
  // objects ("CurrentMap/map.obj.xml"); the first error.
  [[nodiscard]] virtual TErrorId SaveMap();
  // Game-level objects of a save: the game time, the synchronised and the
  // local wheel, the sixteen players.
  virtual void PersistGameObjects(CVXPersistStream& stream);
  // Builds the world of a map: the wheels start at 0, the game time starts
  // paused at the clock ("Unknown error" when "GameSpeed" cannot be read),
  // the speed is the settings' or "GamePlay" "NormalSpeed" (1..100000).
  [[nodiscard]] virtual TErrorId CreateWorld(const char* newMapName, i32 newGame);
  // Tears the world down in the reverse order of its parts, ending with the
  // pending threads of the synchronised, real-time and local wheel.
  [[nodiscard]] virtual TErrorId DestroyWorld();
  // The game folder (path + ".BFZP") as "CurrentGame/" with its map list,
  // and the map folder "CurrentGame/Maps/<name>/" as "CurrentMap/".
  [[nodiscard]] virtual TErrorId MountGameFolder(const char* path) = 0;
  [[nodiscard]] virtual TErrorId UnmountGameFolder() = 0;
  [[nodiscard]] virtual TErrorId MountMapFolder(const char* name) = 0;
  [[nodiscard]] virtual TErrorId UnmountMapFolder() = 0;
  // The visibles manager, the in-game console and (outside the editor,
  // while the user input takes orders) the quick-info icons.
  [[nodiscard]] virtual TErrorId CreateGameView();
  virtual void DestroyGameView();
  // The map view over the desktop less 80 pixels at the top and 54 at the
  // bottom, the help line ("HelpText" "x", "y"), the minimap and the status
  // line. Without a desktop there is nothing to put them on: success.
  [[nodiscard]] virtual TErrorId CreateGameUI();
  virtual void DestroyGameUI();
  // Pauses or resumes the game time. Refused (0, nothing changes) for a
  // decided game unless a replay plays back; the current state is answered
  // as it is.
  virtual int SetPaused(int flag);
  // A player lost (lost != 0) or won with its allies: marks losers and
  // winners, decides the game when one side is left and ends it once no
  // human plays. A running conversation ends first.
  virtual void CheckPlayersDefeat(i32 index, i32 lost);
  virtual void Pause(int value) {}
  virtual void Resume(int value) {}
  virtual void TogglePause(int value) {}
  virtual int IsPaused() { return gameTime.paused; }
  virtual void ClosePauseMenu() {}
  virtual bool ShowPauseMenu() { return false; }
  virtual int IsPauseMenuShown() { return 0; }
  // Asks the OS application to end the program.
  virtual void Quit();
  // The game-wide data that does not depend on the map, before Init; the
  // first failing step's error. Unloading releases it after Close.
  [[nodiscard]] virtual TErrorId LoadGameData();
  [[nodiscard]] virtual TErrorId UnloadGameData();
  // Starts a game from a settings record: fog switch, hashes and handles
  // cleared, the game folder, the game description, players reset and drawn
  // for, the local player, the world of the start map.
  [[nodiscard]] virtual TErrorId Init(TVXBasicGameSettings& settings);
  [[nodiscard]] virtual TErrorId Close();
  [[nodiscard]] virtual TErrorId UpdateFrame() { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] virtual TErrorId ChangeMap(const char* newMapName) { return ERR_NOTIMPLEMENTED; }
  // After a failed ChangeMap: whether it failed before the map was left, so
  // the game stands as it was and may go on.
  virtual bool MapKeptByFailedChange() const { return false; }
  [[nodiscard]] virtual TErrorId Save(const char* path) = 0;
  [[nodiscard]] virtual TErrorId Load(const char* path) = 0;
  [[nodiscard]] virtual TErrorId SaveDebugXml(const char* name) { return nullptr; }
  // Throws CVXPersistException for a bad stream.
  virtual void Persist(CVXPersistStream& stream);
  // The desync dump: game time, seeds, hashes, then every synchronised
  // object in handle order. The first failing write's error.
  [[nodiscard]] virtual TErrorId DumpDesync(CFile& file);
  virtual void AddPartyUnit(CVXMapObj& unit) {}
  virtual void RemovePartyUnit(CVXMapObj& unit) {}
  // The band behind the help text (played games only).
  virtual void HideDarkRect(i32 flag) {}
  virtual void DrawDarkRect(CDC& surface, TPoint offset) {}
  // Compiles a script text ("Name" alone becomes "Name();") and runs it, or
  // starts it as a thread of the map when it waits. "Unknown error" when it
  // does not compile.
  [[nodiscard]] virtual TErrorId RunScriptText(const char* text);
  // The running game's map replaced by one generated from the random-map
  // template at path (two players, 16384 units) with the synchronised
  // generator, as a new game makes it: the objects of the old map go first,
  // then the parts made from the map (fog, pathfinder, panels and view, the
  // players' start points) are made anew over what was generated. The
  // generator's error; the game then runs on over the map as the generator
  // left it (an empty one of the template's size when it made none).
  [[nodiscard]] virtual TErrorId RegenerateMapFromTemplate(const std::string& path);
  // The map replaced by one generated from the request (peoples 4 drawn in
  // it) that is made aside first: a generation that fails deletes only what
  // it made, and the map and everything made from it stay as they were. On
  // success the old map goes as in RegenerateMapFromTemplate, the players
  // start at their strongholds; `sites` takes the strongholds and villages,
  // `where` the failing file and line.
  [[nodiscard]] TErrorId ReplaceMapByGenerated(TVXRandomMapSettings& request, TVillageSites* sites,
                                               std::string& where);

  // The player record of an index, null above 15.
  CVXPlayer* GetPlayer(u32 index);
  // Hands the 16 player records' colour shades to the palette shade cache and
  // empties it, so that player-colour images draw in each owner's colour from
  // the next frame on. Called wherever a record's colour may have changed.
  void PushPlayerShades();
  int IsFogOfWar() const { return fogOfWar; }
  // Switch the fog of war; each answers the previous state.
  int FogOn();
  int FogOff();
  // Sets the local player (none above 15) and tells g_LocalPlayerChanged:
  // its command bars, then the quick-info icons, show it anew.
  void SetLocalPlayer(u32 index);
  // Queues a command of this machine for the next tick (the pump's
  // AddLocalCmd): BADPARAMS, and the command deleted, without a player 0-15.
  [[nodiscard]] TErrorId PostCommand(TCmdPtr command) { return cmdPump.AddLocalCmd(std::move(command)); }
  CVXPlayer* GetLocalPlayer() const { return localPlayer; }
  u32 NextCmdId() { return cmdIdSeed++; }
  // A new text from the default pool with "%season%" replaced.
  char* TranslateSeason(const char* text) const;
  void SetNextSeason(i32 season) { nextSeason = season; }
  u16 GetWhiteMarkerColor() const;
  u16 GetYellowMarkerColor() const { return MARKER_YELLOW; }
  u16 GetGreenMarkerColor() const { return MARKER_GREEN; }
  // Rewrites the status line at most once a second.
  void UpdateStatusLine(u32 now);
  const std::string& GetStatusText() const { return statusText; }

  CRandom& GetSyncRandom() { return syncRandom; }
  CRandom& GetNormalRandom() { return normalRandom; }
  // Brings the words that live elsewhere into g_GameHashes: "slots" is the
  // world's hash of synchronised object positions, "pathfinder" that of the
  // units' route searches, "exploration" that of the map's exploration.
  void CollectHashes();
  CGameTimers& GetTimers() { return timers; }
  TVXGameTime& GetGameTime() { return gameTime; }
  TVXGameStatsTable& GetStats() { return stats; }
  ObjList& GetParty() { return party; }
  CVXFog* GetFog() const { return fog.get(); }
  CVXMusicPlaylist* GetMusicPlaylist() const { return musicPlaylist.get(); }
  CVXConsole* GetConsole() const { return console.get(); }
  CVXConsoleLine* GetHelpText() const { return helpText.get(); }
  // The map the game loaded or a save rebuilt (g_CurrentMap while it lives);
  // null before LoadMap and after DeleteMap.
  CVXMap* GetMap() const { return map.get(); }
  // The terrain layers of "data/terrains.xml" (g_TerrainTypes while the world
  // lives), which the view draws the ground from.
  CVXTerrainTypeList* GetTerrainTypes() const { return terrainTypes.get(); }
  const std::map<std::string, std::string>& GetMaps() const { return maps; }
  u32 GetGameTimeNow() const { return gameTime.gametime; }

  // The constants file read by CreateWorld (null: the shell's, g_GameShell).
  const CHashIni* constants = nullptr;
  TOsClock osClock;

  i32 colorize = 0;
  i32 animations = 0;
  std::string mapName;
  std::string gameName;
  TVXGameData gameData;
  TVXMapDescr mapDescr;
  i32 fogOfWar = 1;
  i32 gameOver = 1;
  i32 speedFixed = 0;
  u32 rtStart = 0xFFFFFFFFu;
  u32 frame = 0;
  u32 lastPrintFrame = 0;
  u32 lastPrintTime = 0;
  u32 fps = 0;
  u32 cmdIdSeed = 0;
  u32 lastCmdStartTime = 0;
  i32 difficulty = 0;
  CVXCmdPump cmdPump{*this};
  TVXGameTime gameTime;
  i32 worldCreated = 0;
  i32 nextSeason = 0;
  // Whether the save read holds the unit bonuses (saves of this program from
  // before them do not); saving always writes them.
  bool saveHasUnitBonuses = true;
  // The same for the store bin, after the name registries.
  bool saveHasStoreBin = true;
  // The same for the current map's feeding wheel, after the store bin; the
  // clock that drives it.
  bool saveHasFeeder = true;
  // The same for the heroes' formations, after the feeding wheel.
  bool saveHasFormations = true;
  // Whether the save being read holds the computer players' block.
  bool saveHasAI = true;
  // Whether the stream holds the team status panel, after the name
  // registries: a save of the whole game does (one from before the panel
  // was saved does not), an adventure's map state never does.
  bool saveHasTeamStatus = true;
  // Whether the stream may hold the talk wait list: older single-game forms
  // do not (and no save before WAIT_LIST_SAVE_VERSION does).
  bool saveHasWaitList = true;
  // Whether the stream holds the players' scripts, bonuses and AI helpers.
  bool saveHasScriptServices = true;
  // Whether the stream holds the places kept for sieges, after the AI's block.
  bool saveHasSiegeSpots = true;
  CVXMapFeedingClock mapFeeding;

 protected:
  u32 Now() const { return osClock ? osClock() : 0; }
  // The settings record Init works from (null outside Init: a new game with
  // the defaults).
  bool Loading() const;
  // The game's fog: shown unless the settings or the map description turn it
  // off, the exploration shown, the map explored when it has no exploration.
  TErrorId CreateFog(bool loading);
  // The saved game's pack is gone: the message, for the player to see.
  static void ReportMissingGame(const std::string& gamePath);
  // The fog flags and the view position of a save.
  void PersistFogFlags(CVXPersistStream& stream);
  // The game's fog and exploration layers shown (as far as the map has
  // them) or hidden, and the whole view drawn anew; hiding also lets every
  // object the fog hid show again.
  void ShowFogLayers();
  void HideFogLayers();
  // The game folder (RemountGameFolder) or the map folder with its
  // description (RemountMapFolder) again after a load read its name;
  // MAPNOTTHESAME when it is gone.
  void RemountAfterLoad(CVXPersistStream& stream, EVXGameStep step);
  // The world's team status panel: a new one on the synchronised wheel with
  // its refresh started; its block of a save (a load without a block makes
  // a new one). A part claiming PersistTeamStatus persists it instead.
  void MakeTeamStatus();
  void PersistTeamStatus(CVXPersistStream& stream);
  // A step's block with a body of the game's own: a part that claims the
  // step persists it instead; the part's error throws.
  static void PersistStep(EVXGameStep step, CVXPersistStream& stream, const std::function<void()>& body);
  // The map with every object of its cells, after its width (0: no map).
  void PersistMap(CVXPersistStream& stream);
  // The body of a LoadGameData step.
  TErrorId RunDataStep(EVXGameStep step);
  // The game-wide services of LoadGameData (the blinks, the environment) and
  // their release.
  void CreateGameServices();
  void DeleteGameServices();
  // The bodies of the world's steps on the game's own map and data.
  TErrorId LoadTerrainLayers();
  TErrorId LoadSeasonDecors();
  void CreateEmptyMap(const TVXBasicGameSettings& settings);
  TErrorId LoadMap();
  // A new map generated from the request with the synchronised generator in
  // place of the current one; the generator's error word, shown to the player.
  [[nodiscard]] TErrorId GenerateMap(const TVXRandomMapSettings& request);
  // The generation of GenerateMap without its report: the error, with its
  // file and line in `where`.
  [[nodiscard]] TErrorId BuildRandomMap(const TVXRandomMapSettings& request, std::string& where);
  // A new game's placeholder settlements become layouts of their owners'
  // peoples (the editor keeps them).
  void ReplaceMutableSettlementsOfNewGame(const TVXBasicGameSettings& settings);
  void DeleteMap();
  // A new game's settlements (but player 14's): the settings' starting gold
  // where they make gold, their room for people scaled by the world's
  // population; the whole map explored without exploration.
  void AdjustSettlements(const TVXBasicGameSettings& settings);
  // The bonus object of a new game, which starts the bonuses chosen in the
  // settings (players 0..7) with their first town hall settlements.
  void StartPlayerBonuses(const TVXBasicGameSettings& settings);
  // Script objects that nothing holds once the map went (made
  // off the map, by a summon say) are deleted.
  static void DeleteObjectsLeftOffMap();
  // What the world made from its map, before the map goes (selections,
  // computer players, fog, pathfinder), and made again over a new one.
  void ReleaseMapParts();
  void RebuildMapParts();
  const CHashIni* Constants() const;
  // Tell g_GameStarted once a start has succeeded, and g_GameClosed once for
  // it when the game closes or goes.
  void SendGameStarted();
  void SendGameClosed();

  CGameTimers timers{&g_GameHashes.threads};
  CLcgRandom syncRandom;
  CLcgRandom normalRandom;
  CVXPlayer* localPlayer = nullptr;
  CVXPlayer players[PLAYER_COUNT];
  std::string statusText;
  TVXGameStatsTable stats;
  ObjList party;
  TVXGameFolder gameFolder;
  std::map<std::string, std::string> maps;
  const TVXBasicGameSettings* startSettings = nullptr;
  std::unique_ptr<CVXVisibleManager> visibleManager;
  std::unique_ptr<CVXMapWnd> mapWnd;
  std::unique_ptr<CVXConsole> console;
  std::unique_ptr<CVXConsoleLine> helpText;
  std::unique_ptr<CVXFog> fog;
  // The in-game music, from the world's creation to its teardown.
  std::unique_ptr<CVXMusicPlaylist> musicPlaylist;
  // The current map, from LoadMap (or a save) to DeleteMap.
  std::unique_ptr<CVXMap> map;
  // The terrain layers, from LoadTerrainLayers to the world's teardown.
  std::unique_ptr<CVXTerrainTypeList> terrainTypes;
  // The units' bars over the view, made with it and deleted before it.
  std::unique_ptr<CVXHealthBars> healthBars;
  // The team status panel (g_TeamStatusFactory's), from the world's creation
  // or its load to the world's teardown; null without the interface. It goes
  // before the wheels its thread runs on.
  std::unique_ptr<CVXThreadable> teamStatus;
  // The game-wide services, from LoadGameData to UnloadGameData.
  std::unique_ptr<CVXBlinkManager> blinkManager;
  std::unique_ptr<CVXEnvironment> environment;
  // The background sounds of the view (g_AmbientSound), with the game data.
  std::unique_ptr<CVXAmbientSound> ambientSound;
  // LoadScriptClasses read the classes now (not in an earlier game): their
  // command maps are resolved once.
  bool classesReadNow = false;
  // What the game answers the commands, queries and player records below it.
  std::unique_ptr<CVXGameCommandServices> commandServices;
  // What the end of a game reaches through the game (g_DefeatParts).
  std::unique_ptr<CVXGameDefeatParts> defeatParts;
  // g_GameStarted was sent and g_GameClosed is still due.
  bool startSent = false;
  // What the game hears while it lives (GameLife.h).
  TVXGameHearingPtr hearing = HearForGame();
};

// The text the console's script runner compiles: a bare identifier (a
// letter or "_", then letters, digits or "_") becomes a call, "Name();";
// anything else stands as it is.
std::string ConsoleScriptText(const char* text);

// The one game, null between games.
extern CVXBasicGame* g_Game;
// The game time up to which the desktop stays hidden after a start.
extern u32 g_FirstDrawTick;
// Whether the status line shows the frame rate (the script function
// "ToggleFPS" flips it).
extern i32 g_ShowFps;
// The view follows no one (0xFFFF) or this unit.
extern u16& g_FollowedUnit;
extern i32 g_ViewLocked;

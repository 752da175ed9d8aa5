#pragma once

#include <memory>

#include "engine/render/CVXConsole.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameTransport.h"

// What the global spells' display asks of a played game: the font loaded at
// start-up, the team status panel's height and rebuild (through the shell).
class CVXGameSpellsHost final : public IVXGlobalSpellsHost {
 public:
  CGlyphFont* Font() override;
  i32 TeamStatusHeight() override;
  void RefreshTeamStatus() override;
};

// A played game (not the editor's): the start map of its description, the
// signature of its saves, the frame bookkeeping and the real-time wheel.
class CVXGame : public virtual CVXBasicGame {
  ZV_CLASS(CVXGame, CVXBasicGame)

 public:
  // The pump records into the game's tick log.
  CVXGame() { cmdPump.SetTickLog(&tickLog); }
  // Closes the pause dialog first and lets go of a desktop still held; a
  // game that goes without closing still ends its queries while its wheels
  // exist.
  ~CVXGame() override;
  const char* GetStartMapName() override { return gameData.startMap.c_str(); }
  // Holds the desktop still (style 0x400) until the first tick, seeds both
  // generators from the settings, gives the tick log a copy of them and
  // empties it, then the base start; on a generated map the view goes to the
  // local player's town hall; a new game's statistics start. Then
  // g_GameStarted.
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  // The base's close, then the desktop no longer held still (no redraw).
  [[nodiscard]] TErrorId Close() override;
  // The base world, then what a played game adds (the local player plays).
  [[nodiscard]] TErrorId CreateWorld(const char* mapName, i32 newGame) override;
  [[nodiscard]] TErrorId DestroyWorld() override;
  // Unmounts a game folder still mounted (a warning in the log), mounts
  // path + ".BFZP" as "CurrentGame/" and lists its maps.
  [[nodiscard]] TErrorId MountGameFolder(const char* path) override;
  [[nodiscard]] TErrorId UnmountGameFolder() override;
  // "CurrentGame/Maps/<name>/" as "CurrentMap/"; a name that is not a plain
  // folder name is refused. The language's local folders of the game and the
  // map go with it ("LocalGameData/", "LocalMapData/", CVXLanguage).
  [[nodiscard]] TErrorId MountMapFolder(const char* name) override;
  [[nodiscard]] TErrorId UnmountMapFolder() override;
  // The base panels, then the band behind the help text ("HelpText"
  // "DarkRect", "DarkH": a band without its height is the reader's error)
  // and the command bars.
  [[nodiscard]] TErrorId CreateGameUI() override;
  void DestroyGameUI() override;
  void HideDarkRect(i32 flag) override;
  // Halves the brightness under the band moved by offset, clipped to surface.
  void DrawDarkRect(CDC& surface, TPoint offset) override;
  // The pause dialog "menuini/Paused.ini" centred on the desktop; none with
  // more than six windows on the desktop. Whether it is open.
  bool ShowPauseMenu() override;
  void ClosePauseMenu() override;
  int IsPauseMenuShown() override;
  // The part every played game runs once a frame: the desktop revealed with
  // a redraw once the game time passed the first-draw tick (at once in the
  // editor, with a conversation open or over the network), the first-draw
  // tick and the real-time wheel, which follows the OS clock from the first frame on
  // (also while the game is paused).
  [[nodiscard]] TErrorId UpdateFrame() override;
  // A save stream over path through Persist; the stream's error.
  [[nodiscard]] TErrorId Save(const char* path) override;
  // Closes a game that has been running, then reads path.
  [[nodiscard]] TErrorId Load(const char* path) override;
  // The readable form of a save, "<name>.debug.xml".
  [[nodiscard]] TErrorId SaveDebugXml(const char* name) override;
  // The text "signature" ("VXGAME11"; an older save's "VXGAME10" loads
  // without the end tick (the game's time runs), "VXGAME9" also
  // without the team status panel's block, "VXGAME8" also with new global spells, "VXGAME7" also without formations, "VXGAME6" also without the pathfinder (the world's own
  // stays), "VXGAME5" also without the map's feeding wheel, "VXGAME4" also without the conversation marks' manager,
  // "VXGAME3" also without the store bin, "VXGAME2" also without unit bonuses, "VXGAME" also with its threads in saved
  // table order, another one is INVALIDFORMAT), the base, the block "End" (the tick count and g_GameEndTick; an end
  // after the tick count is INVALIDFORMAT), then the tick log with its settings (an adventure saves an empty log
  // without settings).
  void Persist(CVXPersistStream& stream) override;
  // The handle table's block, then the base's objects, then the
  // conversation marks' manager (an older save's game makes a new one), the
  // global spells, then the pathfinder with its initialisation data.
  void PersistGameObjects(CVXPersistStream& stream) override;
  // The base's new random map, the conversation marks' manager (whose marks
  // are map objects) made again around it, and the victory scripts started
  // on the new map.
  [[nodiscard]] TErrorId RegenerateMapFromTemplate(const std::string& path) override;

  // The conversation marks' manager of a new or loaded game; null before.
  CVXCFBMan* GetCfbMan() const { return cfbMan.get(); }
  // The global spells of a new or loaded world (g_GlobalSpells); null before
  // and after.
  CVXGlobalSpells* GetGlobalSpells() const { return globalSpells.get(); }

  TVXTickLog tickLog;

  // While a replay plays back: what plays its recorded ticks around the pump
  // (the replay's check); null puts the pump back alone.
  void SetPlayback(std::unique_ptr<CVXRecordedTicks> ticks);
  CVXRecordedTicks* GetPlayback() const { return playback.get(); }

 protected:
  // Init without the message: a game kind that adds steps to its start
  // tells g_GameStarted after them.
  [[nodiscard]] TErrorId InitPlayed(TVXBasicGameSettings& settings);
  // What a new game adds on its map once started: the view on the local
  // player's start point (not on a generated map) and the victory scripts.
  void StartOnMap(const TVXBasicGameSettings& settings);
  // Compiles and starts the game's victory condition, a script of
  // "data/GameScripts/" on the current map; a name that is not a plain
  // script name starts nothing. Failures go to the log.
  void StartVictoryScripts();

 private:
  // Persist on a stream, its exception turned into the result.
  TErrorId PersistOn(CVXPersistStream& stream, const char* path);
  // Whether the held desktop may show now.
  bool RevealDue() const;
  // The view on the local player's first town hall (a kind of
  // "BaseTownhall" at the centre of a settlement it owns), when it has one.
  void CentreOnTownhall();

  // A new manager of conversation marks on the asynchronous wheel, started.
  void MakeCfbMan();
  // New global spells on the synchronised wheel, published as g_GlobalSpells.
  void MakeGlobalSpells();
  // Replaces the game's global spells (null: none) and g_GlobalSpells.
  void SetGlobalSpells(std::unique_ptr<CVXGlobalSpells> spells);
  // "globalspells" (an older save's game makes new ones).
  void PersistGlobalSpells(CVXPersistStream& stream);

  u32 lastPaintCount = 0;
  std::unique_ptr<CVXDarkRect> darkRect;
  std::unique_ptr<CVXCFBMan> cfbMan;
  // The save being read holds the conversation marks' manager.
  bool saveHasCfbMan = true;
  std::unique_ptr<CVXRecordedTicks> playback;
  CVXGameSpellsHost spellsHost;
  TServiceRegistration<IVXGlobalSpellsHost> spellsHostRegistration{g_GlobalSpellsHost, spellsHost};
  // Destroyed before the wheels of the base it runs on.
  std::unique_ptr<CVXGlobalSpells> globalSpells;
  // The save being read holds the global spells.
  bool saveHasGlobalSpells = true;
  // The save being read holds the pathfinder (else the one CreateWorld made
  // stays).
  bool saveHasPathfinder = true;

  void PersistEndTick(CVXPersistStream& stream, bool saveHasEndTick);
};

// A game on one machine, and the playback of a replay. Each frame turns real
// time into game time and starts at most one 150 ms tick, which runs the
// command pump unless the game is decided.
class CVXGameSingle : public virtual CVXGame {
  ZV_CLASS(CVXGameSingle, CVXGame)

 public:
  void Pause(int value) override { SetPaused(1); }
  void Resume(int value) override { SetPaused(0); }
  void TogglePause(int value) override { SetPaused(IsPaused() ? 0 : 1); }
  // The played game's start, then the view on the local player's start
  // point (not on a generated map) and the victory scripts.
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  // Also resumes when the pause dialog asked for it, and counts the game
  // time of the frame in the local player's statistics. A replay that
  // reached the end of its recording pauses without the dialog and blocks
  // the user input with its bars hidden.
  [[nodiscard]] TErrorId UpdateFrame() override;
};

// A game over the network: its ticks and pause belong to the transport,
// which runs each tick at the same point on every machine. Without a
// transport (none could be made) the pause does nothing and no tick runs.
class CVXGameMultiplayer : public virtual CVXGame {
  ZV_CLASS(CVXGameMultiplayer, CVXGame)

 public:
  // A game that goes without Close still deletes its transport first.
  ~CVXGameMultiplayer() override;
  // Pause asks the transport only while running, Resume only while paused;
  // TogglePause always asks (a pending request is asked again). The value
  // travels with the request.
  void Pause(int value) override;
  void Resume(int value) override;
  void TogglePause(int value) override;
  int IsPaused() override { return gameTime.paused; }
  // The lobby connection and the end-of-game dialog go, then the base quit.
  void Quit() override;
  // The played game's start, then the transport over the game's pump
  // (g_Transport; null when none could be made), the view on the local
  // player's start point (not on a generated map), the victory scripts and
  // the two words after the synchronised wheel's checksum cleared.
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  // The transport closed and deleted before the world goes.
  [[nodiscard]] TErrorId Close() override;
  // The played game's part, the game time followed, the transport polled
  // and told when the clock reached the tick's end; the transport starts
  // the ticks. Counts the frame's game time in the local player's
  // statistics.
  [[nodiscard]] TErrorId UpdateFrame() override;

  IVXTransport* GetTransport() const { return transport.get(); }

 private:
  void DeleteTransport();

  std::unique_ptr<IVXTransport> transport;
};

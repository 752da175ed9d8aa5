#pragma once

#include <map>
#include <memory>
#include <string>

#include "game/modes/CVXBasicGame.h"
#include "editor/tools/Sequences.h"
#include "game/modes/TVXPlayerData.h"
#include "zovm/base/Strings.h"

class CVXConsoleLine;
class CVXEditBar;
class CVXPlaceToolSession;
class CVXUndoStack;
struct TDecorToolSettings;
struct TTerrainToolSettings;

// The template packs of a new, unsaved adventure and scenario.
inline constexpr char EMPTY_ADVENTURE_PACK[] = "packs/emptyadv";
inline constexpr char EMPTY_SCENARIO_PACK[] = "packs/emptyscn";
// The pack a new game is saved as before a test play.
inline constexpr char TEST_PLAY_PACK[] = "packs/temp000";
// The copy-on-write store of the mounted pack, in the user's folder.
inline constexpr char EDITOR_SHADOW_STORE[] = "tempadv.sdw";
inline constexpr char EDITOR_PACK_SUFFIX[] = ".bfzp";
inline constexpr i32 SEASON_COUNT = 3;
// The zoom map's picture in the map's folder.
inline constexpr char EDITOR_ZOOM_MAP_FILE[] = "CurrentMap/zoommap.bmp";
inline constexpr char MAP_DESCRIPTION_FILE[] = "CurrentMap/map.xml";

// Whether the pack is one of the two templates of a new game (any case).
bool IsNewGamePack(const std::string& pack);
// Whether path names a file directly in the current map's folder
// ("CurrentMap/<name>", the prefix in any case).
bool IsMapFolderFile(const std::string& path);
// The season after season: 1, 2, 3, then 1 again; any other value gives 1.
i32 NextSeason(i32 season);

// The editor session: a game of its own kind that the main loop runs. The
// edited adventure or scenario is a pack mounted as "CurrentGame/" through a
// copy-on-write shadow file, so nothing reaches the pack until a save, which
// writes the whole pack aside and renames it over the old one; the current
// map is one folder of it, mounted as "CurrentMap/". There are no game ticks:
// a frame advances the timer wheels to the elapsed time and redraws. While it
// lives it is g_EditGame.
class CVXEditGame : public CVXBasicGame {
 public:
  CVXEditGame();
  ~CVXEditGame() override;

  // The current map, else the game's last edited map, its start map or its
  // first map, whichever the pack has.
  const char* GetStartMapName() override;
  // The map's notes and description, then the grids and objects.
  [[nodiscard]] TErrorId SaveMap() override;
  // The world, then the map's notes; the fog hidden.
  [[nodiscard]] TErrorId CreateWorld(const char* newMapName, i32 newGame) override;
  // Mounts pack + ".bfzp" through a new shadow store: read-write, else
  // read-only with the flag set. The store's open error, FILENOTFOUND,
  // "Unknown error" for a pack that is not a block file, ALLOCFAIL; BADPARAMS
  // for a pack path that leaves the game folders. The pack stays readable to
  // others while it is mounted (it is held for reading only).
  [[nodiscard]] TErrorId MountGameFolder(const char* pack) override;
  [[nodiscard]] TErrorId UnmountGameFolder() override;
  // "CurrentGame/Maps/<name>/" as "CurrentMap/"; BADPARAMS for a name that is
  // not one folder name.
  [[nodiscard]] TErrorId MountMapFolder(const char* name) override;
  [[nodiscard]] TErrorId UnmountMapFolder() override;
  // The map view and minimap, the status lines and the two bars.
  [[nodiscard]] TErrorId CreateGameUI() override;
  void DestroyGameUI() override;
  // The game data, the editor's key filter; the modified flag cleared.
  [[nodiscard]] TErrorId LoadGameData() override;
  [[nodiscard]] TErrorId UnloadGameData() override;
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  [[nodiscard]] TErrorId Close() override;
  [[nodiscard]] TErrorId UpdateFrame() override;
  // Saves the current map, then opens the other one.
  [[nodiscard]] TErrorId ChangeMap(const char* newMapName) override;
  // Writes the game files into the mounted pack, then the whole pack to
  // pack + ".bfzp" by a replacing write (the same pack or a new one; the
  // old pack of another name stays as it was). On success the new file is
  // the current pack, the read-only flag and the modified flag are cleared.
  // On failure the old pack and the session's edits stay; the error
  // (BADPARAMS for an empty name, one that leaves the game folders or a new
  // game's template).
  [[nodiscard]] TErrorId Save(const char* pack) override;
  // Closes the session and opens the pack in it. "Unknown error" without
  // the current settings record or for a pack whose settings are not an
  // editor's; the pack's read errors leave the session as it was (an error
  // after the session closed leaves no game). The session's own pack opens
  // again as it was last saved.
  [[nodiscard]] TErrorId Load(const char* pack) override;

  // Two operations without a function in the editor.
  [[nodiscard]] TErrorId Reserved1(i32 value) { return ERR_NOTIMPLEMENTED; }
  [[nodiscard]] TErrorId Reserved2(i32 value) { return ERR_NOTIMPLEMENTED; }
  void Pause(int value) override {}
  void Resume(int value) override {}
  void PauseSession() { SetPaused(1); }
  void ResumeSession() { SetPaused(0); }
  void TogglePauseSession() { SetPaused(IsPaused() ? 0 : 1); }

  // The game description, notes and players into the mounted pack, and the
  // scripts' environment; the first error.
  [[nodiscard]] TErrorId WriteGameFiles();
  // Copies the pack, the local player, the current map and the 16 player
  // records into a test game's settings.
  void FillTestSettings(TVXBasicGameSettings& settings) const;
  // 0 or the current season changes nothing; otherwise the terrain and
  // decorations of the new season are loaded and the view redrawn.
  [[nodiscard]] TErrorId SetSeason(i32 season);
  i32 GetSeason() const { return gameData.season; }
  // A new zoom map: the picture the map description names is deleted when
  // it lies in the map's own folder (a name from map.xml reaches nothing
  // else), the description names "CurrentMap/zoommap.bmp" and the picture of
  // the whole map is built into it; the session is modified. The build's
  // error (the description names the new path all the same).
  [[nodiscard]] TErrorId BuildZoomMap();
  // Player records 0..15, null outside.
  TVXPlayerData* GetPlayerData(i32 index);

  const std::string& GetPackName() const { return gameName; }
  // The game's map list (folder to title) for the explorer's maps tab.
  std::map<std::string, std::string>& EditMaps() { return maps; }
  bool IsReadOnly() const { return readOnly; }
  // A template of a new game, or the pack a new game was saved as for a test
  // play: neither is the user's, both are saved under a name asked for.
  bool IsNewGame() const { return IsNewGamePack(gameName) || StrICmp(gameName.c_str(), TEST_PLAY_PACK) == 0; }
  CVXEditBar* GetCommandBar() const { return commandBar.get(); }
  // Whether the main loop has run a frame of the session (it is fully open).
  bool HasRunFrame() const { return frameStarted; }
  CVXEditBar* GetInfoBar() const { return infoBar.get(); }
  CVXConsoleLine* GetStatusLine(i32 index) const;
  TVXSequenceList& GetSequences(TSequenceScope which) { return which == SEQUENCES_OF_GAME ? gameSequences : mapSequences; }

 private:
  // A new game's texts in the user's language ("map template" context).
  void TranslateNewGameTexts();
  // The map tools dialog over the game's classes, decorations and terrains.
  void OpenMapTools();
  void CloseMapTools();
  // The map tools' shipyard margin from the settlement layouts (0 without).
  void NoteShipyardMargin();

  TVXPlayerData playerData[PLAYER_SLOT_COUNT];
  std::unique_ptr<CVXEditBar> infoBar;
  std::unique_ptr<CVXEditBar> commandBar;
  std::unique_ptr<CVXConsoleLine> statusLine1;
  std::unique_ptr<CVXConsoleLine> statusLine2;
  TVXSequenceList mapSequences;
  TVXSequenceList gameSequences;
  // The map tools' undo stack while the session runs (g_UndoStack).
  std::unique_ptr<CVXUndoStack> undoStack;
  // The map tools' page values, kept over the dialog's rebuilds.
  std::unique_ptr<TDecorToolSettings> decorToolSettings;
  std::unique_ptr<TTerrainToolSettings> terrainToolSettings;
  // The placing tools' settlement layouts and the teleports' view of them.
  std::unique_ptr<CVXPlaceToolSession> placeTools;
  bool readOnly = false;
  u32 frameStart = 0;
  bool frameStarted = false;
};

// The running editor session, null otherwise.
extern CVXEditGame* g_EditGame;

// The modified flag: set by every edit, cleared by a successful save and
// when the game data are loaded.
void SetEditorModified();
bool IsEditorModified();
void ClearEditorModified();

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/buildings/CVXInns.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPartyList.h"

class CBFZP;
class CZPFS;

// The adventure pack: a block file in the current folder that holds the
// state of every map the party has left, mounted while the adventure runs.
inline constexpr char ADVENTURE_PACK_FILE[] = "currentadv.bfzp";
inline constexpr char ADVENTURE_PACK_PREFIX[] = "AdvSave/";
// An adventure save file's own block file, mounted while it is written or read.
inline constexpr char ADVENTURE_SAVE_PREFIX[] = "AdvSaveGame/";
inline constexpr u32 ADVENTURE_BLOCK_SIZE = 4096;
// A map's state file in the pack: "AdvSave/<map>.svg".
inline constexpr char MAP_STATE_EXTENSION[] = ".svg";
// The saved-game version from which a save holds the map-change counter.
inline constexpr i32 MAP_CHANGE_COUNTER_VERSION = 102;
// The object flag and map-cell flag of the party's units.
inline constexpr u32 PARTY_MEMBER_FLAG = 0x80000;
// The widest map a state file may ask for (the same bound the map itself
// keeps: CVXMap::IsValidSize).
inline constexpr i32 MAP_STATE_MAX_SIZE = 65536;

// "AdvSave/" + name + ".svg".
std::string MapStatePath(const std::string& mapName);
// Copies the file at source to destination through a replacing write (the
// destination changes only once the copy is complete). The open's error;
// WRITEFAIL when fewer bytes were written than read; the replacement's.
[[nodiscard]] TErrorId FileCopy(const char* destination, const char* source);
// Reads the head of a map's state file: "version", "sizex", "sizey". The
// version must be one the records read and the map square and within
// MAP_STATE_MAX_SIZE: INVALIDFORMAT otherwise. Throws CVXPersistException.
void ReadMapStateHead(CVXPersistStream& stream, i32& version, i32& sizex, i32& sizey);

// An adventure: one game played across the maps of one game folder. The
// party travels from map to map; each map left is stored in the adventure
// pack as it was and rebuilt from there when the party comes back. Main
// thread only.
class CVXGameAdv : public virtual CVXGame {
  ZV_CLASS(CVXGameAdv, CVXGame)

 public:
  CVXGameAdv();
  // Releases a party still on its way; the pack is closed unregistered
  // (UnmountGameFolder unregisters it).
  ~CVXGameAdv() override;

  void Pause(int value) override { SetPaused(1); }
  void Resume(int value) override { SetPaused(0); }
  void TogglePause(int value) override { SetPaused(IsPaused() ? 0 : 1); }

  // The game folder, then the adventure pack as "AdvSave/": opened as it is
  // while a saved game is read (its reader restored the file), else made
  // afresh and empty.
  [[nodiscard]] TErrorId MountGameFolder(const char* path) override;
  [[nodiscard]] TErrorId UnmountGameFolder() override;
  // The interface follows the people of the start player (0..15), then the
  // played game's start; a new game looks at the map's start point.
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  // A party still on its way is released, then the played game's close.
  [[nodiscard]] TErrorId Close() override;
  // The played game's frame, at most one tick (which runs also for a decided
  // game), the game time gained in the local player's statistics, and the
  // adventure's status line.
  [[nodiscard]] TErrorId UpdateFrame() override;
  // Stores the map left in the pack, builds the target (from its files the
  // first time, else from its stored state) and places the party at the
  // entry. "Unknown error" for a target that is not a map of the game folder
  // (nothing changes then); a state file that cannot be written puts the
  // party back where it stood and returns the write's error (the map stays);
  // the error of a failed build.
  [[nodiscard]] TErrorId ChangeMap(const char* newMapName) override;
  bool MapKeptByFailedChange() const override { return mapKept; }
  // An adventure save file: a block file holding the game's save and a copy
  // of the pack. Written aside and renamed over path when complete.
  [[nodiscard]] TErrorId Save(const char* path) override;
  // Restores the pack from an adventure save file, then the game.
  [[nodiscard]] TErrorId Load(const char* path) override;
  // The visited maps, the map-change counter (saves of version 102 on), then
  // the played game.
  void Persist(CVXPersistStream& stream) override;
  void AddPartyUnit(CVXMapObj& unit) override;
  void RemovePartyUnit(CVXMapObj& unit) override;

  // The adventure block of a saved game: the pack file whole (flushed first
  // when saving; replaced only once complete when loading).
  void PersistAdventurePack(CVXPersistStream& stream);
  // Asks the main loop to change to mapName; the party arrives at entry.
  void RequestMapChange(const char* mapName, const char* entry);
  // Moves the party to another entry of the current map at once.
  void TravelWithinMap(const char* entry);
  // Places a stored party at the entry and lets the party list go.
  void PlaceParty();
  // Selects the party's units; with centre the view goes to their middle.
  void SelectParty(bool centre);

  const std::string& GetEntryName() const { return entryName; }
  const std::vector<std::string>& GetVisitedMaps() const { return visitedMaps; }
  u32 GetMapChangeCounter() const { return mapChangeCounter; }
  CVXPartyList* GetPartyList() const { return partyList.get(); }
  CZPFS* GetAdventurePack() const { return advPack; }
  bool HasVisited(const std::string& name) const;

 private:
  // Opens (or makes) the pack file and registers it under "AdvSave/".
  TErrorId OpenAdventurePack(bool existing);
  // Unregisters "AdvSave/" and closes the pack (its last changes written).
  TErrorId CloseAdventurePack();
  // Writes the pack's pending changes to its file.
  TErrorId FlushAdventurePack();
  // Stores the party in a new party list and empties the game's party.
  void StoreParty();
  // State files keep the schedule of the wheels in the table-order form of
  // saved object blocks, whatever form a save left the wheels in (a game's
  // save sets its own form again each time).
  void UseStateThreadFormat();
  // A map state's objects: the game's objects without the team status panel.
  void PersistMapStateObjects(CVXPersistStream& stream);
  // Writes the current map into its state file. Throws CVXPersistException.
  void StoreMapState();
  // Takes out of the party list the handles that name no living member.
  void DropFallenMembers();
  // Builds the world of a map left before from its state file.
  TErrorId RebuildFromState(const std::string& target);
  // The adventure's status line, at most once a second.
  void UpdateAdventureStatus(u32 now);

  // The inn travel panel's trips: within the map to an inn standing on it,
  // else a map change to the inn's map.
  class CInnTrips final : public IVXInnTravel {
   public:
    explicit CInnTrips(CVXGameAdv& owner) : game(owner) {}
    bool TravelTo(const TInnTravelEntry& entry) override;

   private:
    CVXGameAdv& game;
  };

  std::string entryName;
  std::unique_ptr<CVXPartyList> partyList;
  // The pack's file system (owning its block file), registered under
  // "AdvSave/" while the game folder is mounted.
  CZPFS* advPack = nullptr;
  CBFZP* advBlocks = nullptr;  // the pack's block file, owned by advPack
  std::vector<std::string> visitedMaps;
  u32 mapChangeCounter = 0;
  // Load is restoring the pack from an adventure save: a remount opens it.
  bool restoringPack = false;
  // The last ChangeMap failed before the map was left.
  bool mapKept = false;
  CInnTrips innTrips{*this};
  TServiceRegistration<IVXInnTravel> innRegistration{g_InnTravel, innTrips};
};

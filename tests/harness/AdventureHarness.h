#pragma once
// The sample adventure played headless: the folder and game modules of the
// game harness, a CVXGameAdv on the adventure's game folder (maps "sample"
// and "glade") started from g_GameSettings as the program starts it, ticked
// on a fake OS clock, its map changes served between frames as the main loop
// serves them, and saved games written and read through the program's saved
// games (the harness is their host).
//
//   CAdventureHarness adventure;
//   ASSERT_EQ(adventure.Start(), nullptr);          // on the valley
//   adventure.Tick();
//   ASSERT_EQ(adventure.ChangeMap("glade", "FromValley"), nullptr);
//   ASSERT_EQ(adventure.SaveGame("a.sav"), nullptr);
//   ASSERT_EQ(adventure.LoadGame("a.sav"), nullptr);

#include <functional>
#include <memory>
#include <string>

#include "game/modes/SavedGames.h"
#include "tests/harness/GameHarness.h"

class CHashIni;
class CVXGameAdv;
class TVXGameAdvSettings;

// Live synchronised entries of the handle table, pending records of the
// game's wheels, synchronised objects of the current map: what a change of
// maps must not leave growing. (The asynchronous handles belong to passing
// marks of the view, which no map keeps.)
struct TAdventureCensus {
  u32 handles = 0;
  u32 syncThreads = 0;
  u32 asyncThreads = 0;
  u32 mapObjects = 0;
  // The party's units standing on the map, and the destination locks of
  // units on their way (a moving party unit takes its lock along).
  u32 party = 0;
  u32 destinationLocks = 0;
};

// The settings of a new sample adventure: its game folder, the valley, local
// player 0.
std::unique_ptr<TVXGameAdvSettings> SampleAdventureSettings();

class CAdventureHarness : public IVXSavedGameHost {
 public:
  static constexpr const char* START_MAP = "sample";
  static constexpr const char* OTHER_MAP = "glade";
  // The entries the maps' exits lead to: on the glade, on the valley.
  static constexpr const char* GLADE_ENTRY = "FromValley";
  static constexpr const char* VALLEY_ENTRY = "FromGlade";

  CAdventureHarness();
  ~CAdventureHarness() override;
  CAdventureHarness(const CAdventureHarness&) = delete;
  CAdventureHarness& operator=(const CAdventureHarness&) = delete;

  // A new adventure on its start map (the valley), local player 0, running;
  // adjust changes the settings first. The start's error.
  [[nodiscard]] TErrorId Start(const std::function<void(TVXGameAdvSettings&)>& adjust = nullptr);
  // Closes and drops the running game.
  void End();
  // Ends the running game and puts a fresh one in its place, not started.
  CVXGameAdv& Replace() { return *MakeAdventureGame(); }
  // Frames of the fake clock until one more tick opened.
  bool Tick();
  // Posts the change as the teleports do and serves it as the main loop does:
  // paused, changed, resumed. The change's error.
  [[nodiscard]] TErrorId ChangeMap(const char* map, const char* entry);
  // The program's saved games over the running adventure.
  [[nodiscard]] TErrorId SaveGame(const std::string& path);
  [[nodiscard]] TErrorId LoadGame(const std::string& path);
  TAdventureCensus Census() const;

  CVXGameAdv& Game() { return *game; }
  bool HasGame() const { return game != nullptr; }
  CGameHarness& Base() { return base; }
  u32 Clock() const { return now; }
  void SetClock(u32 milliseconds) { now = milliseconds; }

 private:
  // IVXSavedGameHost
  CVXGameSingle* MakeSingleGame() override { return nullptr; }
  CVXGameAdv* MakeAdventureGame() override;
  void DropGame() override { End(); }

  std::unique_ptr<CVXGameAdv> NewGame();

  CGameHarness base;
  std::unique_ptr<CHashIni> constants;
  std::unique_ptr<CVXGameAdv> game;
  std::unique_ptr<TServiceRegistration<IVXSavedGameHost>> hostRegistration;
  TErrorId dataError = nullptr;
  u32 now = 10000;
};

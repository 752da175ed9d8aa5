#pragma once

#include <memory>
#include <string>

#include "game/modes/TVXGameSetup.h"
#include "zovm/base/CObject.h"

class CHashIni;
class TVXBasicGameSettings;

// The default random-map template of a new setup.
inline constexpr char DEFAULT_SETUP_TEMPLATE[] = "data/RandomMap/Continent.rm.xml";  // as SetDefaultSetupOptions names it
// The victory of a setup that keeps the scenario's own condition.
inline constexpr char MAP_DEFAULT_VICTORY[] = "Map Default";
// The game folder a random map's settings are made from.
inline constexpr char RANDOM_MAP_SETTINGS_FOLDER[] = "Packs/RandomMap";

// Default gold and speed (-1), population 100, season 1, shared
// support, the continent template at normal size with as many players as it
// allows there, every one of them open to a human or a computer; the seed
// from the application time (ms x 0x87654321); then the key.
void MakeDefaultSetup(TVXGameSetup& setup, u32 applicationTimeMs);

// Several lines describing the setup for the players; empty when a fixed
// map's settings cannot be made. constIni null: "data/Const.ini" is read.
std::string BuildSetupSummary(const TVXGameSetup& setup, bool networkGame, const CHashIni* constIni = nullptr);
// "Slow", "Normal", "Fast", "Fastest" or "Variable": the first whose
// "<name>Speed" of "GamePlay" is at least the speed; "Variable" for -1, ""
// when none is.
std::string GameSpeedName(const CHashIni* constIni, i32 gameSpeed);

// A fixed map's races into mapRace (the key is left as it was): false,
// nothing changed, when the map's settings cannot be made or the setup is a
// random map.
bool TakeMapRaces(TVXGameSetup& setup, bool networkGame);

// The slots a game start reads, answered by the setup page.
class IVXSetupSlots {
 public:
  // The slot's fields; false when no player holds it (a start counts it closed).
  virtual bool GetSlot(i32 slot, TVXSetupSlot& out) = 0;
  virtual i32 GetLocalSlot() = 0;
  virtual bool IsNetworkGame() = 0;
  // The IPv4 address of the slot's player, the first dotted number in the highest byte.
  virtual u32 GetPlayerAddress(i32 slot) = 0;

 protected:
  IVXSetupSlots() = default;
  ~IVXSetupSlots() = default;
  IVXSetupSlots(const IVXSetupSlots&) = default;
  IVXSetupSlots& operator=(const IVXSetupSlots&) = default;
};

// A single game's slots: slot s is slots[owner[s]]; the local slot is the
// first one owned by 0.
class CSingleSetupSlots final : public IVXSetupSlots {
 public:
  CSingleSetupSlots(const TVXGameSetup& gameSetup, const TVXSetupSlot (&gameSlots)[SETUP_SLOTS])
      : setup(gameSetup), slots(gameSlots) {}
  bool GetSlot(i32 slot, TVXSetupSlot& out) override;
  i32 GetLocalSlot() override;
  bool IsNetworkGame() override { return false; }
  u32 GetPlayerAddress(i32) override { return 0; }

 private:
  const TVXGameSetup& setup;
  const TVXSetupSlot (&slots)[SETUP_SLOTS];
};

// The settings of the game the setup describes, made on the map's own
// (CreateGameSettings of the scenario, or of the random-map folder) with the
// options, the slots' players, computer players, teams and alliances; a
// multiplayer record (with the humans' addresses) in a network game.
// CreateGameSettings' error.
[[nodiscard]] TErrorId BuildGameSettings(const TVXGameSetup& setup, IVXSetupSlots& slots,
                                         std::unique_ptr<TVXBasicGameSettings>& out);

enum class ESetupStart : u8 {
  READY,       // out holds the game's settings
  NO_MAP,      // the scenario's pack is missing: MissingMapText says so
  RANDOM_MAP,  // the random map's template does not read: RandomMapFailedText says so, the page stays
  FAILED,      // the map's settings could not be made
};
// Why a random map's start stopped: the reader's error word and where
// ("file:line").
struct TSetupStartFailure {
  TErrorId word = nullptr;
  std::string where;
};
// What the start of a game from the setup gives (nothing is shown here). A
// random map's template is read first; its map is generated as the game
// starts, from the settings' "rmsettings" and the synchronised seed.
ESetupStart PrepareSetupStart(const TVXGameSetup& setup, IVXSetupSlots& slots,
                              std::unique_ptr<TVXBasicGameSettings>& out, TSetupStartFailure* failure = nullptr);
// "You don't have the map file '<map>.bfzp' and can't participate in this game.", translated.
std::string MissingMapText(const TVXGameSetup& setup);
// "The random map cannot be made: <word> (<file>:<line>)", translated.
std::string RandomMapFailedText(const TSetupStartFailure& failure);

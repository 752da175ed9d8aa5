#pragma once

#include <memory>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/modes/TVXGameData.h"
#include "game/modes/TVXPlayerData.h"

class CVXClassRegistry;

// The peers a multiplayer game names, one per player slot 0..7.
inline constexpr u32 PEER_ADDRESS_COUNT = 8;
// The game path of a generated map.
inline constexpr char RANDOM_MAP_GAME_PATH[] = "randommap.bfzp";

// Which game is to be played and how: the game folder, the map options, the
// sixteen player slots and the game description. Records of the derived
// classes say which kind of game; this one is never played itself.
class TVXBasicGameSettings : public virtual CVXPersistent {
  ZV_CLASS(TVXBasicGameSettings, CVXPersistent)

 public:
  // The defaults below, slot i of playerdata given SetDefaults(i).
  TVXBasicGameSettings();
  TVXBasicGameSettings& operator=(const TVXBasicGameSettings&) = default;
  ~TVXBasicGameSettings() override = default;

  // A new record of the same class with the same contents; null for this
  // class, which only the derived records can be.
  [[nodiscard]] virtual std::unique_ptr<TVXBasicGameSettings> Clone() const { return nullptr; }

  // The "basicgamesettings" block. A load refuses (INVALIDFORMAT) a game path
  // that could leave its folder, a season outside 0..3 and a map size that is
  // not square or larger than the largest map (-1 by -1: not known yet); each
  // player slot's id is its index.
  void Persist(CVXPersistStream& stream) override;

  // The player who plays on this machine: the game's start player, or, when
  // that is outside 0..15, the first human slot (slot 0 when none is).
  i32 GetStartPlayer() const;

  std::string gamepath;
  i32 animatedecors = 1;
  i32 random = 0;
  TVXRandomMapSettings rmsettings;
  TVXPlayerData playerdata[PLAYER_SLOT_COUNT];
  TVXGameData gamedata;
  i32 worldpop = 100;
  i32 startinggold = -1;
  i32 gamespeed = -1;
  i32 fogofwar = 1;
  i32 exploration = 1;
  i32 season = 1;
  i32 difficulty = 1;
  // 1 while a saved game is being rebuilt; never persisted.
  i32 loading = 0;
  i32 sizex = -1;
  i32 sizey = -1;

 protected:
  void PersistBasic(CVXPersistStream& stream);
};

// An editor game.
class TVXEditSettings : public TVXBasicGameSettings {
  ZV_CLASS(TVXEditSettings, TVXBasicGameSettings)

 public:
  [[nodiscard]] std::unique_ptr<TVXBasicGameSettings> Clone() const override;
};

// The settings of a game that is played: the seeds of its two random
// generators, player colouring and whether it plays a replay back.
class TVXGameSettings : public TVXBasicGameSettings {
  ZV_CLASS(TVXGameSettings, TVXBasicGameSettings)

 public:
  [[nodiscard]] std::unique_ptr<TVXBasicGameSettings> Clone() const override;
  // The "gamesettings" block: the basic block, colorize, normalseed,
  // syncseed, playdemo.
  void Persist(CVXPersistStream& stream) override;

  i32 colorize = 0;
  u32 syncseed = 111;
  u32 normalseed = 22;
  i32 playdemo = 0;
};

// A single game, and a replay played back.
class TVXGameSingleSettings : public TVXGameSettings {
  ZV_CLASS(TVXGameSingleSettings, TVXGameSettings)

 public:
  [[nodiscard]] std::unique_ptr<TVXBasicGameSettings> Clone() const override;
};

// An adventure.
class TVXGameAdvSettings : public TVXGameSettings {
  ZV_CLASS(TVXGameAdvSettings, TVXGameSettings)

 public:
  [[nodiscard]] std::unique_ptr<TVXBasicGameSettings> Clone() const override;
};

// A multiplayer game. The peer addresses are for the transport only and are
// not persisted.
class TVXGameMultiSettings : public TVXGameSingleSettings {
  ZV_CLASS(TVXGameMultiSettings, TVXGameSingleSettings)

 public:
  [[nodiscard]] std::unique_ptr<TVXBasicGameSettings> Clone() const override;

  // IPv4, the first dotted number in the lowest byte; 0 = no peer.
  u32 peerAddresses[PEER_ADDRESS_COUNT] = {};
};

// The settings of the game being started or played; whoever replaces it
// destroys the old record.
extern std::unique_ptr<TVXBasicGameSettings> g_GameSettings;

// True when g_GameSettings is a single (or multiplayer) game's record whose
// playdemo is set.
bool IsReplayPlayback();

// Whether a stored object is a TVXGameSettings (what a tick log keeps).
bool IsGameSettingsObject(CVXPersistent* object);

// Registers the six settings classes (70 to 75) with their factories.
void RegisterSettingsClasses(CVXClassRegistry& registry);

// The start options hold an IPv4 address with its first dotted number in the
// highest byte, the settings records with it in the lowest: these two convert
// between them.
constexpr u32 PeerAddressFromStartAddress(u32 startAddress) {
  return (startAddress >> 24) | (startAddress >> 8 & 0xFF00) | (startAddress << 8 & 0xFF0000) | (startAddress << 24);
}
constexpr u32 StartAddressFromPeerAddress(u32 peerAddress) { return PeerAddressFromStartAddress(peerAddress); }

// "a.b.c.d" at p, each part one decimal number in 0..255 (an optional sign,
// as the C reader takes it), packed as the start options pack addresses (a
// in the highest byte); p moves past it. False (p unmoved) for anything else.
bool ReadDottedAddress(const char*& p, u32& packed);
// The whole text is such an address.
bool ParseDottedAddress(const char* text, u32& packed);

// Whether a game path read from data can be mounted: relative, without "..",
// drive letters, "\" or empty folder names.
bool IsSafeGamePath(const std::string& path);

#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "game/services/CVXSelection.h"

inline constexpr i32 PLAYER_COUNT = 16;
inline constexpr i32 PLAYER_SHADE_COUNT = 64;
// The numbered control groups of a player, 0 to 9.
inline constexpr i32 CONTROL_GROUP_COUNT = 10;

// Bits of a relation word: what the owner grants the other player.
inline constexpr u32 RELATION_CEASE_FIRE = 0x01;
inline constexpr u32 RELATION_SHARE_SUPPORT = 0x04;
inline constexpr u32 RELATION_SHARE_VIEW = 0x10;
inline constexpr u32 RELATION_SHARE_CONTROL = 0x20;
// What a player grants itself.
inline constexpr u32 RELATION_SELF = 0x35;

enum TVXPlayerStatus : i32 {
  PLAYER_STATUS_NONE = 0,
  PLAYER_STATUS_PLAYING = 1,
  PLAYER_STATUS_LOST = 2,
  PLAYER_STATUS_WON = 3,
};

class CVXPlayer;

// What the running game answers about its player records. The game registers
// its implementation while it lives; without a game the defaults below
// answer.
class IVXGamePlayers {
 public:
  virtual ~IVXGamePlayers() = default;
  // The game's record of an index 0-15 (a loaded selection's player).
  // Default: null, and a load keeps the selection's player.
  virtual CVXPlayer* PlayerOfIndex(i32 index) {
    (void)index;
    return nullptr;
  }
  // After every SetDiplomacy call, also towards itself (the notification);
  // oldControlFlags is a's control mask before the call. Default: nothing.
  virtual void DiplomacyChanged(CVXPlayer& a, CVXPlayer& b, u32 oldControlFlags) {
    (void)a;
    (void)b;
    (void)oldControlFlags;
  }
};
extern TService<IVXGamePlayers> g_GamePlayers;

// One player of a running game: its index and bit, its directed relation
// words with the masks derived from them, people, control, colour, start
// point and state, its current selection and ten control groups. The game
// holds sixteen and persists them in place.
class CVXPlayer : public virtual CVXPersistent {
 public:
  CVXPlayer() = default;
  CVXPlayer(const CVXPlayer&) = delete;
  CVXPlayer& operator=(const CVXPlayer&) = delete;
  ~CVXPlayer() override;

  // Resets the record to index (0..15): its bit, the masks holding only
  // itself (every other player an enemy) and relations[index] = 0x35; the
  // other relation words keep their values. The selection and the groups
  // become this player's and drop what it may no longer select.
  void Init(i32 index);

  // Selects control group number (0..9): the selection is emptied first
  // unless adding, then the group's members join it when the group may be
  // commanded. Another number only empties (unless adding).
  void SelectControlGroup(i32 number, bool add);
  // The control group of a number, null outside 0..9.
  CVXSelection* GetControlGroup(i32 number);

  // Stores this player's whole relation word towards other and derives the
  // enemy, view, support and control masks (and other's see mask) from it.
  // Towards itself nothing changes; the hook runs either way.
  void SetDiplomacy(CVXPlayer& other, u32 flags);

  // Fills the colour shades from color.
  void MakeShades();

  // The record's values, the army, the selection and the ten groups, the
  // one-time commands. In a load, an "ID" outside 0..15 or a count beyond
  // the stream fails with INVALIDFORMAT or READFAIL.
  void Persist(CVXPersistStream& stream) override;

  bool IsOneTimeCmdFree(i32 index) const;
  void TakeOneTimeCmd(i32 index) { oneTimeCmds[index] = 1; }
  void ReleaseOneTimeCmd(i32 index) { oneTimeCmds[index] = 0; }
  void ReleaseArmy() { army.reset(); }

  i32 ID = 0;
  u32 playerflag = 0;
  u32 enemyflags = 0;
  u32 viewflags = 0;
  u32 seeflags = 0;
  u32 supportflags = 0;
  u32 controlflags = 0;
  u32 relations[PLAYER_COUNT] = {};
  i32 allied = 0;
  i32 startX = 0;
  i32 startY = 0;
  std::map<i32, u8> oneTimeCmds;
  i32 race = 0;
  i32 control = 0;
  i32 expmodifier = 0;
  // The army evaluation of the computer players, owned; null until made.
  std::unique_ptr<CVXPersistent> army;
  // The computer player's AI (a CVXAI), owned; null for a human player. The
  // AI's own block of a save carries it, not the record.
  std::unique_ptr<CVXPersistent> ai;
  std::string playername;
  i32 status = PLAYER_STATUS_NONE;
  u16 shades[PLAYER_SHADE_COUNT] = {};
  i32 color = 0;
  CVXSelection selection;
  CVXSelection groups[CONTROL_GROUP_COUNT];
};

// The one-time commands map of a player record or the user input:
// "one_time_cmds_size", then each index (32 bits) with its flag (one byte),
// unnamed. A load checks the count against the bytes left.
void PersistOneTimeCmdMap(CVXPersistStream& stream, std::map<i32, u8>& oneTimeCmds);

// Two different players are allied when both take part in alliances and each
// grants the other cease fire; a player is allied with itself.
bool PlayersAllied(const CVXPlayer& a, const CVXPlayer& b);
// Whether every player of the list is allied with the others (player 14
// excepted from the alliance flag); fewer than two is true.
bool AllPlayersAllied(std::span<const CVXPlayer* const> players);

#pragma once

#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"

class CRandom;

inline constexpr u32 RANDOM_MAP_SLOTS = 8;
// A team or race byte of a slot that takes no part in the generation.
inline constexpr u8 RANDOM_MAP_UNUSED_SLOT = 255;
// The people byte that asks for a people drawn at generation.
inline constexpr u8 RANDOM_MAP_RANDOM_RACE = 4;
// Highest team number of a used slot (0 is a player without a team).
inline constexpr u8 RANDOM_MAP_MAX_TEAM = 4;
// The twelve content switches: their feature words, in persisted order.
inline constexpr u32 RANDOM_MAP_FEATURES = 12;
extern const char* const RANDOM_MAP_FEATURE_WORDS[RANDOM_MAP_FEATURES];

// What random map to make: the template, the side length, the team and people
// of player slots 0..7 and the kinds of content left out. A plain value, also
// embedded in every game settings record as "rmsettings".
class TVXRandomMapSettings : public virtual CVXPersistent {
 public:
  TVXRandomMapSettings() = default;
  TVXRandomMapSettings(const TVXRandomMapSettings&) = default;
  TVXRandomMapSettings& operator=(const TVXRandomMapSettings&) = default;
  ~TVXRandomMapSettings() override = default;

  // "randommapXML", "mapsize", "teams" and "race" as 8 raw bytes each, then
  // the twelve flags as 32-bit integers in declaration order.
  void Persist(CVXPersistStream& stream) override;

  // Slots whose team byte is not RANDOM_MAP_UNUSED_SLOT.
  u32 CountPlayers() const;

  // BADPARAMS unless the side is 8192, 16384 or 32768 and every slot is
  // either unused (team and people 255) or used with a team 0..4 and a
  // people 0..4. Requests come from saves and peers: callers check before
  // they allocate anything of that size or index a per-people table.
  [[nodiscard]] TErrorId Validate() const;
  // Each people byte 4 becomes a draw 0..3, slot by slot from slot 0.
  void DrawRandomRaces(CRandom& random);
  // The feature words whose switch is off (any non-zero value switches a
  // feature off), in persisted order.
  std::vector<const char*> GetFeatureWords() const;
  // The switch of feature i (0..11) in persisted order.
  i32& FeatureSwitch(u32 i);

  std::string randommapXML;
  i32 mapsize = 0;
  u8 teams[RANDOM_MAP_SLOTS] = {};
  u8 race[RANDOM_MAP_SLOTS] = {};
  i32 no_decorations = 0;
  i32 no_itemholders = 0;
  i32 no_outposts = 0;
  i32 no_ruins = 0;
  i32 no_shipyards = 0;
  i32 no_stonehenge = 0;
  i32 no_strongholds = 0;
  i32 no_teleports = 0;
  i32 no_teutontents = 0;
  i32 no_trees = 0;
  i32 no_villages = 0;
  i32 no_wildlife = 0;
};

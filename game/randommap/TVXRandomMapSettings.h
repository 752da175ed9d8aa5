#pragma once

#include <string>

#include "engine/core/CVXPersistStream.h"

inline constexpr u32 RANDOM_MAP_SLOTS = 8;
// A team or race byte of a slot that takes no part in the generation.
inline constexpr u8 RANDOM_MAP_UNUSED_SLOT = 255;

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

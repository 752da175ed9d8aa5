/*
 * Gives a game setup record its defaults and key, converts it to and from its fixed byte layout,
 * and decides whether a received one may be applied. Reading only unpacks the bytes, so a record
 * from outside goes through ReadGameSetup and then CheckGameSetup before use. In the other
 * direction the key must be computed after the last change to the options and before
 * WriteGameSetup, which stores it as it finds it. The texts are fixed, zero-filled fields, set
 * through SetSetupText.
 */
#include "game/modes/TVXGameSetup.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CVXLanguage.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

using little_endian::GetI32;
using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;

void InitSetupSlot(TVXSetupSlot& slot) { slot = TVXSetupSlot{}; }

u32 ComputeSetupKey(const TVXGameSetup& s) {
  // Negative values wrap, so a speed of -1 takes one off the sum. A fresh record given InitSetup
  // and then SetDefaultSetupOptions sums to 32 + 8 - 1 + 100 - 1 + 1 = 139.
  const u32 sum = static_cast<u32>(s.players) + 4u * static_cast<u32>(s.noFog) + 16u * static_cast<u32>(s.sharedControl) +
                  32u * static_cast<u32>(s.sharedSupport) + 8u * static_cast<u32>(s.randomMap) +
                  2u * static_cast<u32>(s.noExploration) + static_cast<u32>(s.gameSpeed) +
                  static_cast<u32>(s.worldPop) + static_cast<u32>(s.startingGold) + static_cast<u32>(s.mapSize) +
                  s.seed + s.disabledFeatures + static_cast<u32>(s.noBonus);
  // The product keeps only the low 16 bits of the sum, so a seed of 65536 counts like 0. The sum
  // 139 (0x8B) gives 0x008B0000 + 0x00010200 = 0x008C0200.
  return sum * 65536u + SETUP_VERSION_WORD;
}

// Turns false as soon as a counted field changes, until the key is computed again.
bool HasCurrentSetupKey(const TVXGameSetup& setup) { return setup.key == ComputeSetupKey(setup); }

// Call this before SetDefaultSetupOptions: the other way round it would put the map size back to 2
// and shared support back to 0. Neither function updates the key.
void InitSetup(TVXGameSetup& setup) {
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    setup.owner[i] = static_cast<u8>(i);
    setup.mapRace[i] = 0;
    setup.mapCtrl[i] = 0;
    setup.aiDifficulty[i] = 0;
    setup.aiProfile[i] = 0;
  }
  setup.mapSize = 2;
  setup.noBonus = 0;
  setup.noFog = 0;
  setup.noExploration = 0;
  setup.sharedControl = 0;
  setup.sharedSupport = 0;
  setup.disabledFeatures = 0;
  setup.humans = 0;
  setup.free = 0;
}

void SetDefaultSetupOptions(TVXGameSetup& setup) {
  setup.startingGold = -1;
  setup.gameSpeed = -1;
  setup.noExploration = 0;
  setup.noFog = 0;
  setup.sharedControl = 0;
  setup.disabledFeatures = 0;
  setup.noBonus = 0;
  setup.worldPop = 100;
  setup.season = 1;
  setup.sharedSupport = 1;
  // An empty text still clears the whole field, so nothing of an earlier limit stays in the bytes
  // that are sent.
  SetSetupText(setup.limit, sizeof setup.limit, "");
  setup.randomMap = 1;
  SetSetupText(setup.victory, sizeof setup.victory, "1 Elimination");
  SetSetupText(setup.map, sizeof setup.map, "data/RandomMap/Continent.rm.xml");
  setup.mapSize = 1;
}

bool ReadGameSetup(const u8* data, size_t size, TVXGameSetup& out) {
  // More than 240 bytes are accepted, and the surplus is ignored.
  if (data == nullptr || size < GAME_SETUP_SIZE) return false;
  TVXGameSetup s;
  s.key = GetU32(data + 0);
  s.noBonus = GetI32(data + 4);
  s.noFog = GetI32(data + 8);
  s.noExploration = GetI32(data + 12);
  s.sharedControl = GetI32(data + 16);
  s.sharedSupport = GetI32(data + 20);
  s.randomMap = GetI32(data + 24);
  // Byte arrays have no byte order and are copied as they are; the wider numbers go through the
  // little-endian readers.
  std::memcpy(s.owner, data + 28, SETUP_SLOTS);
  std::memcpy(s.mapRace, data + 36, SETUP_SLOTS);
  std::memcpy(s.mapCtrl, data + 44, SETUP_SLOTS);
  s.disabledFeatures = GetU32(data + 52);
  s.seed = GetU32(data + 56);
  s.mapSize = GetI32(data + 60);
  s.startingGold = GetI32(data + 64);
  s.worldPop = GetI32(data + 68);
  s.players = GetU16(data + 72);
  s.humans = data[74];
  s.free = data[75];
  std::memcpy(s.aiDifficulty, data + 76, SETUP_SLOTS);
  std::memcpy(s.aiProfile, data + 84, SETUP_SLOTS);
  s.gameSpeed = GetI32(data + 92);
  // The three texts are 32, 16 and 92 bytes wide, which puts them at 96, 128 and 144 and the
  // season at 236. They may arrive without a terminating zero, which CheckGameSetup looks for.
  std::memcpy(s.victory, data + 96, sizeof s.victory);
  std::memcpy(s.limit, data + 128, sizeof s.limit);
  std::memcpy(s.map, data + 144, sizeof s.map);
  s.season = GetI32(data + 236);
  out = s;
  return true;
}

// The fields cover all 240 bytes, so the buffer needs no clearing first. Offsets must stay equal
// to those in ReadGameSetup. Signed values pass through u32 unchanged: -1 goes out as four FF
// bytes and reads back as -1.
void WriteGameSetup(const TVXGameSetup& s, u8 (&out)[GAME_SETUP_SIZE]) {
  u8* data = out;
  PutU32(data + 0, s.key);
  PutU32(data + 4, static_cast<u32>(s.noBonus));
  PutU32(data + 8, static_cast<u32>(s.noFog));
  PutU32(data + 12, static_cast<u32>(s.noExploration));
  PutU32(data + 16, static_cast<u32>(s.sharedControl));
  PutU32(data + 20, static_cast<u32>(s.sharedSupport));
  PutU32(data + 24, static_cast<u32>(s.randomMap));
  std::memcpy(data + 28, s.owner, SETUP_SLOTS);
  std::memcpy(data + 36, s.mapRace, SETUP_SLOTS);
  std::memcpy(data + 44, s.mapCtrl, SETUP_SLOTS);
  PutU32(data + 52, s.disabledFeatures);
  PutU32(data + 56, s.seed);
  PutU32(data + 60, static_cast<u32>(s.mapSize));
  PutU32(data + 64, static_cast<u32>(s.startingGold));
  PutU32(data + 68, static_cast<u32>(s.worldPop));
  PutU16(data + 72, s.players);
  data[74] = s.humans;
  data[75] = s.free;
  std::memcpy(data + 76, s.aiDifficulty, SETUP_SLOTS);
  std::memcpy(data + 84, s.aiProfile, SETUP_SLOTS);
  PutU32(data + 92, static_cast<u32>(s.gameSpeed));
  std::memcpy(data + 96, s.victory, sizeof s.victory);
  std::memcpy(data + 128, s.limit, sizeof s.limit);
  std::memcpy(data + 144, s.map, sizeof s.map);
  PutU32(data + 236, static_cast<u32>(s.season));
}

bool ReadSetupPlayerExtra(const u8* data, size_t size, TVXSetupPlayerExtra& out) {
  // The size is the only thing that can fail, so the fields can be written straight into out after
  // this test.
  if (data == nullptr || size < SETUP_PLAYER_EXTRA_SIZE) return false;
  out.ready = GetI32(data + 0);
  out.kind = GetI32(data + 4);
  out.colour = GetI32(data + 8);
  out.race = GetI32(data + 12);
  out.team = GetI32(data + 16);
  out.bonus = GetI32(data + 20);
  return true;
}

void WriteSetupPlayerExtra(const TVXSetupPlayerExtra& extra, u8 (&out)[SETUP_PLAYER_EXTRA_SIZE]) {
  PutU32(out + 0, static_cast<u32>(extra.ready));
  PutU32(out + 4, static_cast<u32>(extra.kind));
  PutU32(out + 8, static_cast<u32>(extra.colour));
  PutU32(out + 12, static_cast<u32>(extra.race));
  PutU32(out + 16, static_cast<u32>(extra.team));
  PutU32(out + 20, static_cast<u32>(extra.bonus));
}

std::string SetupText(const char* field, size_t width) {
  // The search ends at width, so a field of 16 bytes without a zero gives 16 characters and
  // nothing beyond it is read.
  return std::string(field, static_cast<size_t>(std::find(field, field + width, '\0') - field));
}

bool SetSetupText(char* field, size_t width, const std::string& text) {
  // No zero fits into an empty field, and width - 1 would wrap around. Only an empty text counts
  // as stored.
  if (width == 0) return text.empty();
  // Twenty characters for a field of 16 are cut to 15, followed by a zero, and the result is
  // false.
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
  return n == text.size();
}

namespace {

bool IsTerminated(const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

// Only the text is lowered, so tail must be given in lower case.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char a = text[text.size() - n + i];
    const char lowered = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
    if (lowered != tail[i]) return false;
  }
  return true;
}

// "<folder>/<one plain name>" with the folder compared without regard to case.
bool IsNameInFolder(const std::string& path, const std::string& folder) {
  // The length test comes first so that the separator's index exists and at least one character
  // follows it: "scenarios/" alone is refused.
  if (path.size() <= folder.size() + 1 || path[folder.size()] != '/') return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(path[i]) != lower(folder[i])) return false;
  }
  return IsPlainFolderName(path.c_str() + folder.size() + 1);
}

}  // namespace

ESetupFault CheckGameSetup(const TVXGameSetup& s, const TSetupCheckLimits& limits) {
  // The key comes first, so that a record of another version is reported as such and not by
  // whichever field happens to differ.
  if (!HasCurrentSetupKey(s)) return ESetupFault::KEY;
  if (s.players > SETUP_SLOTS || s.humans > s.players || s.free > s.players) return ESetupFault::COUNTS;
  // All eight slots are checked, including those beyond the number of players.
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    if (s.owner[i] >= SETUP_SLOTS) return ESetupFault::OWNER;
    if (s.mapRace[i] > SETUP_RACE_FREE) return ESetupFault::RACE;
    if (s.aiDifficulty[i] > 2) return ESetupFault::STRENGTH;
    // Slots without a computer keep profile 0, which every machine may hold.
    if (s.aiProfile[i] != 0 && s.aiProfile[i] >= limits.aiProfiles) return ESetupFault::PROFILE;
  }
  // Must stay ahead of the map check, which builds a string from s.map and would read past the
  // field if the zero were missing.
  if (!IsTerminated(s.victory, sizeof s.victory) || !IsTerminated(s.limit, sizeof s.limit) ||
      !IsTerminated(s.map, sizeof s.map)) {
    return ESetupFault::TEXT;
  }
  const std::string map = s.map;
  // With the default folder, "data/RandomMap/Continent.rm.xml" passes as a random map; without the
  // random map flag the same path is refused, as it is not in "scenarios".
  const bool mapOk = s.randomMap != 0 ? IsNameInFolder(map, limits.templatesFolder) && EndsWithNoCase(map, ".rm.xml")
                                      : IsNameInFolder(map, "scenarios");
  if (!mapOk) return ESetupFault::MAP;
  return ESetupFault::OK;
}

ESetupFault CheckSetupPlayerExtra(const TVXSetupPlayerExtra& extra, const TSetupCheckLimits& limits) {
  if (extra.kind < SLOT_OPEN || extra.kind > SLOT_UNAVAILABLE) return ESetupFault::KIND;
  if (extra.colour < -1 || extra.colour >= SETUP_COLOURS) return ESetupFault::COLOUR;
  if (extra.race < 0 || extra.race > SETUP_RACE_FREE) return ESetupFault::RACE;
  if (extra.team < 0 || extra.team >= SETUP_TEAMS) return ESetupFault::TEAM;
  // Bonus 0 passes even on a machine with no bonus scripts. Negative values are refused before the
  // cast, which would turn them into large numbers.
  if (extra.bonus < 0 || (extra.bonus != 0 && static_cast<u32>(extra.bonus) >= limits.bonuses)) {
    return ESetupFault::BONUS;
  }
  return ESetupFault::OK;
}

const char* SetupFaultName(ESetupFault fault) {
  switch (fault) {
    case ESetupFault::OK: return "ok";
    case ESetupFault::KEY: return "version";
    case ESetupFault::OWNER: return "owner";
    case ESetupFault::RACE: return "race";
    case ESetupFault::STRENGTH: return "strength";
    case ESetupFault::PROFILE: return "profile";
    case ESetupFault::COUNTS: return "counts";
    case ESetupFault::TEXT: return "text";
    case ESetupFault::MAP: return "map";
    case ESetupFault::KIND: return "kind";
    case ESetupFault::COLOUR: return "colour";
    case ESetupFault::TEAM: return "team";
    case ESetupFault::BONUS: return "bonus";
  }
  // Reached only by a value that has no case above; a new fault needs its own case to get a name.
  return "?";
}

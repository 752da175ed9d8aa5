/*
 * Keeps a player's profile in one INI file: the player's own keys, the last chosen setup, the gold
 * per unit class and one section per finished game. Writers load the existing file first, change
 * their own keys and replace the file as a whole, so the other sections survive. At the end of a
 * game RecordLocalGameResult calls AddGame, which stores the game and recomputes count and check
 * value, and then Save, which writes those two into the player's section. Load compares both with
 * the game sections, so an AddGame without a following Save can leave a file that Load rejects.
 */
#include "game/modes/PlayerProfile.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/FileReplacement.h"
#include "engine/core/TextFormat.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameStats.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char PLAYER_SECTION[] = "Player";
constexpr char FAVMAP_SECTION[] = "favmap";

// The profile file of a game record: its keys in the order written, each
// with the field it holds.
using TStatsField = std::variant<std::string TVXGameStats::*, u8 TVXGameStats::*, u16 TVXGameStats::*,
                                 u32 TVXGameStats::*, i32 TVXGameStats::*>;
struct TStatsKey {
  const char* key;
  TStatsField field;
};
// WriteIni writes and ReadIni checks the fields in this order, so an entry's place decides what a
// missing key means. Before "favorite" it is an error; at "favorite" reading ends with success,
// whatever follows; after it, it is an error again, as "favorite" itself was then found.
const TStatsKey STATS_KEYS[] = {
    {"id", &TVXGameStats::id},
    {"year", &TVXGameStats::year},
    {"month", &TVXGameStats::month},
    {"day", &TVXGameStats::day},
    {"hour", &TVXGameStats::hour},
    {"minute", &TVXGameStats::minute},
    {"duration", &TVXGameStats::duration},
    {"mapsize", &TVXGameStats::mapSize},
    {"multi", &TVXGameStats::multiplayer},
    {"lost", &TVXGameStats::lost},
    {"gold", &TVXGameStats::goldSpent},
    {"food", &TVXGameStats::foodSpent},
    {"units_prod", &TVXGameStats::unitsProduced},
    {"units_killed", &TVXGameStats::unitsKilled},
    {"units_lost", &TVXGameStats::unitsLost},
    {"units_max", &TVXGameStats::unitsMax},
    {"level_max", &TVXGameStats::highestLevel},
    {"level_max_unit", &TVXGameStats::highestLevelUnit},
    {"health_sacr", &TVXGameStats::healthSacrificed},
    {"priests", &TVXGameStats::priests},
    {"favorite", &TVXGameStats::favoriteUnit},
    {"enemies", &TVXGameStats::enemiesCount},
    {"allies", &TVXGameStats::alliesCount},
    {"race", &TVXGameStats::race},
    {"damage_taken", &TVXGameStats::damageTaken},
    {"damage_inflicted", &TVXGameStats::damageInflicted},
    {"player_id", &TVXGameStats::playerId},
    {"poser_score", &TVXGameStats::powerScore},
    {"kill_healths", &TVXGameStats::killHealths},
    {"die_healths", &TVXGameStats::dieHealths},
};
// Read without this key the record is complete; the keys after it keep
// their values.
constexpr char LAST_REQUIRED_KEY[] = "favorite";

std::string GameSection(u32 n) {
  std::string section;
  AppendFormat(section, "game%u", n);
  return section;
}

// The class with the most gold in map order, the first of equals; none
// above 0: end.
template <typename TMap>
typename TMap::const_iterator MostGold(const TMap& gold) {
  auto best = gold.end();
  u32 most = 0;
  for (auto entry = gold.begin(); entry != gold.end(); ++entry) {
    // The strict comparison with a start of 0 gives both rules: with A 50, B 80 and C 80 the
    // result is B, and a map that holds only zeros returns end, which callers must test before
    // they use the entry.
    if (entry->second > most) {
      most = entry->second;
      best = entry;
    }
  }
  return best;
}

// Makes every missing folder of a relative path (a profile whose folder
// went while the program ran gets it back).
void MakeProfileFolders(const std::string& path) {
  // Walks the path one part at a time, parents first. For "profiles/Bob" the first round makes
  // "profiles" in "", and start becomes 9; the second makes "Bob" in "profiles", and start becomes
  // 13, past the end. Errors are ignored, since a folder that is already there is the usual case
  // and a real failure shows when the file is written.
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    (void)FileMakeDir(path.substr(0, start ? start - 1 : 0).c_str(), path.substr(start, slash - start).c_str());
    start = slash + 1;
  }
}

// "player.ini" of folder replaced by the content of ini; a file left
// read-only is made writable first.
TErrorId WriteProfileFile(CHashIni& ini, const std::string& folder) {
  // The folder has to exist and the old file has to be writable before ReplaceWithIni runs.
  // Failures of both preparations are ignored; the result of the replacement is what the caller
  // gets.
  MakeProfileFolders(folder);
  const std::string path = folder + "/" + PROFILE_FILE;
  if (FileExists(path.c_str())) (void)FileSetInfo(path.c_str(), FILE_INFO_ATTRIBUTES, FILE_ATTR_NORMAL);
  return ReplaceWithIni(ini, path.c_str());
}

// The stored setup's slot digits: each key that is there holds eight digits,
// each in its range (the races of a fixed map 0..5, strengths 0..2, the slot
// order 0..7); else INVALIDFORMAT.
TErrorId CheckSetupDigits(const CHashIni& ini) {
  // Stays 0 when the key is missing, so "lastrace" is then checked as the eight digits of a fixed
  // map.
  i32 randomMap = 0;
  (void)ini.GetInt(PLAYER_SECTION, "randommap", randomMap);
  const struct {
    const char* key;
    char highest;
  } keys[] = {{"control", '9'},     {"lastrace", randomMap ? '\0' : '5'}, {"difficulties", '2'},
              {"profile", '9'},     {"indexmap", '7'}};
  for (const auto& entry : keys) {
    const char* digits = ini.GetString(PLAYER_SECTION, entry.key);
    // An absent key is fine, because the setup then keeps its default. A highest of '\0' switches
    // the check off: with a random map "lastrace" holds a single number and not one digit per
    // slot.
    if (!digits || !entry.highest) continue;
    // Length and range are both checked here because ReadSlotDigits reports nothing: it stops at
    // the end of a short text and passes over characters that are no digits.
    if (std::strlen(digits) != 8) return ERR_INVALIDFORMAT;
    for (const char* c = digits; *c; ++c) {
      if (*c < '0' || *c > entry.highest) return ERR_INVALIDFORMAT;
    }
  }
  return nullptr;
}

// A complete unsigned decimal number.
bool ParseUnsigned(const char* text, u32& out) {
  if (!text || !*text) return false;
  u64 value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<u32>(*c - '0');
    // Tested after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // the u64 cannot overflow. "4294967295" is accepted, "4294967296" is not; signs and blanks
    // fail above. On failure out keeps its value.
    if (value > 0xFFFFFFFFu) return false;
  }
  out = static_cast<u32>(value);
  return true;
}

// A number of the "Player" section into a field of its width.
template <typename T>
TErrorId ReadNumber(const CHashIni& ini, const char* key, T& out) {
  i32 value = 0;
  if (TErrorId err = ini.GetInt(PLAYER_SECTION, key, value)) return err;
  // Unsigned fields are written as signed decimals, and the cast turns them back: a hash of
  // 0xFFFFFFFF stands in the file as -1 and becomes 0xFFFFFFFF again. On an error out is left as
  // it was.
  out = static_cast<T>(value);
  return nullptr;
}

TErrorId ReadText(const CHashIni& ini, const char* key, std::string& out) {
  const char* text = ini.GetString(PLAYER_SECTION, key);
  if (!text) return ERR_UNKNOWN;
  out = text;
  return nullptr;
}

}  // namespace

void TVXGameStats::WriteIni(const char* section, CHashIni& ini) {
  // The class with the most gold, the first of equals (its registry name
  // stands for its display name).
  const auto best = MostGold(classGold);
  // The field is set anew from classGold at every write, so a value put there earlier is lost.
  // Without any gold it becomes empty.
  favoriteUnit = best != classGold.end() ? best->first : std::string();
  for (const TStatsKey& entry : STATS_KEYS) {
    // The variant holds a pointer to a member, and visit calls the lambda with its real type, so
    // one table serves text and numbers of every width. A field of a new type needs an alternative
    // in TStatsField and a fitting branch in WriteIni and ReadIni.
    const TErrorId err = std::visit(
        [&](auto member) -> TErrorId {
          const auto& value = this->*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            return ini.SetString(section, entry.key, value.c_str());
          } else {
            // Every number as a signed 32-bit decimal.
            return ini.SetInt(section, entry.key, static_cast<i32>(value));
          }
        },
        entry.field);
    if (err) return;
  }
}

TErrorId TVXGameStats::ReadIni(const char* section, const CHashIni& ini) {
  // One walk over the section's keys finds every value; a profile holds
  // thousands of sections whose keys share their names, which the INI's
  // index would search key by key. The keys usually come in the written
  // order, so the next entry is tried first. A key given twice is left to
  // the index, which answers as GetString does.
  constexpr u32 KEY_COUNT = static_cast<u32>(std::size(STATS_KEYS));
  const char* values[KEY_COUNT] = {};
  bool twice[KEY_COUNT] = {};
  u32 next = 0;
  for (const TIniKey* key = CHashIni::GetSectionKeys(ini.FindSection(section)); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    if (!*name) continue;
    // With the keys in written order this guess hits each time and the search below is skipped. If
    // a key is left out, say "month" after "year", the guess for "day" fails once, the loop finds
    // its index, and next points behind it again. An index of KEY_COUNT means not found.
    u32 index = next < KEY_COUNT && StrICmp(name, STATS_KEYS[next].key) == 0 ? next : KEY_COUNT;
    for (u32 i = 0; index == KEY_COUNT && i < KEY_COUNT; ++i) {
      if (StrICmp(name, STATS_KEYS[i].key) == 0) index = i;
    }
    if (index == KEY_COUNT) continue;
    // Has to come before the assignment below, which would otherwise make every key look repeated.
    // A third occurrence keeps the mark, since the value is already set.
    twice[index] = values[index] != nullptr;
    values[index] = CHashIni::GetKeyValue(key);
    next = index + 1;
  }
  for (u32 n = 0; n < KEY_COUNT; ++n) {
    const TStatsKey& entry = STATS_KEYS[n];
    // The values point at the text held by ini; nothing is copied until the field is set. The loop
    // runs in table order and not in file order, so which missing key is reported does not depend
    // on how the file is sorted.
    const char* text = twice[n] ? ini.GetString(section, entry.key) : values[n];
    const TErrorId err = std::visit(
        [&](auto member) -> TErrorId {
          auto& value = this->*member;
          using TValue = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<TValue, std::string>) {
            // Missing text and missing numbers give different errors. The test after the visit
            // relies on it: "favorite" is a text field, so its absence arrives there as
            // ERR_UNKNOWN.
            if (!text) return ERR_UNKNOWN;
            value = text;
          } else {
            if (!text) return ERR_NOTFOUND;
            i32 number = 0;
            if (TErrorId readErr = CHashIni::ParseInt(text, number)) return readErr;
            if constexpr (std::is_same_v<TValue, u8>) {
              // Fields of type u8 are read as switches: 0 stays 0 and any other number becomes 1,
              // so a u8 field with more values would not survive a save and load. Wider fields
              // take the number by a cast.
              value = number != 0 ? 1 : 0;
            } else {
              value = static_cast<TValue>(number);
            }
          }
          return nullptr;
        },
        entry.field);
    if (err == ERR_UNKNOWN && std::strcmp(entry.key, LAST_REQUIRED_KEY) == 0) return nullptr;
    if (err) return err;
  }
  return nullptr;
}

bool IsValidProfileName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Through unsigned char, bytes from 0x80 up, as in UTF-8 names, count as large and pass. A
    // signed char would make them negative, and the test for control characters would refuse them.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ';') return false;
  }
  return true;
}

std::string TVXProfile::FolderName() const {
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(slash + 1);
}

u32 TVXProfile::GetFavoriteUnit(std::string& unitName) const {
  unitName = favoriteUnitName;
  return favoriteUnitGold;
}

TErrorId TVXProfile::Load(const char* profileFolder) {
  folder = profileFolder ? profileFolder : "";
  CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
  if (TErrorId err = ini.Load(FilePath().c_str())) return err;
  if (TErrorId err = ReadText(ini, "name", name)) return err;
  if (TErrorId err = ReadNumber(ini, "color", color)) return err;
  if (TErrorId err = ReadNumber(ini, "race", race)) return err;
  if (TErrorId err = ReadNumber(ini, "games", games)) return err;
  if (TErrorId err = ReadNumber(ini, "hash", storedHash)) return err;
  if (TErrorId err = ReadText(ini, "fav", favoriteUnitName)) return err;
  if (TErrorId err = ReadNumber(ini, "fval", favoriteUnitGold)) return err;
  // Comes before ReadProfileSetup, which would take over the good digits of a bad text without an
  // error. The keys read above are required; those of the setup may be missing and then keep their
  // defaults.
  if (TErrorId err = CheckSetupDigits(ini)) return err;
  ReadProfileSetup(ini, *this);
  if (TErrorId err = summary.Load(ini)) return err;
  // Sections edited, added or removed by hand no longer match.
  if (storedHash != summary.checkValue || games != summary.Games()) return ERR_UNKNOWN;
  return nullptr;
}

TErrorId TVXProfile::Save(const char* profileFolder) {
  if (profileFolder) folder = profileFolder;
  // A profile without a folder has no file to write to. A folder given by the caller is kept in
  // the profile even if the save fails later.
  if (folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
  // The sections this does not write (the gold per class, the games) stay.
  const std::string path = FilePath();
  (void)ini.Load(path.c_str());
  const auto number = [&](const char* key, i32 value) { return ini.SetInt(PLAYER_SECTION, key, value); };
  if (TErrorId err = ini.SetString(PLAYER_SECTION, "name", name.c_str())) return err;
  if (TErrorId err = number("color", color)) return err;
  if (TErrorId err = number("race", race)) return err;
  if (TErrorId err = number("games", static_cast<i32>(games))) return err;
  if (TErrorId err = number("hash", static_cast<i32>(storedHash))) return err;
  if (TErrorId err = ini.SetString(PLAYER_SECTION, "fav", favoriteUnitName.c_str())) return err;
  if (TErrorId err = number("fval", static_cast<i32>(favoriteUnitGold))) return err;
  // Writes "color" and "race" once more with the same values, along with the setup and the slots.
  // The file is touched only by the next call, so an INI error up to here leaves the old one as it
  // is.
  if (TErrorId err = WriteProfileSetup(ini, *this)) return err;
  return WriteProfileFile(ini, folder);
}

TErrorId TVXProfile::AddGame(TVXGameStats& record) {
  if (folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
  const std::string path = FilePath();
  (void)ini.Load(path.c_str());
  // A game that ends twice (a save played on) keeps its one section.
  u32 n = 0;
  // Game sections are numbered from 0 without gaps. With games at 3, "game0" to "game2" are
  // searched for the record's id; a match reuses that section, and without one n ends at 3, the
  // number of the new section.
  for (; n < games; ++n) {
    const char* id = ini.GetString(GameSection(n).c_str(), "id");
    if (id && record.id == id) break;
  }

  // The totals start over from the file and not from memory, so this record's gold is added to
  // what the file holds. Load does not fill the map; only AddGame does.
  classGoldTotals.clear();
  for (TIniKey* key = ini.GetFirstKey(FAVMAP_SECTION); key; key = CHashIni::GetNext(key)) {
    const char* className = CHashIni::GetKeyName(key);
    u32 gold = 0;
    // An entry counts only if the registry knows its class and its value is a complete unsigned
    // number. The section is deleted and rebuilt from the map below, so entries left out here are
    // gone from the file as well.
    if (g_SCRegistry && g_SCRegistry->FindClass(className) && ParseUnsigned(CHashIni::GetKeyValue(key), gold)) {
      classGoldTotals[className] = gold;
    }
  }
  for (const auto& [className, gold] : record.classGold) classGoldTotals[className] += gold;
  const auto best = MostGold(classGoldTotals);
  // With no gold in any class the favourite and its gold stay as they were.
  if (best != classGoldTotals.end()) {
    favoriteUnitName = best->first;
    favoriteUnitGold = best->second;
  }
  (void)ini.DeleteSection(FAVMAP_SECTION);
  for (const auto& [className, gold] : classGoldTotals) {
    std::string value;
    AppendFormat(value, "%u", gold);
    if (ini.SetString(FAVMAP_SECTION, className.c_str(), value.c_str())) break;
  }
  record.WriteIni(GameSection(n).c_str(), ini);
  // The file is replaced first, and summary, games and storedHash follow only on success. summary
  // is taken from the INI in memory, which already holds the new section, so the count and the
  // check value include this game.
  if (TErrorId err = WriteProfileFile(ini, folder)) return err;
  if (TErrorId err = summary.Load(ini)) return err;
  games = summary.Games();
  storedHash = summary.checkValue;
  return nullptr;
}

void RecordLocalGameResult(CVXBasicGame& game) {
  TVXProfile* profile = g_GameShell->EditableProfile();
  // Without a profile, in the editor and in adventures nothing is recorded. The local player and
  // the record can be missing too, and both are tested before use.
  if (g_WorldMode->IsEditor() || game.gameData.adventure || !profile) return;
  const CVXPlayer* local = game.GetLocalPlayer();
  TVXGameStats* record = local ? game.GetStats().GetStatsByIndex(local->ID) : nullptr;
  if (!record) return;
  // AddGame writes the game's section, and Save then writes the "games" and "hash" that match it.
  // The order cannot be turned round, because Save writes the values that AddGame has just
  // computed. An error is only logged.
  TErrorId err = profile->AddGame(*record);
  if (!err) err = profile->Save();
  CLog& log = GetLog();
  if (err && log.enabled) log.PrintLine("Profile %s: the game was not stored (%s)", profile->folder.c_str(), err);
}

namespace {

constexpr char PLAYERS_SECTION[] = "Players";

// Eight slot values 0..9 as digits.
std::string SlotDigits(const u8 (&values)[SETUP_SLOTS]) {
  std::string digits;
  // Each slot must take exactly one character, or the later slots would shift; values above 9 are
  // therefore written as 9.
  for (u8 value : values) digits += static_cast<char>('0' + (value > 9 ? 9 : value));
  return digits;
}

// The first eight characters less "0"; a character that is no digit, and a
// slot past the end of the text, keeps its value.
void ReadSlotDigits(const char* text, u8 (&values)[SETUP_SLOTS]) {
  if (!text) return;
  // For "1x3" slot 0 becomes 1, slot 1 keeps its value, slot 2 becomes 3, and the remaining slots
  // are left alone because the text ends. Characters after the last slot are not looked at.
  for (u32 i = 0; i < SETUP_SLOTS && text[i]; ++i) {
    if (text[i] >= '0' && text[i] <= '9') values[i] = static_cast<u8>(text[i] - '0');
  }
}

struct TSetupIntKey {
  const char* key;
  i32 TVXGameSetup::*field;
};
const TSetupIntKey SETUP_SWITCHES[] = {
    {"nobonus", &TVXGameSetup::noBonus},           {"nofogofwar", &TVXGameSetup::noFog},
    {"noexploration", &TVXGameSetup::noExploration}, {"sharedcontrol", &TVXGameSetup::sharedControl},
    {"sharedsupport", &TVXGameSetup::sharedSupport}, {"randommap", &TVXGameSetup::randomMap},
};

void ReadInt(const CHashIni& ini, const char* section, const char* key, i32& value) {
  i32 read = 0;
  // Unlike ReadNumber this reports nothing: with a missing or malformed key the caller's value
  // stays, so the value must hold its default before the call.
  if (!ini.GetInt(section, key, read)) value = read;
}

void ReadText(const CHashIni& ini, const char* key, char* field, size_t width) {
  if (const char* text = ini.GetString(PLAYER_SECTION, key)) SetSetupText(field, width, text);
}

std::string SlotSection(u32 slot) {
  std::string section;
  AppendFormat(section, "Player %u", slot);
  return section;
}

}  // namespace

TVXGameSetup DefaultProfileSetup() {
  TVXGameSetup setup;
  SetDefaultSetupOptions(setup);
  InitSetup(setup);
  // The key is computed from the finished record, so it has to come last here, as in
  // GetProfileGameSetup and ReadProfileSetup.
  setup.key = ComputeSetupKey(setup);
  return setup;
}

void GetProfileGameSetup(const TVXProfile& profile, TVXGameSetup& out) {
  const TVXGameSetup& s = profile.setup;
  out.noBonus = s.noBonus;
  out.noFog = s.noFog;
  out.noExploration = s.noExploration;
  out.sharedControl = s.sharedControl;
  out.sharedSupport = s.sharedSupport;
  out.randomMap = s.randomMap;
  out.disabledFeatures = s.disabledFeatures;
  out.mapSize = s.mapSize;
  out.startingGold = s.startingGold;
  out.worldPop = s.worldPop;
  out.players = s.players;
  out.gameSpeed = s.gameSpeed;
  out.season = s.season;
  std::memcpy(out.mapCtrl, s.mapCtrl, SETUP_SLOTS);
  std::memcpy(out.mapRace, s.mapRace, SETUP_SLOTS);
  std::memcpy(out.aiDifficulty, s.aiDifficulty, SETUP_SLOTS);
  std::memcpy(out.aiProfile, s.aiProfile, SETUP_SLOTS);
  std::memcpy(out.victory, s.victory, sizeof out.victory);
  std::memcpy(out.limit, s.limit, sizeof out.limit);
  std::memcpy(out.map, s.map, sizeof out.map);
  // out mixes the profile's fields with those it had before, such as the slot order, so the key
  // stored in the profile need not fit and is computed again.
  out.key = ComputeSetupKey(out);
}

TErrorId LoadProfileSetup(TVXProfile& profile) {
  if (profile.folder.empty()) return nullptr;
  CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
  // A file that cannot be loaded is no error: the profile is left untouched and the result is
  // still null. The digits are not checked on this way, unlike in TVXProfile::Load.
  if (ini.Load(profile.FilePath().c_str())) return nullptr;
  ReadProfileSetup(ini, profile);
  return nullptr;
}

void ReadProfileSetup(const CHashIni& ini, TVXProfile& profile) {
  ReadInt(ini, PLAYER_SECTION, "color", profile.color);
  ReadInt(ini, PLAYER_SECTION, "race", profile.race);
  TVXGameSetup& s = profile.setup;
  // The setup goes back to its defaults first, so a key missing from the file yields the default
  // and not the value of an earlier read. Colour, people and the slots in players are not reset;
  // for them a missing key keeps what the profile had.
  s = DefaultProfileSetup();
  for (const TSetupIntKey& entry : SETUP_SWITCHES) ReadInt(ini, PLAYER_SECTION, entry.key, s.*entry.field);
  ReadText(ini, "mapname", s.map, sizeof s.map);
  // The flags are unsigned in the setup but signed in the file, so they pass through number both
  // ways. The default goes in first, so a missing key gives it back unchanged.
  i32 number = static_cast<i32>(s.disabledFeatures);
  ReadInt(ini, PLAYER_SECTION, "randommapflags", number);
  s.disabledFeatures = static_cast<u32>(number);
  ReadInt(ini, PLAYER_SECTION, "mapsize", s.mapSize);
  ReadInt(ini, PLAYER_SECTION, "startinggold", s.startingGold);
  ReadInt(ini, PLAYER_SECTION, "worldpop", s.worldPop);
  number = s.players;
  ReadInt(ini, PLAYER_SECTION, "maxplayers", number);
  // Limited to 0..SETUP_SLOTS before the cast: -3 gives 0 and a number above SETUP_SLOTS gives
  // SETUP_SLOTS. A plain cast to u16 would turn -3 into 65533.
  s.players = static_cast<u16>(number < 0 ? 0 : (number > static_cast<i32>(SETUP_SLOTS) ? SETUP_SLOTS : number));
  ReadText(ini, "victorycond", s.victory, sizeof s.victory);
  ReadText(ini, "victorytreshold", s.limit, sizeof s.limit);
  ReadInt(ini, PLAYER_SECTION, "gamespeed", s.gameSpeed);
  ReadInt(ini, PLAYER_SECTION, "season", s.season);
  ReadSlotDigits(ini.GetString(PLAYER_SECTION, "control"), s.mapCtrl);
  // "lastrace" has two forms, and randomMap tells which; it was read with the switches above and
  // must stay ahead of this. With a random map the key is one number and replaces the people read
  // from "race"; otherwise it has one digit per slot.
  if (s.randomMap != 0) {
    ReadInt(ini, PLAYER_SECTION, "lastrace", profile.race);
  } else {
    ReadSlotDigits(ini.GetString(PLAYER_SECTION, "lastrace"), s.mapRace);
  }
  ReadSlotDigits(ini.GetString(PLAYER_SECTION, "indexmap"), s.owner);
  ReadSlotDigits(ini.GetString(PLAYER_SECTION, "difficulties"), s.aiDifficulty);
  ReadSlotDigits(ini.GetString(PLAYER_SECTION, "profile"), s.aiProfile);
  s.key = ComputeSetupKey(s);

  i32 count = 0;
  ReadInt(ini, PLAYERS_SECTION, "Count", count);
  // count is compared as signed, so a missing or negative "Count" reads no slot, and a large one
  // stops at SETUP_SLOTS. Slots not read keep their values.
  for (u32 i = 0; i < SETUP_SLOTS && static_cast<i32>(i) < count; ++i) {
    const std::string section = SlotSection(i);
    TVXSetupSlot& slot = profile.players[i];
    if (const char* name = ini.GetString(section.c_str(), "plrname")) slot.name = name;
    ReadInt(ini, section.c_str(), "plrteam", slot.team);
    ReadInt(ini, section.c_str(), "plrcolor", slot.colour);
    ReadInt(ini, section.c_str(), "plrbonus", slot.bonus);
    ReadInt(ini, section.c_str(), "plrnation", slot.race);
    ReadInt(ini, section.c_str(), "plrtype", slot.kind);
  }
}

TErrorId SaveProfileSetup(const TVXProfile& profile) {
  if (profile.folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
  (void)ini.Load(profile.FilePath().c_str());
  // Only the setup's keys change in the loaded INI. "games", "hash" and the game sections stay as
  // the file had them and so still match each other, even if the profile in memory holds other
  // values.
  if (TErrorId err = WriteProfileSetup(ini, profile)) return err;
  return WriteProfileFile(ini, profile.folder);
}

TErrorId WriteProfileSetup(CHashIni& ini, const TVXProfile& profile) {
  const TVXGameSetup& s = profile.setup;
  u8 races[SETUP_SLOTS];
  // The marker for a free race is not stored; such a slot is written as a random race, so reading
  // the file does not bring the marker back. Works on a copy, as the profile is const.
  for (u32 i = 0; i < SETUP_SLOTS; ++i) races[i] = s.mapRace[i] == SETUP_RACE_FREE ? SLOT_RACE_RANDOM : s.mapRace[i];
  // The counterpart of the two forms in ReadProfileSetup: with a random map the player's people as
  // one number, otherwise a digit per slot. Here randomMap also goes into the same file, so the
  // form and the switch agree.
  const std::string lastRace = s.randomMap != 0 ? std::to_string(profile.race) : SlotDigits(races);
  struct TKeyValue {
    const char* key;
    std::string value;
  };
  std::vector<TKeyValue> keys = {{"color", std::to_string(profile.color)}, {"race", std::to_string(profile.race)}};
  for (const TSetupIntKey& entry : SETUP_SWITCHES) keys.push_back({entry.key, std::to_string(s.*entry.field)});
  const std::vector<TKeyValue> rest = {
      {"mapname", SetupText(s.map, sizeof s.map)},
      {"randommapflags", std::to_string(static_cast<i32>(s.disabledFeatures))},
      {"mapsize", std::to_string(s.mapSize)},
      {"startinggold", std::to_string(s.startingGold)},
      {"worldpop", std::to_string(s.worldPop)},
      {"maxplayers", std::to_string(s.players)},
      {"victorycond", SetupText(s.victory, sizeof s.victory)},
      {"victorytreshold", SetupText(s.limit, sizeof s.limit)},
      {"gamespeed", std::to_string(s.gameSpeed)},
      {"season", std::to_string(s.season)},
      {"control", SlotDigits(s.mapCtrl)},
      {"lastrace", lastRace},
      {"difficulties", SlotDigits(s.aiDifficulty)},
      {"profile", SlotDigits(s.aiProfile)},
      {"indexmap", SlotDigits(s.owner)},
  };
  keys.insert(keys.end(), rest.begin(), rest.end());
  for (const TKeyValue& entry : keys) {
    if (TErrorId err = ini.SetString(PLAYER_SECTION, entry.key, entry.value.c_str())) return err;
  }
  // All slots are written, also unused ones, and "Count" says so; ReadProfileSetup reads no more
  // sections than it names.
  if (TErrorId err = ini.SetInt(PLAYERS_SECTION, "Count", static_cast<i32>(SETUP_SLOTS))) return err;
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    const std::string section = SlotSection(i);
    const TVXSetupSlot& slot = profile.players[i];
    if (TErrorId err = ini.SetString(section.c_str(), "plrname", slot.name.c_str())) return err;
    const std::pair<const char*, i32> numbers[] = {{"plrteam", slot.team},   {"plrcolor", slot.colour},
                                                   {"plrbonus", slot.bonus}, {"plrnation", slot.race},
                                                   {"plrtype", slot.kind}};
    for (const auto& [key, value] : numbers) {
      if (TErrorId err = ini.SetInt(section.c_str(), key, value)) return err;
    }
  }
  return nullptr;
}

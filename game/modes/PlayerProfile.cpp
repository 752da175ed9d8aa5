#include "game/modes/PlayerProfile.h"

#include <string>
#include <variant>

#include "engine/core/TextFormat.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameStats.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"

namespace {

constexpr char PROFILES_FOLDER[] = "profiles";
constexpr char PLAYER_SECTION[] = "Player";
constexpr char GAMES_KEY[] = "games";

// The profile file of a game record: its keys in the order written, each
// with the field it holds.
using TStatsField = std::variant<std::string TVXGameStats::*, u8 TVXGameStats::*, u16 TVXGameStats::*,
                                 u32 TVXGameStats::*, i32 TVXGameStats::*>;
struct TStatsKey {
  const char* key;
  TStatsField field;
};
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

// Makes every folder of a relative path that is missing.
void MakeFolders(const std::string& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    (void)FileMakeDir(path.substr(0, start ? start - 1 : 0).c_str(), path.substr(start, slash - start).c_str());
    start = slash + 1;
  }
}

std::string ProfilePath(const TVXProfile& profile) { return profile.folder + "/" + PROFILE_FILE; }

}  // namespace

void TVXGameStats::WriteIni(const char* section, CHashIni& ini) {
  // The class with the most gold, the first of equals.
  favoriteUnit.clear();
  u32 most = 0;
  for (const auto& [name, gold] : classGold) {
    if (gold > most) {
      most = gold;
      favoriteUnit = name;
    }
  }
  for (const TStatsKey& entry : STATS_KEYS) {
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
  for (const TStatsKey& entry : STATS_KEYS) {
    const TErrorId err = std::visit(
        [&](auto member) -> TErrorId {
          auto& value = this->*member;
          using TValue = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<TValue, std::string>) {
            const char* text = ini.GetString(section, entry.key);
            if (!text) return ERR_UNKNOWN;
            value = text;
          } else {
            i32 number = 0;
            if (TErrorId readErr = ini.GetInt(section, entry.key, number)) return readErr;
            if constexpr (std::is_same_v<TValue, u8>) {
              value = number != 0 ? 1 : 0;
            } else {
              value = static_cast<TValue>(number);
            }
          }
          return nullptr;
        },
        entry.field);
    if (err == ERR_UNKNOWN && std::string(entry.key) == LAST_REQUIRED_KEY) return nullptr;
    if (err) return err;
  }
  return nullptr;
}

TErrorId SaveDefaultProfile(const TVXProfile* profile) {
  if (!profile || profile->folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(10, 10);
  (void)ini.Load(PROFILES_INI);
  if (TErrorId err = ini.SetString("", "default", profile->folder.c_str())) return err;
  MakeFolders(PROFILES_FOLDER);
  return ini.Save(PROFILES_INI);
}

TErrorId RecordGameResult(const TVXProfile& profile, TVXGameStats& record) {
  if (profile.folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(1000, 100);
  const std::string path = ProfilePath(profile);
  (void)ini.Load(path.c_str());
  // A game that ends twice (a save played on) keeps its one section.
  u32 n = 0;
  u32 games = 0;
  bool found = false;
  for (; ini.FindSection(GameSection(games).c_str()); ++games) {
    const char* id = ini.GetString(GameSection(games).c_str(), "id");
    if (!found && id && record.id == id) {
      n = games;
      found = true;
    }
  }
  if (!found) {
    n = games;
    ++games;
  }
  record.WriteIni(GameSection(n).c_str(), ini);
  if (TErrorId err = ini.SetInt(PLAYER_SECTION, GAMES_KEY, static_cast<i32>(games))) return err;
  MakeFolders(profile.folder);
  return ini.Save(path.c_str());
}

void RecordLocalGameResult(CVXBasicGame& game) {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  if (g_WorldMode->IsEditor() || game.gameData.adventure || !profile) return;
  const CVXPlayer* local = game.GetLocalPlayer();
  TVXGameStats* record = local ? game.GetStats().GetStatsByIndex(local->ID) : nullptr;
  if (record) (void)RecordGameResult(*profile, *record);
}

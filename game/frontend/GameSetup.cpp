/*
 * Turns the compact setup record of the game setup pages into the settings a game starts from, and
 * into the texts shown about it. PrepareSetupStart first checks that the map pack or random map
 * template is there, then BuildGameSettings loads or creates the settings and writes the setup's
 * choices over them. Players come from an IVXSetupSlots, so single and network games share that
 * code. BuildSetupSummary makes one translated line per option and joins them. Nothing is handed
 * to the caller's settings pointer until the whole build has succeeded.
 */
#include "game/frontend/GameSetup.h"

#include <cstring>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/TVXMapDescr.h"
#include "game/ai/AIProfiles.h"
#include "game/frontend/GameSetupLists.h"
#include "game/frontend/ProgramVersion.h"
#include "game/modes/GameFolder.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

static_assert(SETUP_VERSION_WORD == PROGRAM_VERSION, "the setup key carries the program's version word");

namespace {

// Marks a player without a team. Team 0 also makes no alliance, as the relations at the end of
// BuildGameSettings show.
constexpr u8 NO_TEAM = 255;
constexpr i32 MAX_SETUP_MAP_SIZE = 2;

// Returns the game's translation table or, while there is none, one shared empty table that lives
// until the program ends.
CTranslationTable& SummaryTable() {
  if (g_GameTranslationTable) return *g_GameTranslationTable;
  // Without the game's texts every key stands for itself.
  static CTranslationTable keysOnly("");
  return keysOnly;
}

size_t TranslatedLength(CTranslationTable& table, const char* text) { return std::strlen(table.Translate(text)); }

size_t ArgumentLength(CTranslationTable& table, const TTransArg& arg) {
  // Only text arguments are measured, in translated form; numbers fit in the fixed allowance
  // FormatLine adds for each argument.
  return arg.GetKind() == TTransArg::TEXT ? TranslatedLength(table, arg.GetText()) : 0;
}

// One line through the table's format, as long as it comes out; a trailing
// line break of the key is left to the join.
template <class... TArgs>
std::string FormatLine(const char* key, const TArgs&... args) {
  CTranslationTable& table = SummaryTable();
  // A generous first guess. An untranslated key of 8 characters gives 80, an argument of 10 adds
  // 36 and the closing zero argument adds 16, so the buffer has 132 bytes.
  size_t size = TranslatedLength(table, key) * 2 + 64;
  // The extra zero keeps the array from being empty when the line has no arguments.
  const TTransArg list[] = {TTransArg(args)..., TTransArg(0)};
  for (const TTransArg& arg : list) size += ArgumentLength(table, arg) * 2 + 16;
  std::string buffer;
  std::string line;
  // A text may name an argument more than once: a result that fills the
  // buffer is made again in a larger one.
  for (u32 tries = 0; tries < 8; ++tries, size *= 4) {
    buffer.assign(size, '\0');
    table.Format(buffer.data(), static_cast<u32>(buffer.size()), key, args...);
    line = buffer.c_str();
    // A result that fills the buffer to its last character may have been cut, so it counts as too
    // long. With 132 bytes, up to 130 characters are accepted and 131 lead to another try with
    // 528. After eight tries the last result is used as it is.
    if (line.size() + 1 < size) break;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The context is passed along because the same English word, such as "Normal", is used for both
// population and map size.
std::string InContext(const char* text, const char* context) { return SummaryTable().Translate(text, context); }

const char* YesNo(bool yes) { return yes ? "Yes" : "No"; }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  return out;
}

// Only the three listed values have a name; others leave the text after the label empty.
std::string PopulationName(i32 worldPop) {
  switch (worldPop) {
    case 50: return InContext("Low", "population");
    case 100: return InContext("Normal", "population");
    case 150: return InContext("High", "population");
    default: return std::string();
  }
}

std::string SizeName(i32 sizeIndex) {
  static const char* const names[] = {"Small", "Normal", "Huge"};
  return sizeIndex >= 0 && sizeIndex <= MAX_SETUP_MAP_SIZE ? InContext(names[sizeIndex], "mapsize") : std::string();
}

// Victory, limit, population, gold and speed lines.
void AddGameLines(std::vector<std::string>& lines, const TVXGameSetup& setup, const CHashIni* ini) {
  const std::string victory = SetupText(setup.victory, sizeof setup.victory);
  // The first word of the victory text is not shown: "A Long War" would appear as "Long War". The
  // limit lookup below still gets the full text.
  const size_t blank = victory.find(' ');
  const std::string victoryName = blank == std::string::npos ? victory : victory.substr(blank + 1);
  lines.push_back(FormatLine("Victory: %s1", victoryName.c_str()));
  const std::string limit = LookupConstIniText(ini, victory, SetupText(setup.limit, sizeof setup.limit));
  // A condition without a limit text gets no line at all.
  if (!limit.empty()) lines.push_back(FormatLine("Limit: %s1\n", limit.c_str()));
  lines.push_back(FormatLine("World pop: %s1", PopulationName(setup.worldPop).c_str()));
  const std::string gold = setup.startingGold == -1 ? "Default" : std::to_string(setup.startingGold);
  lines.push_back(FormatLine("Starting gold: %s1", gold.c_str()));
  lines.push_back(FormatLine("Game speed: %s1", GameSpeedName(ini, setup.gameSpeed).c_str()));
}

void AddOptionLines(std::vector<std::string>& lines, const TVXGameSetup& setup) {
  // Exploration and fog are stored as switches that turn them off, so zero means "Yes" here; the
  // two sharing options are stored the direct way.
  lines.push_back(FormatLine("Exploration: %s1", YesNo(setup.noExploration == 0)));
  lines.push_back(FormatLine("Fog of war: %s1", YesNo(setup.noFog == 0)));
  lines.push_back(FormatLine("Shared control: %s1", YesNo(setup.sharedControl != 0)));
  lines.push_back(FormatLine("Shared support: %s1", YesNo(setup.sharedSupport != 0)));
}

void AddFeatureLines(std::vector<std::string>& lines, const TVXGameSetup& setup) {
  static const char* const features[] = {"Caves",    "Teuton tents",        "Stonehenges",            "Ruins",
                                         "Outposts", "Additional villages", "Additional strongholds", "Wildlife"};
  for (u32 i = 0; i < 8; ++i) {
    // The order of the names is tied to the bits: the first, Caves, tests 0x2 and the last,
    // Wildlife, tests 0x100. Moving a name without its bit would mislabel the options.
    const bool off = (setup.disabledFeatures & (0x2u << i)) != 0;
    lines.push_back(FormatLine("%s1: %s2\n", features[i], off ? "Disabled" : "Enabled"));
  }
}

std::unique_ptr<CHashIni> ReadConstIni() {
  auto ini = std::make_unique<CHashIni>(32, 256);
  // Load returns an error when it fails. Null is an accepted result: GameSpeedName, for one, then
  // returns an empty text.
  if (ini->Load("data/Const.ini")) return nullptr;
  return ini;
}

// The format needs exactly four unsigned number fields, which are filled from the highest byte to
// the lowest.
void LogAddress(const char* format, u32 address) {
  if (GetLog().enabled) {
    GetLog().Printf(format, address >> 24, address >> 16 & 0xff, address >> 8 & 0xff, address & 0xff);
  }
}

}  // namespace

void MakeDefaultSetup(TVXGameSetup& setup, u32 applicationTimeMs) {
  SetDefaultSetupOptions(setup);
  const i32 players = GetTemplateMaxPlayers(DEFAULT_SETUP_TEMPLATE, 1);
  // The template's player count is forced into the range 0 to SETUP_SLOTS, because the loop below
  // uses it to index mapCtrl. A negative count becomes 0.
  setup.players = static_cast<u16>(players < 0 ? 0 : (players > static_cast<i32>(SETUP_SLOTS) ? SETUP_SLOTS : players));
  // The product wraps at 32 bits: a time of 1 gives 0x87654321 and a time of 2 gives 0x0ECA8642.
  // The multiplier is odd, so different times give different seeds.
  setup.seed = applicationTimeMs * 0x87654321u;
  for (u32 i = 0; i < setup.players; ++i) setup.mapCtrl[i] = SETUP_CONTROL_ANY;
  // Comes last because the key is computed from the fields set above.
  setup.key = ComputeSetupKey(setup);
}

// Returns the first name whose constant is at least the given speed, so the names must stay in
// rising order of their constants. If Slow were 500 and Normal 1000, a speed of 700 would be
// "Normal". A name without a constant is skipped, and -1 is answered even without the file.
std::string GameSpeedName(const CHashIni* constIni, i32 gameSpeed) {
  if (gameSpeed == -1) return "Variable";
  static const char* const names[] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};
  if (!constIni) return std::string();
  for (const char* name : names) {
    i32 value = 0;
    if (!constIni->GetInt("GamePlay", (std::string(name) + "Speed").c_str(), value) && value >= gameSpeed) return name;
  }
  return std::string();
}

std::string BuildSetupSummary(const TVXGameSetup& setup, bool networkGame, const CHashIni* constIni) {
  // Owns the file read here until the function returns, since constIni may point into it.
  std::unique_ptr<CHashIni> ownIni;
  if (!constIni) {
    ownIni = ReadConstIni();
    constIni = ownIni.get();
  }
  std::vector<std::string> lines;
  // A random map is described from the setup alone. A finished map has to be loaded for its name,
  // size and description, and the summary is empty if that fails.
  if (setup.randomMap != 0) {
    const std::string map = SetupText(setup.map, sizeof setup.map);
    lines.push_back(FormatLine("Random map: %s1", GetTemplateName(map).c_str()));
    lines.push_back(FormatLine("Map size: %s1", SizeName(setup.mapSize).c_str()));
    AddGameLines(lines, setup, constIni);
    AddOptionLines(lines, setup);
    AddFeatureLines(lines, setup);
    return JoinLines(lines);
  }
  std::unique_ptr<TVXBasicGameSettings> settings;
  TVXMapDescr mapDescr;
  const std::string map = SetupText(setup.map, sizeof setup.map);
  if (CreateGameSettings(map.c_str(), settings, networkGame ? GAME_KIND_MULTI : GAME_KIND_SINGLE, &mapDescr) ||
      !settings) {
    return std::string();
  }
  lines.push_back(FormatLine("Map: %s1", settings->gamedata.name.c_str()));
  for (i32 i = 0; i <= MAX_SETUP_MAP_SIZE; ++i) {
    // The sizes tested are 8192, 16384 and 32768; a map of another width gets no size line.
    if (mapDescr.sizeX == (8192 << i)) lines.push_back(FormatLine("Map size: %s1", SizeName(i).c_str()));
  }
  AddGameLines(lines, setup, constIni);
  AddOptionLines(lines, setup);
  lines.push_back(FormatLine("Map description: %s1", settings->gamedata.description.c_str()));
  return JoinLines(lines);
}

// Copies the race of each map player into the setup. On a false return the setup is unchanged, as
// the map is loaded before the first write.
bool TakeMapRaces(TVXGameSetup& setup, bool networkGame) {
  if (setup.randomMap != 0) return false;
  std::unique_ptr<TVXBasicGameSettings> settings;
  const std::string map = SetupText(setup.map, sizeof setup.map);
  if (CreateGameSettings(map.c_str(), settings, networkGame ? GAME_KIND_MULTI : GAME_KIND_SINGLE, nullptr) ||
      !settings) {
    return false;
  }
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    const i32 race = settings->playerdata[i].race;
    // Races from rGaul to rMutable are kept, with rMutable itself included; BuildGameSettings is
    // stricter with the race a slot asks for.
    setup.mapRace[i] = static_cast<u8>(race >= rGaul && race <= rMutable ? race : rRandom);
  }
  return true;
}

bool CSingleSetupSlots::GetSlot(i32 slot, TVXSetupSlot& out) {
  // An owner number is an index into slots, so one of SETUP_SLOTS or more means that nobody holds
  // the slot.
  if (slot < 0 || slot >= static_cast<i32>(SETUP_SLOTS) || setup.owner[slot] >= SETUP_SLOTS) return false;
  out = slots[setup.owner[slot]];
  return true;
}

i32 CSingleSetupSlots::GetLocalSlot() {
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    // Owner 0 stands for the local player; the first slot with that owner is taken, and slot 0 if
    // there is none.
    if (setup.owner[s] == 0) return static_cast<i32>(s);
  }
  return 0;
}

TErrorId BuildGameSettings(const TVXGameSetup& setup, IVXSetupSlots& slots,
                           std::unique_ptr<TVXBasicGameSettings>& out) {
  const bool network = slots.IsNetworkGame();
  const bool random = setup.randomMap != 0;
  const std::string map = SetupText(setup.map, sizeof setup.map);
  // Filled privately and moved to out at the very end, so an error return leaves the caller's
  // pointer as it was.
  std::unique_ptr<TVXBasicGameSettings> made;
  const i32 kind = network ? GAME_KIND_MULTI : GAME_KIND_SINGLE;
  // A random map has no game folder to read: the game generates its map.
  if (TErrorId err = random ? CreateRandomMapSettings(RANDOM_MAP_SETTINGS_FOLDER, made, kind)
                            : CreateGameSettings(map.c_str(), made, kind, nullptr)) {
    return err;
  }
  auto* g = ObjectCast<TVXGameSettings>(made.get());
  if (!g) return ERR_UNKNOWN;
  // Stays null in a single game, which also switches off the peer addresses in the player loop.
  auto* multi = network ? ObjectCast<TVXGameMultiSettings>(made.get()) : nullptr;

  g->fogofwar = setup.noFog == 0;
  g->exploration = setup.noExploration == 0;
  g->gamedata.adventure = 0;
  g->gamedata.singleOnly = 1;
  // "Map Default" (the settings dialog's word for a scenario's own
  // condition) names no script: the map keeps its condition and limit.
  const std::string victory = SetupText(setup.victory, sizeof setup.victory);
  if (victory != MAP_DEFAULT_VICTORY) {
    g->gamedata.victoryCondition = victory;
    g->gamedata.victoryThreshold = SetupText(setup.limit, sizeof setup.limit);
  }
  g->gamedata.season = setup.season;
  g->animatedecors = 1;
  g->colorize = 0;
  g->random = random ? 1 : 0;
  g->normalseed = 0;
  g->syncseed = setup.seed;

  TVXRandomMapSettings& rm = g->rmsettings;
  const u32 off = setup.disabledFeatures;
  rm.no_decorations = rm.no_shipyards = rm.no_trees = 0;
  // These fields receive the flag's own bit and not 1, so they should be tested for zero or
  // non-zero.
  rm.no_itemholders = static_cast<i32>(off & SETUP_NO_ITEM_HOLDERS);
  rm.no_outposts = static_cast<i32>(off & SETUP_NO_OUTPOSTS);
  rm.no_ruins = static_cast<i32>(off & SETUP_NO_RUINS);
  rm.no_stonehenge = static_cast<i32>(off & SETUP_NO_STONEHENGES);
  rm.no_strongholds = static_cast<i32>(off & SETUP_NO_STRONGHOLDS);
  rm.no_teleports = static_cast<i32>(off & SETUP_NO_CAVES);
  rm.no_teutontents = static_cast<i32>(off & SETUP_NO_TEUTON_TENTS);
  rm.no_villages = static_cast<i32>(off & SETUP_NO_VILLAGES);
  rm.no_wildlife = static_cast<i32>(off & SETUP_NO_WILDLIFE);
  if (random) {
    rm.randommapXML = map;
    // For a random map the game path is the common settings folder, and the template name goes
    // into randommapXML instead.
    g->gamepath = RANDOM_MAP_SETTINGS_FOLDER;
  } else {
    g->gamepath = map;
  }
  // Sizes past huge would shift the map size out of range: they count as huge.
  const i32 sizeIndex = setup.mapSize < 0 ? 0 : (setup.mapSize > MAX_SETUP_MAP_SIZE ? MAX_SETUP_MAP_SIZE : setup.mapSize);
  // Index 0, 1 or 2 gives 8192, 16384 or 32768, the same sizes BuildSetupSummary looks for.
  rm.mapsize = 8192 << sizeIndex;
  g->gamespeed = setup.gameSpeed;
  g->worldpop = setup.worldPop;
  g->startinggold = setup.startingGold;

  u8 team[SETUP_SLOTS] = {};
  const i32 localSlot = slots.GetLocalSlot();
  // Counts setup slots while k counts map players. They drift apart when the map has computer
  // players of its own: if player 1 is one, slot 0 goes to player 0 and slot 1 to player 2.
  i32 s = 0;
  for (i32 k = 0; k < static_cast<i32>(SETUP_SLOTS); ++k) {
    TVXPlayerData& player = g->playerdata[k];
    // This is the control the map itself set, tested before the slot is applied. Such a player
    // takes no setup slot and joins no team.
    if (player.control == ctrComputer) {
      team[k] = NO_TEAM;
      rm.teams[k] = rm.race[k] = NO_TEAM;
      player.bonusindex = -1;
      if (player.race == rMutable) player.race = rRandom;
      continue;
    }
    // The local slot number is turned into the map's player number, which can be higher.
    if (s == localSlot) g->gamedata.startPlayer = k;
    TVXSetupSlot slot;
    // A slot nobody holds is treated as closed, and the player is disabled below.
    if (!slots.GetSlot(s, slot)) slot.kind = SLOT_CLOSED;
    player.id = k;
    // A colour outside the table is built as its first one.
    player.color = PlayerSlotColour(slot.colour < 0 || slot.colour > 12 ? 0 : slot.colour);
    player.name = slot.name;
    player.bonusindex = network && setup.noBonus != 0 ? -1 : slot.bonus;
    // Races outside rGaul to rIberian, rMutable among them as long as it lies above rIberian,
    // become random.
    player.race = slot.race >= rGaul && slot.race <= rIberian ? slot.race : rRandom;
    if (slot.kind == SLOT_COMPUTER) {
      player.control = ctrComputer;
      player.difficulty = setup.aiDifficulty[s] + 1;
      const u32 profile = setup.aiProfile[s];
      // A profile number past the end of the list gives an empty script name instead of reading
      // outside it.
      player.aiscript = profile < g_AIProfiles.size() ? g_AIProfiles[profile] : std::string();
    } else if (slot.kind == SLOT_HUMAN) {
      player.control = ctrHuman;
    } else {
      player.control = ctrDisabled;
    }
    // Disabled players get the same no-team marks as the map's own computer players, so they
    // cannot become allies of anyone.
    if (player.control == ctrDisabled) {
      team[k] = NO_TEAM;
      rm.teams[k] = rm.race[k] = NO_TEAM;
      player.race = rRandom;
    } else {
      team[k] = static_cast<u8>(slot.team);
      rm.teams[k] = static_cast<u8>(slot.team);
      rm.race[k] = static_cast<u8>(player.race);
      player.real = 1;
    }
    if (multi && player.control == ctrHuman) {
      const u32 address = slots.GetPlayerAddress(s);
      multi->peerAddresses[k] = PeerAddressFromStartAddress(address);
      LogAddress("\nAdded player: %u.%u.%u.%u\n", address);
    }
    // Reached only for players who used a setup slot, since the map's own computer players leave
    // the loop body earlier.
    ++s;
  }

  // The value stored for allied pairs: 17 with no sharing, 49 with shared control, 21 with shared
  // support and 53 with both.
  const u32 relation = 17u + (setup.sharedControl != 0 ? 32u : 0u) + (setup.sharedSupport != 0 ? 4u : 0u);
  for (i32 i = 0; i < PLAYER_SLOT_COUNT; ++i) {
    for (i32 j = i + 1; j < PLAYER_SLOT_COUNT; ++j) {
      // The index tests come first because team has only SETUP_SLOTS entries while the loops run
      // to PLAYER_SLOT_COUNT. Two players on team 2 are allies; two on team 0 are not.
      const bool allies = i < static_cast<i32>(SETUP_SLOTS) && j < static_cast<i32>(SETUP_SLOTS) && team[i] == team[j] &&
                          team[i] != 0 && team[i] != NO_TEAM;
      // Written to both sides, so the relation is the same seen from either player. Pairs that are
      // not allied are reset to 0, whatever the map had set.
      g->playerdata[i].relation[j] = g->playerdata[j].relation[i] = allies ? relation : 0;
      if (allies) g->playerdata[i].allied = g->playerdata[j].allied = 1;
    }
  }
  out = std::move(made);
  return nullptr;
}

// Checks the map before anything is built, so the page can tell a missing map or a bad template
// from other failures. The settings are filled only when the result is READY.
ESetupStart PrepareSetupStart(const TVXGameSetup& setup, IVXSetupSlots& slots,
                              std::unique_ptr<TVXBasicGameSettings>& out, TSetupStartFailure* failure) {
  if (setup.randomMap != 0) {
    // A template that does not read stops the start here, where the page
    // can still show why; the map itself is made as the game starts.
    TSetupStartFailure found;
    found.word = CheckRandomMapTemplate(SetupText(setup.map, sizeof setup.map), found.where);
    if (found.word) {
      // The caller may pass null when it does not need the reason.
      if (failure) *failure = found;
      return ESetupStart::RANDOM_MAP;
    }
  } else {
    const std::string pack = SetupText(setup.map, sizeof setup.map) + ".bfzp";
    if (!FileExists(pack.c_str())) return ESetupStart::NO_MAP;
  }
  // BuildGameSettings returns null on success, so a non-null error selects FAILED.
  return BuildGameSettings(setup, slots, out) ? ESetupStart::FAILED : ESetupStart::READY;
}

std::string MissingMapText(const TVXGameSetup& setup) {
  const std::string map = SetupText(setup.map, sizeof setup.map);
  return FormatLine("You don't have the map file '%s1.bfzp' and can't participate in this game.", map.c_str());
}

std::string RandomMapFailedText(const TSetupStartFailure& failure) {
  // A failure without a word is shown with an empty text, because a null pointer must not reach
  // the formatting.
  return FormatLine("The random map cannot be made: %s1 (%s2)", failure.word ? failure.word : "", failure.where.c_str());
}

// zrmg: one random map from a template and a seed, as the game makes it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/RandomMapQuality.h"
#include "game/shell/GameModules.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolUsage.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

constexpr const char USAGE[] =
    "usage: zrmg TEMPLATE SEED OUTFOLDER [-size=N] [-teams=T,..] [-races=R,..] [-no=WORD,..] [-draws] [-strict]\n"
    "            [-check=land|islands [-seeds=N]]\n"
    "  Generates the random map of TEMPLATE (a path, or a name in data/RandomMap/) with the\n"
    "  synchronised random generator seeded with SEED, and writes OUTFOLDER as a map folder\n"
    "  (map.xml, the grids, map.obj.xml) that zvgame -map=OUTFOLDER opens, with preview.bmp.\n"
    "  Run in the game's folder (its data/ and Packs/).\n"
    "  -size=     8192, 16384 (default) or 32768\n"
    "  -teams=    the team of slots 0.. (0..4, - or 255 unused); default 1,2\n"
    "  -races=    the people of slots 0.. (0 Gaul, 1 Rome, 2 Carthage, 3 Iberia, 4 drawn); default 0,1\n"
    "  -no=       content left out: decorations, itemholders, outposts, ruins, shipyards,\n"
    "             stonehenge, strongholds, teleports, teutontents, trees, villages, wildlife\n"
    "  -draws     lists every draw of the random generator\n"
    "  Prints what each block of game object rules placed and every element of the\n"
    "  placement script that was refused, with its line.\n"
    "  -strict    a refused element fails the run (status 1)\n"
    "  -check=    checks the map: no building on water or blocked ground, no land object\n"
    "             or tree on water, no unit on blocked ground, every shipyard's slip on\n"
    "             water; land: every stronghold reaches the others; islands: every\n"
    "             player's island has a shipyard and boats stand on the sea. Prints the\n"
    "             boats, the benefit shares, their spread and each player's distance to\n"
    "             the nearest independent village; a failed check is status 1.\n"
    "  -seeds=N   with -check, the maps of seeds SEED..SEED+N-1, one line each and a\n"
    "             summary; OUTFOLDER receives the first map that fails, if any\n"
    "  Status 0 done, 1 failed (error word, file and line on stderr), 2 bad command line.\n";

// The synchronised generator, each draw printed when asked.
class CListedRandom : public CRandom {
 public:
  // The numbers come from the inner generator whether or not they are listed, so -draws does not
  // change the map.
  explicit CListedRandom(bool print) : listing(print) {}
  void Seed(u32 n) override { inner.Seed(n); }
  i32 Range(i32 low, i32 high) override {
    const i32 value = inner.Range(low, high);
    if (listing) std::printf("Rnd(%d..%d) = %d\n", low, high, value);
    return value;
  }

 private:
  CLcgRandom inner;
  bool listing;
};

// Reads a decimal number in low..high. 255, also written "-", is accepted outside the range as the
// mark of an unused slot: with 0..4, "3" and "255" pass and "7" fails. On failure out keeps its
// value.
bool ParseNumber(const std::string& text, long low, long high, long& out) {
  if (text == "-") {
    out = 255;
    return true;
  }
  char* end = nullptr;
  // strtol reports overflow through errno and never clears it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test, because strtol reads it as 0 with end at the terminator.
  if (text.empty() || *end != '\0' || errno != 0 || ((value < low || value > high) && value != 255)) return false;
  out = value;
  return true;
}

// "a,b,c" into the slots' bytes, the rest unused.
bool ParseSlots(const std::string& text, long high, u8 (&out)[RANDOM_MAP_SLOTS]) {
  // Clearing first means a list replaces the defaults as a whole: "3" sets slot 0 and leaves the
  // others unused. After a failure the slots may be partly filled, so the caller must not go on
  // with them.
  std::fill(std::begin(out), std::end(out), RANDOM_MAP_UNUSED_SLOT);
  size_t start = 0;
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    const size_t comma = text.find(',', start);
    long value = 0;
    // Without a further comma the length is huge and substr cuts it to the rest of the text. An
    // empty entry, as in "1,,2" or after a trailing comma, is refused by ParseNumber.
    if (!ParseNumber(text.substr(start, comma - start), 0, high, value)) return false;
    out[slot] = static_cast<u8>(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
  // Reached when a comma follows the last slot, so the list has too many entries.
  return false;
}

// Switches off the content named in a comma-separated list. Switches are only ever set here, so
// repeated -no= options add up, and one unknown word refuses the whole list.
bool ParseFeatures(const std::string& text, TVXRandomMapSettings& settings) {
  size_t start = 0;
  // start may equal the size after a trailing comma; substr allows that and yields an empty word,
  // which is then looked up like the others.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string word = text.substr(start, comma - start);
    bool known = false;
    for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) {
      if (word == RANDOM_MAP_FEATURE_WORDS[i]) {
        settings.FeatureSwitch(i) = 1;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// One line of a checked map: its seed, faults, shares and village distances.
void PrintQuality(long seed, const TRandomMapQuality& q) {
  std::printf("seed %ld: %s boats %u spread %.3f shares", seed, q.Passes() ? "pass" : "FAIL", q.boats, q.shareSpread);
  for (float s : q.shares) {
    // A negative share marks a slot to leave out. The village loop below applies the same test, so
    // the n-th share and the n-th distance on the line belong to the same slot.
    if (s >= 0.0f) std::printf(" %.3f", s);
  }
  std::printf(" villages");
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    if (q.shares[i] >= 0.0f) std::printf(" %d", q.villageDistance[i]);
  }
  std::printf("\n");
  for (const std::string& f : q.faults) std::printf("  %s\n", f.c_str());
}

// The checked maps of `count` seeds from `first`; the first failing map (or
// the only one) written to the folder. The number of maps failing a check.
TErrorId CheckSeeds(const TVXRandomMapSettings& request, const TQualityRequest& checks, CRandom& random,
                    const CHashIni& constants, long first, long count, const std::string& folder,
                    TTemplateFailure& failure, TPlacementOutcome& placement, long& failed) {
  // The layouts are the same for all seeds and are loaded once, before the loop.
  CVXSettlementLayouts layouts;
  if (TErrorId err = layouts.LoadSettlementLayouts(constants)) {
    failure = layouts.GetFailure();
    return err;
  }
  failed = 0;
  long fair = 0;
  bool written = false;
  for (long seed = first; seed < first + count; ++seed) {
    // Each seed works on its own copy of the request, with the generator seeded anew and the
    // placement emptied, so a map does not depend on the seeds before it. After the loop the
    // caller holds the placement of the last map.
    TVXRandomMapSettings settings = request;
    std::unique_ptr<CVXMap> map;
    TVillageSites sites;
    random.Seed(static_cast<u32>(seed));
    placement = {};
    // A map that cannot be generated ends the whole run with an error; it is not counted as a
    // failed check.
    if (TErrorId err = GenerateRandomMap(settings, random, constants, layouts, map, failure, &sites, &placement)) {
      std::printf("seed %ld: %s %s:%u\n", seed, failure.word ? failure.word : err, failure.file.c_str(), failure.line);
      return err;
    }
    TRandomMapQuality quality;
    CheckRandomMapQuality(*map, sites, placement.shares, checks, quality);
    PrintQuality(seed, quality);
    // Passing and fairness are counted independently, so the fair maps in the summary are not a
    // subset taken from the passing ones.
    failed += quality.Passes() ? 0 : 1;
    fair += quality.Fair() ? 1 : 0;
    // With one seed the map is saved whatever the result. With seeds 5 to 8 where 6 and 8 fail,
    // only the map of 6 is saved, while failed becomes 2.
    if (!written && (count == 1 || !quality.Passes())) {
      written = true;
      TErrorId err = SaveMapToFolder(*map, folder.c_str());
      const std::string preview = folder + "/preview.bmp";
      // The preview is written only after the map folder was saved. Its failure names the preview
      // file, and the test of the word below keeps that entry from being replaced by the folder.
      if (!err && (err = WriteRandomMapPreview(*map, sites, preview.c_str()))) failure = {err, preview, 0};
      if (err) {
        if (!failure.word) failure = {err, folder, 0};
        return err;
      }
    }
    // The map is destroyed at the end of this pass, so the global pointer is cleared first. The
    // early returns skip this line; main restores the pointer after the call.
    g_CurrentMap = nullptr;
  }
  std::printf("checked %ld maps: %ld pass, %ld fail, %ld with a share spread under %.2f\n", count, count - failed,
              failed, fair, static_cast<double>(QUALITY_FAIR_SPREAD));
  // Failed checks are no error here: they are reported through failed, which main turns into
  // status 1.
  return nullptr;
}

// Prints the failure's own word, or err when it has none, with file and line, and returns the exit
// status so that callers can return it directly.
int Fail(const TTemplateFailure& failure, TErrorId err) {
  std::fprintf(stderr, "zrmg: %s %s:%u\n", failure.word ? failure.word : err, failure.file.c_str(), failure.line);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A new option goes into this list and into the loop below, where an argument that matches no
  // branch is taken as an operand.
  const int check =
      ToolCheckArguments(argc, argv, USAGE, {"-size=", "-teams=", "-races=", "-no=", "-draws", "-strict", "-check=", "-seeds="},
                         EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  TVXRandomMapSettings settings;
  settings.mapsize = 16384;
  // The default is two players: slot 0 on team 1 with people 0, slot 1 on team 2 with people 1.
  std::fill(std::begin(settings.teams), std::end(settings.teams), RANDOM_MAP_UNUSED_SLOT);
  std::fill(std::begin(settings.race), std::end(settings.race), RANDOM_MAP_UNUSED_SLOT);
  settings.teams[0] = 1;
  settings.teams[1] = 2;
  settings.race[0] = 0;
  settings.race[1] = 1;
  bool draws = false;
  bool strict = false;
  bool checking = false;
  long seeds = 1;
  TQualityRequest checks;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long value = 0;
    if (a.rfind("-size=", 0) == 0) {
      // 255 is refused as a size because it is also what "-" turns into.
      if (!ParseNumber(a.substr(6), 1, 65536, value) || value == 255) return ToolUsageError(USAGE);
      settings.mapsize = static_cast<i32>(value);
    } else if (a.rfind("-teams=", 0) == 0) {
      if (!ParseSlots(a.substr(7), RANDOM_MAP_MAX_TEAM, settings.teams)) return ToolUsageError(USAGE);
    } else if (a.rfind("-races=", 0) == 0) {
      if (!ParseSlots(a.substr(7), RANDOM_MAP_RANDOM_RACE, settings.race)) return ToolUsageError(USAGE);
    } else if (a.rfind("-no=", 0) == 0) {
      if (!ParseFeatures(a.substr(4), settings)) return ToolUsageError(USAGE);
    } else if (a == "-draws") {
      draws = true;
    } else if (a == "-strict") {
      strict = true;
    } else if (a == "-check=land" || a == "-check=islands") {
      checking = true;
      // The two kinds of check exclude each other: land asks for linked strongholds, islands for
      // shipyards and boats. If the option is repeated, the last one counts.
      checks.strongholdsLinked = a == "-check=land";
      checks.shipyardPerIsland = !checks.strongholdsLinked;
      checks.boats = !checks.strongholdsLinked;
    } else if (a.rfind("-seeds=", 0) == 0) {
      // Here 255 is a valid count, so "-" has to be caught by its text before ParseNumber turns it
      // into 255.
      if (a.substr(7) == "-" || !ParseNumber(a.substr(7), 1, 100000, seeds)) return ToolUsageError(USAGE);
    } else {
      operands.push_back(a);
    }
  }
  long seed = 0;
  if (operands.size() != 3 || !ParseNumber(operands[1], 0, 0x7FFFFFFF, seed) || (seeds > 1 && !checking)) {
    return ToolUsageError(USAGE);
  }
  std::string path = operands[0];
  // A name without a slash is taken from the default folder, and the ending is added only if
  // absent, so "Name" and "Name.rm.xml" mean the same template. Anything with a slash is used as
  // given.
  if (path.find('/') == std::string::npos) {
    const std::string ending = ".rm.xml";
    // The size is compared first because the subtraction would wrap around for a name shorter than
    // the ending.
    if (path.size() < ending.size() || path.compare(path.size() - ending.size(), ending.size(), ending) != 0) {
      path += ending;
    }
    path = std::string(CVXMapTemplateHandler::DEFAULT_FOLDER) + path;
  }
  settings.randommapXML = path;
  const std::string folder = operands[2];
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // The error code is tested, not the returned bool, which is false also when the folder already
  // exists.
  if (made) {
    std::fprintf(stderr, "zrmg: %s %s:0\n", ERR_PATHNOTFOUND, folder.c_str());
    return 1;
  }

  GetLog().enabled = 0;
  CToolFileSystem files;
  if (TErrorId err = files.GetError()) return Fail({err, ".", 0}, err);
  CVXRootFileSystem root;
  if (TErrorId err = root.MountPacks("", "")) return Fail({err, "Packs/", 0}, err);
  HandleTableReset();
  // The classes' entities load through the visibles' seams, as in the game.
  auto seams = std::make_unique<CVXVisibleSeams>();
  TTemplateFailure failure;
  // From here on a failing step records err and its file instead of returning. Later steps are
  // skipped, but the teardown below still runs. The order matters: the class registry is used
  // right after the modules are started, and the constants are needed by the generator.
  TErrorId err = InitGameModules("");
  if (err) failure = {err, "data/commands/", 0};
  if (!err && (err = g_SCRegistry->LoadAll(GAME_CLASS_FOLDER))) failure = {err, GAME_CLASS_FOLDER, 0};
  CHashIni constants(32, 128);
  if (!err && (err = constants.Load("data/Const.ini"))) failure = {err, "data/Const.ini", 0};
  // The season's decoration types name the trees and decorations the
  // placement script plants.
  if (!err && (err = LoadDecorTypes(DECOR_TYPES_PATH, 0))) failure = {err, DECOR_TYPES_PATH, 0};
  TPlacementOutcome placement;
  long failed = 0;
  if (!err && checking) {
    u32 checksum = 0;
    // The timers live on this block's stack and hold the address of checksum, so checksum is
    // declared before them and g_GameTimers is cleared before the block ends.
    CGameTimers timers(&checksum);
    g_GameTimers = &timers;
    CListedRandom random(draws);
    CVXMap* const previous = g_CurrentMap;
    err = CheckSeeds(settings, checks, random, constants, seed, seeds, folder, failure, placement, failed);
    // Covers the early returns of CheckSeeds, whose local map is gone by now.
    g_CurrentMap = previous;
    g_GameTimers = nullptr;
  } else if (!err) {
    u32 checksum = 0;
    CGameTimers timers(&checksum);
    g_GameTimers = &timers;
    CListedRandom random(draws);
    // A single map is seeded here, whereas CheckSeeds seeds the generator itself for each map.
    random.Seed(static_cast<u32>(seed));
    err = GenerateRandomMapFolder(settings, random, constants, folder.c_str(), failure, true, &placement);
    g_GameTimers = nullptr;
  }
  // Reached after success and failure alike. The visibles' seams go before the modules, and the
  // packs are unmounted last.
  seams.reset();
  (void)ShutdownGameModules();
  HandleTableReset();
  root.Unmount();
  // The report and the refusals are printed even when the run failed, ahead of the error, to show
  // how far the placement got.
  std::fputs(placement.report.c_str(), stdout);
  for (const TPlacementRefusal& r : placement.refusals) {
    std::printf("refused: %s %s:%u <%s>\n", r.word, PLACEMENT_SCRIPT_PATH, r.line, r.element.c_str());
  }
  // Errors come first, then failed checks, then refusals under -strict. A failed check needs no
  // message here, as CheckSeeds has already printed its faults.
  if (err) return Fail(failure, err);
  if (failed) return 1;
  if (strict && !placement.refusals.empty()) {
    // Only the first refusal goes to stderr as the reason for the failure; the full list is
    // already on stdout.
    const TPlacementRefusal& r = placement.refusals.front();
    return Fail({r.word, PLACEMENT_SCRIPT_PATH, r.line}, r.word);
  }
  std::printf("zrmg: %s from %s, seed %ld, %d units\n", folder.c_str(), path.c_str(), seed, settings.mapsize);
  return 0;
}

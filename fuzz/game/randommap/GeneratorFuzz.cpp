// Generates a random map of the smallest side (8192 units) from the input,
// through the whole pipeline of GenerateRandomMap: the template's shape,
// village sites and race territory, the players' settlements, influence,
// the placement script, heights and mountains, the terrain mix and painting,
// shipyards, passability and the removal of misplaced objects.
//
// The input: byte 0 seeds the generator, bytes 1 and 2 switch features off
// (bit n the n-th "no_" switch), bytes 3..10 are the slots' teams and 11..18
// their peoples (each byte modulo 6: 5 an unused slot), bytes 19..274 a
// 16 x 16 picture (each byte one of eight colours),
// drawn as the 512 x 512 "data/RandomMap/g.bmp". Then four texts, each ended
// by a line "====": the template ("data/RandomMap/f.rm.xml"), the terrain
// mix, the placement script and the INI of the constants ("RandomMap" and
// "GamePlay" keys). Every input must end within kInputSeconds: no request,
// template, script or key may make a generation that does not end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/game/randommap/FuzzRandomMapWorld.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "fuzz/zovm/gfx/FuzzBmp24.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/CVXTerrainMix.h"
#include "game/randommap/PlacementScript.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

namespace {

constexpr double kInputSeconds = 20.0;
constexpr size_t kHeaderSize = 19;
constexpr i32 kGridSide = 16;
constexpr i32 kPictureSide = 512;
constexpr const char* kTemplatePath = "data/RandomMap/f.rm.xml";
constexpr const char* kPicturePath = "data/RandomMap/g.bmp";
constexpr std::string_view kPartEnd = "\n====\n";

// The colours a picture byte picks (0xRRGGBB): those of the seeds' templates
// (sea, land, player, independent, village, mountain) and two that none names.
constexpr u32 kColours[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x804000, 0x808080, 0xFFFFFF};

// Four decoration types in two groups, as a season's types: the placement
// script's trees and decorations plant them.
void LoadFuzzDecorTypes() {
  const char* names[][2] = {{"Vegetation", "Trees"}, {"Stones", "Rocks"}, {"Vegetation", "Bushes"},
                            {"Stones", "Pebbles"}};
  for (u32 t = 0; t < 4; ++t) {
    g_DecorTypes.names[t + 1] = names[t][1];
    g_DecorTypes.groups[t + 1] = names[t][0];
    g_DecorTypes.subGroups[t + 1] = names[t][1];
    g_DecorTypes.typeOrder.push_back(t + 1);
  }
  g_DecorTypes.maxType = 4;
  g_DecorTypes.loaded = true;
}

bool Setup() {
  if (!FuzzMountMemoryFiles() || FileMakeDir("", "data") || FileMakeDir("data", "RandomMap")) return false;
  static TFuzzMapClasses* const classes = new TFuzzMapClasses;
  (void)classes;
  LoadFuzzDecorTypes();
  return true;
}

// The 512 x 512 24-bit picture of the 16 x 16 grid, bottom-up rows.
void WritePicture(const uint8_t* grid) {
  static std::string bmp = FuzzBmp24(kPictureSide, kPictureSide);
  constexpr i32 cell = kPictureSide / kGridSide;
  for (i32 y = 0; y < kPictureSide; ++y) {
    char* out = &bmp[54 + static_cast<size_t>(kPictureSide - 1 - y) * kPictureSide * 3];
    for (i32 x = 0; x < kPictureSide; ++x) {
      const u32 c = kColours[grid[(y / cell) * kGridSide + x / cell] & 7];
      out[3 * x] = static_cast<char>(c & 0xFF);
      out[3 * x + 1] = static_cast<char>((c >> 8) & 0xFF);
      out[3 * x + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  (void)FuzzWriteMemoryFile(kPicturePath, bmp.data(), bmp.size());
}

// The text up to the next part's end (the rest when there is none).
std::string_view NextPart(std::string_view& rest) {
  const size_t end = rest.find(kPartEnd);
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kPartEnd.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  // The placement script's elements cost a pass over a layer each, and the
  // template's its reading: the size bounds the time an input takes.
  if (!ready || size < kHeaderSize + kGridSide * kGridSide || size > 16384) return 0;
  const auto start = std::chrono::steady_clock::now();
  WritePicture(data + kHeaderSize);
  std::string_view rest(reinterpret_cast<const char*>(data) + kHeaderSize + kGridSide * kGridSide,
                        size - kHeaderSize - kGridSide * kGridSide);
  const std::string_view templateText = NextPart(rest);
  const std::string_view mixText = NextPart(rest);
  const std::string_view scriptText = NextPart(rest);
  const std::string_view keysText = NextPart(rest);
  (void)FuzzWriteMemoryFile(kTemplatePath, templateText.data(), templateText.size());
  (void)FuzzWriteMemoryFile(TERRAIN_MIX_PATH, mixText.data(), mixText.size());
  (void)FuzzWriteMemoryFile(PLACEMENT_SCRIPT_PATH, scriptText.data(), scriptText.size());
  CHashIni constants(8, 32);
  {
    std::vector<char> keys(keysText.begin(), keysText.end());
    CBufFile file(keys.data(), static_cast<u32>(keys.size()));
    (void)constants.Read(&file);
  }

  TVXRandomMapSettings settings;
  settings.randommapXML = kTemplatePath;
  settings.mapsize = 8192;
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    const u32 team = data[3 + slot] % 6u;
    const u32 people = data[11 + slot] % 6u;
    settings.teams[slot] = team == 5 ? RANDOM_MAP_UNUSED_SLOT : static_cast<u8>(team);
    settings.race[slot] = people == 5 ? RANDOM_MAP_UNUSED_SLOT : static_cast<u8>(people);
  }
  for (u32 i = 0; i < 12; ++i) settings.FeatureSwitch(i) = (data[1 + i / 8] >> (i % 8)) & 1;
  CLcgRandom random;
  random.Seed(data[0]);
  CVXSettlementLayouts layouts;
  ReadFuzzLayouts(layouts, 4);
  std::unique_ptr<CVXMap> map;
  TTemplateFailure failure;
  TVillageSites sites;
  TPlacementOutcome outcome;
  const TErrorId err = GenerateRandomMap(settings, random, constants, layouts, map, failure, &sites, &outcome);
  if (err && failure.word != err) __builtin_trap();
  if (!err) {
    // A finished map holds its players' strongholds and villages.
    for (const TPlayerSites& s : sites.slots) {
      if (s.slot < 0) continue;
      for (const TPoint p : {s.stronghold, s.village}) {
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<i32>(map->GetWidth()) ||
            p.y >= static_cast<i32>(map->GetHeight())) {
          __builtin_trap();
        }
      }
    }
  }
  if (map) map->ClearMap();
  g_CurrentMap = nullptr;
  map.reset();
  FuzzDropHandleObjects();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (spent.count() > kInputSeconds) __builtin_trap();
  return 0;
}

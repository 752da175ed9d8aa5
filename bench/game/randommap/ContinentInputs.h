#pragma once

// What the stage benchmarks start from: the shipped continent template
// applied for eight players (four on the smallest map, where strongholds must
// stand 3500 units apart) at a map size, once per size, with the players'
// strongholds and villages placed as a generation places them. Made outside
// the timed loops; the benchmarks run in the folder of the templates the
// build draws.
#include <filesystem>
#include <memory>
#include <vector>

#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/VillageSites.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace continent_inputs {

inline void EnterTemplateFolder() {
  static const bool entered = [] {
    (void)FileSystemInit(8);
    (void)RegisterWinFileService();
    std::filesystem::current_path(BinaryDir() + "/content/randommap");
    return true;
  }();
  (void)entered;
}

inline i32 PlayersFor(i32 extent) { return extent == 8192 ? 4 : 8; }

// The template request of a map size: players on teams 1 and 2 in turn.
inline TTemplateRequest TemplateRequest(i32 extent) {
  TTemplateRequest request;
  request.mapExtent = extent;
  for (i32 i = 0; i < PlayersFor(extent); ++i) request.teams[i] = 1 + i % 2;
  return request;
}

// Town and village layouts of the four peoples, the sizes of the shipped
// ones' footprints (a town 1280 units square, a village 768).
inline std::vector<TLayoutFootprint> Footprints() {
  std::vector<TLayoutFootprint> layouts;
  for (const char* people : {"Gaul", "Rome", "Carthage", "Iberia"}) {
    for (i32 n = 1; n <= 2; ++n) {
      layouts.push_back({std::string(people) + " Town " + std::to_string(n), 1280, 1280, {{0, 0}, {-300, 200}}});
      layouts.push_back({std::string(people) + " Village " + std::to_string(n), 768, 768, {{0, 0}, {150, -120}}});
    }
  }
  return layouts;
}

struct TContinent {
  i32 extent = 0;
  std::unique_ptr<CLcgRandom> random = std::make_unique<CLcgRandom>();
  std::unique_ptr<CVXMapTemplateHandler> handler;
  std::unique_ptr<CVXPerlinMap> shape;
  std::vector<TLayoutFootprint> layouts = Footprints();
  TVillageRequest villages;
  TVillageSites sites;
  bool ok = false;
};

// The continent of a map size, applied (seed 1) and its settlements placed.
inline const TContinent& Continent(i32 extent) {
  static std::vector<std::unique_ptr<TContinent>> made;
  for (const auto& c : made) {
    if (c->extent == extent) return *c;
  }
  EnterTemplateFolder();
  auto c = std::make_unique<TContinent>();
  c->extent = extent;
  c->random->Seed(1);
  c->handler = std::make_unique<CVXMapTemplateHandler>(*c->random);
  c->shape = std::make_unique<CVXPerlinMap>(static_cast<u32>(extent / 32));
  if (!c->handler->ReadTemplate("data/RandomMap/continent.rm.xml") &&
      !c->handler->Apply(TemplateRequest(extent), *c->shape)) {
    TVillageRequest& v = c->villages;
    v.mapWidth = v.mapHeight = extent;
    v.teams = c->handler->GetTeamList();
    v.assignment = c->handler->GetAssignment();
    v.strongholdSites = c->handler->GetSites(MEANING_PLAYER_STRONGHOLD);
    for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) v.races[i] = static_cast<u8>(i % RANDOM_MAP_PEOPLES);
    v.settings.baseVillageDist = 1500;
    v.settings.villageDistAdd = 128;
    c->ok = !PlaceVillageSites(v, c->layouts, *c->random, c->sites);
  }
  made.push_back(std::move(c));
  return *made.back();
}

}  // namespace continent_inputs

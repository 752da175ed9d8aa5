// Loads the settlement layouts from the input twice, as a folder of the file
// tree and as a block pack, finishes them (boxes from a class with an entity,
// neighbourhoods, decorations), imports every layout onto a small map, as the
// generator does for its players, and puts them onto the finished map as the
// editor and scripts do.
//
// The input: the layouts map's objects file, then optionally its terrain
// grid, its decorations grid and changes to the pack, each after a line
// "====". The files go into "layouts/Maps/1/" of a tree in memory (an empty
// objects part writes no objects file) and, through the pack writer, into the
// block pack "Packs/layouts.bfzp" of the same tree; each 3 bytes of the last
// part flip the bits of one byte of the pack (a 16-bit place scaled over it, the
// bits), and a byte left over cuts the pack to that many 256ths. The input's
// size picks "SettlementsNeighborhood" (size % 512; none at 511).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CPackWriter.h"

namespace {

constexpr u32 kLayoutsMapSide = 4096;
constexpr size_t kInputLimit = 1u << 18;
constexpr std::string_view kPartEnd = "\n====\n";
constexpr const char* kFolder = "layouts/Maps/1/";
constexpr const char* kPackPath = "Packs/layouts.bfzp";
constexpr const char* kFileNames[3] = {"map.obj.xml", "terrain.terrain.grid", "terrain.decor.grid"};

struct TLayoutEntities final : IVXWorldEntities {
  TLayoutEntities() {
    for (i32 y = 976; y <= 1088; y += 16) {
      for (i32 x = 960; x <= 1072; x += 16) square.SetPassCell(x, y);
    }
  }
  TVXEntityDesc* LoadEntity(const char* name) override { return std::string(name) == "square" ? &square : nullptr; }
  TVXEntityDesc square;
};

struct TLayoutsWorld {
  TLayoutsWorld() : timers(&checksum), registration(g_WorldEntities, entities) {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    for (const char* name : {"Hut", "Rock"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      if (std::string(name) == "Hut") c->entityNames[0] = "square";
      classes.AddClass(std::move(c));
    }
    ready = FuzzMountMemoryFiles() && !FileMakeDir("", "layouts") && !FileMakeDir("layouts", "Maps") &&
            !FileMakeDir("layouts/Maps", "1") && !FileMakeDir("", "Packs");
  }
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  TLayoutEntities entities;
  TServiceRegistration<IVXWorldEntities> registration;
  bool ready = false;
};

// The input's parts: up to three files and the pack's changes.
std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (parts.size() < 3) {
    const size_t end = text.find(kPartEnd);
    if (end == std::string_view::npos) break;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + kPartEnd.size());
  }
  parts.push_back(text);
  return parts;
}

// The pack with the changes of the last part; false when it has none.
bool ChangePack(std::vector<u8>& pack, std::string_view changes) {
  if (pack.empty() || changes.empty()) return false;
  const auto* bytes = reinterpret_cast<const u8*>(changes.data());
  size_t at = 0;
  for (; at + 3 <= changes.size(); at += 3) {
    const u64 place = (u64{bytes[at]} | u64{bytes[at + 1]} << 8) * pack.size() >> 16;
    pack[static_cast<size_t>(place)] ^= bytes[at + 2];
  }
  if (at < changes.size()) pack.resize(pack.size() * bytes[at] / 256);
  return true;
}

bool SameGrid(const VXGridBase& a, const VXGridBase& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetDataSize() == b.GetDataSize() &&
         (a.GetDataSize() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetDataSize()) == 0);
}

bool SameObjects(const std::vector<TLayoutObject>& a, const std::vector<TLayoutObject>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].className != b[i].className || a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

// What both loaders read from the same files must agree.
bool SameLayouts(CVXSettlementLayouts& a, CVXSettlementLayouts& b) {
  if (a.GetCount() != b.GetCount() || a.GetLargestWidth() != b.GetLargestWidth() ||
      a.GetLargestHeight() != b.GetLargestHeight() || !SameObjects(a.GetSettlementObjects(), b.GetSettlementObjects()) ||
      !SameObjects(a.GetMapObjects(), b.GetMapObjects()) || !SameGrid(a.GetTerrain(), b.GetTerrain()) ||
      !SameGrid(a.GetDecor(), b.GetDecor())) {
    return false;
  }
  for (size_t i = 0; i < a.GetLayouts().size(); ++i) {
    const TSettlementLayout& l = a.GetLayouts()[i];
    const TSettlementLayout& m = b.GetLayouts()[i];
    if (l.name != m.name || l.firstObject != m.firstObject || l.objectCount != m.objectCount ||
        l.centreX != m.centreX || l.centreY != m.centreY || l.width != m.width || l.height != m.height ||
        !SameObjects(l.neighbourhood, m.neighbourhood) || l.decorations.size() != m.decorations.size()) {
      return false;
    }
  }
  return true;
}

// A failed load names its error word, in the failure too.
void CheckFailure(const CVXSettlementLayouts& layouts, TErrorId err) {
  if (err && (!layouts.GetFailure().word || layouts.GetFailure().word != err || layouts.GetFailure().file.empty())) {
    __builtin_trap();
  }
}

void ImportLayouts(CVXSettlementLayouts& layouts) {
  for (const TSettlementLayout& l : layouts.GetLayouts()) {
    if (l.firstObject < 0 || l.objectCount < 0 ||
        static_cast<size_t>(l.firstObject) + static_cast<size_t>(l.objectCount) > layouts.GetSettlementObjects().size()) {
      __builtin_trap();
    }
  }
  auto map = std::make_unique<CVXMap>(kLayoutsMapSide);
  g_CurrentMap = map.get();
  CVXPerlinMap heights(kLayoutsMapSide / 32);
  const i32 count = layouts.GetCount() < 8 ? layouts.GetCount() : 8;
  for (i32 i = 0; i < count; ++i) {
    TLayoutImport made;
    const TErrorId err = layouts.ImportMapObjects(*map, i % 2 ? &heights : nullptr, 0.1f, i, 512 * (i + 1), 2048,
                                                  i + 1, nullptr, made);
    if (!err && made.positions.size() != static_cast<size_t>(layouts.GetLayouts()[static_cast<size_t>(i)].objectCount)) {
      __builtin_trap();
    }
  }
  // Onto the finished map as the editor and scripts put them: by index or
  // by name, with or without objects, the area refreshed or not, near the
  // map's edges too.
  for (i32 i = 0; i < count; ++i) {
    const TSettlementLayout& l = layouts.GetLayouts()[static_cast<size_t>(i)];
    const i32 x = i % 3 == 2 ? 64 : 700 * (i + 1);
    (void)layouts.ImportSettlement(*map, i % 2 ? -1 : i, l.name, x, static_cast<i32>(kLayoutsMapSide) - 1000 * i, i + 1,
                                   i % 2 == 0, i % 4 < 2);
  }
  map->ClearMap();
  g_CurrentMap = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLayoutsWorld world;
  if (!world.ready || size > kInputLimit) return 0;
  const std::vector<std::string_view> parts = SplitParts({reinterpret_cast<const char*>(data), size});
  const size_t files = parts.size() < 3 ? parts.size() : 3;
  std::vector<TPackSource> sources;
  for (size_t i = 0; i < 3; ++i) {
    const std::string path = std::string(kFolder) + kFileNames[i];
    (void)FileDelete(path.c_str());
    if (i >= files || (i == 0 && parts[0].empty())) continue;
    if (!FuzzWriteMemoryFile(path.c_str(), parts[i].data(), parts[i].size())) __builtin_trap();
    sources.push_back({std::string("Maps/1/") + kFileNames[i], std::vector<u8>(parts[i].begin(), parts[i].end())});
  }
  CHashIni constants(8, 32);
  if (size % 512 != 511 && constants.SetString("RandomMap", "SettlementsNeighborhood", std::to_string(size % 512).c_str())) {
    __builtin_trap();
  }

  CVXSettlementLayouts fromFolder;
  const TErrorId folderError = fromFolder.LoadFromFolder(constants, kFolder);
  CheckFailure(fromFolder, folderError);

  std::vector<u8> pack;
  if (BlockPackBuild(sources, 512, pack)) __builtin_trap();
  const bool changed = parts.size() == 4 && ChangePack(pack, parts[3]);
  if (!FuzzWriteMemoryFile(kPackPath, pack.data(), pack.size())) __builtin_trap();
  CVXSettlementLayouts fromPack;
  const TErrorId packError = fromPack.LoadSettlementLayouts(constants, kPackPath);
  CheckFailure(fromPack, packError);
  // The pack is mounted only while it is read.
  if (FileExists((std::string(SETTLEMENT_PACK_MAP) + kFileNames[0]).c_str())) __builtin_trap();
  if (!changed && (packError != folderError || (!packError && !SameLayouts(fromFolder, fromPack)) ||
                   fromPack.GetFailure().line != fromFolder.GetFailure().line)) {
    __builtin_trap();
  }

  if (!packError) ImportLayouts(fromPack);
  if (!folderError && (packError || changed)) ImportLayouts(fromFolder);
  FuzzDropHandleObjects();
  return 0;
}

// The sample adventure's folder as the game opens it: both maps load, each
// exit area leads to an entry that exists on the other map, each map's inn
// town has its inn, the party stands on the valley, the adventure's first
// environment lists both inns with their places on the overview map, and the
// inns' entries made on a map read back through the game's map table and a
// saved game.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 ADVENTURE_PARTY_FLAG = 0x80000;

// What one map of the adventure holds.
struct TAdventureMap {
  std::vector<std::pair<std::string, std::string>> exits;  // (next map, target entry)
  std::vector<std::string> entries;                         // the exits' targets named on this map
  std::vector<CVXTownHall*> inns;
  std::vector<std::string> partyClasses;
};

TErrorId StartOn(CGameHarness& harness, const char* map) {
  return harness.Start([map](TVXGameSingleSettings& settings) {
    settings.gamepath = CGameHarness::ADVENTURE_PATH;
    settings.gamedata.startMap = map;
  });
}

TAdventureMap Survey(CGameHarness& harness, const std::vector<std::string>& names) {
  TAdventureMap out;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (auto* exit = ObjectCast<CVXAdvArea>(object)) out.exits.emplace_back(exit->NextMap, exit->TargetArea);
    auto* hall = ObjectCast<CVXTownHall>(object);
    if (hall && object->GetScriptClass()->IsKindOfName("Inn")) out.inns.push_back(hall);
    if (object->dwFlags & ADVENTURE_PARTY_FLAG) out.partyClasses.push_back(object->GetScriptClass()->name);
  }
  for (const std::string& name : names) {
    CVXGroupQuery* query = nullptr;
    if (!g_pNamedObjRegistry || g_pNamedObjRegistry->Find(name, query) != nullptr) continue;
    for (THandle handle : query->GetList().handles.Queue()) {
      if (ObjectCast<CVXArea>(HandleGet(handle))) out.entries.push_back(name);
    }
  }
  return out;
}

TEST(SampleAdventure, BothMapsLoadWithExitsLeadingToEachOthersEntriesAndAnInnEach) {
  CGameHarness harness;
  std::map<std::string, TAdventureMap> maps;
  for (const char* map : {"sample", "glade"}) {
    SCOPED_TRACE(map);
    ASSERT_EQ(StartOn(harness, map), nullptr);
    EXPECT_EQ(harness.Game().mapName, map);
    // The map table: each folder with the "name" of its map description.
    EXPECT_EQ(harness.Game().GetMaps(), (std::map<std::string, std::string>{{"glade", "glade"}, {"sample", "sample"}}));
    maps[map] = Survey(harness, {"FromGlade", "FromValley"});
    ASSERT_EQ(maps[map].inns.size(), 1u);
    EXPECT_EQ(maps[map].inns[0]->innIndex, TOWNHALL_NO_INN) << "no entry until the inn is first used";
    harness.End();
  }
  EXPECT_EQ(maps["sample"].exits, (std::vector<std::pair<std::string, std::string>>{{"glade", "FromValley"}}));
  EXPECT_EQ(maps["glade"].exits, (std::vector<std::pair<std::string, std::string>>{{"sample", "FromGlade"}}));
  EXPECT_EQ(maps["sample"].entries, (std::vector<std::string>{"FromGlade"}));
  EXPECT_EQ(maps["glade"].entries, (std::vector<std::string>{"FromValley"}));
  EXPECT_EQ(maps["sample"].partyClasses,
            (std::vector<std::string>{"GaulHero", "GaulAxeman", "GaulAxeman", "GaulSlinger"}));
  EXPECT_TRUE(maps["glade"].partyClasses.empty());
}

TEST(SampleAdventure, InnEntriesReadThroughTheGamesMapTableAndOutliveASave) {
  CGameHarness harness;
  ASSERT_EQ(StartOn(harness, "sample"), nullptr);
  ASSERT_NE(g_Environment, nullptr);
  // The adventure's first environment: both inns open, each at its place on
  // the overview map, the glade's known before any visit there.
  const struct {
    const char* name;
    const char* displayName;
    const char* mapFolder;
    TWinPoint pos;
    const char* text;
  } shipped[] = {
      {"FordInn", "Ford Inn", "sample", {420, 360}, "Click to visit this inn (Ford Inn)."},
      {"GladeInn", "Glade Inn", "glade", {110, 100}, "Click to visit this inn (Glade Inn)."},
  };
  std::vector<TInnTravelEntry> list = InnTravelList(*g_Environment);
  ASSERT_EQ(list.size(), 2u);
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(shipped[i].name);
    EXPECT_EQ(list[i].name, shipped[i].name);
    EXPECT_EQ(list[i].displayName, shipped[i].displayName);
    EXPECT_EQ(list[i].mapFolder, shipped[i].mapFolder);
    EXPECT_EQ(list[i].mapName, shipped[i].mapFolder) << "through the game's map table";
    EXPECT_EQ(list[i].state, INN_OPEN);
    EXPECT_EQ(list[i].pos.x, shipped[i].pos.x);
    EXPECT_EQ(list[i].pos.y, shipped[i].pos.y);
    EXPECT_EQ(list[i].text, shipped[i].text);
    EXPECT_EQ(InnsFind(*g_Environment, shipped[i].mapFolder, shipped[i].name), list[i].path);
  }

  const TAdventureMap valley = Survey(harness, {});
  ASSERT_EQ(valley.inns.size(), 1u);
  CVXTownHall& hall = *valley.inns[0];
  const THandle handle = hall.handle;
  const std::string path = InnsAddEntry(*g_Environment, hall);
  ASSERT_FALSE(path.empty());
  InnsSetName(*g_Environment, path, "Old Ford Inn");
  InnsSetState(*g_Environment, path, INN_CLOSED);
  EXPECT_EQ(InnsGetMapFolder(*g_Environment, path), "sample");
  list = InnTravelList(*g_Environment);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].text, "This inn (Old Ford Inn) is closed.");

  ASSERT_EQ(harness.Load(harness.Save()), nullptr);
  ASSERT_NE(g_Environment, nullptr);
  auto* loaded = ObjectCast<CVXTownHall>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetInnPath(), path) << "the hall keeps its entry on the map the entry names";
  EXPECT_EQ(InnsGetState(*g_Environment, path), INN_CLOSED);
  EXPECT_EQ(InnTravelList(*g_Environment).size(), 3u);
  EXPECT_EQ(InnsGetPos(*g_Environment, InnsFind(*g_Environment, "glade", "GladeInn")).x, 110) << "kept by the save";
}

}  // namespace

namespace {

// An adventure's maps built from their files find their named inns in the
// adventure's list (the shipped entries, under the hall's name, where a
// party travelling there arrives) and enter none twice; a second pass, an
// unnamed inn and a map rebuilt from a save add nothing.
TEST(SampleAdventure, NamedInnsEnterTheListAtEachMapsFirstVisit) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start([](TVXGameSingleSettings& settings) {
    settings.gamepath = CGameHarness::ADVENTURE_PATH;
    settings.gamedata.startMap = "sample";
    settings.gamedata.adventure = 1;
  }),
            nullptr);
  ASSERT_NE(g_Environment, nullptr);
  ASSERT_NE(harness.Map(), nullptr);
  std::vector<TInnTravelEntry> list = InnTravelList(*g_Environment);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "FordInn");
  EXPECT_EQ(list[0].mapFolder, "sample");
  EXPECT_EQ(list[0].state, INN_OPEN);
  const TAdventureMap valley = Survey(harness, {});
  ASSERT_EQ(valley.inns.size(), 1u);
  EXPECT_EQ(valley.inns[0]->GetInnPath(), list[0].path);

  CVXScriptObj* unnamed = harness.Make("Inn", 15, {9000, 9000});
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(InnsNameMapEntries(*g_Environment, *harness.Map()), 0) << "entered once; the unnamed inn waits";
  EXPECT_EQ(InnsGetCount(*g_Environment), 2);

  ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
  ASSERT_EQ(harness.Game().CreateWorld("glade", 1), nullptr);
  list = InnTravelList(*g_Environment);
  ASSERT_EQ(list.size(), 2u) << "the glade's inn was listed already";
  EXPECT_EQ(InnsGetCount(*g_Environment), 2);
  EXPECT_EQ(list[1].name, "GladeInn");
  const TAdventureMap glade = Survey(harness, {});
  ASSERT_EQ(glade.inns.size(), 1u);
  EXPECT_EQ(glade.inns[0]->GetInnPath(), list[1].path);
  EXPECT_EQ(list[1].mapFolder, "glade");
  EXPECT_EQ(list[1].mapName, "glade");

  ASSERT_EQ(harness.Load(harness.Save()), nullptr);
  EXPECT_EQ(InnTravelList(*g_Environment).size(), 2u) << "a load enters nothing again";
}

}  // namespace

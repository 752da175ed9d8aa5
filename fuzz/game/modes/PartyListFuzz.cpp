// Feeds bytes to a stored party as an adventure's save hands it to the party
// list: the store bin of the map ("ScriptObjStoreBin" with its objects, as a
// saved map holds it) and the game's party list ("party", a list of
// handles). The party units the list names that load from the bin stand on
// the map; the party list stores the party (copies into the bin, the units
// off the map) and places it in an area of the map, at a least distance
// taken from the last byte: every unit placed answers to its handle on the
// map, the list is empty, and the units taken out of the bin are gone from
// it. With ZV_WRITE_CORPUS set to a folder (fuzz/corpus/partylist), the
// first input writes the seeds there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/world/FuzzEmptyWorld.h"
#include "fuzz/game/objects/UnitKindsFuzzWorld.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPartyList.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXHero.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"

namespace {

void RegisterPartyFuzzClasses(CVXClassRegistry& registry) {
  unitkinds_fuzz::RegisterObjectClasses(registry);
  RegisterUnitClasses(registry);
  RegisterHeroClasses(registry);
  RegisterAreaClasses(registry);
  RegisterQueryClasses(registry);
}

// The synchronised draws of one input, from a fixed seed.
struct TPartyFuzzDraws final : IVXCmdGame {
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The process: the unit kinds' classes with a hero and an area class, the
// services, a 2048 map, and the game whose party the list stores (making a
// game per input, its three wheels of buckets and its shortcuts file, cost
// more than most inputs; an input reaches only its party list and its
// timers, made new again per input).
struct TPartyFuzzProcess {
  TPartyFuzzProcess() : world(&RegisterPartyFuzzClasses) {
    (void)unitkinds_fuzz::AddKindClass(world.classes, "PfHero", "Unit", "CVXHero");
    (void)unitkinds_fuzz::AddKindClass(world.classes, "Area", "", "CVXArea");
    (void)world.classes.ResolveParents();
  }
  unitkinds_fuzz::TUnitKindsWorld world;
  CVXGameSingle game;
};

Bytes PartyFuzzSave(ObjList& party) {
  return PersistSave([&](CVXPersistStream& s) {
    PersistStoreBin(s);
    s.PersistEmbedded(party, "party");
  });
}

TErrorId PartyFuzzLoad(const Bytes& bytes, ObjList& party) {
  CLoadingSavedGameScope loading;
  return PersistLoad(bytes, [&](CVXPersistStream& s) {
    PersistStoreBin(s);
    s.PersistEmbedded(party, "party");
  });
}

// The seeds: a party of a hero, a soldier of its army and a named soldier,
// with copies waiting in the bin; a party list naming a stale handle twice.
void PartyFuzzWriteSeeds(const std::string& folder, ObjList& party) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  {
    CLoadingSavedGameScope noScripts;
    auto* hero = unitkinds_fuzz::PlaceUnit<CVXHero>("PfHero", 1, g_NoPoint, 100);
    auto* soldier = unitkinds_fuzz::PlaceUnit("Military", 1, g_NoPoint, 100);
    auto* named = unitkinds_fuzz::PlaceUnit("Military", 1, g_NoPoint, 80);
    if (!hero || !soldier || !named) return;
    for (CVXUnit* unit : {static_cast<CVXUnit*>(hero), soldier, named}) {
      unit->dwFlags |= OBJFLAG_PARTY;
      AddToStoreBin(*unit);
      party.handles.push_back(unit->handle);
    }
    seeds.emplace_back("party_of_three.sav", PartyFuzzSave(party));
    party.handles.push_back(HANDLE_NONE - 1);
    party.handles.push_back(HANDLE_NONE - 1);
    seeds.emplace_back("stale_handles.sav", PartyFuzzSave(party));
    party.handles.clear();
    seeds.emplace_back("bin_only.sav", PartyFuzzSave(party));
  }
  for (const auto& [name, bytes] : seeds) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ClearStoreBin();
  FuzzDropHandleObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPartyFuzzProcess process;
  if (size > (1u << 16)) return 0;
  CVXMap& map = process.world.map;
  g_CurrentMap = &map;
  TFuzzInputTimers input;
  TPartyFuzzDraws draws;
  draws.random.Seed(size);
  TServiceRegistration<IVXCmdGame> drawsRegistration(g_CmdGame, draws);
  // The game's timers are the current ones, as a new game's would be.
  CVXGameSingle& game = process.game;
  g_Game = &game;
  game.GetTimers().Reset();
  g_GameTimers = &game.GetTimers();
  CreateNameRegistries();
  ObjList& party = game.GetParty();
  // A load sets the list's counts too: back to a new game's.
  party.handles.clear();
  party.owned = 1;
  party.refcount = 0;
  static bool seedsWritten = false;
  if (const char* folder = std::getenv("ZV_WRITE_CORPUS"); folder && !seedsWritten) {
    seedsWritten = true;
    PartyFuzzWriteSeeds(folder, party);
  }
  if (PartyFuzzLoad(Bytes(data, data + size), party) == nullptr) {
    // The party units that loaded stand on the map, in a row.
    i32 x = 300;
    for (THandle handle : party.handles.Queue()) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (!unit || !g_ScriptObjStoreBin.Contains(handle)) continue;
      RemoveFromStoreBin(*unit);
      unit->SetPosition({x, 700}, false, false);
      x += 40;
    }
    CVXMapObj* made = nullptr;
    if (g_SCRegistry->Instantiate("Area", &made) == nullptr && made) {
      std::unique_ptr<CVXArea> area(ObjectCast<CVXArea>(made));
      unitkinds_fuzz::Check(area != nullptr);
      area->SetCircle({1000, 1000}, 300);
      CVXPartyList list;
      list.Store();
      party.handles.clear();
      std::vector<CVXUnit*> stored;
      for (const CVXPartyList::TPosition& position : list.GetPositions()) stored.push_back(position.unit);
      list.Place(*area, size ? data[size - 1] * 4 : 0);
      unitkinds_fuzz::Check(list.Empty());
      for (CVXUnit* unit : stored) {
        unitkinds_fuzz::Check(unit->handle != HANDLE_NONE && HandleGet(unit->handle) == unit);
        unitkinds_fuzz::Check(!g_ScriptObjStoreBin.Contains(unit->handle));
        const TPoint at = unit->Pos;
        unitkinds_fuzz::Check(at.x >= 0 && at.y >= 0 && at.x <= map.GetBounds().right && at.y <= map.GetBounds().bottom);
      }
    }
  }
  party.handles.clear();
  ClearStoreBin();
  ClearNameRegistries();
  FuzzEmptyWorld(map);
  FuzzDropHandleObjects();
  game.GetTimers().Reset();
  g_GameTimers = nullptr;
  return 0;
}

// Feeds bytes to the load of the saved query lists of every computed kind
// (the "OtherQueries" section, as a saved game reaches it) over a small
// world: ten map objects of four script classes on a 2048 map, a
// settlement "S" with two buildings and a holder, a hero with an army, a
// party and an area object. What loads is run for 8000 time units (every
// refresh and a dead-member run; a member dies, a hero is forgotten), each
// query read every way; then saved, loaded into an emptied state and saved
// again to the same bytes, and ended.
// Checks: a sight query never holds its centre, a settlement's units come
// in strictly ascending handles, a one-object query holds at most one.
// Seeds: ZV_WRITE_QUERYKINDS_SEEDS=<folder> makes the target write a save
// of each kind over this same world into the folder and stop.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/game/queries/QueryFuzzLoad.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CShadowFile.h"

namespace {

void QueryKindsCheck(bool ok) {
  if (!ok) __builtin_trap();
}

// The objects of one input, made first after the handle table's reset so
// that their handles are the same in every input.
struct TQueryKindsFuzzObject {
  const char* className;
  i32 player;
  TPoint at;
  u32 flags;
};
constexpr TQueryKindsFuzzObject QUERY_KINDS_FUZZ_OBJECTS[] = {
    {"Building", 0, {500, 500}, 0},
    {"Tower", 0, {900, 500}, 0},
    {"Soldier", 0, {600, 600}, 0},
    {"Soldier", 1, {700, 500}, MAPOBJ_RESTRICTED},
    {"Unit", 0, {1000, 1000}, 0},  // the hero
    {"Soldier", 0, {1100, 1000}, 0},
    {"Soldier", 1, {1200, 1000}, 0},  // dies at 3000
    {"Soldier", 2, {1500, 1500}, OBJFLAG_TEMPLATE},
    {"Tower", 1, {1800, 1800}, 0},
    {"Unit", -1, {2047, 2047}, 0},  // an area
};
constexpr u32 QUERY_KINDS_FUZZ_COUNT = sizeof QUERY_KINDS_FUZZ_OBJECTS / sizeof QUERY_KINDS_FUZZ_OBJECTS[0];

struct TQueryKindsFuzzWorld {
  THandle objects[QUERY_KINDS_FUZZ_COUNT] = {};
  std::set<THandle> dead;
};
TQueryKindsFuzzWorld g_QueryKindsFuzz;

struct TQueryKindsFuzzObjects final : IVXQueryObjects {
  bool IsDeadOrNull(CHandleObject* object) override { return !object || g_QueryKindsFuzz.dead.count(object->handle); }
  u32 GetFlags(CHandleObject* object) override {
    auto* mapObject = ObjectCast<CVXMapObj>(object);
    return mapObject ? mapObject->dwFlags : 0;
  }
};

struct TQueryKindsFuzzKinds final : IVXQueryKinds {
  i32 GetSight(CVXMapObj* object) override { return object->handle % 2 ? 600 : 300; }
  bool GetAreaShape(CHandleObject* area, TVXQueryAreaShape& out) override {
    // Unowned map objects are the areas.
    auto* object = ObjectCast<CVXMapObj>(area);
    if (!object || (object->dwFlags & MAPOBJ_OWNER_MASK)) return false;
    out.circle = true;
    out.x = 1000;
    out.y = 1000;
    out.radius = 700;
    return true;
  }
  bool FindSettlement(const std::string& name, TVXSettlementView& out) override {
    if (name != "S") return false;
    const THandle* o = g_QueryKindsFuzz.objects;
    out.buildings = {o[0], o[1], 0xFFFE};
    out.hasHolder = true;
    out.heldUnits = {o[6], o[2], o[5], o[8]};
    return true;
  }
  bool GetArmy(CVXMapObj* hero, std::vector<THandle>& out) override {
    if (hero->handle != g_QueryKindsFuzz.objects[4]) return false;
    out = {g_QueryKindsFuzz.objects[5], g_QueryKindsFuzz.objects[6], g_QueryKindsFuzz.objects[2]};
    return true;
  }
};

struct TQueryKindsFuzzParty final : IVXAdventureParty {
  void GetPartyHandles(std::vector<THandle>& out) override {
    out = {g_QueryKindsFuzz.objects[6], g_QueryKindsFuzz.objects[5]};
  }
};

struct TQueryKindsFuzzPlayers final : IVXWorldPlayers {
  u32 SeeFlags(i32 player) override { return player == 0 ? 0x3 : 0x1u << (player & 15); }
  u32 EnemyFlags(i32 player) override { return player == 0 ? 0x6 : 0x1; }
};

void RegisterQueryKindsFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterQueryClasses(registry);
}

struct TQueryKindsFuzzProcess {
  TQueryKindsFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterQueryKindsFuzzClasses};
    CreateClassRegistry(persistent);
    g_SCRegistry = &classes;
    const char* const tree[][2] = {{"Unit", ""}, {"Soldier", "Unit"}, {"Building", ""}, {"Tower", "Building"}};
    for (const auto& row : tree) {
      auto record = std::make_unique<CVXScriptClass>();
      record->name = row[0];
      record->parentName = row[1];
      (void)classes.AddClass(std::move(record));
    }
    QueryKindsCheck(classes.ResolveParents() == nullptr);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  CVXSCRegistry classes;
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TQueryKindsFuzzObjects objects;
  TServiceRegistration<IVXQueryObjects> objectsRegistration{g_QueryObjects, objects};
  TQueryKindsFuzzKinds kinds;
  TServiceRegistration<IVXQueryKinds> kindsRegistration{g_QueryKinds, kinds};
  TQueryKindsFuzzParty party;
  TServiceRegistration<IVXAdventureParty> partyRegistration{g_AdventureParty, party};
  TQueryKindsFuzzPlayers players;
  TServiceRegistration<IVXWorldPlayers> playersRegistration{g_WorldPlayers, players};
};

void MakeQueryKindsFuzzObjects(TQueryKindsFuzzProcess& process) {
  g_QueryKindsFuzz.dead.clear();
  for (u32 n = 0; n < QUERY_KINDS_FUZZ_COUNT; ++n) {
    const TQueryKindsFuzzObject& row = QUERY_KINDS_FUZZ_OBJECTS[n];
    CVXMapObj* object = nullptr;
    QueryKindsCheck(process.classes.Instantiate(row.className, &object) == nullptr && object);
    object->dwFlags |= row.flags | (row.player >= 0 ? 1u << row.player : 0u);
    object->SetPosition(row.at, false, false);
    g_QueryKindsFuzz.objects[n] = object->handle;
  }
}

// Deletes the map objects a load made (area objects travel inside the
// query that names them), keeping the input's own; only the handles touched
// since the input's reset can hold them.
ZV_FUZZ_TABLE_WALK void DropLoadedMapObjects() {
  for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) {
    auto* object = ObjectCast<CVXMapObj>(HandleGet(static_cast<THandle>(h)));
    if (!object) continue;
    bool own = false;
    for (THandle handle : g_QueryKindsFuzz.objects) own = own || handle == object->handle;
    if (!own) delete object;
  }
}

bool LoadQueryKindsInput(const uint8_t* data, size_t size) {
  std::vector<u8> bytes(data, data + size);
  return FuzzLoadNameRegistries(bytes);
}

// The save, or nothing when the loaded state cannot be saved.
bool SaveQueryKinds(std::vector<u8>& out) {
  CStoreFile file;
  CVXPersistStreamSave stream;
  stream.Attach(&file);
  try {
    PersistNameRegistries(stream);
  } catch (const CVXPersistException&) {
    return false;
  }
  out.resize(file.GetSize());
  u32 done = 0;
  return !file.Seek(0, 0) && !file.Read(out.data(), static_cast<u32>(out.size()), &done) && done == out.size();
}

void ExerciseQueryKind(CVXComplexQuery& query) {
  const ObjList& list = query.GetList();
  const std::vector<THandle> members(list.handles.begin(), list.handles.end());
  if (auto* sight = ObjectCast<CVXObjsInSightQuery>(&query)) {
    for (THandle member : members) QueryKindsCheck(member != sight->centre || sight->centre == HANDLE_NONE);
  }
  if (ObjectCast<CVXUnitsInSettlementQuery>(&query)) {
    for (size_t n = 1; n < members.size(); ++n) QueryKindsCheck(members[n - 1] < members[n]);
  }
  if (ObjectCast<CVXObjQuery>(&query)) QueryKindsCheck(members.size() <= 1);
  (void)query.IsEmpty();
  (void)query.IsEmptyNow();
  for (THandle handle : g_QueryKindsFuzz.objects) {
    (void)query.Contains(handle);
    (void)query.Matches(handle);
  }
  CStoreFile dump;
  query.Dump(dump);
}

void ExerciseQueryKinds() {
  std::vector<CVXComplexQuery*> all;
  for (const TVXQueryListInfo& info : GetComputedQueryLists())
    all.insert(all.end(), info.list->begin(), info.list->end());
  if (g_PartyQuery) all.push_back(g_PartyQuery);
  for (CVXComplexQuery* query : all) ExerciseQueryKind(*query);
}

void RunQueryKinds(CGameTimers& timers) {
  for (u32 time = 0; time <= 8000; time += 1000) {
    (void)timers.AdvanceTo(time);
    if (time == 3000) g_QueryKindsFuzz.dead.insert(g_QueryKindsFuzz.objects[6]);
    if (time == 5000) {
      CVXObjsInSightQuery::ForgetObject(g_QueryKindsFuzz.objects[4]);
      CVXAttachedUnitsQuery::ForgetObject(g_QueryKindsFuzz.objects[4]);
    }
    ExerciseQueryKinds();
  }
}

// One save of the queries the maker makes (each counted once more, as a
// script value would, then changed by adjust), written as a seed file.
template <class TMake, class TAdjust>
void WriteQueryKindsSeed(TQueryKindsFuzzProcess& process, const std::string& folder, const char* name, TMake&& make,
                         TAdjust&& adjust) {
  {
    TFuzzInputTimers input;
    MakeQueryKindsFuzzObjects(process);
    CreateNameRegistries();
    (void)input.timers.AdvanceTo(500);
    const THandle* o = g_QueryKindsFuzz.objects;
    make(o);
    for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
      for (CVXComplexQuery* query : *info.list) {
        query->AddRef();
        (void)query->GetList();
      }
    }
    adjust();
    std::vector<u8> bytes;
    QueryKindsCheck(SaveQueryKinds(bytes));
    ClearNameRegistries();
    process.map.ClearCells();
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    QueryKindsCheck(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
  }
}

template <class TMake>
void WriteQueryKindsSeed(TQueryKindsFuzzProcess& process, const std::string& folder, const char* name, TMake&& make) {
  WriteQueryKindsSeed(process, folder, name, make, [] {});
}

CVXMapObj* QueryKindsFuzzObj(THandle handle) { return ObjectCast<CVXMapObj>(HandleGet(handle)); }

void WriteQueryKindsSeeds(TQueryKindsFuzzProcess& process, const std::string& folder) {
  auto settlements = [](const THandle*) {
    (void)CVXBuildingsInSettlementQuery::FindOrCreate("S", "Building");
    (void)CVXBuildingsInSettlementQuery::FindOrCreate("S", "Tower");
    (void)CVXBuildingsInSettlementQuery::FindOrCreate("X", "Unit");
    for (i32 which : {UNITS_HELD, UNITS_AROUND, UNITS_GUARDING})
      (void)CVXUnitsInSettlementQuery::FindOrCreate("S", "Unit", which);
    (void)CVXUnitsInSettlementQuery::FindOrCreate("S", "Soldier", UNITS_GUARDING);
  };
  auto sight = [](const THandle* o) {
    (void)CVXObjsInSightQuery::FindOrCreate(QueryKindsFuzzObj(o[4]), "Soldier,Unit", -1, 0);
    (void)CVXObjsInSightQuery::FindOrCreate(QueryKindsFuzzObj(o[2]), "Soldier", 800, 1);
    (void)CVXObjsInSightQuery::FindOrCreate(QueryKindsFuzzObj(o[0]), "Nobody", 100, 0);
    (void)CVXObjsInSightQuery::FindOrCreate(QueryKindsFuzzObj(o[1]), "Soldier", -1, 0);
  };
  auto anchored = [](const THandle* o) {
    (void)CVXAttachedUnitsQuery::FindOrCreate(QueryKindsFuzzObj(o[4]), "Soldier");
    (void)CVXAttachedUnitsQuery::FindOrCreate(QueryKindsFuzzObj(o[2]), "Unit");
    (void)CVXObjQuery::FindOrCreate(o[2]);
    (void)CVXObjQuery::FindOrCreate(o[6]);
    (void)CVXObjQuery::FindOrCreate(0x1234);
    (void)CVXPartyQuery::Get();
  };
  auto scans = [](const THandle* o) {
    CVXComplexQuery* own = CVXClassPlayerAreaQuery::FindOrCreate(0, "Soldier", HANDLE_NONE);
    // The area travels inside the query: one that the world does not hold.
    CVXMapObj* area = nullptr;
    QueryKindsCheck(g_SCRegistry->Instantiate("Unit", &area) == nullptr && area);
    area->SetPosition({300, 1700}, false, false);
    CVXComplexQuery* inArea = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", area->handle);
    (void)CVXPlayerFlagsQuery::FindOrCreate(0, RELATION_ENEMY, "Object");
    (void)CVXPlayerFlagsQuery::FindOrCreate(0, RELATION_FRIENDLY, "Soldier");
    (void)CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 1000, 1000}), "Soldier,Tower");
    (void)CVXCircleAreaQuery::FindOrCreate(TCircleArea(1000, 1000, 600), "Unit");
    (void)CVXSetOpQuery::FindOrCreate(SETOP_UNION, own, inArea);
    (void)CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, inArea, CVXObjQuery::FindOrCreate(o[5]));
  };
  WriteQueryKindsSeed(process, folder, "settlements", settlements);
  WriteQueryKindsSeed(process, folder, "sight", sight);
  WriteQueryKindsSeed(process, folder, "anchored", anchored);
  WriteQueryKindsSeed(process, folder, "scans", scans);
  // A registered group counted for its entry alone, read as a set
  // operation's first operand before a second counted by nobody: the
  // refused set operation must not give the group back.
  WriteQueryKindsSeed(
      process, folder, "refused-setop-registered-operand",
      [](const THandle* o) {
        (void)CVXSetOpQuery::FindOrCreate(SETOP_UNION, GroupNamed("g", true), CVXObjQuery::FindOrCreate(o[5]));
      },
      [] {
        g_pGroupRegistry->Get("g")->refcount = 1;
        g_ObjQueries.front()->refcount = 0;
      });
  WriteQueryKindsSeed(process, folder, "all", [&](const THandle* o) {
    settlements(o);
    sight(o);
    anchored(o);
    scans(o);
  });
}

TQueryKindsFuzzProcess& QueryKindsFuzzProcess() {
  static TQueryKindsFuzzProcess* process = [] {
    auto* made = new TQueryKindsFuzzProcess;  // kept to the end on purpose
    if (const char* folder = std::getenv("ZV_WRITE_QUERYKINDS_SEEDS")) WriteQueryKindsSeeds(*made, folder);
    return made;
  }();
  return *process;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  TQueryKindsFuzzProcess& process = QueryKindsFuzzProcess();
  TFuzzInputTimers input;
  MakeQueryKindsFuzzObjects(process);
  if (LoadQueryKindsInput(data, size)) {
    RunQueryKinds(input.timers);
    std::vector<u8> first;
    if (SaveQueryKinds(first)) {
      ClearNameRegistries();
      DropLoadedMapObjects();
      QueryKindsCheck(FuzzLoadNameRegistries(first));
      std::vector<u8> second;
      QueryKindsCheck(SaveQueryKinds(second) && second == first);
    }
  }
  ClearNameRegistries();
  DropLoadedMapObjects();
  process.map.ClearCells();
  // Emptied here, not only as the next input starts: a node kept across
  // inputs makes libFuzzer run the input twice and scan for leaks.
  g_QueryKindsFuzz.dead.clear();
  return 0;
}

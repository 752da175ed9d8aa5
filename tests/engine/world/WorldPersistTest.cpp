// Saving and loading the world keeps its future: a game loaded from a save
// runs on as the game that was saved, cell by cell and object by object.
// Threads due at the same time fire in the order they were scheduled, and a
// load schedules them in load order, so what depends on that order within one
// time unit (the order in which moves are folded into the position hash) is
// compared through order-free digests here.

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/PathServices.h"
#include "tests/support/BuildPaths.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

constexpr u32 MAP_SIZE = 4096;

// A map object that walks to a new point whenever its animation ends and
// explores around it. Every choice comes from its own state and the time, so
// a loaded walker chooses as the saved one would. It keeps the class id of
// CVXMapObj and is made by the factory of that class number.
class CWalker : public CVXMapObj {
 public:
  using CVXMapObj::CVXMapObj;

  void OnAnimFinished() override { Next(); }

  void Next() {
    const u32 now = GetThreadManager()->CurrentTime;
    u32 h = handle * 2654435761u ^ static_cast<u32>(Pos.x) * 40503u ^ static_cast<u32>(Pos.y) * 9973u ^ now * 7919u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    TPoint target{Pos.x + static_cast<i32>(h % 301) - 150, Pos.y + static_cast<i32>((h >> 9) % 301) - 150};
    target.ClampToRect(g_CurrentMap->GetBounds());
    g_CurrentMap->GetExploration().ExploreCircle(Pos.x, Pos.y, 150 + static_cast<i32>(h % 200), 1u << (handle % 8));
    (void)StartAnim(0, target, target, h % 5, 5 + (h >> 20) % 20);
  }
};

class WorldPersistTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    DestroyClassRegistry();
    const TClassRegistrar registrars[] = {&RegisterWalker};
    CreateClassRegistry(registrars);
    walker.anims[0] = {true, 0, 0, 10, 5};
    walker.directions = 8;
    AddClass("Walker", 1).entity = &walker;
  }

  static void RegisterWalker(CVXClassRegistry& registry) {
    registry.Register(FindClassNumber(CVXMapObj::CLASS_NAME), CVXMapObj::CLASS_ID,
                      [] { return static_cast<CVXPersistent*>(new CWalker); });
  }

  // Every cell's objects (by handle, with position and flags) and mask.
  using TCellState = std::set<std::tuple<u32, THandle, i32, i32, u32>>;

  TCellState Cells() {
    TCellState state;
    for (u32 cy = 0; cy < map->GetCellRows(); ++cy) {
      for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
        const TVXMapCell& cell = map->GetCell(cx, cy);
        for (const CVXMapObj* o = cell.Head; o; o = o->NextInCell) {
          state.emplace(cy * MAP_CELLS_PER_ROW + cx, o->handle, o->Pos.x, o->Pos.y, o->dwFlags);
        }
        if (cell.Head) state.emplace(cy * MAP_CELLS_PER_ROW + cx, HANDLE_NONE, 0, 0, cell.Flags);
      }
    }
    return state;
  }

  // Runs steps time units; per unit the digest of every object's cell and position.
  std::vector<u64> Run(u32 from, u32 steps) {
    std::vector<u64> digests;
    for (u32 t = from + 1; t <= from + steps; ++t) {
      timers->AdvanceTo(t);
      u64 digest = 0;
      for (const auto& [cell, h, x, y, flags] : Cells()) digest = digest * 1000003u + cell * 31u + h * 7u + x * 3u + y + flags;
      digests.push_back(digest);
    }
    return digests;
  }

  Bytes SaveWorld() {
    return Save([&](CVXPersistStream& s) {
      HandleTablePersist(s);
      timers->Persist(s);
      s.PersistUInt(g_PosSyncHash, "poshash");
      s.PersistUInt(checksum, "checksum");
      map->Persist(s);
    });
  }

  TVXEntityDesc walker;
};

TEST_F(WorldPersistTest, LoadedWorldRunsOnAsTheSavedOne) {
  MakeMap(MAP_SIZE);
  for (u32 i = 0; i < 150; ++i) {
    auto* w = new CWalker(classes->FindClass("Walker"), THandleKind::SYNC);
    w->InitMaxScripts();
    w->SetPosition({static_cast<i32>((i * 7919) % MAP_SIZE), static_cast<i32>((i * 104729) % MAP_SIZE)}, true, true);
    w->Next();
  }
  Run(0, 300);
  const Bytes saved = SaveWorld();
  const auto wantHashes = Run(300, 1000);
  const TCellState wantCells = Cells();
  const Bytes wantExploration = Save([&](CVXPersistStream& s) { map->GetExploration().Persist(s); });
  u32 moves = 0;
  for (u32 i = 1; i < wantHashes.size(); ++i) moves += wantHashes[i] != wantHashes[i - 1];
  EXPECT_GT(moves, 500u);

  // A fresh process state, then the save.
  DestroyMap();
  g_GameTimers = nullptr;
  timers.reset();
  HandleTableReset();
  checksum = 0;
  g_PosSyncHash = 0;
  timers = std::make_unique<CGameTimers>(&checksum);
  g_GameTimers = timers.get();
  u32 savedChecksum = 0;
  ASSERT_EQ(Load(saved,
                 [&](CVXPersistStream& s) {
                   HandleTablePersist(s);
                   timers->Persist(s);
                   s.PersistUInt(g_PosSyncHash, "poshash");
                   s.PersistUInt(savedChecksum, "checksum");
                   MakeMap(MAP_SIZE);
                   map->Persist(s);
                 }),
            nullptr);
  // Loading schedules the saved threads anew; the game's word takes its saved value.
  checksum = savedChecksum;
  EXPECT_EQ(SaveWorld(), saved);
  const auto hashes = Run(300, 1000);
  ASSERT_EQ(hashes.size(), wantHashes.size());
  for (u32 i = 0; i < hashes.size(); ++i) ASSERT_EQ(hashes[i], wantHashes[i]) << "step " << i;
  EXPECT_EQ(Cells(), wantCells);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { map->GetExploration().Persist(s); }), wantExploration);
}

// ZV_WRITE_CORPUS=1 writes the saves of this test as seeds of the world-save fuzzer.
void WriteSeed(const char* name, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/worldsave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(WorldPersistTest, EveryPartOfASmallWorldLoadsIntoAFreshOne) {
  AddClass(DEST_LOCK_CLASS, 0);
  DestroyClassRegistry();
  const TClassRegistrar registrars[] = {&RegisterWalker, &RegisterPathClasses};
  CreateClassRegistry(registrars);
  MakeMap(2048);
  WriteSeed("empty", Save([&](CVXPersistStream& s) { map->Persist(s); }));
  CVXTerrainGrids& t = map->GetTerrain();
  for (u32 i = 0; i < 32; ++i) {
    t.SetType(i, (i * 7) % 32, 13);
    t.SetHeight(i, i, 40 + i);
  }
  map->GetDecorGrid().Set(640, 640, 0x2305);
  map->SetPassBlocked(1000, 1000, true);
  for (u32 i = 0; i < 6; ++i) {
    auto* w = new CWalker(classes->FindClass("Walker"), THandleKind::SYNC);
    w->InitMaxScripts();
    w->SetPosition({static_cast<i32>(100 + i * 300), static_cast<i32>(1900 - i * 250)}, true, true);
    w->Next();
  }
  auto* lock = new CVXDestLock(classes->FindClass(DEST_LOCK_CLASS), {700, 700}, nullptr);
  lock->InitMaxScripts();
  lock->SetRadius(40);
  Run(0, 60);
  const Bytes saved = Save([&](CVXPersistStream& s) { map->Persist(s); });
  WriteSeed("walkers_and_lock", saved);
  const TCellState cells = Cells();

  DestroyMap();
  HandleTableReset();
  MakeMap(2048);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { map->Persist(s); }), nullptr);
  EXPECT_EQ(Cells(), cells);
  EXPECT_EQ(map->GetDecorGrid().Get(640, 640), 0x2305u);
  EXPECT_TRUE(map->IsPassBlocked(1000, 1000));
  EXPECT_EQ(map->GetTerrain().GetHeight(5, 5), 45u);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { map->Persist(s); }), saved);
}

// Scans walk a cell's objects in list order, so a load keeps that order even
// when an object of a cell was read earlier, through a reference from an
// earlier cell, and linked itself in before its neighbours.
TEST_F(WorldPersistTest, CellListsKeepTheirOrderWhenAnObjectLoadsEarlyThroughAReference) {
  AddClass(DEST_LOCK_CLASS, 0);
  DestroyClassRegistry();
  const TClassRegistrar registrars[] = {&RegisterWalker, &RegisterPathClasses};
  CreateClassRegistry(registrars);
  MakeMap(MAP_SIZE);
  // Three walkers in the second cell of the top row; the lock in the first
  // cell belongs to the last of them, so the save reaches it there first.
  CVXMapObj* last = nullptr;
  for (i32 i = 0; i < 3; ++i) {
    last = new CWalker(classes->FindClass("Walker"), THandleKind::SYNC);
    last->InitMaxScripts();
    last->SetPosition({300 + i * 10, 100}, true, true);
  }
  auto* lock = new CVXDestLock(classes->FindClass(DEST_LOCK_CLASS), {100, 100}, last);
  lock->InitMaxScripts();
  const auto order = [&] {
    std::vector<THandle> handles;
    for (const CVXMapObj* o = map->GetCell(1, 0).Head; o; o = o->NextInCell) handles.push_back(o->handle);
    return handles;
  };
  const std::vector<THandle> before = order();
  ASSERT_EQ(before.size(), 3u);
  const auto body = [&](CVXPersistStream& s) { map->Persist(s); };
  const Bytes saved = Save(body);

  DestroyMap();
  HandleTableReset();
  MakeMap(MAP_SIZE);
  ASSERT_EQ(Load(saved, body), nullptr);
  EXPECT_EQ(order(), before);
  EXPECT_EQ(Save(body), saved) << "save, load, save changed the bytes";
}

TEST_F(WorldPersistTest, BrokenSavesAreRefused) {
  MakeMap(MAP_SIZE);
  auto* w = new CWalker(classes->FindClass("Walker"), THandleKind::SYNC);
  w->InitMaxScripts();
  w->SetPosition({100, 100}, true, true);
  const Bytes saved = Save([&](CVXPersistStream& s) { map->Persist(s); });
  // The same save into a map of another size: its grids do not fit.
  std::unique_ptr<CVXMap> other = std::make_unique<CVXMap>(2 * MAP_SIZE);
  HandleFree(w->handle);
  w->handle = HANDLE_NONE;
  EXPECT_EQ(Load(saved, [&](CVXPersistStream& s) { other->Persist(s); }), ERR_INVALIDFORMAT);
  other.reset();
  g_CurrentMap = map.get();
}

// The exploration's one slot holds its sweep and the map's table only its
// script slots, and nothing arms either again after a load: another id in
// the exploration's slot would stop its fading for good, ids in the map's
// table would leave the script started later in a slot (the console's, a
// key's) a full table.
TEST_F(WorldPersistTest, SavesWithForeignThreadIdsAreRefused) {
  MakeMap(2048);
  const auto body = [&](CVXPersistStream& s) { map->Persist(s); };
  const Bytes clean = Save(body);
  const struct {
    const char* name;
    const char* seed;
    void (*craft)(CVXMap& map);
  } cases[] = {
      {"another id in the exploration's slot", "exploration-foreign-thread.sav",
       [](CVXMap& m) {
         CVXExploration& exploration = m.GetExploration();
         (void)exploration.KillAllThreads();
         (void)exploration.SetThreadDelay(SWEEP_THREAD_ID + 1, 50);
       }},
      {"other ids in the map's script slots", "map-foreign-threads.sav",
       [](CVXMap& m) {
         m.SetMaxScripts(2);
         (void)m.SetThreadDelay(SWEEP_THREAD_ID, 50);
         (void)m.SetThreadDelay(SCRIPT_THREAD_ID_BASE + 2, 50);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(clean, body), nullptr);
    EXPECT_NE(map->GetExploration().FindThread(SWEEP_THREAD_ID), nullptr);
    c.craft(*map);
    const Bytes crafted = Save(body);
    WriteSeed(c.seed, crafted);
    EXPECT_EQ(Load(crafted, body), ERR_INVALIDFORMAT);
  }
}

}  // namespace
}  // namespace world_test

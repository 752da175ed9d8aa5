#include "engine/world/CVXMap.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/OwnThreads.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapMemberWalk.h"
#include "engine/world/PathServices.h"
#include "engine/world/WorldMessages.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/Assert.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

CVXMap* g_CurrentMap = nullptr;

namespace {

// Clearing = 1 for the scope.
class TClearingScope {
 public:
  explicit TClearingScope(i32& clearing) : flag(clearing) { flag = 1; }
  ~TClearingScope() { flag = 0; }
  TClearingScope(const TClearingScope&) = delete;
  TClearingScope& operator=(const TClearingScope&) = delete;

 private:
  i32& flag;
};

// Makes a map the current one while it loads, so its objects find their cells.
class TCurrentMapScope {
 public:
  explicit TCurrentMapScope(CVXMap* map) : previous(g_CurrentMap) { g_CurrentMap = map; }
  ~TCurrentMapScope() { g_CurrentMap = previous; }
  TCurrentMapScope(const TCurrentMapScope&) = delete;
  TCurrentMapScope& operator=(const TCurrentMapScope&) = delete;

 private:
  CVXMap* previous;
};

}  // namespace

void CVXMap::ResetExploration() {
  Exploration.reset();
  Exploration = std::make_unique<CVXExploration>(GetWidth(), GetThreadManager());
  Exploration->Start();
}

bool CVXMap::IsValidSize(u32 width, u32 height) {
  if (height == 0) height = width;
  // Square: the exploration and the pathfinders index one size for both axes.
  return width == height && width >= 2048 && width <= MAX_SIZE && width % 2048 == 0;
}

CVXMap::CVXMap(u32 width, u32 height, ThreadManager* timerManager)
    : CVXScriptable(WorldSyncManager(timerManager), THandleKind::NONE, false),
      PassGrid(width, height),
      DecorGrid(width, height) {
  if (height == 0) height = width;
  ZV_ASSERT(IsValidSize(width, height));
  Settlements.resize(INITIAL_SETTLEMENT_SLOTS);
  Exploration = std::make_unique<CVXExploration>(width, WorldSyncManager(timerManager));
  Exploration->Start();
  Bounds = {0, 0, static_cast<i32>(width) - 1, static_cast<i32>(height) - 1};
  cellRows = height / MAP_CELL_SIZE;
  Cells = std::make_unique<TVXMapCell[]>(cellRows * MAP_CELLS_PER_ROW);
  FlagRows = std::make_unique<u32[]>(cellRows * FLAG_ROW_SIZE);
  for (u32 i = 0; i < cellRows * MAP_CELLS_PER_ROW; ++i) {
    Cells[i].Column = i % MAP_CELLS_PER_ROW;
    Cells[i].Summary = &FlagRows[FLAG_ROW_SIZE * (i / MAP_CELLS_PER_ROW) + Cells[i].Column];
  }
  TerrainView = std::make_unique<CVXTerrainGrids>(width, height);
  Feeder = g_MapFeeding->MakeFeeder(*this);
}

CVXMap::~CVXMap() {
  g_MapDestroying.Send(*this);
  TClearingScope clearing(Clearing);
  KillAllThreads();
  // Sequence scripts go before the objects they name.
  SequenceManager.reset();
  // Units going with the cells find no wheel to leave.
  Feeder.reset();
  TerrainView.reset();
  // Objects leave their cells while the cells still exist.
  if (Cells) {
    for (u32 i = 0; i < cellRows * MAP_CELLS_PER_ROW; ++i) Cells[i].DestroyObjects();
  }
  Cells.reset();
  Settlements.clear();
  Exploration.reset();
}

TVXMapCell* CVXMap::GetCellAt(TPoint p) {
  if (!p.IsInRect(Bounds)) return nullptr;
  return &Cells[static_cast<u32>(p.y >> MAP_CELL_SHIFT) * MAP_CELLS_PER_ROW + static_cast<u32>(p.x >> MAP_CELL_SHIFT)];
}

// Clearing visits every cell of the map, most of them empty, the same way every
// time (tests and fuzz targets clear per case): a coverage build gives the
// walk no hooks, and an empty cell is passed without a call.
#if defined(__clang__)
#define ZV_CELL_WALK __attribute__((no_sanitize("coverage")))
#else
#define ZV_CELL_WALK
#endif

ZV_CELL_WALK void CVXMap::ClearCells() {
  TClearingScope clearing(Clearing);
  for (u32 i = 0; i < cellRows * MAP_CELLS_PER_ROW; ++i) {
    TVXMapCell& cell = Cells[i];
    if (cell.Head || cell.Tail || cell.Flags || !cell.Members.empty()) cell.DestroyObjects();
  }
}

void CVXMap::ClearMap() {
  ClearCells();
  std::memset(DecorGrid.GetData(), 0, DecorGrid.GetDataSize());
  Settlements.clear();
  droppedContent.clear();
}

i32 CVXMap::GetHeightAt(TPoint p) const { return TerrainView->HeightAt(p.x, p.y); }

template <bool MEMBERS, class TArea, class TVisit>
void CVXMap::ScanArea(const TArea& area, const TRect& rect, u32 mask, TVisit&& visit) {
  TRect r = rect;
  r.Intersect(Bounds);
  if (r.IsEmpty() || cellRows == 0) return;
  // The grid's own measures bound the cells, whatever the bounds say.
  const i32 lastColumn = MAP_CELLS_PER_ROW - 1, lastRow = static_cast<i32>(cellRows) - 1;
  const i32 cx0 = r.left >> MAP_CELL_SHIFT, cx1 = std::min(r.right >> MAP_CELL_SHIFT, lastColumn);
  const i32 cy0 = r.top >> MAP_CELL_SHIFT, cy1 = std::min(r.bottom >> MAP_CELL_SHIFT, lastRow);
  for (i32 cy = cy0; cy <= cy1; ++cy) {
    const u32* const flagRow = GetFlagRow(static_cast<u32>(cy));
    // The row's summary never misses a bit of its cells.
    if (!(flagRow[MAP_CELLS_PER_ROW] & mask)) continue;
    for (i32 cx = cx0; cx <= cx1; ++cx) {
      if (!(flagRow[cx] & mask)) continue;
      TVXMapCell& cell = Cells[static_cast<u32>(cy) * MAP_CELLS_PER_ROW + static_cast<u32>(cx)];
      const TRect cellRect{cx * MAP_CELL_SIZE, cy * MAP_CELL_SIZE, cx * MAP_CELL_SIZE + MAP_CELL_SIZE - 1,
                           cy * MAP_CELL_SIZE + MAP_CELL_SIZE - 1};
      const TAreaClass kind = area.ClassifyRect(cellRect);
      if (kind == AREA_OUTSIDE) continue;
      if constexpr (MEMBERS) {
        // The member table holds the list's objects in its order, each with
        // at least the flags it has and its position: objects whose member
        // flags miss the mask or that stand outside the area are passed over
        // without being read. Indexed, the table read again at each step.
        const std::vector<TVXCellMember>& members = cell.Members;
        for (size_t n = 0; n < members.size(); ++n) {
          const TVXCellMember& member = members[n];
          if (!(member.flags & mask)) continue;
#ifndef ZV_RELEASE
          // Every test run checks that the table kept up with the objects.
          ZV_ASSERT(member.pos == member.object->Pos);
#endif
          if ((kind == AREA_INSIDE || area.ContainsPoint(member.pos)) && !visit(member.object)) return;
        }
      } else {
        for (CVXMapObj* o = cell.Head; o;) {
          CVXMapObj* next = o->NextInCell;
          if ((kind == AREA_INSIDE || area.ContainsPoint(o->Pos)) && !visit(o)) return;
          o = next;
        }
      }
    }
  }
}

namespace {

// The per-object test every collecting scan shares.
struct TCollect {
  TMapObjList& out;
  TSeeFlagsFilter see;
  u32 mask;
  TMapObjFilter filter;
  void* argument;

  bool operator()(CVXMapObj* o) const {
    if ((o->dwFlags & mask) && see.Matches(*o) && (!filter || filter(o, argument))) out.push_back(o);
    return true;
  }
};

}  // namespace

void CVXMap::VisitObjectsInArea(const TRectArea& area, u32 mask, TMapObjVisit visit, void* context) {
  ScanArea<false>(area, area.GetRect(), mask, [&](CVXMapObj* o) { return !(o->dwFlags & mask) || visit(o, context); });
}

void CVXMap::VisitObjectsInArea(const TCircleArea& area, u32 mask, TMapObjVisit visit, void* context) {
  ScanArea<false>(area, area.GetBounds(), mask, [&](CVXMapObj* o) { return !(o->dwFlags & mask) || visit(o, context); });
}

void CVXMap::VisitMembersInRect(const TRect& rect, u32 mask, TMapObjVisit visit, void* context) {
  WalkMapMembersInRect(*this, rect, mask, [visit, context](CVXMapObj* object) { return visit(object, context); });
}

void CVXMap::FindObjectsInAreaIf(TMapObjList& out, const TRectArea& area, u32 mask, TMapObjFilter filter,
                                 void* argument, i32 player) {
  out.clear();
  ScanArea<true>(area, area.GetRect(), mask, TCollect{out, SeeFlagsFilterInit(player, mask), mask, filter, argument});
}

void CVXMap::FindObjectsInRect(TMapObjList& out, const TRect& rect, u32 mask, TMapObjFilter filter, void* argument,
                               i32 player) {
  FindObjectsInAreaIf(out, TRectArea(rect), mask, filter, argument, player);
}

void CVXMap::FindObjectsInCircle(TMapObjList& out, TPoint centre, i32 radius, u32 mask, TMapObjFilter filter,
                                 void* argument, i32 player) {
  out.clear();
  const TCircleArea circle(centre.x, centre.y, radius);
  ScanArea<true>(circle, circle.GetBounds(), mask,
                 TCollect{out, SeeFlagsFilterInit(player, mask), mask, filter, argument});
}

CVXMapObj* CVXMap::FindBestObjectInCircle(TPoint centre, i32 radius, u32 mask, TMapObjCompare compare,
                                          void* argument, i32 player) {
  const TCircleArea circle(centre.x, centre.y, radius);
  const TSeeFlagsFilter see = SeeFlagsFilterInit(player, mask);
  CVXMapObj* best = nullptr;
  ScanArea<true>(circle, circle.GetBounds(), mask, [&](CVXMapObj* o) {
    if (!(o->dwFlags & mask) || !see.Matches(*o)) return true;
    if (!best) {
      best = o;
      return compare != nullptr;
    }
    const int answer = compare(o, best, argument);
    if (answer == 1 || answer == BEST_TAKE_AND_STOP) best = o;
    return answer != BEST_TAKE_AND_STOP;
  });
  return best;
}

bool CVXMap::AnyObjectInCircle(TPoint centre, i32 radius, u32 mask, TMapObjFilter filter, void* argument) {
  const TCircleArea circle(centre.x, centre.y, radius);
  bool found = false;
  ScanArea<true>(circle, circle.GetBounds(), mask, [&](CVXMapObj* o) {
    found = (o->dwFlags & mask) && filter(o, argument);
    return !found;
  });
  return found;
}

void CVXMap::RefreshObjectVisibles(const TRectArea& area, u32 mask) {
  ScanArea<false>(area, area.GetRect(), mask, [mask](CVXMapObj* o) {
    if ((o->dwFlags & mask) && !o->Visible) o->SetPosition(o->Pos, true, true);
    return true;
  });
}

void CVXMap::RecreateObjectVisiblesInArea(const TRectArea& area) {
  ScanArea<false>(area, area.GetRect(), ~0u, [](CVXMapObj* o) {
    if (o->dwFlags == 0) return true;
    o->DestroyVisible();
    o->SetPosition(o->Pos, true, true);
    return true;
  });
}

void CVXMap::CreateDecorVisibles(const TRect& mapRect, const TRect* previousView) {
  if (!g_WorldVisibles->HasDecorCellVisibles()) return;
  TRect r{mapRect.left & ~63, mapRect.top & ~63, mapRect.right, mapRect.bottom};
  r.Intersect(Bounds);
  if (r.IsEmpty()) return;
  for (i32 y = r.top; y <= r.bottom; y += 64) {
    for (i32 x = r.left; x <= r.right; x += 64) {
      const u32 value = DecorGrid.Get(x, y);
      if (value) g_WorldVisibles->CreateDecorCellVisible(value, {x, y}, previousView);
    }
  }
}

bool CVXMap::IsPassBlocked(i32 x, i32 y) const { return GridGetAt(PassGrid, x, y) != 0; }
void CVXMap::SetPassBlocked(i32 x, i32 y, bool blocked) { GridSetAt(PassGrid, x, y, blocked ? 1u : 0u); }

void CVXMap::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Map");
  TCurrentMapScope current(this);
  CVXScriptable::Persist(stream);
  // The map runs only script threads: another id would take a slot's room,
  // and the script started in it later (the console's, a key's) would find
  // the table full.
  if (stream.loading) {
    RefuseThreadsNotOwned(*this, [this](u32 id) { return IsScriptThreadId(id, GetMaxScripts()); });
  }
  const u32 width = GetWidth();
  if (stream.loading) {
    Exploration = std::make_unique<CVXExploration>(width, GetThreadManager());
  }
  Exploration->Persist(stream);
  stream.PersistEmbedded(*TerrainView, "terrain");
  stream.PersistEmbedded(PassGrid, "pass");
  stream.PersistEmbedded(DecorGrid, "decor");
  if (stream.loading) {
    // Grids index by the map's measures: a save of another size does not fit.
    if (PassGrid.GetWidth() != width || PassGrid.GetHeight() != GetHeight() || DecorGrid.GetWidth() != width ||
        DecorGrid.GetHeight() != GetHeight()) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  }
  {
    // Only the sequence manager's own class stands here: another scriptable
    // object would run its threads as the map's sequences.
    CVXPersistent* read = stream.PersistObject(SequenceManager.get(), "seqmgr", [](CVXPersistent* object) {
      return std::strcmp(object->GetClassId(), "CVXSequenceManager") == 0 &&
             object->CastTo(CVXScriptable::CLASS_ID) != nullptr;
    });
    if (stream.loading) {
      if (read) stream.ClaimOwnership(read);
      SequenceManager.reset(read ? static_cast<CVXScriptable*>(read->CastTo(CVXScriptable::CLASS_ID)) : nullptr);
    }
  }
  if (stream.loading) {
    ClearCells();
    Settlements.clear();
  }
  for (u32 i = 0; i < cellRows * MAP_CELLS_PER_ROW; ++i) stream.PersistEmbedded(Cells[i], "slot");
  {
    CVXPersistTag tag(stream, "Settlements");
    u32 count = static_cast<u32>(Settlements.size());
    stream.PersistUInt(count, "count");
    if (stream.loading) {
      stream.CheckCount(count, 2);
      Settlements.resize(count);
    }
  }
  for (std::unique_ptr<CVXPersistent>& slot : Settlements) PersistOwnedPointer(slot, stream, "settlement");
  if (stream.loading) {
    g_WorldObjects->ResetSiegeSpotCache(static_cast<u32>(Settlements.size()));
  }
}

void RegisterWorldClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXMapObj::CLASS_ID, &MakeBlank<CVXMapObj>);
  // The exploration record stands under 66, the number of the threadable
  // word; its own word saves under the same number.
  (void)registry.RegisterByName(CVXThreadable::CLASS_ID, &MakeBlank<CVXExploration>);
  registry.Register(registry.GetNumber(CVXThreadable::CLASS_ID), CVXExploration::CLASS_ID, &MakeBlank<CVXExploration>);
  RegisterPathClasses(registry);
}

/*
 * Saves, loads and checks the area graph used for long routes, and answers which area a world
 * point belongs to. One Persist routine serves both directions: when loading it sizes each
 * container from a checked count and then fills it through the same loop that saves it. Lookups go
 * from point to cell to 4 x 4 block, and on to a per-cell record where a block holds several
 * areas. A loaded graph is validated as a whole at the end, because the search and gate code index
 * areas and links without further checks.
 */
#include "engine/world/CVXSmartPathfinder.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/GridCells.h"
#include "engine/world/Passability.h"
#include "engine/world/SmartPathBuild.h"
#include "zovm/file/CLog.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

// Replaced only by a search that gets as far as the area graph; one answered by the inner tile
// pathfinder or by a straight path leaves the previous polyline here.
std::vector<TPoint> g_LastSmartPath;

namespace {

// A count of a "vector": "properties" holding "count", bounded on load by
// the bytes left at minBytes an entry.
u32 PersistCount(CVXPersistStream& stream, u32 count, u32 minBytes) {
  i32 value = static_cast<i32>(count);
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(value, "count");
  }
  if (!stream.loading) return count;
  // The sign is tested before the cast, since -1 would otherwise become a count of 4294967295.
  if (value < 0) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(value), minBytes);
  return static_cast<u32>(value);
}

void PersistPointVector(CVXPersistStream& stream, std::vector<TPoint>& points, const char* scope,
                        const char* item) {
  CVXPersistTag tag(stream, scope);
  const u32 count = PersistCount(stream, static_cast<u32>(points.size()), 8);
  if (stream.loading) points.assign(count, TPoint{0, 0});
  for (TPoint& p : points) {
    CVXPersistTag object(stream, "object");
    stream.PersistPoint(p, item);
  }
}

}  // namespace

// --- CVXGateData ------------------------------------------------------------
void CVXGateData::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "linkstoclose");
  const u32 count = PersistCount(stream, static_cast<u32>(linkstoclose.size()), 4);
  if (stream.loading) linkstoclose.assign(count, 0);
  for (i32& link : linkstoclose) {
    CVXPersistTag object(stream, "object");
    stream.PersistInt(link, "linkidx");
  }
}

// --- TVXSmartPathData -------------------------------------------------------
TVXSmartPathData::TVXSmartPathData() = default;

// Each area's idx equals its position in the vector, a rule CheckLoaded enforces on loaded data
// too.
TVXSmartPathData::TVXSmartPathData(u32 cells, const std::vector<TPoint>& centreCells)
    : innerTile(std::make_unique<CVXTilePathfinder>()), dirGrid(cells, cells), blockGrid(cells, cells), n(cells) {
  innerTile->SetSafeLinearize(1);
  areas.resize(centreCells.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    areas[i].centre = CellCentre(centreCells[i]);
    areas[i].idx = static_cast<u16>(i);
  }
}

// Defined here because the header only forward-declares CVXTilePathfinder, and unique_ptr needs
// the complete type to delete it.
TVXSmartPathData::~TVXSmartPathData() = default;

u32 TVXSmartPathData::GetBlockValue(u32 bx, u32 by) const { return GridGetCell(blockGrid, bx, by); }
void TVXSmartPathData::SetBlockValue(u32 bx, u32 by, u32 value) { GridSetCell(blockGrid, bx, by, value); }
u32 TVXSmartPathData::GetDirection(u32 cx, u32 cy) const { return GridGetCell(dirGrid, cx, cy); }

// Example: point (120, 90) is cell (7, 5). Less the offset of 2 that is (5, 3), so block (1, 0),
// and in a complex block entry 4 * 1 + 3 = 7.
u16 TVXSmartPathData::AreaAt(i32 x, i32 y) const {
  const i32 cx = x >> 4, cy = y >> 4;
  // Testing for cells below 2 first also rejects negative ones, so the unsigned casts and the
  // subtraction of 2 cannot wrap.
  if (cx < 2 || cy < 2 || static_cast<u32>(cx) >= n || static_cast<u32>(cy) >= n) return SMART_NO_AREA;
  const u32 bx = static_cast<u32>(cx - 2) >> 2, by = static_cast<u32>(cy - 2) >> 2;
  // The grid's size is in cells, so a quarter of it is the number of whole blocks. With 67 cells
  // there are blocks 0 to 15; cell 66 would fall in block 16 and has no area.
  if (bx >= blockGrid.GetWidth() / 4 || by >= blockGrid.GetHeight() / 4) return SMART_NO_AREA;
  u32 v = GetBlockValue(bx, by);
  if (v >= SMART_COMPLEX_BASE) {
    const u32 index = v - SMART_COMPLEX_BASE;
    // A loaded block grid may name complex blocks or areas that do not exist.
    if (index >= complexAreas.size()) return SMART_NO_AREA;
    v = complexAreas[index].cells[4 * ((cx - 2) & 3) + ((cy - 2) & 3)];
  }
  // Also turns a complex entry of SMART_NO_AREA, or a plain value beyond the area list, into "no
  // area".
  return v < areas.size() ? static_cast<u16>(v) : SMART_NO_AREA;
}

// Per cell, the block grid costs 1/8 byte (16 bits shared by 16 cells) and the direction grid 1/4
// byte: 64 x 64 cells give 512 + 1024 bytes. The record sizes are constants, so they do not follow
// changes to the structs.
u32 TVXSmartPathData::MemoryReport() const {
  const u32 cells = n * n;
  return cells / 8 + 8 * static_cast<u32>(linkPoints) + 40 * static_cast<u32>(areas.size()) +
         24 * static_cast<u32>(links.size()) + 32 * static_cast<u32>(complexAreas.size()) + cells / 4;
}

// The order of the calls is the stream format, so a field moved or added here changes what older
// data means.
void TVXSmartPathData::Persist(CVXPersistStream& stream) {
  dirGrid.Persist(stream);
  blockGrid.Persist(stream);
  if (stream.loading) {
    // Lookups index both grids by the map's cells: they must be its size.
    const u32 cells = dirGrid.GetWidth();
    // Without a current map there is no size to compare with, and the two grids only have to be
    // square and agree with each other.
    const u32 want = g_CurrentMap ? g_CurrentMap->GetWidth() / 16 : cells;
    if (cells != want || cells == 0 || dirGrid.GetHeight() != cells || blockGrid.GetWidth() != cells ||
        blockGrid.GetHeight() != cells) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
    n = cells;
  }
  stream.PersistInt(linkPoints, "linkpoints");
  // Saving creates a missing inner pathfinder as well, because its record is always part of the
  // stream.
  if (stream.loading || !innerTile) innerTile = std::make_unique<CVXTilePathfinder>();
  innerTile->Persist(stream);

  {
    CVXPersistTag tag(stream, "vector");
    const u32 count = PersistCount(stream, static_cast<u32>(complexAreas.size()), 32);
    if (stream.loading) complexAreas.assign(count, TVXComplexArea{});
    for (TVXComplexArea& c : complexAreas) {
      CVXPersistTag object(stream, "object");
      u8 raw[32];
      // Packed low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
      for (u32 i = 0; i < 16; ++i) raw[2 * i] = static_cast<u8>(c.cells[i]), raw[2 * i + 1] = c.cells[i] >> 8;
      stream.PersistRaw(raw, sizeof raw, "complexarea");
      for (u32 i = 0; i < 16; ++i) c.cells[i] = little_endian::GetU16(raw + 2 * i);
    }
  }
  {
    CVXPersistTag tag(stream, "vector");
    // 14 bytes is the least an area takes: 8 for the centre, 4 for an empty reference count and 2
    // for idx.
    const u32 count = PersistCount(stream, static_cast<u32>(areas.size()), 14);
    if (stream.loading) {
      // Keeps every area index below SMART_COMPLEX_BASE, so a block value cannot mean both an area
      // and a complex block.
      if (count > SMART_MAX_AREAS) ThrowPersistError(ERR_INVALIDFORMAT);
      areas.clear();
      areas.resize(count);
    }
    for (TVXSmartArea& area : areas) {
      CVXPersistTag object(stream, "object");
      stream.PersistPoint(area.centre, "center");
      {
        CVXPersistTag refs(stream, "vector");
        const u32 refCount = PersistCount(stream, static_cast<u32>(area.linkRefs.size()), 4);
        if (stream.loading) area.linkRefs.assign(refCount, TVXAreaLinkRef{});
        for (TVXAreaLinkRef& ref : area.linkRefs) {
          CVXPersistTag item(stream, "object");
          stream.PersistUShort(ref.areaidx, "areaidx");
          stream.PersistUShort(ref.linkdataidx, "linkdataidx");
        }
      }
      stream.PersistUShort(area.idx, "idx");
      // Runs when saving too, which is harmless between searches: Search resets this state for all
      // areas before using it.
      area.h = 0;
      area.g = 0xFFFFFFFF;
    }
  }
  {
    CVXPersistTag tag(stream, "vector");
    const u32 count = PersistCount(stream, static_cast<u32>(links.size()), 7);
    if (stream.loading) {
      if (count > SMART_MAX_LINKS) ThrowPersistError(ERR_INVALIDFORMAT);
      links.assign(count, TVXAreaLink{});
    }
    for (TVXAreaLink& link : links) {
      CVXPersistTag object(stream, "object");
      stream.PersistUShort(link.pathlength, "pathlength");
      stream.PersistUChar(link.closed_for_reconstruction, "closed_for_reconstruction");
      PersistPointVector(stream, link.path, "path", "point");
    }
  }
  {
    CVXPersistTag tag(stream, "gatedata");
    CVXPersistTag properties(stream, "properties");
    // The entries sit inside the same "properties" tag as the count, so PersistCount, which closes
    // that tag, cannot be used and its checks are repeated.
    i32 count = static_cast<i32>(gates.size());
    stream.PersistInt(count, "count");
    if (stream.loading) {
      if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u32>(count), 6);
      gates.clear();
      for (i32 i = 0; i < count; ++i) {
        THandle key = 0;
        {
          CVXPersistTag keyTag(stream, "key");
          stream.PersistUShort(key, "gatedataitem");
        }
        CVXGateData value;
        {
          CVXPersistTag valueTag(stream, "value");
          stream.PersistEmbedded(value, "gatedataitem");
        }
        // One record a gate.
        if (!gates.emplace(key, value).second) ThrowPersistError(ERR_INVALIDFORMAT);
      }
    } else {
      for (auto& [handle, gateData] : gates) {
        // Map keys are const while the stream call takes a variable it may write to, hence the
        // copy.
        THandle key = handle;
        {
          CVXPersistTag keyTag(stream, "key");
          stream.PersistUShort(key, "gatedataitem");
        }
        CVXPersistTag valueTag(stream, "value");
        stream.PersistEmbedded(gateData, "gatedataitem");
      }
    }
  }
  // Must come last: area references name links, which are read after the areas.
  if (stream.loading) CheckLoaded();
}

void TVXSmartPathData::CheckLoaded() const {
  // Everything a search follows must name what exists and lie on the map.
  const TRect bounds{0, 0, static_cast<i32>(n * 16) - 1, static_cast<i32>(n * 16) - 1};
  for (size_t i = 0; i < areas.size(); ++i) {
    const TVXSmartArea& area = areas[i];
    if (area.idx != i || !area.centre.IsInRect(bounds)) ThrowPersistError(ERR_INVALIDFORMAT);
    for (const TVXAreaLinkRef& ref : area.linkRefs) {
      if (ref.areaidx >= areas.size() || ref.linkdataidx >= links.size()) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  for (const TVXComplexArea& c : complexAreas) {
    for (u16 v : c.cells) {
      // A mixed block may have cells in no area. Plain block grid values are not checked here, as
      // AreaAt tests them at each lookup.
      if (v != SMART_NO_AREA && v >= areas.size()) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  for (const TVXAreaLink& link : links) {
    for (const TPoint& p : link.path) {
      if (!p.IsInRect(bounds)) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  for (const auto& [handle, gateData] : gates) {
    for (i32 link : gateData.linkstoclose) {
      // BlockGate and RestoreGate use these numbers directly as indexes into links.
      if (link < 0 || static_cast<u32>(link) >= links.size()) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
}

// --- CVXSmartPathfinder -----------------------------------------------------
CVXSmartPathfinder::CVXSmartPathfinder(EBuild build) {
  if (!g_CurrentMap) return;
  MarkMapBorder(*g_CurrentMap);
  // With LATER, data stays null until a load or SetData; meanwhile FindPath reports a miss and the
  // gate calls return at once.
  if (build == EBuild::NOW) {
    data = BuildSmartPathData(*g_CurrentMap);
    DebugTrace("Memory used by smart pathfinder data structure: %d\n", static_cast<i32>(data->MemoryReport()));
  }
}

CVXSmartPathfinder::~CVXSmartPathfinder() = default;

void CVXSmartPathfinder::Persist(CVXPersistStream& stream) {
  u8 present = data ? 1 : 0;
  stream.PersistUChar(present, "pdataisnull");
  if (stream.loading) {
    data.reset();
    if (present > 1) ThrowPersistError(ERR_INVALIDFORMAT);
    if (!present) return;
    data = std::make_unique<TVXSmartPathData>();
  }
  // Saving without data writes the flag alone, matching the early return of a load.
  if (data) data->Persist(stream);
}

void RegisterSmartPathfinderClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXSmartPathfinder::CLASS_ID, &MakeBlank<CVXSmartPathfinder>);
}

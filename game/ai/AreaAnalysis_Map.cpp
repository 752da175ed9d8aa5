// The running game's map as the analysis reads it, and the shipyards' LSAs
// written back to their buildings.
#include "game/ai/AreaAnalysis.h"

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPointList.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "game/ai/AIShared.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The kinds of main building whose settlements get an area.
constexpr const char* SETTLEMENT_KINDS[] = {"BaseTownhall", "BaseShipyard", "TTent", "BaseVillage", "Outpost"};

// A building without a script class is of no kind, which leaves its settlement not eligible.
bool IsKind(const CVXBuilding& building, const char* kind) {
  const CVXScriptClass* c = building.GetScriptClass();
  return c && c->IsKindOfName(kind);
}

CVXBuilding* BuildingOf(THandle handle) {
  CHandleObject* object = handle == HANDLE_NONE ? nullptr : HandleGet(handle);
  return object ? ObjectCast<CVXBuilding>(object) : nullptr;
}

// Without a main building the result keeps its defaults and is not eligible. A main building of
// another kind still gives its position, but no buildings are listed.
TVXAnalysisSettlement DescribeSettlement(CVXSettlement& settlement) {
  TVXAnalysisSettlement out;
  CVXBuilding* main = settlement.GetCentralBuilding();
  if (!main) return out;
  for (const char* kind : SETTLEMENT_KINDS) out.eligible = out.eligible || IsKind(*main, kind);
  out.outpost = IsKind(*main, "Outpost");
  out.shipyard = IsKind(*main, "BaseShipyard");
  out.mainPos = main->GetPos();
  if (!out.eligible) return out;
  if (out.shipyard) {
    // The exit points are computed on demand, so this has to come before waterExit is read.
    if (!main->pointsComputed) main->CalcEntryPoints();
    const std::vector<TPoint>& exits = main->waterExit.GetPoints();
    out.hasWaterExit = !exits.empty();
    if (out.hasWaterExit) out.waterExit = exits.front();
  }
  for (THandle handle : settlement.GetBuildings().handles) {
    CVXBuilding* building = BuildingOf(handle);
    if (!building) continue;
    TVXAnalysisBuilding entry;
    entry.seedPoint = building->GetEnterPoint(false, -1, -1);
    entry.isMain = building == main;
    entry.isTower = IsTower(building);
    if (entry.isMain && out.outpost) entry.landEntries = building->groundEnter.GetPoints();
    out.buildings.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

TVXAnalysisMap DescribeMapForAI(CVXMap& map) {
  TVXAnalysisMap out;
  out.Resize(map.GetWidth(), map.GetHeight());
  const TPassGrid& pass = map.GetPassGrid();
  // The description rounds up and the grid's size is rounded down: 1000 units make 63 columns here
  // but 1000 / 16 = 62 there. Taking the smaller keeps both in bounds, and cells not copied stay
  // open, as Resize left them.
  const u32 passColumns = std::min(out.PassColumns(), pass.GetWidth() / 16);
  const u32 passRows = std::min(out.PassRows(), pass.GetHeight() / 16);
  for (u32 r = 0; r < passRows; ++r) {
    for (u32 c = 0; c < passColumns; ++c) {
      // Rows are spaced by the description's full column count, not by the clipped one, to match
      // how the analysis indexes the array.
      out.blocked[static_cast<size_t>(r) * out.PassColumns() + c] = GridGetCell(pass, c, r) ? 1 : 0;
    }
  }
  const auto& terrain = map.GetTerrain().terrain;
  const u32 terrainColumns = std::min(out.TerrainColumns(), terrain.GetWidth() / 64);
  const u32 terrainRows = std::min(out.TerrainRows(), terrain.GetHeight() / 64);
  for (u32 r = 0; r < terrainRows; ++r) {
    for (u32 c = 0; c < terrainColumns; ++c) {
      out.water[static_cast<size_t>(r) * out.TerrainColumns() + c] = GridGetCell(terrain, c, r) == TERRAIN_WATER ? 1 : 0;
    }
  }
  for (std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    CVXSettlement* settlement = slot ? ObjectCast<CVXSettlement>(slot.get()) : nullptr;
    // Empty slots get a default entry, so that an index here equals the index in the map's list.
    // Seeds, SettlementGAIKA and ApplyShipyardLSAs all identify settlements by that index.
    out.settlements.push_back(settlement ? DescribeSettlement(*settlement) : TVXAnalysisSettlement{});
  }
  return out;
}

// Pairs the two lists by slot, so the map's settlement list must not be reordered between
// DescribeMapForAI and this call. A slot that has since lost its settlement or main building is
// skipped, and slots added at the end are left alone.
void ApplyShipyardLSAs(CVXMap& map, const TVXAnalysisMap& analysed) {
  std::vector<std::unique_ptr<CVXPersistent>>& slots = map.GetSettlements();
  for (size_t s = 0; s < slots.size() && s < analysed.settlements.size(); ++s) {
    if (!analysed.settlements[s].shipyard || !slots[s]) continue;
    CVXSettlement* settlement = ObjectCast<CVXSettlement>(slots[s].get());
    CVXBuilding* main = settlement ? settlement->GetCentralBuilding() : nullptr;
    if (!main) continue;
    main->lsaGround = analysed.settlements[s].landLSA;
    main->lsaWater = analysed.settlements[s].waterLSA;
  }
}

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CoastLabels.h"
#include "game/randommap/VillageSites.h"

class CHashIni;
class CRandom;
class CVXMap;
class CVXSCRegistry;
class CVXScriptClass;
class CVXSettlementLayouts;

// Shipyards keep this far (units) from every map border.
inline constexpr i32 SHIPYARD_BORDER = 768;
// The player number of the shipyards: the rescuable neutral.
inline constexpr i32 SHIPYARD_PLAYER = 16;
// Entity point kinds a shipyard's slip and yard must stand on.
inline constexpr i32 SHIPYARD_WATER_POINT = 5;
inline constexpr i32 SHIPYARD_LAND_POINT = 6;

// The shipyards of a finished random map: coasts where a land mass meets a
// water body (small lakes and islands folded into their surroundings), the
// longest coast first, a Roman or Gaul shipyard class whose entity's water
// points lie on the water body and land points on the land mass, the layout
// its class imports, and the coasts cleared around each one.
class CShipyardPlacement {
 public:
  CShipyardPlacement(CVXMap& map, CVXSettlementLayouts& layouts, const TVillageSites& sites, CRandom& random);

  // Every registered class derived from "BaseShipyard", in name order, into
  // the Roman ("R...") or Gaul ("G...") list.
  void CollectClasses();
  void RegisterShipyardClass(const CVXScriptClass& c);
  const std::vector<const CVXScriptClass*>& GetRoman() const { return roman; }
  const std::vector<const CVXScriptClass*>& GetGaul() const { return gaul; }

  // The labels of the map's terrain (deep water against the rest).
  void LabelCoasts(i32 minArea);
  // The whole pass: "MinLakeIslandArea", "SYMinDistSameBound" and
  // "SYMinDistDiffBound" of "RandomMap" (NOTFOUND naming the key when one is
  // missing, before anything is placed); the number of shipyards.
  [[nodiscard]] TErrorId PlaceShipyards(const CHashIni& constants, u32& placed, std::string& badKey);

  // The first class of the nearest people's list, then the other's, that
  // fits at the world point of a label cell; null when none does or the
  // point is within SHIPYARD_BORDER of a border.
  const CVXScriptClass* FindShipyardClass(i32 cx, i32 cy);
  // Every water point of the class's entity on a water body, every land
  // point on a land mass (coast cells are neither).
  bool ShipyardFits(const CVXScriptClass& c, i32 x, i32 y);

  const CCoastLabels* GetLabels() const { return labels.get(); }

 private:
  CVXMap& map;
  CVXSettlementLayouts& layouts;
  const TVillageSites& sites;
  CRandom& random;
  std::vector<const CVXScriptClass*> roman;
  std::vector<const CVXScriptClass*> gaul;
  std::unique_ptr<CCoastLabels> labels;
  std::vector<TCoast> coasts;
};

// The largest half extent (half the larger side) of the layouts that the
// shipyard classes ("BaseShipyard" and derived) import: how far the editor's
// changes reach a shipyard. 0 without such layouts.
i32 ShipyardLayoutsHalfExtent(const CVXSettlementLayouts& layouts, const CVXSCRegistry& classes);

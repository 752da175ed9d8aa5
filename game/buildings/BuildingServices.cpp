#include "game/buildings/BuildingServices.h"

#include <optional>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXFeeder.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXSettlementMarker.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/SettlementQueryKinds.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ObjNativeSeams.h"
#include "game/objects/PlaceNatives.h"
#include "game/sound/CVXAmbientSound.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Settlement markers on the zoom map: the view's service, filled while the
// services live.
CVXSettlementViewService g_SettlementViewService;
std::optional<TServiceRegistration<IVXSettlementView>> g_SettlementViewRegistration;
// The zoom map's world: players, holders, settlements and supply links.
CVXZoomMapWorldService g_ZoomMapWorldService;
std::optional<TServiceRegistration<IVXZoomMapWorld>> g_ZoomMapWorldRegistration;
// Feedback marks: the marks script objects show.
CVXObjectMarksService g_ObjectMarksService;
std::optional<TServiceRegistration<IVXObjectMarks>> g_ObjectMarksRegistration;

// Combat: a building is a target while its settlement lets it be ("canbeattacked").
class CVXCombatBuildingsService : public IVXCombatBuildings {
 public:
  bool CanBeAttacked(const CVXScriptObj& building) override {
    const auto* member = ObjectCast<CVXBuilding>(const_cast<CVXScriptObj*>(&building));
    const CVXSettlement* owner = member ? member->GetSettlement() : nullptr;
    return !owner || owner->canBeAttacked != 0;
  }
};
CVXCombatBuildingsService g_CombatBuildingsService;
std::optional<TServiceRegistration<IVXCombatBuildings>> g_CombatBuildingsRegistration;

// Object script functions: a damaged building's fire and smoke, capture by
// the settlement's "canbecaptured".
class CVXObjNativeBuildingsService : public IVXObjNativeBuildings {
 public:
  void SpreadFireSmoke(CVXScriptObj& building, i32 amount) override {
    if (auto* member = ObjectCast<CVXBuilding>(&building)) member->SpreadFireSmoke(amount);
  }
  bool CanBeCaptured(const CVXScriptObj& building) override {
    const auto* member = ObjectCast<CVXBuilding>(const_cast<CVXScriptObj*>(&building));
    const CVXSettlement* owner = member ? member->GetSettlement() : nullptr;
    return owner && owner->canBeCaptured != 0;
  }
};
CVXObjNativeBuildingsService g_ObjNativeBuildingsService;
std::optional<TServiceRegistration<IVXObjNativeBuildings>> g_ObjNativeBuildingsRegistration;

// Ambient sounds: a building whose class names its sound "*" sounds as its
// settlement's central building does (the central building leads to itself).
class CVXAmbientLinksService : public IVXAmbientLinks {
 public:
  CVXMapObj* Link(CVXMapObj& object) override {
    const auto* member = ObjectCast<CVXBuilding>(&object);
    const CVXSettlement* owner = member ? member->GetSettlement() : nullptr;
    return owner ? owner->GetCentralBuilding() : nullptr;
  }
};
CVXAmbientLinksService g_AmbientLinksService;
std::optional<TServiceRegistration<IVXAmbientLinks>> g_AmbientLinksRegistration;

// Items: what the objects ask of the items they carry.
CVXItemsService g_ItemsService;
std::optional<TServiceRegistration<IVXItems>> g_ItemsRegistration;

// Shots: the units' arrows.
CVXArrowLauncher g_ArrowLauncherService;
std::optional<TServiceRegistration<IVXShotLauncher>> g_ArrowLauncherRegistration;

// Placement: the holder of a settlement named by a script.
class CVXPlaceSettlementsService : public IVXPlaceSettlements {
 public:
  THandle HolderOfSettlement(const std::string& name) override {
    if (!g_CurrentMap) return HANDLE_NONE;
    for (const auto& entry : g_CurrentMap->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(entry.get());
      if (settlement && settlement->name == name) return settlement->holder;
    }
    return HANDLE_NONE;
  }
};
CVXPlaceSettlementsService g_PlaceSettlementsService;
std::optional<TServiceRegistration<IVXPlaceSettlements>> g_PlaceSettlementsRegistration;
// Query kinds: settlements by name and heroes' armies, over the script
// objects' answers.
CVXSettlementQueryKinds g_SettlementQueryKinds;
std::optional<TServiceRegistration<IVXQueryKinds>> g_SettlementQueryKindsRegistration;

}  // namespace

void RegisterBuildingFolderClasses(CVXClassRegistry& registry) {
  // Buildings (class number 20).
  RegisterBuildingClasses(registry);
  // Settlements (27).
  RegisterSettlementClasses(registry);
  // Holders (22) and warehouses (30).
  RegisterHolderClasses(registry);
  RegisterWarehouseClasses(registry);
  // Arrows (36) and catapult shots (86).
  RegisterArrowShotClasses(registry);
  RegisterCatapultShotClasses(registry);
  // Feedback marks (37), conversation marks (76) and their manager (83).
  RegisterFeedbackClasses(registry);
  // Items (77) and item scripts (89).
  RegisterItemClasses(registry);
  // The building kinds: gates (56), catapults (85), barracks (19), outposts
  // (24), town halls (28), taverns (58), teleports (59), global spells (64).
  RegisterGateClasses(registry);
  RegisterCatapultClasses(registry);
  RegisterSmallKindClasses(registry);
  // Wagons (29).
  RegisterWagonClasses(registry);
  RegisterGlobalSpellClasses(registry);
  // Sacrifices (78) and the cover of mercy (88).
  RegisterSacrificeClasses(registry);
  // Ships (57).
  RegisterShipClasses(registry);
}

CVXBuildingServices::CVXBuildingServices() {
  // Buildings.
  factoryRows.push_back(std::make_unique<CVXClassFactoryRegistration>("CVXBuilding", &MakeBuilding));
  // Settlements.
  settlements = std::make_unique<CVXSettlementServices>();
  // Settlement markers.
  g_SettlementViewRegistration.emplace(g_SettlementView, g_SettlementViewService);
  g_ZoomMapWorldRegistration.emplace(g_ZoomMapWorld, g_ZoomMapWorldService);
  // Holders.
  holders = std::make_unique<CVXHolderServices>();
  // Shots.
  g_ArrowLauncherRegistration.emplace(g_ShotLauncher, g_ArrowLauncherService);
  // Feedback marks.
  factoryRows.push_back(std::make_unique<CVXClassFactoryRegistration>(FEEDBACK_CPP_CLASS, &MakeFeedback));
  g_ObjectMarksRegistration.emplace(g_ObjectMarks, g_ObjectMarksService);
  // Combat: which buildings may be attacked.
  g_CombatBuildingsRegistration.emplace(g_CombatBuildings, g_CombatBuildingsService);
  // Object script functions: fire and smoke, capture.
  g_ObjNativeBuildingsRegistration.emplace(g_ObjNativeBuildings, g_ObjNativeBuildingsService);
  // Ambient sounds: the links of "*" names.
  g_AmbientLinksRegistration.emplace(g_AmbientLinks, g_AmbientLinksService);
  // Feeding.
  feeding = std::make_unique<CVXFeedingServices>();
  // Items.
  g_ItemsRegistration.emplace(g_Items, g_ItemsService);
  // Placement: settlements by name.
  g_PlaceSettlementsRegistration.emplace(g_PlaceSettlements, g_PlaceSettlementsService);
  // Query kinds: settlements and armies.
  g_SettlementQueryKindsRegistration.emplace(g_QueryKinds, g_SettlementQueryKinds);
  // The building kinds.
  for (auto* make : {&MakeGateServices, &MakeCatapultServices, &MakeSmallKindServices, &MakeGlobalSpellServices,
                     &MakeWagonServices, &MakeShipServices}) {
    if (auto block = make()) kinds.push_back(std::move(block));
  }
  kinds.push_back(MakeSacrificeServices());
}

CVXBuildingServices::~CVXBuildingServices() {
  // The building kinds, last made first.
  while (!kinds.empty()) kinds.pop_back();
  // Query kinds.
  g_SettlementQueryKindsRegistration.reset();
  // Items: the types go with the services (the items made from them are gone).
  g_ItemsRegistration.reset();
  g_CustomItemTypes.Reset();
  g_ItemTypes.Reset();
  // Placement.
  g_PlaceSettlementsRegistration.reset();
  // Shots.
  g_ArrowLauncherRegistration.reset();
  // Feedback marks.
  g_ObjectMarksRegistration.reset();
  // Combat.
  g_CombatBuildingsRegistration.reset();
  // Object script functions.
  g_ObjNativeBuildingsRegistration.reset();
  // Ambient sounds.
  g_AmbientLinksRegistration.reset();
  // Settlement markers.
  g_ZoomMapWorldRegistration.reset();
  g_SettlementViewRegistration.reset();
  // Rows of one cpp_class end in reverse order of their making.
  while (!factoryRows.empty()) factoryRows.pop_back();
}

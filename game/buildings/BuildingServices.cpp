#include "game/buildings/BuildingServices.h"

#include <optional>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXScriptClass.h"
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

// Items: what the objects ask of the items they carry.
CVXItemsService g_ItemsService;
std::optional<TServiceRegistration<IVXItems>> g_ItemsRegistration;

// Shots: the units' arrows.
CVXArrowLauncher g_ArrowLauncherService;
std::optional<TServiceRegistration<IVXShotLauncher>> g_ArrowLauncherRegistration;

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
  // Feeding.
  feeding = std::make_unique<CVXFeedingServices>();
  // Items.
  g_ItemsRegistration.emplace(g_Items, g_ItemsService);
  // Query kinds: settlements and armies.
  g_SettlementQueryKindsRegistration.emplace(g_QueryKinds, g_SettlementQueryKinds);
}

CVXBuildingServices::~CVXBuildingServices() {
  // Query kinds.
  g_SettlementQueryKindsRegistration.reset();
  // Items: the types go with the services (the items made from them are gone).
  g_ItemsRegistration.reset();
  g_CustomItemTypes.Reset();
  g_ItemTypes.Reset();
  // Shots.
  g_ArrowLauncherRegistration.reset();
  // Feedback marks.
  g_ObjectMarksRegistration.reset();
  // Combat.
  g_CombatBuildingsRegistration.reset();
  // Settlement markers.
  g_ZoomMapWorldRegistration.reset();
  g_SettlementViewRegistration.reset();
  // Rows of one cpp_class end in reverse order of their making.
  while (!factoryRows.empty()) factoryRows.pop_back();
}

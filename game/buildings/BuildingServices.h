#pragma once

#include <memory>
#include <vector>

class CVXClassFactoryRegistration;
class CVXClassRegistry;
class CVXSettlementServices;
class CVXHolderServices;
class CVXFeedingServices;
class CVXKindServices;

// The persistent classes of the buildings folder (buildings, settlements,
// holders, warehouses, fire and smoke points...): the game modules pass it
// to CreateClassRegistry beside the other folders' registrars.
void RegisterBuildingFolderClasses(CVXClassRegistry& registry);

// What the buildings folder answers while the program runs: the class
// factory's rows of its engine classes ("CVXBuilding", ...). The game
// modules hold one from their start to their end. Main thread only.
class CVXBuildingServices {
 public:
  CVXBuildingServices();
  ~CVXBuildingServices();
  CVXBuildingServices(const CVXBuildingServices&) = delete;
  CVXBuildingServices& operator=(const CVXBuildingServices&) = delete;

 private:
  // One row per engine class that a script class's cpp_class may name.
  std::vector<std::unique_ptr<CVXClassFactoryRegistration>> factoryRows;
  // Settlements: the map's settlement keeper.
  std::unique_ptr<CVXSettlementServices> settlements;
  // Holders: units leaving them.
  std::unique_ptr<CVXHolderServices> holders;
  // Feeding: the maps' wheels, units entering and leaving them, the food search's sources.
  std::unique_ptr<CVXFeedingServices> feeding;
  // The building kinds' blocks (gates, catapults, the small kinds, the
  // global spells), ended in reverse order.
  std::vector<std::unique_ptr<CVXKindServices>> kinds;
};

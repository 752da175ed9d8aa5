#pragma once

#include <string>
#include <vector>

#include "engine/world/WorldServices.h"

// The groups and named objects of the map objects file, kept in the name
// registries of the running world: a "group" element of type 1 fills the
// group of its name, any other type the named object of its name (made and
// entered when absent); outside the editor a template in a named object goes
// to the template named-objects registry instead. Without registries
// nothing is kept. Main thread only.
class CVXMapGroups : public IVXMapGroups {
 public:
  void AddToGroup(const std::string& name, i32 type, CVXMapObj& object) override;
  // The non-empty groups, then the non-empty named objects, each registry in
  // name order under its first name, dead members dropped first.
  void ListGroups(std::vector<TVXMapGroupRecord>& out) override;
};

#pragma once

// What the unit kinds of this folder (druids and ghosts) add to the running
// program: their persistent classes, a block of services (their class
// factory rows) that the script objects' services hold from their start to
// their end, and the druids' script functions. A block ends its
// registrations in its destructor.

#include <memory>

#include "zovm/base/Types.h"

class CScriptVM;
class CVXClassRegistry;

class CVXUnitKindServices {
 public:
  virtual ~CVXUnitKindServices() = default;
};

// Druids (CVXDruid.cpp): the class "CVXDruid" (41) and its factory row.
void RegisterDruidClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXUnitKindServices> MakeDruidServices();
// The druids' script functions (the game's registrar slot "druid functions",
// DruidNatives.cpp).
i32 RegisterDruidBindings(CScriptVM& vm);

// Ghosts (CVXGhost.cpp): the class "CVXGhost" (60) and its factory row.
void RegisterGhostClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXUnitKindServices> MakeGhostServices();

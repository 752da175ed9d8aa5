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
class CVXMapObj;
class CVXScriptClass;

class CVXUnitKindServices {
 public:
  virtual ~CVXUnitKindServices() = default;
};

// A block holding one factory row: objects of classes whose cpp_class names
// the engine class are made by make (ScriptObjServices.cpp).
std::unique_ptr<CVXUnitKindServices> MakeUnitKindRow(const char* cppClass, CVXMapObj* (*make)(CVXScriptClass&));

// Druids (CVXDruid.cpp): the class "CVXDruid" (41) and its factory row.
void RegisterDruidClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXUnitKindServices> MakeDruidServices();
// The druids' script functions (the game's registrar slot "druid functions",
// DruidNatives.cpp).
i32 RegisterDruidBindings(CScriptVM& vm);

// Ghosts (CVXGhost.cpp): the class "CVXGhost" (60) and its factory row.
void RegisterGhostClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXUnitKindServices> MakeGhostServices();

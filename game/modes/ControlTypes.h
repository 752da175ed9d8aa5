#pragma once

#include "zovm/base/SeamServices.h"
#include "zovm/ui/CUIIniReader.h"

// The control-type table the game's INI dialogs are made with. The in-game
// interface adds the game's own types to the engine's; until it registers
// its table (the program does at start-up) the engine's table serves.
class IVXControlTypes {
 public:
  virtual ~IVXControlTypes() = default;
  virtual const TUIControlType* Table();
};
extern TService<IVXControlTypes> g_ControlTypes;

// Stands where a table pointer is wanted and gives the registered table.
struct TGameControlTypes {
  operator const TUIControlType*() const { return g_ControlTypes->Table(); }
};
inline constexpr TGameControlTypes GameControlTypes{};

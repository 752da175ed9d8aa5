#include "game/modes/ControlTypes.h"

#include "zovm/ui/CUIIniTypes.h"

TService<IVXControlTypes> g_ControlTypes;

const TUIControlType* IVXControlTypes::Table() { return g_UIControlTypes; }

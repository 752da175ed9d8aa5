/*
 * Defines the shared control-type service, whose base class answers g_UIControlTypes.
 */
#include "game/modes/ControlTypes.h"

#include "zovm/ui/CUIIniTypes.h"
#include "zovm/base/SyncGuard.h"

TService<IVXControlTypes> g_ControlTypes;

const TUIControlType* IVXControlTypes::Table() { return g_UIControlTypes; }

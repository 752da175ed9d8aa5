#include "game/objects/ObjectCommandsInArea.h"

#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/base/SyncGuard.h"

void ClearObjectCommandsInArea(CVXMap& map, const TRectArea& area, u32 flagMask) {
  // The objects first, by handle: ending a running command runs its finish
  // script, which may move objects between cells or end them.
  std::vector<THandle> stopped;
  map.VisitObjectsInArea(area, flagMask, [&](CVXMapObj* object) {
    if (const CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object)) stopped.push_back(scriptObj->handle);
    return true;
  });
  ClearObjectCommandsOf(stopped);
}

void ClearObjectCommandsOf(const std::vector<THandle>& handles) {
  for (const THandle handle : handles) {
    CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (!scriptObj) continue;
    scriptObj->ClearCommands(false);
    (void)scriptObj->RemoveCommand(0);
  }
}

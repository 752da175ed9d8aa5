/*
 * Turns a map folder into a short text: the loader and the map objects work through globals, so a
 * class registry, game timers and an empty handle table are set up first and taken down again
 * afterwards. Text is appended to out only when the map loads; a class folder that fails becomes a
 * line of that text, not an error.
 */
#include "game/shell/MapInfo.h"

#include <cstdio>
#include <map>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapFiles.h"
#include "engine/world/Passability.h"
#include "engine/world/WorldServices.h"

TErrorId DescribeMapFolder(const char* folder, std::string& out) {
  // Without the game's classes the map's objects are reported as missing.
  CVXSCRegistry* const previousClasses = g_SCRegistry;
  std::unique_ptr<CVXSCRegistry> ownClasses;
  if (!g_SCRegistry) {
    ownClasses = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = ownClasses.get();
  }
  const TErrorId classError = g_SCRegistry->LoadAll(GAME_CLASS_FOLDER);
  CVXSCRegistry noClasses;
  if (classError) g_SCRegistry = &noClasses;
  HandleTableReset();
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  std::unique_ptr<CVXMap> map;
  std::map<std::string, u32> missing;
  const TErrorId err = LoadMapFromFolder(folder, map, nullptr, &missing);
  if (!err) {
    TMapObjList objects;
    map->FindObjectsInRect(objects, map->GetBounds(), ~0u, nullptr, nullptr, -1);
    std::map<std::string, u32> counts;
    // Objects without a script class are counted together under the empty name.
    for (CVXMapObj* o : objects) ++counts[o->GetScriptClass() ? o->GetScriptClass()->name : ""];
    char line[160];
    std::snprintf(line, sizeof line, "map %s: %u x %u units, %zu objects\n", folder, map->GetWidth(), map->GetHeight(),
                  objects.size());
    out += line;
    for (const auto& [name, count] : counts) {
      std::snprintf(line, sizeof line, "  %-16s %u\n", name.c_str(), count);
      out += line;
    }
    if (classError) {
      std::snprintf(line, sizeof line, "  classes %s: not loaded (%s)\n", GAME_CLASS_FOLDER, classError);
      out += line;
    }
    for (const auto& [name, count] : missing) {
      std::snprintf(line, sizeof line, "  missing class %s: %u objects skipped\n", name.c_str(), count);
      out += line;
    }
    const u32 share = PassableShare(*map);
    // The share is in tenths of a percent: 437 prints as 43.7%.
    std::snprintf(line, sizeof line, "  passable: %u.%u%%\n", share / 10, share % 10);
    out += line;
  }
  // The map goes while the registry its objects were loaded with still exists, and the globals
  // must not keep pointing at locals. Only the registry pointer gets its earlier value back; the
  // other two end as null.
  g_CurrentMap = nullptr;
  map.reset();
  g_SCRegistry = previousClasses;
  g_GameTimers = nullptr;
  HandleTableReset();
  return err;
}

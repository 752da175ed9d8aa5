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
#include "zovm/file/CHashIni.h"

TErrorId LoadMapClasses(const char* folder, CVXSCRegistry& classes) {
  // The classes of the map's objects: one section each, with "sight" and "desync_hash".
  CHashIni ini(64, 16);
  if (TErrorId err = ini.Load((std::string(folder) + "/classes.ini").c_str())) return err;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = CHashIni::GetSectionName(s);
    (void)ini.GetInt(c->name.c_str(), "sight", c->sight);
    (void)ini.GetInt(c->name.c_str(), "desync_hash", c->desyncHash);
    (void)ini.GetInt(c->name.c_str(), "radius", c->radius);
    // The picture, when the world can load entities.
    const char* entity = ini.GetString(c->name.c_str(), "entity");
    if (entity && *entity && g_WorldHooks.loadEntity) c->entity = g_WorldHooks.loadEntity(entity);
    classes.AddClass(std::move(c));
  }
  return nullptr;
}

TErrorId DescribeMapFolder(const char* folder, std::string& out) {
  CVXSCRegistry classes;
  if (TErrorId err = LoadMapClasses(folder, classes)) return err;
  HandleTableReset();
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  g_SCRegistry = &classes;
  std::unique_ptr<CVXMap> map;
  const TErrorId err = LoadMapFromFolder(folder, map);
  if (!err) {
    TMapObjList objects;
    map->FindObjectsInRect(objects, map->GetBounds(), ~0u, nullptr, nullptr, -1);
    std::map<std::string, u32> counts;
    for (CVXMapObj* o : objects) ++counts[o->GetScriptClass() ? o->GetScriptClass()->name : ""];
    char line[160];
    std::snprintf(line, sizeof line, "map %s: %u x %u units, %zu objects\n", folder, map->GetWidth(), map->GetHeight(),
                  objects.size());
    out += line;
    for (const auto& [name, count] : counts) {
      std::snprintf(line, sizeof line, "  %-16s %u\n", name.c_str(), count);
      out += line;
    }
    const u32 share = PassableShare(*map);
    std::snprintf(line, sizeof line, "  passable: %u.%u%%\n", share / 10, share % 10);
    out += line;
  }
  g_CurrentMap = nullptr;
  map.reset();
  g_SCRegistry = nullptr;
  g_GameTimers = nullptr;
  HandleTableReset();
  return err;
}

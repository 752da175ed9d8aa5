// A building's saved form, its map objects file attributes, its dump, its
// factory row and registration.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

void CVXBuilding::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "building");
  CVXScriptObj::Persist(stream);
  // A plain building arms no thread beyond every building's; each kind built
  // on it checks the table with its own ids in its load.
  if (stream.loading && GetClassId() == CLASS_ID) RefuseForeignBuildingThreads(*this, {});
  stream.PersistUShort(settlement, "settlement_handle");
  stream.PersistInt(gt_lastfired, "gt_lastfired");
  stream.PersistInt(damagestate, "damagestate");
  stream.PersistInt(padlayer, "padlayer");
  stream.PersistUShort(lsaGround, "lsa-ground");
  stream.PersistUShort(lsaWater, "lsa-water");
  stream.PersistInt(damagetaken, "damagetaken");
  stream.PersistString(username, "username");
  {
    CVXPersistSection fires(stream, "firesmokes");
    i32 count = static_cast<i32>(firesmokes.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      DeleteFireSmokes();
      if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(count), 4);
    }
    // Saving walks a copy: the list does not change, but a load appends.
    const std::vector<CVXFireSmokePoint*> saved = firesmokes;
    for (i32 i = 0; i < count; ++i) {
      CVXPersistTag tag(stream, "object");
      CVXFireSmokePoint* point = stream.loading ? nullptr : saved[static_cast<size_t>(i)];
      PersistObjPointer(point, stream, "firesmoke");
      if (!stream.loading) continue;
      if (!point) throw CVXPersistException(ERR_INVALIDFORMAT);
      stream.ClaimOwnership(point);
      firesmokes.push_back(point);
      // A point saved for another building is refused.
      if (!point->TakeLoadedSite(*this)) throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  }
  if (stream.loading) {
    if (damagestate < BUILDING_INTACT || damagestate > BUILDING_BROKEN) throw CVXPersistException(ERR_INVALIDFORMAT);
    if (!g_BuildingConstants.Loaded()) LoadBuildingConstants(g_CmdGame->Constants());
    pointsComputed = 0;
    groundEnter = CVXPointList(0);
    groundExit = CVXPointList(0);
    waterEnter = CVXPointList(0);
    waterExit = CVXPointList(0);
  }
}

TErrorId CVXBuilding::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXScriptObj::ReadXml(element)) return err;
  damagestate = BUILDING_INTACT;
  UpdateDamageState();
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, "display_name") == 0) {
      SetDisplayName(XmlUnescape(element.attributes[i].value));
    }
  }
  const TXmlElement* parent = element.parent;
  if (parent && parent->name && strcasecmp(parent->name, "settlement") == 0) {
    for (u32 i = 0; i < parent->attributeCount; ++i) {
      if (strcasecmp(parent->attributes[i].name, "id") != 0) continue;
      char* end = nullptr;
      const long id = std::strtol(parent->attributes[i].value, &end, 10);
      if (end != parent->attributes[i].value && id >= 0 && id <= INT32_MAX) SetSettlement(static_cast<i32>(id));
        }
  }
  return nullptr;
}

TErrorId CVXBuilding::WriteXml(CFile& file) {
  if (!username.empty()) {
    const std::string line = XmlAttributeLine("\r\n\t", "display_name", username);
    if (TErrorId err = file.Write(line.data(), static_cast<u32>(line.size()), nullptr)) return err;
  }
  return CVXScriptObj::WriteXml(file);
}

void CVXBuilding::Dump(CFile& file) {
  CVXScriptObj::Dump(file);
  char text[256];
  std::string out;
  auto add = [&](const char* format, auto... values) {
    const int n = std::snprintf(text, sizeof text, format, values...);
    if (n > 0) out.append(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
  };
  add("settlement=%u\n", static_cast<unsigned>(settlement));
  add("damagestate=%d\n", damagestate);
  add("damagetaken=%d\n", damagetaken);
  add("gt_lastfired=%d\n", gt_lastfired);
  add("firesmokes=%u\n", static_cast<unsigned>(firesmokes.size()));
  add("username=%s\n", username.c_str());
  (void)file.Write(out.data(), static_cast<u32>(out.size()), nullptr);
}

CVXMapObj* MakeBuilding(CVXScriptClass& scriptClass) { return new CVXBuilding(&scriptClass); }

void RegisterBuildingClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXBuilding::CLASS_ID, &MakeBlank<CVXBuilding>);
}

// The town hall: its saved form with the inn check, its map objects file
// attributes and its tribute commands.

#include "game/buildings/CVXTownHall.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

// Keeps the inn entry a hall stands for and a busy flag, and narrows the command test for halls
// that offer tributes. The inn index is stored as "data" both in the record and in the map objects
// file. Only loading a record checks it, through CheckInnOnLoad and the g_TownHallInns service;
// ReadXml takes the number as given.
TService<IVXTownHallInns> g_TownHallInns;

namespace {

bool HallKindOf(const CVXBuilding& building, const char* kind) {
  const CVXScriptClass* c = building.GetScriptClass();
  return c && c->IsKindOfName(kind);
}

}  // namespace

void CVXTownHall::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "townhall");
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {});
  stream.PersistInt(innIndex, "data");
  stream.PersistInt(busy, "busy");
  if (stream.loading) CheckInnOnLoad();
}

bool InnEntryHolds(IVXTownHallInns& inns, i32 index, const std::string& hallName) {
  if (inns.EntryPath(index).empty()) return false;
  if (!hallName.empty() && hallName != inns.EntryName(index)) return false;
  return inns.EntryMapFolder(index) == inns.CurrentMapFolder();
}

void CVXTownHall::CheckInnOnLoad() {
  // A class that is not of kind "Inn" keeps its index unchecked.
  if (innIndex == TOWNHALL_NO_INN || !HallKindOf(*this, "Inn")) return;
  if (!InnEntryHolds(*g_TownHallInns, innIndex, GetName())) innIndex = TOWNHALL_NO_INN;
}

CVXMapObj* CVXTownHall::Clone() {
  auto* copy = new CVXTownHall(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

TErrorId CVXTownHall::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXBuilding::ReadXml(element)) return err;
  // Reset first, because the callback does not run when the attribute is absent and an earlier
  // index would stay.
  innIndex = TOWNHALL_NO_INN;
  XmlMatchAttributes(element, {"data"}, [&](int, const std::string& value) { innIndex = StrToInt(value.c_str()); });
  return nullptr;
}

TErrorId CVXTownHall::WriteXml(CFile& file) {
  const std::string line = XmlAttributeLine("\r\n\t", "data", std::to_string(innIndex));
  if (TErrorId err = file.Write(line.data(), static_cast<u32>(line.size()), nullptr)) return err;
  return CVXBuilding::WriteXml(file);
}

bool CVXTownHall::IsCommandEnabled(i32 id) const {
  const bool tributes = HallKindOf(*this, "BaseVillage") || HallKindOf(*this, "BaseShipyard");
  // The tribute test can only refuse: a command it allows must still pass the building's test. A
  // broken hall skips it and is judged by the building's test alone.
  if (tributes && damagestate != BUILDING_BROKEN && !TributeCommandAllowed(*this, id)) return false;
  return CVXBuilding::IsCommandEnabled(id);
}

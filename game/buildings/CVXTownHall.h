#pragma once

#include <string>

#include "game/buildings/CVXBuilding.h"
#include "zovm/base/SeamServices.h"

// No adventure inn entry.
inline constexpr i32 TOWNHALL_NO_INN = -1;

// The adventure inns as a town hall sees them when it is loaded: the inn
// entry of an index (its path, its "name", its "map_folder") and the current
// map folder of the game. The adventure's inns list answers it; the defaults
// answer that no entry exists (every saved inn index is dropped on loading).
class IVXTownHallInns {
 public:
  virtual ~IVXTownHallInns() = default;
  // The entry's path; "" when the entry does not exist. Default: "".
  virtual std::string EntryPath(i32 index) {
    (void)index;
    return {};
  }
  // The entry's "name". Default: "".
  virtual std::string EntryName(i32 index) {
    (void)index;
    return {};
  }
  // The entry's "map_folder". Default: "".
  virtual std::string EntryMapFolder(i32 index) {
    (void)index;
    return {};
  }
  // The current map folder of the game. Default: "".
  virtual std::string CurrentMapFolder() { return {}; }
};
extern TService<IVXTownHallInns> g_TownHallInns;

// Whether inn entry index still belongs to a town hall with the script name
// (empty: unnamed) on the game's current map: the entry exists, a named hall
// carries the entry's "name", and the entry's "map_folder" is the current one.
bool InnEntryHolds(IVXTownHallInns& inns, i32 index, const std::string& hallName);

// A settlement's hall: it may be an adventure inn (its inn index), it is the
// caster of the global spells (its busy flag, set and cleared by the global
// spells while a spell cast at it runs) and it offers the tribute commands
// for classes of kind "BaseVillage" or "BaseShipyard". Class number 28,
// factory row "CVXTownHall".
class CVXTownHall : public CVXBuilding {
  ZV_CLASS(CVXTownHall, CVXBuilding)

 public:
  CVXTownHall() = default;
  explicit CVXTownHall(CVXScriptClass* scriptClass) : CVXBuilding(scriptClass) {}

  // ---- virtual operations a town hall overrides, in slot order

  // Section "townhall": the building part, "data" (the inn index) and
  // "busy"; a loaded inn index of a class of kind "Inn" is dropped when its
  // entry is gone, names another hall or belongs to another map.
  void Persist(CVXPersistStream& stream) override;
  // A new town hall of the class, scripts started, state copied.
  CVXMapObj* Clone() override;
  // The building's attributes; the inn index from "data" (-1 without it).
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "data" (always, -1 included), then the building's attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;
  // Kinds "BaseVillage" and "BaseShipyard" while not broken: the tribute
  // commands; then the building's test.
  bool IsCommandEnabled(i32 id) const override;

  // ---- further operations

  // Whether a global spell cast at this hall runs.
  bool IsBusy() const { return busy != 0; }
  void SetBusy(bool on) { busy = on ? 1 : 0; }
  // The path of this hall's adventure inn entry in the game's environment;
  // "" without one (see CVXInns.h).
  std::string GetInnPath() const;

  // ---- fields, in the order of the record

  i32 innIndex = TOWNHALL_NO_INN;  // the adventure inn entry of this hall; "data"
  i32 busy = 0;                    // 1 while a global spell cast here runs

 private:
  // The loaded inn index kept only while its entry matches this hall.
  void CheckInnOnLoad();
};

#pragma once

#include <memory>
#include <vector>

#include "engine/render/LocalPlayer.h"
#include "engine/world/WorldMessages.h"
#include "engine/world/WorldServices.h"
#include "game/objects/ScriptObjQueryKinds.h"
#include "game/objects/UnitPathObjects.h"
#include "game/queries/CVXMapGroups.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/SeamServices.h"
#include "zovm/base/Seams.h"

class CVXClassFactoryRegistration;
class CVXFlyingServices;
class CVXMapObj;
class CVXScriptClass;
class CVXUnitKindServices;

// Makes a script object of a class (the factory row "CVXScriptObj").
CVXMapObj* MakeScriptObj(CVXScriptClass& scriptClass);

// What the script objects answer while the program runs: the class
// factory's rows "CVXScriptObj", "CVXUnit", "CVXHero", "CVXArea", "CVXAdvArea" and "CVXItemHolder" and
// those of the unit kinds (UnitKinds.h: "CVXDruid", "CVXGhost"), the
// unit flags the renderer reads (IVXUnitFlags), what the world asks of
// objects (IVXWorldObjects: the sight of live script objects), the queries' view of game objects (dead or
// alive, flags, the naming query, script names, spawned copies), the map
// objects file's groups and named objects (IVXMapGroups), and the store bin's
// clearing when the map is destroyed (g_MapDestroying). The game modules hold one
// from their start to their end. Main thread only.
class CVXScriptObjServices : public IVXQueryObjects {
 public:
  CVXScriptObjServices();
  ~CVXScriptObjServices() override;
  CVXScriptObjServices(const CVXScriptObjServices&) = delete;
  CVXScriptObjServices& operator=(const CVXScriptObjServices&) = delete;

  // Missing, or a script object at health 0; other objects are alive.
  bool IsDeadOrNull(CHandleObject* object) override;
  // A map object's flag word; 0 for other objects.
  u32 GetFlags(CHandleObject* object) override;
  // The script object's naming query and its store (none for other objects).
  THandle GetNamedQuery(CHandleObject* object) override;
  void SetNamedQuery(CHandleObject* object, THandle query) override;
  // CVXScriptObj::SetName.
  void SetScriptName(CHandleObject* object, const char* name) override;
  // Units: the flag word's bits set, the class test, experience (set with
  // recalculation) and the game's threshold table.
  void SetUnitFlag(CHandleObject* unit, u32 flag) override;
  bool IsUnit(CHandleObject* object) override;
  // A unit goes into the holder, forced (CVXUnit::EnterHolder): what
  // "ObjList::AddToHolder" and a group spawned into a holder ask.
  void EnterHolder(CHandleObject* unit, THandle holder) override;
  i32 GetExperience(CHandleObject* unit) override;
  void SetExperience(CHandleObject* unit, i32 experience) override;
  i32 LevelForExperience(i32 experience) override;
  i32 ExperienceForLevel(i32 level) override;
  // Spawning (ScriptObjServices_Spawn.cpp): a template unit's live copy, its
  // place and direction, and fresh items of the template's item types.
  CHandleObject* CloneTemplate(CHandleObject* templateObject) override;
  void PlaceLikeTemplate(CHandleObject* copy, CHandleObject* templateObject) override;
  void CopyItems(CHandleObject* copy, CHandleObject* templateObject) override;

 private:
  std::unique_ptr<CVXClassFactoryRegistration> factory;
  // The rows "CVXArea" and "CVXAdvArea".
  std::unique_ptr<CVXClassFactoryRegistration> areaFactory;
  std::unique_ptr<CVXClassFactoryRegistration> advAreaFactory;
  std::unique_ptr<CVXClassFactoryRegistration> unitFactory;
  std::unique_ptr<CVXClassFactoryRegistration> heroFactory;
  std::unique_ptr<CVXClassFactoryRegistration> itemHolderFactory;
  // The unit kinds' blocks (druids, ghosts: their factory rows), ended in
  // reverse order.
  std::vector<std::unique_ptr<CVXUnitKindServices>> unitKinds;
  // The flying units' block (their factory row "CVXFlyingUnit").
  std::unique_ptr<CVXFlyingServices> flyingServices;
  // A unit's own flag word for the renderer; 0 for other objects.
  class CUnitFlags : public IVXUnitFlags {
   public:
    u32 Of(CVXMapObj& unit) override;
  };
  CUnitFlags unitFlags;
  TServiceRegistration<IVXUnitFlags> unitFlagsRegistration;
  // What the world asks of objects: whether a live script object sees a
  // point (the fog's test of what players see now).
  class CWorldObjects : public IVXWorldObjects {
   public:
    bool ObjectSeesPoint(CVXMapObj& object, TPoint point) override;
    // A unit joins the running game's party (g_UnitGame).
    void AddPartyUnit(CVXMapObj& unit) override;
    // A unit of the map's objects file is counted by the AI (g_QueryProgram).
    void OnUnitRead(CVXMapObj& unit) override;
  };
  CWorldObjects worldObjects;
  TServiceRegistration<IVXWorldObjects> worldObjectsRegistration;
  TServiceRegistration<IVXQueryObjects> queries;
  // What the computed query kinds ask of script objects.
  CVXScriptObjQueryKinds queryKinds;
  TServiceRegistration<IVXQueryKinds> queryKindsRegistration;
  // What the paths ask of units.
  CVXUnitPathObjects pathObjects;
  // The map objects file's groups and named objects, kept in the registries.
  CVXMapGroups mapGroups;
  TServiceRegistration<IVXMapGroups> mapGroupsRegistration;
  // Deletes what the store bin still holds when its map goes.
  TSubscription<CVXMap&> mapDestroying;
};

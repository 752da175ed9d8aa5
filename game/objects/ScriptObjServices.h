#pragma once

#include <memory>

#include "game/queries/QueryHooks.h"
#include "zovm/base/SeamServices.h"

class CVXClassFactoryRegistration;
class CVXMapObj;
class CVXScriptClass;

// Makes a script object of a class (the factory row "CVXScriptObj").
CVXMapObj* MakeScriptObj(CVXScriptClass& scriptClass);

// What the script objects answer while the program runs: the class
// factory's rows "CVXScriptObj", "CVXArea", "CVXAdvArea" and the queries' view of game objects (dead or
// alive, flags, the naming query, script names). The game modules hold one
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

 private:
  std::unique_ptr<CVXClassFactoryRegistration> factory;
  // The rows "CVXArea" and "CVXAdvArea".
  std::unique_ptr<CVXClassFactoryRegistration> areaFactory;
  std::unique_ptr<CVXClassFactoryRegistration> advAreaFactory;
  TServiceRegistration<IVXQueryObjects> queries;
};

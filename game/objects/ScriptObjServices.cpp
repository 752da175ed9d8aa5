#include "game/objects/ScriptObjServices.h"

#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"

#include "zovm/base/SyncGuard.h"

CVXMapObj* MakeScriptObj(CVXScriptClass& scriptClass) { return new CVXScriptObj(&scriptClass); }

CVXScriptObjServices::CVXScriptObjServices()
    : factory(std::make_unique<CVXClassFactoryRegistration>("CVXScriptObj", &MakeScriptObj)),
      areaFactory(std::make_unique<CVXClassFactoryRegistration>("CVXArea", &MakeArea)),
      advAreaFactory(std::make_unique<CVXClassFactoryRegistration>("CVXAdvArea", &MakeAdvArea)),
      queries(g_QueryObjects, *this) {}

CVXScriptObjServices::~CVXScriptObjServices() = default;

bool CVXScriptObjServices::IsDeadOrNull(CHandleObject* object) {
  if (!object) return true;
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  return scriptObject && scriptObject->IsDead();
}

u32 CVXScriptObjServices::GetFlags(CHandleObject* object) {
  auto* mapObject = ObjectCast<CVXMapObj>(object);
  return mapObject ? mapObject->dwFlags : 0;
}

THandle CVXScriptObjServices::GetNamedQuery(CHandleObject* object) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  return scriptObject ? scriptObject->name : HANDLE_NONE;
}

void CVXScriptObjServices::SetNamedQuery(CHandleObject* object, THandle query) {
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->name = query;
}

void CVXScriptObjServices::SetScriptName(CHandleObject* object, const char* name) {
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) (void)scriptObject->SetName(name ? name : "");
}

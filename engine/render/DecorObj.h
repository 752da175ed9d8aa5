#pragma once

#include "engine/world/CVXMapObj.h"

class CVXClassRegistry;

// A decoration that is a real map object, with its own position, direction
// and persistence (the editor places them; the script class registry makes
// one for a class implemented by "CVXDecor"). Drawn by a CVXVisibleDecorObj.
class CVXDecorObj : public CVXMapObj {
  ZV_CLASS(CVXDecorObj, CVXMapObj)

 public:
  // The blank object of a load.
  CVXDecorObj() = default;
  // A synchronised handle on the game's synchronised manager.
  explicit CVXDecorObj(CVXScriptClass* scriptClass);

  // The section "DecorObj" around the map object.
  void Persist(CVXPersistStream& stream) override;
  // A started CVXVisibleDecorObj turned to the object's direction.
  CVXVisible* CreateVisible() override;
  // Asked of every decoration object with one argument; answers 0.
  virtual i32 QueryDecor(i32 argument) { return 0; }
};

// The object factory of the classes implemented by "CVXDecor".
CVXMapObj* MakeDecorObj(CVXScriptClass& scriptClass);
// Registers CVXDecorObj as persistent class 17.
void RegisterDecorObjClass(CVXClassRegistry& registry);

/*
 * Gives decoration objects their saved section, their class registration and the view that draws
 * them, which is built from the object's entity description when asked for.
 */
#include "engine/render/DecorObj.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/EntityDesc.h"
#include "zovm/base/SyncGuard.h"

CVXDecorObj::CVXDecorObj(CVXScriptClass* scriptClass) : CVXMapObj(scriptClass, THandleKind::SYNC) {}

void CVXDecorObj::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "DecorObj");
  CVXMapObj::Persist(stream);
}

CVXVisible* CVXDecorObj::CreateVisible() {
  if (Visible) return Visible;
  // The cast is unchecked: the entity must really be a TVXEntityDescFull, the record that carries
  // the layer count.
  const auto* desc = static_cast<const TVXEntityDescFull*>(GetEntity());
  if (!desc || desc->layerCount < 1) return nullptr;
  // Owned through the object's visible pointer; the view may delete it first.
  auto* visible = new CVXVisibleDecorObj(*this, static_cast<i32>(GetDirectionFrame()), 0, 0);
  // The view is started before the object's direction is applied.
  visible->Start();
  UpdateVisibleDirection();
  return visible;
}

CVXMapObj* MakeDecorObj(CVXScriptClass& scriptClass) { return new CVXDecorObj(&scriptClass); }

void RegisterDecorObjClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXDecorObj::CLASS_ID, &MakeBlank<CVXDecorObj>);
}

// Feeds bytes to the load of a saved feedback mark, conversation mark or
// conversation marks' manager (one object "mark"): the map object's part
// with its animation, the followed handle, the offset and end time, the
// manager's mark list and threads. What loads is saved, loaded into a fresh
// table and saved again to the same bytes; then, beside a unit at handle 0
// (the handle the seeds follow), the asynchronous wheel runs on for a while
// with the manager updating from a selection that talks to that unit, and
// everything is deleted.
// Seeds: the saves of FeedbackTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXFeedback.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void RegisterMarkFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterFeedbackClasses(registry);
}

bool MarkFuzzFits(CVXPersistent* object) {
  return ObjectCast<CVXFeedback>(object) || ObjectCast<CVXConvFeedback>(object) || ObjectCast<CVXCFBMan>(object);
}

// Everything the unit at handle 0 is selected for and talks to.
class CMarkFuzzTalk : public IVXTalkMarkSources {
 public:
  bool GetSelection(ObjList& out) override {
    out.Add(0);
    return true;
  }
  void GetTalkSources(ObjList& out) override { out.Add(0); }
  void GetTalkTargets(THandle, ObjList& out) override { out.Add(0); }
};

// The map, the classes and the persistent classes, made once.
struct TMarkFuzzProcess {
  TMarkFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterMarkFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    entity.anims[0].present = true;
    entity.anims[0].duration = 120;
    for (const char* name : {"Curse", "Rage", CONVMARK_CLASS_NAME, "Footman"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->cppClass = name[0] == 'F' ? "CVXUnit" : "CVXFeedback";
      c->ClearUnsetProperties();
      c->radius = 20;
      c->sight = 300;
      if (name[0] != 'F') c->entity = &entity;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TVXEntityDesc entity;
  CVXSCRegistry classes;
  CMarkFuzzTalk talk;
  TServiceRegistration<IVXTalkMarkSources> talkRegistration{g_TalkMarkSources, talk};
};

CVXPersistent* LoadMark(const Bytes& bytes) {
  CVXPersistent* loaded = nullptr;
  CVXCFBMan* manager = nullptr;
  CLoadingSavedGameScope loading;
  const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) {
    loaded = s.PersistObject(nullptr, "mark", &MarkFuzzFits);
    // The manager has no handle: its owner takes it (marks stay in the table).
    manager = ObjectCast<CVXCFBMan>(loaded);
    if (manager) s.ClaimOwnership(manager);
    if (loaded && !manager && ObjectCast<CHandleObject>(loaded)->handle == HANDLE_NONE) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  });
  if (!error) return loaded;
  delete manager;
  return nullptr;
}

Bytes SaveMark(CVXPersistent* object) {
  return PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(object, "mark"); });
}

// Deletes the manager (which takes its marks) and every object left in the
// table (marks that ended deleted themselves).
void DropMarkFuzzObjects(CVXPersistent* object) {
  if (auto* manager = ObjectCast<CVXCFBMan>(object)) delete manager;
  FuzzDropHandleObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TMarkFuzzProcess* process = new TMarkFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers* timers = &input.timers;
  CVXPersistent* object = LoadMark(Bytes(data, data + size));
  if (object) {
    const auto save = [](CVXPersistent* o) { return SaveMark(o); };
    const auto load = [](const Bytes& b) { return LoadMark(b); };
    object = FuzzSaveRoundTrip(object, save, load, [](CVXPersistent* o) { DropMarkFuzzObjects(o); });
  }
  if (object) {
    // The unit the seeds follow, unless a load took its handle.
    CVXUnit* unit = nullptr;
    if (!HandleGet(0)) {
      unit = new CVXUnit(process->classes.FindClass("Footman"));
      unit->SetPosition({1000, 1000}, false, false);
    }
    auto* manager = ObjectCast<CVXCFBMan>(object);
    for (u32 t = 50; t <= 3000; t += 50) {
      (void)timers->AdvanceTo(t);
      if (manager && t % 500 == 0) manager->Update();
      if (unit && t == 1500) unit->SetPosition(g_NoPoint, false, false);
    }
    DropMarkFuzzObjects(manager);
  } else {
    DropMarkFuzzObjects(nullptr);
  }
  return 0;
}

// Feeds arbitrary bytes to the load of a saved schedule, as a saved game
// reaches it. The first byte picks the form (bit 0 set: with scheduling
// serials; clear: an older save in table order); then the two saved
// managers' times (and next serials), then up to eight threadables
// (each possibly owning a nested one) with their thread lists. A schedule that
// loads is then run for 300 time units, with callbacks that reschedule, kill,
// suspend, resume and add threads of their own object and of others (each
// step chosen by the loaded parameters), and saved again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CShadowFile.h"

namespace {

constexpr u16 FUZZ_THREADABLE_NUMBER = 204;
constexpr u32 MAX_OBJECTS = 8;

class CFuzzThreadable;
// The loaded objects, which callbacks may act on.
std::vector<std::unique_ptr<CFuzzThreadable>>* g_Objects = nullptr;

class CFuzzThreadable : public CVXThreadable {
  ZV_CLASS(CFuzzThreadable, CVXThreadable)

 public:
  void Persist(CVXPersistStream& stream) override {
    CVXThreadable::Persist(stream);
    PersistOwnedPointer(child, stream, "child");
  }
  u32 GetThreadCount() override { return 6; }

  void OnThread(TVXThread& thread) override {
    const u32 step = static_cast<u32>(thread.dwParam1);
    const u32 arg = static_cast<u32>(thread.dwParam2);
    thread.dwParam1 = step >> 3;  // the next firing takes the next step
    CFuzzThreadable* target = this;
    if ((step & 0x80000000u) && g_Objects && !g_Objects->empty()) {
      target = (*g_Objects)[arg % g_Objects->size()].get();
    }
    const u32 count = target->GetThreadTableCount();
    const u32 id = count ? target->GetThreadAt(arg % count)->id : 0;
    switch (step & 7) {
      case 1:
        RescheduleThreadDelay(thread, arg % 300);
        break;
      case 2:
        if (count) target->KillThread(id);
        break;
      case 3:
        if (count) target->SuspendThread(id);
        break;
      case 4:
        if (count) target->ResumeThread(id, arg % 100);
        break;
      case 5: {
        u32 free = 0;
        if (count < target->GetThreadCount() && target->FindFreeThreadId(&free, 0, 63)) {
          if (TVXThread* added = target->SetThreadDelay(free, arg % 50)) added->dwParam1 = arg;
        }
        break;
      }
      case 6:
        target->KillAllThreads();
        break;
      case 7:
        if (count) target->SetThreadDelay(id, arg % 20);
        break;
      default:
        break;
    }
  }

  std::unique_ptr<CFuzzThreadable> child;
};

CVXPersistent* MakeFuzzThreadable() { return new CFuzzThreadable(); }

void RegisterFuzzThreadable(CVXClassRegistry& registry) {
  registry.Register(FUZZ_THREADABLE_NUMBER, CFuzzThreadable::CLASS_ID, &MakeFuzzThreadable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  // The class registry and the timers do not depend on the input: made once
  // per process, the timers reset to new ones for each input.
  static const bool ready = [] {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterFuzzThreadable};
    CreateClassRegistry(registrars);
    return true;
  }();
  (void)ready;
  static u32 checksum = 0;
  static CGameTimers* processTimers = new CGameTimers(&checksum);  // kept to the end on purpose
  HandleTableReset();
  if (size == 0) return 0;
  const EThreadSaveFormat format = (data[0] & 1) ? EThreadSaveFormat::SERIALS : EThreadSaveFormat::TABLE_ORDER;
  std::vector<u8> bytes(data + 1, data + size);
  checksum = 0;
  {
    CGameTimers& timers = *processTimers;
    timers.Reset();
    timers.syncManager.SetSaveFormat(format);
    timers.asyncManager.SetSaveFormat(format);
    g_GameTimers = &timers;
    std::vector<std::unique_ptr<CFuzzThreadable>> objects;
    bool loaded = true;
    {
      CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
      CVXPersistStreamLoad stream;
      stream.Attach(&file);
      try {
        timers.Persist(stream);
        u8 count = 0;
        stream.PersistUChar(count, "count");
        for (u32 n = 0; n < count && n < MAX_OBJECTS; ++n) {
          std::unique_ptr<CFuzzThreadable> object;
          PersistOwnedPointer(object, stream, "object");
          if (object) objects.push_back(std::move(object));
        }
        stream.Finish();
      } catch (const CVXPersistException&) {
        loaded = false;
      }
    }
    if (loaded) {
      g_Objects = &objects;
      (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 150);
      (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 150);
      g_Objects = nullptr;
      // What ran must still save (null references stand for empty slots).
      CStoreFile out;  // grows with what the save writes
      CVXPersistStreamSave save;
      save.Attach(&out);
      try {
        timers.Persist(save);
        for (auto& object : objects) save.PersistObject(object.get(), "object");
      } catch (const CVXPersistException&) {
      }
    }
    objects.clear();
    g_GameTimers = nullptr;
  }
  HandleTableReset();
  return 0;
}

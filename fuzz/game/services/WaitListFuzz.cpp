// Feeds bytes as the saved block "WaitList": a list that loads answers every
// question about its entries, saves, loads into a fresh list and saves again
// to the same bytes.
#include <cstddef>
#include <cstdint>

#include "game/queries/ObjList.h"
#include "game/services/CVXTalkWaitList.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CVXTalkWaitList list;
  if (PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) { list.Persist(s); }) != nullptr) return 0;
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { list.Persist(s); });
  CVXTalkWaitList again;
  if (PersistLoad(saved, [&](CVXPersistStream& s) { again.Persist(s); }) != nullptr ||
      again.Entries().size() != list.Entries().size() ||
      PersistSave([&](CVXPersistStream& s) { again.Persist(s); }) != saved) {
    __builtin_trap();
  }
  // Handles of a save name nothing here: every question answers as for
  // units that are gone, and collecting empties the list in order.
  ObjList selection;
  ObjList out;
  for (const TVXWaitInfo& entry : again.Entries()) {
    selection.handles.push_back(entry.objsource);
    (void)again.CanTalk(&entry.objtarget, selection);
    (void)again.StartTalk(&entry.objtarget, selection);
    (void)again.Arrive(&entry.objsource, &entry.objtarget);
    (void)again.IsPairFree(&entry.objsource, &entry.objtarget);
  }
  again.GetAllSources(out);
  again.GetAllTargets(out);
  again.GetTargetsOf(nullptr, out);
  while (!again.Entries().empty()) {
    const TVXWaitInfo first = again.Entries().front();
    THandle source = HANDLE_NONE, target = HANDLE_NONE;
    if (again.GetState(&first.querysrc, &first.querytarget, &source, &target) == 2 ||
        !again.Remove(&first.querysrc, &first.querytarget)) {
      __builtin_trap();
    }
  }
  return 0;
}

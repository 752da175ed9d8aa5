// Feeds arbitrary bytes to the binary load stream, as saves and network
// commands reach it: an object graph of the test classes, the handle table's
// allocator state and a grid record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/VXGrid.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "tests/engine/core/PersistTestClasses.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

using namespace persist_test;

namespace {

// Loads only read: the stream reads the input's bytes in place (a copy per
// load cost more than most inputs' reading).
template <class Body>
void LoadFrom(const uint8_t* data, size_t size, Body body) {
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  try {
    body(stream);
  } catch (const CVXPersistException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The class registry does not depend on the input: made once per process.
  static const bool ready = [] {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterTestClasses};
    CreateClassRegistry(registrars);
    return true;
  }();
  (void)ready;
  HandleTableReset();

  LoadFrom(data, size, [](CVXPersistStreamLoad& stream) {
    std::unique_ptr<CTestList> list;
    std::unique_ptr<CTestRecord> record;
    CTestNode* root = nullptr;
    PersistObjPointer(root, stream, "root");
    PersistOwnedPointer(list, stream, "list");
    PersistOwnedPointer(record, stream, "record");
    stream.Finish();
  });
  // Only the handles the load touched are visited.
  FuzzDropHandleObjects();

  LoadFrom(data, size, [](CVXPersistStreamLoad& stream) {
    HandleTablePersist(stream);
    // Whatever was accepted must still allocate and release within bounds.
    CHandleObject probe;
    THandle h = HANDLE_NONE;
    for (int n = 0; n < 4; ++n) {
      HandleAllocSync(&h, &probe);
      HandleFree(h);
      HandleAllocAsync(&h, &probe);
      HandleFree(h);
    }
  });
  HandleTableReset();

  LoadFrom(data, size, [](CVXPersistStreamLoad& stream) {
    VXGrid<16, 1> grid;
    stream.PersistEmbedded(grid, "grid");
  });
  return 0;
}

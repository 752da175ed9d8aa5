// Feeds arbitrary bytes to the binary load stream, as saves and network
// commands reach it: an object graph of the test classes, the handle table's
// allocator state and a grid record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/VXGrid.h"
#include "tests/engine/core/PersistTestClasses.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

using namespace persist_test;

namespace {

template <class Body>
void LoadFrom(std::vector<u8>& bytes, Body body) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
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
  std::vector<u8> bytes(data, data + size);

  LoadFrom(bytes, [](CVXPersistStreamLoad& stream) {
    std::unique_ptr<CTestList> list;
    std::unique_ptr<CTestRecord> record;
    CTestNode* root = nullptr;
    PersistObjPointer(root, stream, "root");
    PersistOwnedPointer(list, stream, "list");
    PersistOwnedPointer(record, stream, "record");
    stream.Finish();
  });
  DestroyHandleObjects();
  HandleTableReset();

  LoadFrom(bytes, [](CVXPersistStreamLoad& stream) {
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

  LoadFrom(bytes, [](CVXPersistStreamLoad& stream) {
    VXGrid<16, 1> grid;
    stream.PersistEmbedded(grid, "grid");
  });
  return 0;
}

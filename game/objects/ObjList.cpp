#include "game/objects/ObjList.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "zovm/base/SyncGuard.h"

void ObjList::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "objlist");
    u32 count = static_cast<u32>(handles.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, 2);
      handles.clear();
      for (u32 i = 0; i < count; ++i) {
        CVXPersistTag tag(stream, "object");
        THandle handle = 0xFFFF;
        stream.PersistHandle(handle, "obj_handle");
        handles.push_back(handle);
      }
    } else {
      for (THandle& handle : handles) {
        CVXPersistTag tag(stream, "object");
        stream.PersistHandle(handle, "obj_handle");
      }
    }
  }
  stream.PersistInt(owned, "owned");
  stream.PersistInt(refcount, "refcount");
}

bool ObjList::Release() {
  --refcount;
  if (refcount <= 0 && owned == 0) {
    delete this;
    return false;
  }
  return true;
}

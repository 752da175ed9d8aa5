#pragma once

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CBufFile.h"

using Bytes = std::vector<u8>;

// The bytes record's Persist writes on a save stream.
inline Bytes PersistSave(CVXPersistent& record) {
  Bytes buffer(1 << 20);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  record.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

// Loads bytes into record: the error word thrown, INVALIDFORMAT when bytes
// are left over, null when it read them all.
inline TErrorId PersistLoad(CVXPersistent& record, Bytes bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    record.Persist(load);
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return load.GetBytesLeft() == 0 ? nullptr : ERR_INVALIDFORMAT;
}

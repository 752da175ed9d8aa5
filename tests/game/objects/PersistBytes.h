#pragma once

// Runs a persist body over memory: a save that answers its bytes, a load
// that answers the error word thrown (null for none).

#include <functional>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CBufFile.h"

namespace objects_test {

using Bytes = std::vector<u8>;

inline Bytes SaveBytes(const std::function<void(CVXPersistStream&)>& body) {
  Bytes buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  body(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

inline TErrorId LoadBytes(Bytes bytes, const std::function<void(CVXPersistStream&)>& body) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    body(load);
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

}  // namespace objects_test

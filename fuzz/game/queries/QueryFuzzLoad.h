#pragma once
// The load of the saved name registries and query lists as a saved game
// reaches them, shared by the query fuzz targets: false when the stream
// refuses the bytes.
#include <vector>

#include "game/queries/CVXNameRegistry.h"
#include "zovm/file/CBufFile.h"

inline bool FuzzLoadNameRegistries(std::vector<u8>& bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  try {
    PersistNameRegistries(stream);
    stream.Finish();
  } catch (const CVXPersistException&) {
    return false;
  }
  return true;
}

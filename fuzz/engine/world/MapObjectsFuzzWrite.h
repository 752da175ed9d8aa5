#pragma once

// The map objects file of a fuzzed map, written into a fixed buffer; shared by
// the targets that read a map objects file and write it back.

#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "zovm/file/CBufFile.h"

// The written text; empty when the map cannot be written whole (a kind of
// object that the writer refuses). Any other write error stops the run.
inline std::string WriteFuzzedMapObjects(CVXMap& map, std::vector<u8>& out) {
  CBufFile file(out.data(), static_cast<u32>(out.size()));
  MapObjectsXmlHandler handler(map);
  const TErrorId err = handler.WriteMapObjectsXml(file);
  if (err == ERR_NOTIMPLEMENTED) return "";
  if (err != nullptr) __builtin_trap();
  return std::string(reinterpret_cast<char*>(out.data()), file.GetPosition());
}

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

// Reads the bytes into the map, writes it, reads the text back and writes
// again: from the second write on, writing and reading give the same bytes.
// The first write may still differ from the second (a value the reader
// keeps rounds once): then the second is read and written a third time and
// must come out the same. A text that already wrote itself back is not read
// a third time (the same bytes into the same empty map read alike). Every
// re-read must succeed; check runs after every read; clear empties the map
// before each re-read (the caller empties it at the end). A map the writer
// refuses ends the run.
template <class Clear, class Check>
void MapObjectsRoundTrip(CVXMap& map, std::vector<u8>& out, const u8* data, size_t size, Clear clear, Check check) {
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  {
    MapObjectsXmlHandler handler(map);
    (void)handler.LoadMapObjectsXml(file);
  }
  check();
  std::string written = WriteFuzzedMapObjects(map, out);
  if (written.empty()) return;
  std::string previous;
  for (i32 round = 0; round < 2; ++round) {
    clear();
    CBufFile again(written.data(), static_cast<u32>(written.size()));
    MapObjectsXmlHandler reader(map);
    if (reader.LoadMapObjectsXml(again) != nullptr) __builtin_trap();
    check();
    previous = std::move(written);
    written = WriteFuzzedMapObjects(map, out);
    if (written == previous) return;
  }
  __builtin_trap();
}

// The round trip over a world that holds the map (`map`, a pointer) and the
// output buffer (`out`) and empties itself (`Clear`): emptied before each
// re-read and once more at the end, however the run ends.
template <class World, class Check>
void WorldMapObjectsRoundTrip(World& world, const u8* data, size_t size, Check check) {
  struct TClearAtEnd {
    World& world;
    ~TClearAtEnd() { world.Clear(); }
  } clearAtEnd{world};
  MapObjectsRoundTrip(
      *world.map, world.out, data, size, [&] { world.Clear(); }, check);
}

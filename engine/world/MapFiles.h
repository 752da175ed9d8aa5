#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/VXGrid.h"
#include "zovm/file/CXmlReader.h"

class CFile;
class CVXMap;
class CVXMapObj;
class TVXMapDescr;

// The GRID file: the 20-byte header {magic 0x47524944 ("DIRG" on disk), cell
// size, bits per cell, width, height}, little-endian, then the packed cells.
inline constexpr u32 GRID_FILE_MAGIC = 0x47524944;
inline constexpr u32 GRID_FILE_HEADER = 20;

// Writes the header (height 0 written as the width) and the cells; the file's error.
[[nodiscard]] TErrorId WriteGridFile(CFile& file, const VXGridBase& grid, u32 cell, u32 bits);
// Reads a grid file into a grid of the same measures: BADFILEFORMAT for another
// magic, INVALIDFORMAT for another cell size, bit depth, width or height, the
// read error (READFAIL for a short file); the grid keeps its cells on failure.
[[nodiscard]] TErrorId ReadGridFile(CFile& file, VXGridBase& grid, u32 cell, u32 bits);

// The endings of the six map grid files after their base path.
inline constexpr const char* GRID_TERRAIN = ".terrain.grid";
inline constexpr const char* GRID_HEIGHT = ".height.grid";
inline constexpr const char* GRID_LIGHT = ".light.grid";
inline constexpr const char* GRID_TRANS = ".trans.grid";
inline constexpr const char* GRID_DECOR = ".decor.grid";
inline constexpr const char* GRID_PASS = ".pass.grid";

// True for a path that stays inside its folder: relative, no "..", no drive,
// no empty component.
bool IsConfinedPath(const char* path);

// Reads and writes the map files of one map: its six grid files and its map
// objects file. Made on the stack for one load or save.
class MapObjectsXmlHandler : public CXmlHandler {
 public:
  explicit MapObjectsXmlHandler(CVXMap& targetMap) : map(targetMap) {}
  ~MapObjectsXmlHandler() = default;
  MapObjectsXmlHandler(const MapObjectsXmlHandler&) = delete;
  MapObjectsXmlHandler& operator=(const MapObjectsXmlHandler&) = delete;

  // Terrain, height, light, trans, decor, pass; the first failure stops it.
  [[nodiscard]] TErrorId SaveMapGrids(const char* base);
  // Light, terrain, height, trans, decor, pass; the first failure stops it.
  // Without a readable light file the light is computed from the heights.
  [[nodiscard]] TErrorId LoadMapGrids(const char* base);
  // The terrain types: 64/8, or the older 64/4 form widened to 8 bits.
  [[nodiscard]] TErrorId LoadTerrainGrid(CFile& file);

  [[nodiscard]] TErrorId WriteMapObjectsXml(CFile& file);
  [[nodiscard]] TErrorId SaveMapObjectsXml(const char* path);
  // Parses a map objects file into the map. The parser's error, or else the
  // first refused element's: NOTFOUND (unknown class), INVALIDFORMAT
  // (position outside the map, a grid path leaving its folder). Refused
  // elements are skipped; the rest of the file is read.
  [[nodiscard]] TErrorId LoadMapObjectsXml(const char* path);
  [[nodiscard]] TErrorId LoadMapObjectsXml(CFile& file);

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  // Objects read so far by their "num".
  const std::map<i32, CVXMapObj*>& GetReadObjects() const { return readObjects; }

 private:
  TErrorId WriteObjectPass(CFile& file);
  void Refuse(TErrorId error) {
    if (!firstError) firstError = error;
  }

  CVXMap& map;
  i32 exportCounter = 0;
  std::map<const CVXMapObj*, i32> writtenObjects;
  std::map<i32, CVXMapObj*> readObjects;
  TErrorId firstError = nullptr;
};

// Loads a map folder: the map description "map.xml" into description (or a
// description of its own when null), whose size (square, a multiple of 2048
// from 2048 to 32768 map units) makes the map, then the grid files of
// "terrain" and the objects of "map.obj.xml". The new map becomes
// g_CurrentMap. INVALIDFORMAT for measures outside the rule; the errors of
// the files.
[[nodiscard]] TErrorId LoadMapFromFolder(const char* folder, std::unique_ptr<CVXMap>& out,
                                         TVXMapDescr* description = nullptr);
// Writes "map.xml" (a description holding the map's size), the grid files
// and "map.obj.xml" into a folder.
[[nodiscard]] TErrorId SaveMapToFolder(CVXMap& map, const char* folder);

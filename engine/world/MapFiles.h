#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
// Reads a grid file of any measures into cells: BADFILEFORMAT for another
// magic, INVALIDFORMAT for another cell size or bit depth, for a side of 0,
// above maxExtent or not a whole number of 32-bit words a row, and READFAIL
// when the file holds fewer bytes than its measures ask for (checked before
// anything is allocated); or the read error.
[[nodiscard]] TErrorId ReadGridFileCells(CFile& file, u32 cell, u32 bits, u32 maxExtent, u32& width, u32& height,
                                         std::vector<u8>& cells);
// The same into a grid that takes the file's measures; the grid keeps its
// measures and cells on any failure.
template <u32 CELL, u32 BITS>
[[nodiscard]] TErrorId ReadSizedGridFile(CFile& file, VXGrid<CELL, BITS>& grid, u32 maxExtent) {
  u32 width = 0, height = 0;
  std::vector<u8> cells;
  if (TErrorId err = ReadGridFileCells(file, CELL, BITS, maxExtent, width, height, cells)) return err;
  if (TErrorId err = grid.Resize(width, height)) return err;
  if (!cells.empty()) std::memcpy(grid.GetData(), cells.data(), cells.size());
  return nullptr;
}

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

class CHashIni;
class CVXSCRegistry;
class CVXTerrainGrids;

// The terrain-type grid alone as a GRID file (64/8); the file's error.
[[nodiscard]] TErrorId SaveTerrainTypeGrid(CVXTerrainGrids& terrain, const char* path);
// The passability grid as a GRID file (16/1), written and read by path.
[[nodiscard]] TErrorId SavePassGrid(CVXMap& map, const char* path);
[[nodiscard]] TErrorId LoadPassGrid(CVXMap& map, const char* path);

// The script classes of a map's "classes.ini": one section per class with
// "sight", "desync_hash", "radius", "water_unit", "importsettlement",
// "is_central_building" and "entity" (loaded through g_WorldEntities->LoadEntity
// when set). A class of a name already registered replaces it.
void AddMapClasses(const CHashIni& ini, CVXSCRegistry& classes);
// The same from a folder's "classes.ini"; the file's load error (NOTFOUND
// when the folder has none).
[[nodiscard]] TErrorId LoadMapClasses(const char* folder, CVXSCRegistry& classes);

// Reads and writes the map files of one map: its six grid files and its map
// objects file. Made on the stack for one load or save.
class MapObjectsXmlHandler : public CXmlHandler {
 public:
  explicit MapObjectsXmlHandler(CVXMap& targetMap) : map(targetMap) {}
  ~MapObjectsXmlHandler() = default;
  MapObjectsXmlHandler(const MapObjectsXmlHandler&) = delete;
  MapObjectsXmlHandler& operator=(const MapObjectsXmlHandler&) = delete;

  // Terrain, height, light, trans, decor, pass; the first failure stops it.
  // Each file replaces its old one only when written whole.
  [[nodiscard]] TErrorId SaveMapGrids(const char* base);
  // Terrain, height, trans, decor, pass; the first failure stops it. The light
  // is read first; without a readable light file it is computed from the
  // heights once they are read, and the map loads all the same.
  [[nodiscard]] TErrorId LoadMapGrids(const char* base);
  // The terrain types: 64/8, or the older 64/4 form widened to 8 bits.
  [[nodiscard]] TErrorId LoadTerrainGrid(CFile& file);

  // Writes the objects outside settlements, the settlements with their
  // buildings, the groups and the party. NOTIMPLEMENTED, with nothing
  // written, when the map holds what cannot be written yet (see
  // GetRefusal); the file's error.
  [[nodiscard]] TErrorId WriteMapObjectsXml(CFile& file);
  [[nodiscard]] TErrorId SaveMapObjectsXml(const char* path);
  // Why the last write was refused: the first element the map holds that
  // cannot be written, by kind and name; empty when none.
  const std::string& GetRefusal() const { return refusal; }
  // NOTIMPLEMENTED (with GetRefusal set and logged) when the map cannot be
  // written whole, else null.
  [[nodiscard]] TErrorId CheckWritable();

  // Parses a map objects file into the map. The parser's error, or else the
  // first refused element's: INVALIDFORMAT (position outside the map, a grid
  // path leaving its folder). An object of a class nobody registered is
  // logged ("Can't create object"), counted in GetMissingClasses and
  // skipped; an element whose kind cannot be made is logged and noted on the
  // map (CVXMap::GetDroppedContent). An object its attributes leave in no
  // cell (no position, or an area whose shape's centre lies off the map) is
  // logged and not kept. The rest of the file is read.
  [[nodiscard]] TErrorId LoadMapObjectsXml(const char* path);
  [[nodiscard]] TErrorId LoadMapObjectsXml(CFile& file);

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  // Objects read so far by their "num".
  const std::map<i32, CVXMapObj*>& GetReadObjects() const { return readObjects; }
  // The classes of skipped objects, with how many each.
  const std::map<std::string, u32>& GetMissingClasses() const { return missingClasses; }

 private:
  // Writes the objects of one pass: the buildings of the settlement id, or
  // every object that is not a building (settlement unused).
  enum class EObjectPass : u8 { SETTLEMENT, OTHERS };
  TErrorId WriteObjectPass(CFile& file, const char* tabs, EObjectPass pass, i32 settlement);
  TErrorId WriteSettlements(CFile& file);
  TErrorId WriteGroups(CFile& file);
  TErrorId WritePartyUnits(CFile& file);
  // The number a written object got; logs and answers -1 for one not written.
  i32 WrittenNumber(CVXMapObj* object);
  void ReadSettlement(const TXmlElement& element);
  void ReadScriptObj(const TXmlElement& element);
  void ReadGroup(const TXmlElement& element);
  void ReadGroupMember(const TXmlElement& element);
  // Logs an element read but not kept and notes it on the map.
  void Drop(std::string what);
  void Refuse(TErrorId error) {
    if (!firstError) firstError = error;
  }

  CVXMap& map;
  i32 exportCounter = 0;
  std::map<const CVXMapObj*, i32> writtenObjects;
  std::map<i32, CVXMapObj*> readObjects;
  // The group "obj" elements go to: its name and type; none outside a "group".
  std::string currentGroup;
  i32 currentGroupType = 1;
  bool inGroup = false;
  std::map<std::string, u32> missingClasses;
  std::string refusal;
  TErrorId firstError = nullptr;
};

// Loads a map folder: the map description "map.xml" into description (or a
// description of its own when null), whose size (square, a multiple of 2048
// from 2048 to 32768 map units) makes the map, then the grid files of
// "terrain" and the objects of "map.obj.xml". The new map becomes
// g_CurrentMap. INVALIDFORMAT for measures outside the rule; the errors of
// the files. missingClasses, when given, gets the classes of the objects
// skipped for want of their class.
[[nodiscard]] TErrorId LoadMapFromFolder(const char* folder, std::unique_ptr<CVXMap>& out,
                                         TVXMapDescr* description = nullptr,
                                         std::map<std::string, u32>* missingClasses = nullptr);
// Writes "map.xml" (a description holding the map's size), the grid files
// and "map.obj.xml" into a folder; NOTIMPLEMENTED, with nothing written, when
// the map holds what cannot be written yet. Each file replaces its old one
// only when written whole.
[[nodiscard]] TErrorId SaveMapToFolder(CVXMap& map, const char* folder);

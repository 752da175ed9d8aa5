/*
 * Moves a map between memory and its folder: binary grid files, one XML file of objects,
 * settlements and groups, and the classes the objects are made from. Loading takes the size from
 * map.xml, creates the map, fills its grids, clears the cells and only then parses the objects,
 * which are made as their elements arrive. Saving first asks CheckWritable, then writes the same
 * files. Object numbers tie the XML together: writing hands them out from exportCounter and keeps
 * them in writtenObjects, reading keeps them in readObjects, so groups must come after the objects
 * they name. A null TErrorId means success throughout.
 */
#include "engine/world/MapFiles.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FileReplacement.h"
#include "engine/core/LittleEndian.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "engine/world/Heights.h"
#include "engine/world/TVXMapDescr.h"
#include "engine/world/WorldMessages.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

using little_endian::GetU32;
using little_endian::PutU32;

// The map objects reader's chunk: the bytes handed to the parser at once.
constexpr u32 OBJECTS_CHUNK = 4096;

// The text goes out by its length, without a terminating zero.
TErrorId WriteText(CFile& file, const std::string& text) {
  return file.Write(text.data(), static_cast<u32>(text.size()), nullptr);
}

// The value of an attribute by name without regard to case, unescaped; null when absent.
bool FindAttribute(const TXmlElement& element, const char* name, std::string& out) {
  // The first match wins, so of two attributes that differ only in case the later is never seen.
  // Without a match, out keeps what it held.
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, name) == 0) {
      out = XmlUnescape(element.attributes[i].value);
      return true;
    }
  }
  return false;
}

// All or nothing: an end of file and a short read both come back as ERR_READFAIL, so a caller sees
// a cut file as one kind of error.
TErrorId ReadExact(CFile& file, void* buffer, u32 length) {
  u32 done = 0;
  if (TErrorId err = file.Read(buffer, length, &done)) return err == ERR_EOF ? ERR_READFAIL : err;
  return done == length ? nullptr : ERR_READFAIL;
}

// Reads and checks a header; the measures go to width and height.
TErrorId ReadGridHeader(CFile& file, u32 cell, u32 bits, u32& width, u32& height) {
  // Five little-endian words: the magic at byte 0, the cell size at 4, the bits of a cell at 8,
  // the width at 12 and the height at 16. On success the file stands at the first byte of cell
  // data.
  u8 header[GRID_FILE_HEADER];
  if (TErrorId err = ReadExact(file, header, GRID_FILE_HEADER)) return err;
  if (GetU32(header) != GRID_FILE_MAGIC) return ERR_BADFILEFORMAT;
  // The error differs from the one for a bad magic on purpose: LoadTerrainGrid takes
  // ERR_INVALIDFORMAT as the sign to try its other cell format.
  if (GetU32(header + 4) != cell || GetU32(header + 8) != bits) return ERR_INVALIDFORMAT;
  width = GetU32(header + 12);
  height = GetU32(header + 16);
  return nullptr;
}

// The file stays open only while body runs. A failed open that names no error becomes
// ERR_OPENFAIL, because the null it left would read as success.
template <class TBody>
TErrorId WithFile(const char* path, u16 mode, TBody&& body) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, mode, &err));
  if (!file) return err ? err : ERR_OPENFAIL;
  return body(*file);
}

// Map files are the user's work: a cut write never takes the old file's name.
template <class TBody>
TErrorId WithReplacedFile(const char* path, TBody&& body) {
  return WriteReplacingFile(path, std::forward<TBody>(body));
}

// The cell size and bits are stored in the header as given, so they must be those of the grid's
// type; loading with other values is refused.
TErrorId SaveGrid(const char* path, const VXGridBase& grid, u32 cell, u32 bits) {
  return WithReplacedFile(path, [&](CFile& file) { return WriteGridFile(file, grid, cell, bits); });
}

// The grid must already have the map's measures: the file fills it and never resizes it.
TErrorId LoadGrid(const char* path, VXGridBase& grid, u32 cell, u32 bits) {
  return WithFile(path, FILE_READ, [&](CFile& file) { return ReadGridFile(file, grid, cell, bits); });
}

// The fallback stands only for an absent attribute; one that is present goes through StrToInt
// whatever its text.
i32 AttributeInt(const TXmlElement& element, const char* name, i32 fallback) {
  std::string value;
  return FindAttribute(element, name, value) ? StrToInt(value.c_str()) : fallback;
}

// An absent attribute and an empty one both give an empty string.
std::string AttributeText(const TXmlElement& element, const char* name) {
  std::string value;
  (void)FindAttribute(element, name, value);
  return value;
}

std::string Describe(const char* kind, const std::string& name) {
  return std::string(kind) + " \"" + name + "\"";
}

// Gives text such as: building "Tower" at (300, 40). An object without a script class gets an
// empty name between the quotes.
std::string DescribeObject(const char* kind, CVXMapObj& object) {
  const TPoint p = object.GetPos();
  return Describe(kind, object.GetScriptClass() ? object.GetScriptClass()->name : "") + " at (" +
         std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

}  // namespace

TErrorId WriteGridFile(CFile& file, const VXGridBase& grid, u32 cell, u32 bits) {
  u8 header[GRID_FILE_HEADER];
  PutU32(header, GRID_FILE_MAGIC);
  PutU32(header + 4, cell);
  PutU32(header + 8, bits);
  PutU32(header + 12, grid.GetWidth());
  // A height of 0 is written as the width, so the header then describes a square.
  PutU32(header + 16, grid.GetHeight() == 0 ? grid.GetWidth() : grid.GetHeight());
  if (TErrorId err = file.Write(header, GRID_FILE_HEADER, nullptr)) return err;
  return file.Write(grid.GetData(), grid.GetDataSize(), nullptr);
}

TErrorId ReadGridFile(CFile& file, VXGridBase& grid, u32 cell, u32 bits) {
  u32 width = 0, height = 0;
  if (TErrorId err = ReadGridHeader(file, cell, bits, width, height)) return err;
  // The grid is indexed by the map's measures: a file of another size is refused.
  if (width != grid.GetWidth() || height != grid.GetHeight()) return ERR_INVALIDFORMAT;
  // The cells go through a buffer, so a file cut short leaves the grid as it was. The size comes
  // from the grid, which the header has just been found to match.
  std::vector<u8> cells(grid.GetDataSize());
  if (TErrorId err = ReadExact(file, cells.data(), static_cast<u32>(cells.size()))) return err;
  std::memcpy(grid.GetData(), cells.data(), cells.size());
  return nullptr;
}

// Reads a grid whose size is known only from its file, so the measures are checked before memory
// is taken for them. The three results are set together at the end; on an error they keep their
// old values.
TErrorId ReadGridFileCells(CFile& file, u32 cell, u32 bits, u32 maxExtent, u32& width, u32& height,
                           std::vector<u8>& cells) {
  u32 w = 0, h = 0;
  if (TErrorId err = ReadGridHeader(file, cell, bits, w, h)) return err;
  // A row is a whole number of words: the width is a multiple of the
  // units one word covers.
  const u64 wordUnits = 32ull * cell / bits;
  // With 64-unit cells of 4 bits a word covers 32 * 64 / 4 = 512 units, so a width of 768 is
  // refused; at 8 bits a word covers 256 units and 768 passes. The height need only be a multiple
  // of the cell size.
  if (w == 0 || h == 0 || w > maxExtent || h > maxExtent || w % wordUnits != 0 || h % cell != 0) {
    return ERR_INVALIDFORMAT;
  }
  const u64 size = VXGridBase::DataSize(cell, bits, w, h);
  const u32 position = file.GetPosition();
  const u32 length = file.GetSize();
  // The position is compared first because the subtraction is unsigned and would wrap. Testing the
  // size against the bytes left, before the buffer is made, keeps a wrong header from asking for
  // more memory than the file can fill.
  if (position > length || size > length - position) return ERR_READFAIL;
  std::vector<u8> read(static_cast<size_t>(size));
  if (TErrorId err = ReadExact(file, read.data(), static_cast<u32>(read.size()))) return err;
  cells.swap(read);
  width = w;
  height = h;
  return nullptr;
}

// Accepts only a relative path of non-empty parts, none of them "..", with either slash as
// separator. A colon anywhere refuses it, which rules out drive letters. The test is on the text
// alone; no file is looked up.
bool IsConfinedPath(const char* path) {
  if (!path || !*path || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
  const char* part = path;
  for (;;) {
    const size_t length = std::strcspn(part, "/\\");
    // An empty part means a doubled or a trailing separator: "terrain/" fails here, since after
    // the slash only the end of the string is left.
    if (length == 0) return false;
    // Only the exact part ".." is refused; a name that merely begins with two dots, such as "..a",
    // is an ordinary part.
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (part[length] == 0) return true;
    part += length + 1;
  }
}

// Accepts two formats of the terrain types: 4 bits a cell, tried first, and 8 bits a cell, which
// SaveTerrainTypeGrid writes. The header decides between them.
TErrorId MapObjectsXmlHandler::LoadTerrainGrid(CFile& file) {
  CVXTerrainGrids& terrain = map.GetTerrain();
  terrain.NoteWrites();
  u32 width = 0, height = 0;
  TErrorId err = ReadGridHeader(file, 64, 4, width, height);
  if (err == ERR_INVALIDFORMAT) {
    // The header has been consumed by the first try and ReadGridFile reads it again, so the file
    // must go back to its start.
    if (TErrorId seek = file.Seek(0, SEEK_FROM_START)) return seek;
    return ReadGridFile(file, terrain.terrain, 64, 8);
  }
  if (err) return err;
  if (width != terrain.GetWidth() || height != terrain.GetHeightUnits()) return ERR_INVALIDFORMAT;
  // Cells of 4 bits cannot be copied over the 8-bit grid, so they are read into a grid of their
  // own format and moved one by one.
  VXGrid<64, 4> old(width, height);
  // Checked before the read, which writes this many bytes straight into the grid's storage.
  if (old.GetDataSize() != VXGridBase::DataSize(64, 4, width, height)) return ERR_ALLOCFAIL;
  if (TErrorId read = ReadExact(file, old.GetData(), old.GetDataSize())) return read;
  // The loops count cells, not map units: a map 1024 units wide has 1024 / 64 = 16 columns.
  for (u32 row = 0; row < height / 64; ++row) {
    for (u32 column = 0; column < width / 64; ++column) terrain.SetType(column, row, GridGetCell(old, column, row));
  }
  return nullptr;
}

// Written at 8 bits a cell, the format LoadTerrainGrid falls back to when the header is not the
// 4-bit one.
TErrorId SaveTerrainTypeGrid(CVXTerrainGrids& terrain, const char* path) {
  return SaveGrid(path, terrain.terrain, 64, 8);
}

// One bit for each square of 16 map units, so a word of a row covers 32 * 16 = 512 units.
TErrorId SavePassGrid(CVXMap& map, const char* path) { return SaveGrid(path, map.GetPassGrid(), 16, 1); }

TErrorId LoadPassGrid(CVXMap& map, const char* path) { return LoadGrid(path, map.GetPassGrid(), 16, 1); }

// base is a path prefix, not a folder: each grid's suffix is appended to it. The files are
// replaced one at a time, so after an error those already written are new and the rest are old.
TErrorId MapObjectsXmlHandler::SaveMapGrids(const char* base) {
  CVXTerrainGrids& t = map.GetTerrain();
  const std::string b = base;
  if (TErrorId err = SaveTerrainTypeGrid(t, (b + GRID_TERRAIN).c_str())) return err;
  if (TErrorId err = SaveGrid((b + GRID_HEIGHT).c_str(), t.heights, 32, 8)) return err;
  if (TErrorId err = SaveGrid((b + GRID_LIGHT).c_str(), t.light, 32, 8)) return err;
  if (TErrorId err = SaveGrid((b + GRID_TRANS).c_str(), t.transitions, 64, 4)) return err;
  if (TErrorId err = SaveGrid((b + GRID_DECOR).c_str(), map.GetDecorGrid(), 64, 16)) return err;
  return SavePassGrid(map, (b + GRID_PASS).c_str());
}

// Takes the same prefix as SaveMapGrids. Every grid but the light is required; the first error
// among them ends the load, with the grids read before it already changed.
TErrorId MapObjectsXmlHandler::LoadMapGrids(const char* base) {
  CVXTerrainGrids& t = map.GetTerrain();
  // The files fill the grids' data directly.
  t.NoteWrites();
  const std::string b = base;
  // The light follows from the heights: a map without its light file still loads.
  const TErrorId lightError = LoadGrid((b + GRID_LIGHT).c_str(), t.light, 32, 8);
  if (lightError && GetLog().enabled) GetLog().PrintLine("\r\nLight grid %s: computed from the heights", lightError);
  if (TErrorId err = WithFile((b + GRID_TERRAIN).c_str(), FILE_READ, [&](CFile& f) { return LoadTerrainGrid(f); })) {
    return err;
  }
  if (TErrorId err = LoadGrid((b + GRID_HEIGHT).c_str(), t.heights, 32, 8)) return err;
  // Has to wait until the heights are in, or the light would be worked out from what the height
  // grid held before.
  if (lightError) ComputeLightRect(t, map.GetBounds());
  if (TErrorId err = LoadGrid((b + GRID_TRANS).c_str(), t.transitions, 64, 4)) return err;
  if (TErrorId err = LoadGrid((b + GRID_DECOR).c_str(), map.GetDecorGrid(), 64, 16)) return err;
  return LoadPassGrid(map, (b + GRID_PASS).c_str());
}

// Writes one selection of the map's objects: all that are not buildings, or the buildings of one
// settlement. The settlement argument plays no part in the OTHERS pass. Every object written gets
// the next number, and numbering runs on from pass to pass.
TErrorId MapObjectsXmlHandler::WriteObjectPass(CFile& file, const char* tabs, EObjectPass pass, i32 settlement) {
  TMapObjList objects;
  map.FindObjectsInRect(objects, map.GetBounds(), ~0u, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    // An object is recreated from its class name, so one without a class has nothing to be written
    // under.
    if (!o->GetScriptClass()) continue;
    const bool building = (o->dwFlags & MAPOBJ_BUILDING) != 0;
    // A settlement's pass never takes another pass's objects, whatever its id
    // (a file may give -1, the id of "no settlement").
    const bool wanted = pass == EObjectPass::OTHERS
                            ? !building
                            : building && settlement >= 0 && g_MapSettlements.IsRegistered() &&
                                  g_MapSettlements->BuildingSettlementId(*o) == settlement;
    if (!wanted) continue;
    std::string text = std::string(tabs) + "<scriptobj\r\n" +
                       XmlAttributeLine("\t\t", "class", o->GetScriptClass()->name) + "\r\n" +
                       XmlAttributeLine("\t\t", "num", std::to_string(exportCounter));
    if (TErrorId err = WriteText(file, text)) return err;
    if (TErrorId err = o->WriteXml(file)) return err;
    if (TErrorId err = WriteText(file, "/>\r\n")) return err;
    // The number is taken only once the whole element is out. If the first pass writes three
    // objects as 0, 1 and 2, the first settlement's buildings go on from 3.
    writtenObjects[o] = exportCounter++;
  }
  return nullptr;
}

TErrorId MapObjectsXmlHandler::WriteSettlements(CFile& file) {
  if (!g_MapSettlements.IsRegistered()) return nullptr;
  std::vector<TVXSettlementRecord> settlements;
  g_MapSettlements->ListSettlements(map, settlements);
  for (const TVXSettlementRecord& r : settlements) {
    std::string text = "\t\t<settlement";
    const auto attribute = [&](const char* name, const std::string& value) {
      text += "\r\n" + XmlAttributeLine("\t\t\t", name, value);
    };
    attribute("id", std::to_string(r.id));
    // Players are stored one higher than in memory, so player 2 is written as 3 and player -1 as
    // 0. ReadSettlement takes the one off again.
    attribute("player", std::to_string(r.player + 1));
    attribute("classoffirstbuilding", r.classOfFirstBuilding);
    attribute("maxpopulation", std::to_string(r.maxPopulation));
    attribute("maxgold", std::to_string(r.maxGold));
    attribute("maxfood", std::to_string(r.maxFood));
    attribute("population", std::to_string(r.population));
    attribute("gold", std::to_string(r.gold));
    attribute("food", std::to_string(r.food));
    attribute("icon", r.icon);
    attribute("name", r.name);
    // The settlement's tag is opened before its buildings and closed after them, so the reader has
    // made the settlement by the time ReadScriptObj asks which one a building belongs to.
    if (TErrorId err = WriteText(file, text + ">\r\n")) return err;
    if (TErrorId err = WriteObjectPass(file, "\t", EObjectPass::SETTLEMENT, r.id)) {
      if (GetLog().enabled) GetLog().PrintLine("\r\nExportObj failed!");
      return err;
    }
    if (TErrorId err = WriteText(file, "\t\t</settlement>\r\n")) return err;
  }
  return nullptr;
}

// Gives -1 for an object no pass has written; callers must leave such an object out, since no
// element in the file carries that number.
i32 MapObjectsXmlHandler::WrittenNumber(CVXMapObj* object) {
  const auto it = writtenObjects.find(object);
  if (it != writtenObjects.end()) return it->second;
  if (GetLog().enabled) GetLog().PrintLine("\r\nMap Object was not exported,but is in a group!");
  return -1;
}

// Runs after every object pass, because members are named by the numbers those passes gave. A
// member without a number is left out, and a group that loses all its members this way is still
// written.
TErrorId MapObjectsXmlHandler::WriteGroups(CFile& file) {
  if (!g_MapGroups.IsRegistered()) return nullptr;
  std::vector<TVXMapGroupRecord> groups;
  g_MapGroups->ListGroups(groups);
  for (const TVXMapGroupRecord& g : groups) {
    std::string text = "\t\t<group\r\n" + XmlAttributeLine("\t\t\t", "name", g.name) + "\r\n" +
                       XmlAttributeLine("\t\t\t", "type", std::to_string(g.type)) + ">\r\n";
    for (CVXMapObj* member : g.members) {
      const i32 num = WrittenNumber(member);
      if (num >= 0) text += "\t\t\t<obj\r\n" + XmlAttributeLine("\t\t\t\t", "num", std::to_string(num)) + "/>\r\n";
    }
    if (TErrorId err = WriteText(file, text + "\t\t</group>\r\n")) return err;
  }
  return nullptr;
}

// Also depends on the numbers of the object passes. OnStartElement has no branch for these
// elements: on loading, ReadScriptObj finds the party from the objects' flags.
TErrorId MapObjectsXmlHandler::WritePartyUnits(CFile& file) {
  std::vector<CVXMapObj*> party;
  if (g_MapParty.IsRegistered()) {
    g_MapParty->ListPartyUnits(party);
  } else {
    // Without a game the party is what the reader rebuilds it from: the
    // units marked as party members and not hidden, in file order.
    std::vector<std::pair<i32, CVXMapObj*>> marked;
    for (const auto& [object, num] : writtenObjects) {
      if (IsMapPartyUnit(object->dwFlags)) marked.emplace_back(num, const_cast<CVXMapObj*>(object));
    }
    // The pairs sort by number first, and since numbers are unique the pointers never decide the
    // order.
    std::sort(marked.begin(), marked.end());
    for (const auto& entry : marked) party.push_back(entry.second);
  }
  for (CVXMapObj* unit : party) {
    const i32 num = WrittenNumber(unit);
    if (num < 0) continue;
    const std::string text = "\t\t<partyunit\r\n" + XmlAttributeLine("\t\t\t", "num", std::to_string(num)) + "/>\r\n";
    if (TErrorId err = WriteText(file, text)) return err;
  }
  return nullptr;
}

// Refuses a save that would lose content, and leaves the first reason found in refusal, empty when
// the map can be written. It changes nothing in the map, so it can run before any file is opened.
TErrorId MapObjectsXmlHandler::CheckWritable() {
  refusal.clear();
  // Content noted by Drop while loading is no longer in the map, so saving over the file would
  // lose it for good.
  if (!map.GetDroppedContent().empty()) {
    refusal = map.GetDroppedContent().front() + " was read but cannot be kept yet";
  } else if (!g_MapSettlements.IsRegistered()) {
    const auto& slots = map.GetSettlements();
    for (size_t i = 0; i < slots.size() && refusal.empty(); ++i) {
      if (slots[i]) refusal = "settlement slot " + std::to_string(i) + " cannot be written yet";
    }
  }
  if (refusal.empty() && !g_MapSettlements.IsRegistered()) {
    // With no settlements registered, WriteObjectPass selects no building at all, so a single one
    // with a class is reason enough to refuse. Buildings without a class are passed over, as no
    // pass writes those anyway.
    TMapObjList buildings;
    map.FindObjectsInRect(buildings, map.GetBounds(), MAPOBJ_BUILDING, nullptr, nullptr, -1);
    for (CVXMapObj* o : buildings) {
      if (!(o->dwFlags & MAPOBJ_BUILDING) || !o->GetScriptClass()) continue;
      refusal = DescribeObject("building", *o) + " cannot be written yet: its settlement is unknown";
      break;
    }
  }
  if (refusal.empty()) return nullptr;
  if (GetLog().enabled) GetLog().PrintLine("\r\nCan't save the map: %s", refusal.c_str());
  return ERR_NOTIMPLEMENTED;
}

// The order is fixed: the object passes give out the numbers that the groups and the party units
// then refer to.
TErrorId MapObjectsXmlHandler::WriteMapObjectsXml(CFile& file) {
  if (TErrorId err = CheckWritable()) return err;
  // Cleared at the start as well as at the end, because a write that stopped on an error leaves
  // its entries behind.
  exportCounter = 0;
  writtenObjects.clear();
  if (TErrorId err = WriteText(file, "\t<mapobject>\r\n")) return err;
  if (TErrorId err = WriteObjectPass(file, "\t", EObjectPass::OTHERS, -1)) return err;
  if (TErrorId err = WriteSettlements(file)) return err;
  if (TErrorId err = WriteGroups(file)) return err;
  if (TErrorId err = WritePartyUnits(file)) return err;
  writtenObjects.clear();
  return WriteText(file, "\t</mapobject>\r\n");
}

// The check comes before the replacement file is begun. WriteMapObjectsXml repeats it, since it
// can also be called with a file directly.
TErrorId MapObjectsXmlHandler::SaveMapObjectsXml(const char* path) {
  if (TErrorId err = CheckWritable()) return err;
  return WithReplacedFile(path, [&](CFile& file) { return WriteMapObjectsXml(file); });
}

TErrorId MapObjectsXmlHandler::LoadMapObjectsXml(CFile& file) {
  // Everything left from an earlier load is reset, so one handler can read several files without
  // old numbers reaching new groups.
  readObjects.clear();
  missingClasses.clear();
  inGroup = false;
  firstError = nullptr;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  // The reader takes four chunks at once: a file shorter than a chunk is read
  // by a chunk one byte longer than what is left (the same reads, less memory).
  const u32 position = file.GetPosition();
  const u32 left = file.GetSize() > position ? file.GetSize() - position : 0;
  // With 100 bytes left the chunk is 101; from 4095 bytes on it is 4096. With nothing left it is
  // 1, never 0.
  if (TErrorId err = reader.Parse(file, std::min<u32>(left, OBJECTS_CHUNK - 1) + 1)) return err;
  // A parser error has already been returned, so what remains is an error kept while the elements
  // were handled.
  return firstError;
}

TErrorId MapObjectsXmlHandler::LoadMapObjectsXml(const char* path) {
  return WithFile(path, FILE_READ, [&](CFile& file) { return LoadMapObjectsXml(file); });
}

// For content the map cannot hold: it is logged and noted in the map, and from then on
// CheckWritable refuses to save that map.
void MapObjectsXmlHandler::Drop(std::string what) {
  if (GetLog().enabled) GetLog().PrintLine("\r\nNot kept: %s", what.c_str());
  map.NoteDroppedContent(std::move(what));
}

void MapObjectsXmlHandler::ReadSettlement(const TXmlElement& element) {
  TVXSettlementRecord r;
  r.id = AttributeInt(element, "id", -1);
  // Undoes the one that WriteSettlements adds: 3 in the file is player 2.
  r.player = AttributeInt(element, "player", -1) - 1;
  r.type = AttributeInt(element, "type", 0);
  r.classOfFirstBuilding = AttributeText(element, "classoffirstbuilding");
  r.maxPopulation = AttributeInt(element, "maxpopulation", -1);
  r.maxGold = AttributeInt(element, "maxgold", -1);
  r.maxFood = AttributeInt(element, "maxfood", -1);
  r.population = AttributeInt(element, "population", -1);
  r.gold = AttributeInt(element, "gold", -1);
  r.food = AttributeInt(element, "food", -1);
  r.icon = AttributeText(element, "icon");
  r.name = AttributeText(element, "name");
  const std::string what = "settlement " + std::to_string(r.id) + " \"" + r.name + "\"";
  // The class of the first building names the kind; without one the class
  // registered under the empty name does, and without that nothing is made.
  if (!g_SCRegistry || !g_SCRegistry->FindClass(r.classOfFirstBuilding.c_str())) {
    Drop(what + " (no class \"" + r.classOfFirstBuilding + "\")");
  } else if (!g_MapSettlements->MakeSettlement(map, r)) {
    Drop(what);
  }
}

// The new object belongs to this method until it is entered in readObjects, so every earlier way
// out has to delete it. Its settlement must have been read before it, if it is a building.
void MapObjectsXmlHandler::ReadScriptObj(const TXmlElement& element) {
  const std::string className = AttributeText(element, "class");
  CVXMapObj* object = nullptr;
  const TErrorId err = g_SCRegistry ? g_SCRegistry->Instantiate(className.c_str(), &object) : ERR_NOTFOUND;
  if (err) {
    // A class no longer known: the object is skipped and the rest loads.
    if (GetLog().enabled) GetLog().PrintLine("\r\nCan't create object");
    ++missingClasses[className];
    // Only an unknown class is forgiven; any other failure to create the object is passed on as an
    // error. Both are counted under the class name.
    if (err != ERR_NOTFOUND) Refuse(err);
    return;
  }
  if (TErrorId read = object->ReadXml(element)) {
    delete object;
    Refuse(read);
    return;
  }
  if ((object->dwFlags & MAPOBJ_BUILDING) && g_MapSettlements.IsRegistered() &&
      g_MapSettlements->BuildingSettlementId(*object) < 0) {
    // This goes to the log alone and not through Drop, so it does not block a later save.
    if (GetLog().enabled) GetLog().PrintLine("\r\nNot kept: %s", DescribeObject("building", *object).c_str());
    delete object;
    return;
  }
  // An object its attributes left off the map has no cell, so nothing would
  // ever place, write or destroy it: it is not kept either. The cell is asked,
  // not the position: a kind may move itself after the checked "x" and "y"
  // (an area to its shape's centre), and a position off the map links no cell.
  if (!object->Cell) {
    if (GetLog().enabled) GetLog().PrintLine("\r\nNot kept: %s", DescribeObject("object", *object).c_str());
    delete object;
    return;
  }
  // Groups find the object by this number, 0 when the attribute is absent. If a number repeats,
  // the later object takes the entry, while the earlier one stays on the map but can no longer
  // join a group.
  readObjects[AttributeInt(element, "num", 0)] = object;
  // Party units and the AI hear only of objects the map keeps.
  if (IsMapPartyUnit(object->dwFlags)) g_WorldObjects->AddPartyUnit(*object);
  if (object->dwFlags & MAPOBJ_UNIT) g_WorldObjects->OnUnitRead(*object);
}

void MapObjectsXmlHandler::ReadGroup(const TXmlElement& element) {
  const std::string name = AttributeText(element, "name");
  // A group without a name is not entered, so the members inside it are skipped by
  // ReadGroupMember.
  if (name.empty()) return;
  inGroup = true;
  currentGroup = name;
  // Any type other than 1 counts as 0.
  currentGroupType = AttributeInt(element, "type", 0) == 1 ? 1 : 0;
  if (!g_MapGroups.IsRegistered()) Drop(Describe(currentGroupType == 1 ? "group" : "named object", name));
}

// Only objects read earlier in the file can be found. A number whose object was skipped, for an
// unknown class for instance, is passed over and the group keeps its other members.
void MapObjectsXmlHandler::ReadGroupMember(const TXmlElement& element) {
  if (!inGroup || !g_MapGroups.IsRegistered()) return;
  const auto it = readObjects.find(AttributeInt(element, "num", -1));
  if (it == readObjects.end()) return;
  g_MapGroups->AddToGroup(currentGroup, currentGroupType, *it->second);
}

// Elements are told apart by name alone, without regard to case or to where they stand; a name
// with no branch here is ignored, and its children are still handled.
void MapObjectsXmlHandler::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  std::string value;
  if (strcasecmp(element.name, "scriptobj") == 0) {
    ReadScriptObj(element);
  } else if (strcasecmp(element.name, "settlement") == 0) {
    ReadSettlement(element);
  } else if (strcasecmp(element.name, "group") == 0) {
    ReadGroup(element);
  } else if (strcasecmp(element.name, "obj") == 0) {
    ReadGroupMember(element);
  } else if (strcasecmp(element.name, "grids") == 0) {
    if (!FindAttribute(element, "file", value)) return;
    // A path from data stays inside the file tree it came with.
    if (!IsConfinedPath(value.c_str())) {
      Refuse(ERR_INVALIDFORMAT);
      return;
    }
    // A second handler on the same map does the loading, so the objects and group state of the
    // running parse are left alone.
    MapObjectsXmlHandler grids(map);
    (void)grids.LoadMapGrids(value.c_str());
  }
}

void MapObjectsXmlHandler::OnEndElement(CXmlReader& reader, TXmlElement& element) {
  // From here on a stray "obj" element is ignored until the next named group starts.
  if (strcasecmp(element.name, "group") == 0) inGroup = false;
}

void AddMapClasses(const CHashIni& ini, CVXSCRegistry& classes) {
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = CHashIni::GetSectionName(s);
    // Points into the class's own name, so the name must not change while the keys are read, and
    // the pointer must not be used once the class is handed over.
    const char* section = c->name.c_str();
    (void)ini.GetInt(section, "sight", c->sight);
    (void)ini.GetInt(section, "desync_hash", c->desyncHash);
    (void)ini.GetInt(section, "radius", c->radius);
    (void)ini.GetInt(section, "water_unit", c->waterUnit);
    (void)ini.GetInt(section, "is_central_building", c->isCentralBuilding);
    if (const char* value = ini.GetString(section, "importsettlement")) c->importSettlement = value;
    // The picture, when the world can load entities.
    const char* entity = ini.GetString(section, "entity");
    if (entity && *entity) c->entity = g_WorldEntities->LoadEntity(entity);
    // The registry takes ownership; c is empty afterwards.
    classes.AddClass(std::move(c));
  }
}

// A folder without classes.ini gives ERR_NOTFOUND and adds nothing, which lets a caller tell it
// from a file that fails to load.
TErrorId LoadMapClasses(const char* folder, CVXSCRegistry& classes) {
  const std::string path = std::string(folder) + "/classes.ini";
  if (!FileExists(path.c_str())) return ERR_NOTFOUND;
  CHashIni ini(64, 16);
  if (TErrorId err = ini.Load(path.c_str())) return err;
  AddMapClasses(ini, classes);
  return nullptr;
}

// Until the description has been read and its size accepted, out keeps the map it came with. After
// that the old map is gone, and an error leaves out holding the new one, filled as far as loading
// got.
TErrorId LoadMapFromFolder(const char* folder, std::unique_ptr<CVXMap>& out, TVXMapDescr* description,
                           std::map<std::string, u32>* missingClasses) {
  const std::string base = std::string(folder) + "/";
  TVXMapDescr ownDescription;
  TVXMapDescr& descr = description ? *description : ownDescription;
  if (TErrorId err = XmlLoadRecordFile(descr, (base + "map.xml").c_str())) return err;
  // Tested while still signed: a size of -1 would turn into 4294967295 in the cast.
  if (descr.sizeX <= 0 || descr.sizeY <= 0) return ERR_INVALIDFORMAT;
  const u32 width = static_cast<u32>(descr.sizeX);
  const u32 height = static_cast<u32>(descr.sizeY);
  if (!CVXMap::IsValidSize(width, height)) return ERR_INVALIDFORMAT;
  // The global must let go of the old map before it is destroyed, or it would point at freed
  // memory while the new one is built. Another map that happens to be current is left alone here.
  if (g_CurrentMap == out.get()) g_CurrentMap = nullptr;
  out.reset();
  out = std::make_unique<CVXMap>(width, height);
  // Set before the message goes out, so whoever handles it already finds the new map, at its new
  // size.
  g_CurrentMap = out.get();
  g_MapBoundsChanged.Send();
  MapObjectsXmlHandler handler(*out);
  if (TErrorId err = handler.LoadMapGrids((base + "terrain").c_str())) return err;
  // Has to come before the objects are read: they link themselves into the cells while loading,
  // and ReadScriptObj keeps only those that have a cell.
  out->ClearCells();
  const TErrorId err = handler.LoadMapObjectsXml((base + "map.obj.xml").c_str());
  // Filled in even when the objects failed to load, so the caller can still report the classes it
  // lacks.
  if (missingClasses) *missingClasses = handler.GetMissingClasses();
  return err;
}

// Writes the size, then the grids, then the objects. An error in one step ends the save, with the
// files of the earlier steps already replaced.
TErrorId SaveMapToFolder(CVXMap& map, const char* folder) {
  const std::string base = std::string(folder) + "/";
  MapObjectsXmlHandler handler(map);
  // Refused before any file changes, so the folder stays one map.
  if (TErrorId err = handler.CheckWritable()) return err;
  TVXMapDescr description;
  description.sizeX = static_cast<i32>(map.GetWidth());
  description.sizeY = static_cast<i32>(map.GetHeight());
  if (TErrorId err = description.WriteXml((base + "map.xml").c_str())) return err;
  if (TErrorId err = handler.SaveMapGrids((base + "terrain").c_str())) return err;
  return handler.SaveMapObjectsXml((base + "map.obj.xml").c_str());
}

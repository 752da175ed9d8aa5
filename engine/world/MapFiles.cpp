#include "engine/world/MapFiles.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/LittleEndian.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "engine/world/Heights.h"
#include "engine/world/TVXMapDescr.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

using little_endian::GetU32;
using little_endian::PutU32;

constexpr u16 MODE_WRITE_NEW = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;

TErrorId WriteText(CFile& file, const std::string& text) {
  return file.Write(text.data(), static_cast<u32>(text.size()), nullptr);
}

// The value of an attribute by name without regard to case, unescaped; null when absent.
bool FindAttribute(const TXmlElement& element, const char* name, std::string& out) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, name) == 0) {
      out = XmlUnescape(element.attributes[i].value);
      return true;
    }
  }
  return false;
}

TErrorId ReadExact(CFile& file, void* buffer, u32 length) {
  u32 done = 0;
  if (TErrorId err = file.Read(buffer, length, &done)) return err == ERR_EOF ? ERR_READFAIL : err;
  return done == length ? nullptr : ERR_READFAIL;
}

// Reads and checks a header; the measures go to width and height.
TErrorId ReadGridHeader(CFile& file, u32 cell, u32 bits, u32& width, u32& height) {
  u8 header[GRID_FILE_HEADER];
  if (TErrorId err = ReadExact(file, header, GRID_FILE_HEADER)) return err;
  if (GetU32(header) != GRID_FILE_MAGIC) return ERR_BADFILEFORMAT;
  if (GetU32(header + 4) != cell || GetU32(header + 8) != bits) return ERR_INVALIDFORMAT;
  width = GetU32(header + 12);
  height = GetU32(header + 16);
  return nullptr;
}

template <class TBody>
TErrorId WithFile(const char* path, u16 mode, TBody&& body) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, mode, &err));
  if (!file) return err ? err : ERR_OPENFAIL;
  return body(*file);
}

}  // namespace

TErrorId WriteGridFile(CFile& file, const VXGridBase& grid, u32 cell, u32 bits) {
  u8 header[GRID_FILE_HEADER];
  PutU32(header, GRID_FILE_MAGIC);
  PutU32(header + 4, cell);
  PutU32(header + 8, bits);
  PutU32(header + 12, grid.GetWidth());
  PutU32(header + 16, grid.GetHeight() == 0 ? grid.GetWidth() : grid.GetHeight());
  if (TErrorId err = file.Write(header, GRID_FILE_HEADER, nullptr)) return err;
  return file.Write(grid.GetData(), grid.GetDataSize(), nullptr);
}

TErrorId ReadGridFile(CFile& file, VXGridBase& grid, u32 cell, u32 bits) {
  u32 width = 0, height = 0;
  if (TErrorId err = ReadGridHeader(file, cell, bits, width, height)) return err;
  // The grid is indexed by the map's measures: a file of another size is refused.
  if (width != grid.GetWidth() || height != grid.GetHeight()) return ERR_INVALIDFORMAT;
  std::vector<u8> cells(grid.GetDataSize());
  if (TErrorId err = ReadExact(file, cells.data(), static_cast<u32>(cells.size()))) return err;
  std::memcpy(grid.GetData(), cells.data(), cells.size());
  return nullptr;
}

bool IsConfinedPath(const char* path) {
  if (!path || !*path || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
  const char* part = path;
  for (;;) {
    const size_t length = std::strcspn(part, "/\\");
    if (length == 0) return false;
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (part[length] == 0) return true;
    part += length + 1;
  }
}

TErrorId MapObjectsXmlHandler::LoadTerrainGrid(CFile& file) {
  CVXTerrainGrids& terrain = map.GetTerrain();
  u32 width = 0, height = 0;
  TErrorId err = ReadGridHeader(file, 64, 4, width, height);
  if (err == ERR_INVALIDFORMAT) {
    if (TErrorId seek = file.Seek(0, SEEK_FROM_START)) return seek;
    return ReadGridFile(file, terrain.terrain, 64, 8);
  }
  if (err) return err;
  if (width != terrain.GetWidth() || height != terrain.GetHeightUnits()) return ERR_INVALIDFORMAT;
  VXGrid<64, 4> old(width, height);
  if (old.GetDataSize() != VXGridBase::DataSize(64, 4, width, height)) return ERR_ALLOCFAIL;
  if (TErrorId read = ReadExact(file, old.GetData(), old.GetDataSize())) return read;
  for (u32 row = 0; row < height / 64; ++row) {
    for (u32 column = 0; column < width / 64; ++column) terrain.SetType(column, row, GridGetCell(old, column, row));
  }
  return nullptr;
}

TErrorId MapObjectsXmlHandler::SaveMapGrids(const char* base) {
  CVXTerrainGrids& t = map.GetTerrain();
  const std::string b = base;
  const auto save = [&](const char* ending, const VXGridBase& grid, u32 cell, u32 bits) {
    return WithFile((b + ending).c_str(), MODE_WRITE_NEW,
                    [&](CFile& file) { return WriteGridFile(file, grid, cell, bits); });
  };
  if (TErrorId err = save(GRID_TERRAIN, t.terrain, 64, 8)) return err;
  if (TErrorId err = save(GRID_HEIGHT, t.heights, 32, 8)) return err;
  if (TErrorId err = save(GRID_LIGHT, t.light, 32, 8)) return err;
  if (TErrorId err = save(GRID_TRANS, t.transitions, 64, 4)) return err;
  if (TErrorId err = save(GRID_DECOR, map.GetDecorGrid(), 64, 16)) return err;
  return save(GRID_PASS, map.GetPassGrid(), 16, 1);
}

TErrorId MapObjectsXmlHandler::LoadMapGrids(const char* base) {
  CVXTerrainGrids& t = map.GetTerrain();
  const std::string b = base;
  const auto load = [&](const char* ending, VXGridBase& grid, u32 cell, u32 bits) {
    return WithFile((b + ending).c_str(), FILE_READ, [&](CFile& file) { return ReadGridFile(file, grid, cell, bits); });
  };
  if (TErrorId err = load(GRID_LIGHT, t.light, 32, 8)) {
    ComputeLightRect(t, map.GetBounds());
    return err;
  }
  if (TErrorId err = WithFile((b + GRID_TERRAIN).c_str(), FILE_READ, [&](CFile& f) { return LoadTerrainGrid(f); })) {
    return err;
  }
  if (TErrorId err = load(GRID_HEIGHT, t.heights, 32, 8)) return err;
  if (TErrorId err = load(GRID_TRANS, t.transitions, 64, 4)) return err;
  if (TErrorId err = load(GRID_DECOR, map.GetDecorGrid(), 64, 16)) return err;
  return load(GRID_PASS, map.GetPassGrid(), 16, 1);
}

TErrorId MapObjectsXmlHandler::WriteObjectPass(CFile& file) {
  TMapObjList objects;
  map.FindObjectsInRect(objects, map.GetBounds(), ~0u, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    if (!o->GetScriptClass() || (o->dwFlags & MAPOBJ_BUILDING)) continue;
    std::string text = "\t<scriptobj\r\n" + XmlAttributeLine("\t\t", "class", o->GetScriptClass()->name) + "\r\n" +
                       XmlAttributeLine("\t\t", "num", std::to_string(exportCounter));
    if (TErrorId err = WriteText(file, text)) return err;
    if (TErrorId err = o->WriteXml(file)) return err;
    if (TErrorId err = WriteText(file, "/>\r\n")) return err;
    writtenObjects[o] = exportCounter++;
  }
  return nullptr;
}

TErrorId MapObjectsXmlHandler::WriteMapObjectsXml(CFile& file) {
  exportCounter = 0;
  writtenObjects.clear();
  if (TErrorId err = WriteText(file, "\t<mapobject>\r\n")) return err;
  if (TErrorId err = WriteObjectPass(file)) return err;
  writtenObjects.clear();
  return WriteText(file, "\t</mapobject>\r\n");
}

TErrorId MapObjectsXmlHandler::SaveMapObjectsXml(const char* path) {
  return WithFile(path, MODE_WRITE_NEW, [&](CFile& file) { return WriteMapObjectsXml(file); });
}

TErrorId MapObjectsXmlHandler::LoadMapObjectsXml(CFile& file) {
  readObjects.clear();
  firstError = nullptr;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.Parse(file, 0x8000)) return err;
  return firstError;
}

TErrorId MapObjectsXmlHandler::LoadMapObjectsXml(const char* path) {
  return WithFile(path, FILE_READ, [&](CFile& file) { return LoadMapObjectsXml(file); });
}

void MapObjectsXmlHandler::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  std::string value;
  if (strcasecmp(element.name, "scriptobj") == 0) {
    std::string className;
    (void)FindAttribute(element, "class", className);
    CVXMapObj* object = nullptr;
    const TErrorId err = g_SCRegistry ? g_SCRegistry->Instantiate(className.c_str(), &object) : ERR_NOTFOUND;
    if (err) {
      if (GetLog().enabled) GetLog().PrintLine("\r\nCan't create object");
      Refuse(err);
      return;
    }
    if (TErrorId read = object->ReadXml(element)) {
      delete object;
      Refuse(read);
      return;
    }
    const i32 num = FindAttribute(element, "num", value) ? static_cast<i32>(std::atol(value.c_str())) : 0;
    readObjects[num] = object;
    if ((object->dwFlags & MAPOBJ_UNIT) && g_WorldHooks.aiOnUnitAdded) g_WorldHooks.aiOnUnitAdded(*object);
  } else if (strcasecmp(element.name, "grids") == 0) {
    if (!FindAttribute(element, "file", value)) return;
    // A path from data stays inside the file tree it came with.
    if (!IsConfinedPath(value.c_str())) {
      Refuse(ERR_INVALIDFORMAT);
      return;
    }
    MapObjectsXmlHandler grids(map);
    (void)grids.LoadMapGrids(value.c_str());
  }
}

void MapObjectsXmlHandler::OnEndElement(CXmlReader& reader, TXmlElement& element) {}


TErrorId LoadMapFromFolder(const char* folder, std::unique_ptr<CVXMap>& out, TVXMapDescr* description) {
  const std::string base = std::string(folder) + "/";
  TVXMapDescr ownDescription;
  TVXMapDescr& descr = description ? *description : ownDescription;
  if (TErrorId err = XmlLoadRecordFile(descr, (base + "map.xml").c_str())) return err;
  if (descr.sizeX <= 0 || descr.sizeY <= 0) return ERR_INVALIDFORMAT;
  const u32 width = static_cast<u32>(descr.sizeX);
  const u32 height = static_cast<u32>(descr.sizeY);
  if (!CVXMap::IsValidSize(width, height)) return ERR_INVALIDFORMAT;
  if (g_CurrentMap == out.get()) g_CurrentMap = nullptr;
  out.reset();
  out = std::make_unique<CVXMap>(width, height);
  g_CurrentMap = out.get();
  if (g_WorldHooks.mapBoundsChanged) g_WorldHooks.mapBoundsChanged();
  MapObjectsXmlHandler handler(*out);
  if (TErrorId err = handler.LoadMapGrids((base + "terrain").c_str())) return err;
  out->ClearCells();
  return handler.LoadMapObjectsXml((base + "map.obj.xml").c_str());
}

TErrorId SaveMapToFolder(CVXMap& map, const char* folder) {
  const std::string base = std::string(folder) + "/";
  TVXMapDescr description;
  description.sizeX = static_cast<i32>(map.GetWidth());
  description.sizeY = static_cast<i32>(map.GetHeight());
  if (TErrorId err = description.WriteXml((base + "map.xml").c_str())) return err;
  MapObjectsXmlHandler handler(map);
  if (TErrorId err = handler.SaveMapGrids((base + "terrain").c_str())) return err;
  return handler.SaveMapObjectsXml((base + "map.obj.xml").c_str());
}

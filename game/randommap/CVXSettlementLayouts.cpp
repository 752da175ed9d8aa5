/*
 * Reads ready-made settlements from a map objects file and puts chosen ones onto another map.
 * Loading runs in a fixed order: the XML callbacks gather layouts and objects in absolute
 * coordinates, the terrain and decor grids follow, and a finishing step turns object positions
 * into offsets from each layout's centre. Both imports depend on those offsets, adding them to an
 * anchor point that has first been pushed inside the target map. One import also blends a Perlin
 * height layer under the objects through an occupancy block. The other edits a map's own terrain
 * and heights through a work-height workspace kept between calls.
 */
#include "game/randommap/CVXSettlementLayouts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CZPFS.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Cells per side of the occupancy block; a cell covers 32 map units, the same step as the height
// layer.
constexpr i32 OCCUPANCY_SIDE = 512;
// The occupancy cell that stands for the anchor of an import. It leaves 255 cells before it and
// 256 after it, and half of the largest accepted layout is 16383 / 2 / 32 = 255 cells.
constexpr i32 OCCUPANCY_ANCHOR = 255;
constexpr i32 DEFAULT_SELECTION_RADIUS = 30;
// The fallback stays when the attribute is absent or does not begin with a number. Trailing text
// is ignored, so "12abc" gives 12.
i32 LayoutAttributeInt(const TXmlElement& element, const char* name, i32 fallback) {
  i32 value = fallback;
  XmlMatchAttributes(element, {name}, [&](int, const std::string& text) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start of the text when it found no digits, which tells a real 0
    // from unreadable text.
    if (end != text.c_str()) value = static_cast<i32>(parsed);
  });
  return value;
}

std::string LayoutAttributeText(const TXmlElement& element, const char* name) {
  std::string value;
  XmlMatchAttributes(element, {name}, [&](int, const std::string& text) { value = XmlUnescape(text.c_str()); });
  return value;
}

// The box of an object's entity at a point; empty (right < left) without
// a class, an entity or set cells.
TRect LayoutObjectBox(const std::string& className, i32 x, i32 y) {
  const CVXScriptClass* c = g_SCRegistry ? g_SCRegistry->FindClass(className.c_str()) : nullptr;
  TVXEntityDesc* entity = c ? const_cast<CVXScriptClass*>(c)->GetEntity() : nullptr;
  if (!entity) return {1, 1, -1, -1};
  // The bounds are relative to the object's own point and inclusive at both ends, so adding x and
  // y is enough to place them.
  const TRect b = entity->GetBounds();
  if (b.right < b.left || b.bottom < b.top) return {1, 1, -1, -1};
  return {b.left + x, b.top + y, b.right + x, b.bottom + y};
}

// True within the layout's box grown by reach on each side, borders included. With centreX 1000,
// width 301 and reach 200, x may run from 650 to 1350.
bool InWidenedBox(const TSettlementLayout& l, i32 reach, i32 x, i32 y) {
  return l.centreX - reach - l.width / 2 <= x && x <= l.centreX + reach + l.width / 2 &&
         l.centreY - reach - l.height / 2 <= y && y <= l.centreY + reach + l.height / 2;
}

// An element of the map objects file made for one object, so that imported
// objects take their player and settlement the way loaded ones do.
class CImportElement {
 public:
  // The attributes hold raw pointers into the strings of this object. The name and value vectors
  // must therefore be complete before any pointer is taken, since growing them later could move
  // the strings.
  CImportElement(i32 x, i32 y, i32 player, i32 settlement, const TObjectAttributes* extra)
      : texts{std::to_string(x), std::to_string(y), std::to_string(player), std::to_string(settlement)} {
    names = {"x", "y", "player"};
    values = {texts[0], texts[1], texts[2]};
    if (extra) {
      for (const auto& [name, value] : *extra) {
        names.push_back(name);
        values.push_back(value);
      }
    }
    // From here on names and values must not change; the count is fixed by what was gathered
    // above.
    attributes.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) attributes[i] = {names[i].data(), values[i].data()};
    parentAttribute = {const_cast<char*>("id"), texts[3].data()};
    parent.name = const_cast<char*>("settlement");
    parent.attributeCount = 1;
    parent.attributes = &parentAttribute;
    element.name = const_cast<char*>("scriptobj");
    element.attributeCount = static_cast<u32>(attributes.size());
    element.attributes = attributes.data();
    // Without a parent element the object reads as one that belongs to no settlement; a slot of 0
    // is valid and does get a parent.
    element.parent = settlement >= 0 ? &parent : nullptr;
  }
  // A copy would still point into the strings of its source, so copying is ruled out.
  CImportElement(const CImportElement&) = delete;
  CImportElement& operator=(const CImportElement&) = delete;
  const TXmlElement& Get() const { return element; }

 private:
  std::string texts[4];
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<TXmlAttribute> attributes;
  TXmlAttribute parentAttribute = {};
  TXmlElement parent;
  TXmlElement element;
};

// A class without a positive radius counts as 30 units, so the fit checks never work with an empty
// or inverted square.
i32 SelectionRadius(const CVXScriptClass& c) {
  return c.selectionRadius < 1 ? DEFAULT_SELECTION_RADIUS : c.selectionRadius;
}

}  // namespace

// Builds a small XML element in memory and lets the object read itself from it. out is written
// only on success; on either failure path the instance is deleted here, otherwise the caller
// receives the pointer.
TErrorId MakeMapObject(const std::string& className, i32 x, i32 y, i32 player, i32 settlement, CVXMapObj*& out,
                       const TObjectAttributes* extra) {
  CVXMapObj* object = nullptr;
  const CVXScriptClass* c = g_SCRegistry ? g_SCRegistry->FindClass(className.c_str()) : nullptr;
  // Instantiate returns null for success, so a non-null result is the error case. The entity is
  // required because the layout import later reads its bounds without checking again.
  if (!c || g_SCRegistry->Instantiate(className.c_str(), &object) || !object ||
      !const_cast<CVXScriptClass*>(c)->GetEntity()) {
    delete object;
    DebugTrace("ImportMapObjects can't create object '%s'! - is there an entity for it?", className.c_str());
    return ERR_UNKNOWN;
  }
  // The building flag is known only once an instance exists. Other objects drop the settlement
  // slot they were passed and get -1.
  const bool building = (object->dwFlags & MAPOBJ_BUILDING) != 0;
  CImportElement element(x, y, player, building ? settlement : -1, extra);
  if (TErrorId err = object->ReadXml(element.Get())) {
    delete object;
    return err;
  }
  out = object;
  return nullptr;
}

// The occupancy block (256 KiB) is made by the first import: a reader that
// imports nothing never needs it.
CVXSettlementLayouts::CVXSettlementLayouts() = default;

// Defined here because the header only declares CHeightWorkspace, and its unique_ptr needs the
// complete type to delete it.
CVXSettlementLayouts::~CVXSettlementLayouts() = default;

TErrorId CVXSettlementLayouts::LoadSettlementLayouts(const CHashIni& constants, const char* packPath) {
  auto pool = std::make_unique<CBFZP>(nullptr, true);
  if (TErrorId err = pool->Open(packPath)) {
    failure = {err, packPath, 0};
    return err;
  }
  // The pool pointer is handed to the service, so the unique_ptr above no longer deletes it.
  auto service = std::make_unique<CZPFS>(pool.release());
  if (TErrorId err = RegisterFileService(SETTLEMENT_PACK_PREFIX, service.get())) {
    failure = {err, packPath, 0};
    return err;
  }
  // The result is held rather than returned at once, so that the prefix is unregistered after a
  // failed load too, and before the service itself is destroyed at the end of this method.
  const TErrorId err = LoadFromFolder(constants, SETTLEMENT_PACK_MAP);
  (void)UnregisterFileService(SETTLEMENT_PACK_PREFIX);
  return err;
}

// The folder must end with a slash, because the file names are appended directly to it.
TErrorId CVXSettlementLayouts::LoadFromFolder(const CHashIni& constants, const std::string& folder) {
  i32 reach = 0;
  // Read before any file is opened: a missing key fails the load without touching the layouts.
  if (TErrorId err = constants.GetInt("RandomMap", "SettlementsNeighborhood", reach)) {
    failure = {err, "SettlementsNeighborhood", 0};
    return err;
  }
  largestWidth = largestHeight = 0;
  const std::string objectsFile = folder + "map.obj.xml";
  TErrorId err = nullptr;
  TFilePtr objects = FileOpen(objectsFile.c_str(), FILE_READ, &err);
  if (!objects) {
    // The open may fail without giving a code; the fallback keeps a failed load from returning
    // null, which means success.
    failure = {err ? err : ERR_FILENOTFOUND, objectsFile, 0};
    return failure.word;
  }
  if ((err = ReadObjects(*objects, objectsFile))) return err;
  // Missing or damaged grids leave the layouts without terrain or decorations.
  if (TFilePtr file = FileOpen((folder + "terrain.terrain.grid").c_str(), FILE_READ, nullptr)) {
    (void)LoadTerrainGridFile(terrain, *file);
  }
  if (TFilePtr file = FileOpen((folder + "terrain.decor.grid").c_str(), FILE_READ, nullptr)) {
    (void)decor.LoadFile(*file);
  }
  // Has to come last: it needs the objects for the boxes and the decor grid for the decorations.
  FinishLayouts(reach);
  return nullptr;
}

TErrorId CVXSettlementLayouts::ReadObjects(CFile& file, const std::string& name) {
  // The reader calls back into this object, so layouts and objects fill up while Parse runs. What
  // was read before a parse error remains in the lists.
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.Parse(file, 2048)) {
    failure = {err, name, reader.GetCurrentLine()};
    return err;
  }
  return nullptr;
}

void CVXSettlementLayouts::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  if (XmlNameEquals(element.name, "settlement")) {
    TSettlementLayout l;
    l.name = LayoutAttributeText(element, "name");
    l.population = LayoutAttributeInt(element, "population", -1);
    l.maxUnits = LayoutAttributeInt(element, "maxunits", -1);
    l.maxGold = LayoutAttributeInt(element, "maxgold", -1);
    l.maxFood = LayoutAttributeInt(element, "maxfood", -1);
    l.gold = LayoutAttributeInt(element, "gold", -1);
    l.food = LayoutAttributeInt(element, "food", -1);
    l.maxPopulation = LayoutAttributeInt(element, "maxpopulation", -1);
    l.type = LayoutAttributeInt(element, "type", 0);
    l.icon = LayoutAttributeText(element, "icon");
    l.classOfFirstBuilding = LayoutAttributeText(element, "classoffirstbuilding");
    // The objects of a settlement are appended while it is the newest layout, so they form one
    // unbroken run described by this start and objectCount.
    l.firstObject = static_cast<i32>(settlementObjects.size());
    layouts.push_back(std::move(l));
    return;
  }
  // Only objects with a named parent count, as the parent decides below which list they join.
  if (!XmlNameEquals(element.name, "scriptobj") || !element.parent || !element.parent->name) return;
  TLayoutObject o{LayoutAttributeText(element, "class"), LayoutAttributeInt(element, "x", 0),
                  LayoutAttributeInt(element, "y", 0)};
  // No map is larger: an object beyond it belongs to no layout, and the
  // offsets of those that do stay far from overflowing.
  if (o.x < 0 || o.y < 0 || o.x > LAYOUT_MAP_LIMIT || o.y > LAYOUT_MAP_LIMIT) return;
  // The object goes to the last layout started. An object under a settlement when no layout
  // exists, or under a parent of another name, is dropped.
  if (XmlNameEquals(element.parent->name, "settlement") && !layouts.empty()) {
    settlementObjects.push_back(std::move(o));
    ++layouts.back().objectCount;
  } else if (XmlNameEquals(element.parent->name, "mapobject")) {
    mapObjects.push_back(std::move(o));
  }
}

void CVXSettlementLayouts::OnEndElement(CXmlReader& reader, TXmlElement& element) { (void)reader, (void)element; }

// Works in two stages: boxes and centres of all layouts first, then the surroundings tested
// against those boxes. It changes object positions in place, so it expects them to be absolute
// when it starts.
void CVXSettlementLayouts::FinishLayouts(i32 reach) {
  // Marks the layouts that received a box. The others keep width, height and centre at 0 and are
  // skipped when surroundings are gathered.
  std::vector<bool> placed(layouts.size(), false);
  for (size_t n = 0; n < layouts.size(); ++n) {
    TSettlementLayout& l = layouts[n];
    TRect box{1, 1, -1, -1};
    bool any = false;
    for (i32 i = 0; i < l.objectCount; ++i) {
      const TLayoutObject& o = settlementObjects[static_cast<size_t>(l.firstObject + i)];
      const TRect b = LayoutObjectBox(o.className, o.x, o.y);
      if (b.right < b.left) continue;
      // The first usable box is taken as it is; joining it with the inverted start box would
      // wrongly pull the union towards (1, 1) and (-1, -1).
      box = any ? TRect{std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                        std::max(box.bottom, b.bottom)}
                : b;
      any = true;
    }
    // A layout none of whose objects has a box keeps them where they are
    // and gathers nothing around it.
    if (!any) continue;
    placed[n] = true;
    // Both edges belong to the box, hence the + 1. Edges 1000 and 1300 give width 301 and centre
    // 1150, and an object at x 1010 becomes offset -140.
    l.width = box.right - box.left + 1;
    l.height = box.bottom - box.top + 1;
    largestWidth = std::max(largestWidth, l.width);
    largestHeight = std::max(largestHeight, l.height);
    l.centreX = (box.left + box.right) / 2;
    l.centreY = (box.top + box.bottom) / 2;
    for (i32 i = 0; i < l.objectCount; ++i) {
      TLayoutObject& o = settlementObjects[static_cast<size_t>(l.firstObject + i)];
      o.x -= l.centreX;
      o.y -= l.centreY;
    }
  }
  // An object can lie within reach of several layouts and is then copied to each of them. The
  // entry in mapObjects keeps its absolute position.
  for (const TLayoutObject& o : mapObjects) {
    for (size_t n = 0; n < layouts.size(); ++n) {
      TSettlementLayout& l = layouts[n];
      if (placed[n] && InWidenedBox(l, reach, o.x, o.y)) {
        l.neighbourhood.push_back({o.className, o.x - l.centreX, o.y - l.centreY});
      }
    }
  }
  const i32 columns = decor.GetLastColumn() + 1;
  const i32 rows = decor.GetLastRow() + 1;
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      // Decor cells are 64 units wide. The cell's corner decides whether it is in reach, while the
      // stored position also includes the offset taken from the cell's value.
      const i32 x = column * 64, y = row * 64;
      const u32 value = decor.Get(x, y);
      if (value == 0) continue;
      const TPoint offset = DecorCellOffset(value);
      for (size_t n = 0; n < layouts.size(); ++n) {
        TSettlementLayout& l = layouts[n];
        if (placed[n] && InWidenedBox(l, reach, x, y)) {
          l.decorations.push_back({x + offset.x - l.centreX, y + offset.y - l.centreY, value});
        }
      }
    }
  }
}

i32 CVXSettlementLayouts::PickLayout(const char* prefix, CRandom& random) const {
  return PickLayoutByPrefix(GetFootprints(), prefix, random);
}

i32 CVXSettlementLayouts::TownLayout(i32 people, CRandom& random) const {
  return PickTownLayout(GetFootprints(), people, random);
}

i32 CVXSettlementLayouts::VillageLayout(i32 people, CRandom& random) const {
  return PickVillageLayout(GetFootprints(), people, random);
}

// Footprints keep the order of the layouts and include those without a box, so a position in this
// list is also a layout index. The list is built anew for each pick.
std::vector<TLayoutFootprint> CVXSettlementLayouts::GetFootprints() const {
  std::vector<TLayoutFootprint> out;
  out.reserve(layouts.size());
  for (const TSettlementLayout& l : layouts) {
    TLayoutFootprint f{l.name, l.width, l.height, {}};
    for (i32 i = 0; i < l.objectCount; ++i) {
      const TLayoutObject& o = settlementObjects[static_cast<size_t>(l.firstObject + i)];
      f.objects.push_back({o.x, o.y});
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Places everything relative to one anchor: it settles the anchor first, then makes the
// settlement, the objects, the ground and surroundings, and last the heights. The parameter and
// fit checks all come before the first change to the map.
TErrorId CVXSettlementLayouts::ImportMapObjects(CVXMap& map, CVXPerlinMap* heights, float minHeight, i32 index, i32 x,
                                                i32 y, i32 player, const char* className, TLayoutImport& out,
                                                const TVXSettlementRecord* keep, const TObjectAttributes* extra) {
  out = {};
  const bool byLayout = index >= 0 && index < GetCount();
  const bool byClass = className && *className;
  // byLayout == byClass catches both and neither. The last test refuses a class given with a stray
  // index: 999 is no layout, yet only -1 may go with a class.
  if (player < 1 || player > LAYOUT_MAX_PLAYER || byLayout == byClass || (!byLayout && index != -1)) {
    return ERR_BADPARAMS;
  }
  // The present number of settlements is the id the next one takes, so it must be read before
  // MakeSettlement is called.
  const i32 slot = static_cast<i32>(map.GetSettlements().size());
  const i32 W = static_cast<i32>(map.GetWidth());
  const i32 H = static_cast<i32>(map.GetHeight());
  std::vector<TLayoutObject> objects;
  TPoint anchor{x, y};
  const TSettlementLayout* layout = byLayout ? &layouts[static_cast<size_t>(index)] : nullptr;
  if (layout) {
    if (layout->width > LAYOUT_MAX_EXTENT || layout->height > LAYOUT_MAX_EXTENT) return ERR_BUFFERTOOSMALL;
    // The layout keeps its alignment to the 128-unit grid of its own map.
    anchor = {x / 128 * 128 + layout->centreX % 128, y / 128 * 128 + layout->centreY % 128};
    if (anchor.x < layout->width / 2 + 1) anchor.x = layout->width / 2 + 1;
    // Keeps the box off the map edge: with W 4096 and width 301 the anchor goes no further than
    // 3944. Such a shift may give up the grid alignment.
    if (anchor.x + layout->width / 2 + 1 >= W) anchor.x = W - layout->width / 2 - 2;
    if (anchor.y < layout->height / 2 + 1) anchor.y = layout->height / 2 + 1;
    if (anchor.y + layout->height / 2 + 1 >= H) anchor.y = H - layout->height / 2 - 2;
    // Copied into a local list so that the loops below serve a layout and a single class object
    // alike.
    objects.assign(settlementObjects.begin() + layout->firstObject,
                   settlementObjects.begin() + layout->firstObject + layout->objectCount);
  } else {
    // A single object has offset 0, so the anchor is its own position and is not aligned to the
    // 128-unit grid.
    objects.push_back({className, 0, 0});
  }
  // Fit pass: every object's selection square moves the whole layout onto the map.
  for (const TLayoutObject& o : objects) {
    const CVXScriptClass* c = g_SCRegistry ? g_SCRegistry->FindClass(o.className.c_str()) : nullptr;
    if (!c) return ERR_BADPARAMS;
    const i32 r = SelectionRadius(*c);
    TRect square{anchor.x + o.x - r, anchor.y + o.y - r, anchor.x + o.x + r, anchor.y + o.y + r};
    i32 dx = 0, dy = 0;
    if (square.left < 0) dx = -square.left;
    if (square.top < 0) dy = -square.top;
    // With W 4096 and a right edge of 4114, dx is 4095 - 4114 = -19 and the anchor moves left for
    // this and all later objects.
    if (square.right > W - 1) dx = (W - 1) - square.right;
    if (square.bottom > H - 1) dy = (H - 1) - square.bottom;
    anchor.x += dx;
    anchor.y += dy;
    square = {square.left + dx, square.top + dy, square.right + dx, square.bottom + dy};
    // Reached when the square is larger than the map: moving it off one edge pushes it over the
    // opposite one.
    if (square.left < 0 || square.top < 0 || square.right > W - 1 || square.bottom > H - 1) return ERR_BADPARAMS;
  }
  // A later move may push an earlier object off the map: a layout that does
  // not fit whole is refused rather than left with objects in no cell.
  for (const TLayoutObject& o : objects) {
    // The lookup needs no null check, since the fit pass has already refused unknown classes.
    const i32 r = SelectionRadius(*g_SCRegistry->FindClass(o.className.c_str()));
    if (anchor.x + o.x - r < 0 || anchor.y + o.y - r < 0 || anchor.x + o.x + r > W - 1 ||
        anchor.y + o.y + r > H - 1) {
      return ERR_BADPARAMS;
    }
  }
  if (layout) {
    TVXSettlementRecord record;
    record.id = slot;
    // Records count players from 0, while the import takes numbers from 1.
    record.player = player - 1;
    record.classOfFirstBuilding = layout->classOfFirstBuilding;
    record.maxPopulation = layout->maxPopulation;
    record.population = layout->population;
    record.food = layout->food;
    record.gold = layout->gold;
    // The kept record replaces the name and the economy values only; the player and the class of
    // the first building still come from this import.
    if (keep) {
      record.name = keep->name;
      record.maxPopulation = keep->maxPopulation;
      record.population = keep->population;
      record.food = keep->food;
      record.gold = keep->gold;
      record.loyalty = keep->loyalty;
    }
    // Without the settlement classes the layout's buildings stand alone.
    if (g_MapSettlements.IsRegistered() && g_MapSettlements->MakeSettlement(map, record)) out.settlement = slot;
  }
  // Clears the marks of an earlier import; the block is kept as a member and reused.
  occupancy.assign(static_cast<size_t>(OCCUPANCY_SIDE) * OCCUPANCY_SIDE, u8{0});
  double heightSum = 0.0;
  i32 samples = 0;
  TRect united{1, 1, -1, -1};
  for (const TLayoutObject& o : objects) {
    const TPoint at{anchor.x + o.x, anchor.y + o.y};
    i32 settlement = layout ? slot : -1;
    if (!layout) {
      const CVXScriptClass* c = g_SCRegistry->FindClass(o.className.c_str());
      // A single building gets a settlement of its own.
      if (c && g_MapSettlements.IsRegistered()) {
        // A throwaway instance is made just to read the building flag, because the settlement must
        // exist before the real object reads its slot.
        CVXMapObj* probe = nullptr;
        if (!g_SCRegistry->Instantiate(o.className.c_str(), &probe) && probe) {
          const bool building = (probe->dwFlags & MAPOBJ_BUILDING) != 0;
          delete probe;
          if (building) {
            TVXSettlementRecord record;
            record.id = slot;
            record.player = player - 1;
            record.classOfFirstBuilding = o.className;
            if (g_MapSettlements->MakeSettlement(map, record)) out.settlement = slot;
            settlement = slot;
          }
        }
      }
    }
    CVXMapObj* object = nullptr;
    // An error ends the import here; the settlement and objects made so far stay, and out
    // describes them.
    if (TErrorId err = MakeMapObject(o.className, at.x, at.y, player, settlement, object, extra)) return err;
    out.object = object;
    out.positions.push_back(at);
    const CVXScriptClass* c = g_SCRegistry->FindClass(o.className.c_str());
    const TRect b = const_cast<CVXScriptClass*>(c)->GetEntity()->GetBounds();
    // A range of 32-unit cells relative to the anchor, with 8 cells of margin. Bounds -64..63 at
    // offset 0 give -10..9.
    const i32 x1 = (o.x + b.left) / 32 - 8, y1 = (o.y + b.top) / 32 - 8;
    const i32 x2 = (o.x + b.right) / 32 + 8, y2 = (o.y + b.bottom) / 32 + 8;
    // For -10..9 the longer side gives 10, and R = 14. It is a radius in cells measured as |dx| +
    // |dy|, so the marked shape is a diamond.
    const i32 R = static_cast<i32>(1.42 * ((std::max(x2 - x1, y2 - y1) + 1) / 2));
    const i32 cx = (x1 + x2) / 2 + OCCUPANCY_ANCHOR, cy = (y1 + y2) / 2 + OCCUPANCY_ANCHOR;
    for (i32 j = std::max(cy - R, 0); j <= std::min(cy + R, OCCUPANCY_SIDE - 1); ++j) {
      for (i32 i = std::max(cx - R, 0); i <= std::min(cx + R, OCCUPANCY_SIDE - 1); ++i) {
        const i32 d = std::abs(i - cx) + std::abs(j - cy);
        if (d > R) continue;
        // The weight falls off near the rim: with R 14, distances up to 9 give 255, 10 and 11 give
        // 192, 12 and 13 give 128, and 14 gives 64.
        const u8 w = d < R - 4 ? 255 : d < R - 2 ? 192 : d < R ? 128 : 64;
        // Where marks overlap, OR never lowers a weight and cannot exceed 255; 64 over 128 becomes
        // 192.
        occupancy[static_cast<size_t>(j) * OCCUPANCY_SIDE + static_cast<size_t>(i)] |= w;
      }
    }
    if (heights && heights->GetSize() > 0) {
      const i32 last = static_cast<i32>(heights->GetSize()) - 1;
      // Cells beyond the height layer are clamped to its edge, so objects near the border still
      // contribute five samples.
      auto sample = [&](i32 column, i32 row) {
        heightSum += *heights->At(static_cast<u32>(std::clamp(column, 0, last)),
                                  static_cast<u32>(std::clamp(row, 0, last)));
      };
      const i32 column = at.x / 32, row = at.y / 32;
      sample(column, row);
      // x1 and its fellows are relative to the anchor, so the anchor's cell is added to reach the
      // height layer. The samples are the object's own cell and the four sides of its widened
      // range.
      sample(x1 + anchor.x / 32, row);
      sample(column, y1 + anchor.y / 32);
      sample(x2 + anchor.x / 32, row);
      sample(column, y2 + anchor.y / 32);
      samples += 5;
    }
    const TRect box{b.left + at.x, b.top + at.y, b.right + at.x, b.bottom + at.y};
    united = united.right < united.left ? box
                                        : TRect{std::min(united.left, box.left), std::min(united.top, box.top),
                                                std::max(united.right, box.right), std::max(united.bottom, box.bottom)};
  }
  if (layout) {
    CVXTerrainGrids& ground = map.GetTerrain();
    const i32 packColumns = terrain.GetLastColumn() + 1, packRows = terrain.GetLastRow() + 1;
    if (united.right >= united.left) {
      // Rounds down to whole 64-unit cells: a top of 1000 less 200 is 800, so the loop starts at
      // 768.
      for (i32 k = std::max(united.top - 200, 0) / 64 * 64; k < std::min(united.bottom + 200, H); k += 64) {
        for (i32 i = std::max(united.left - 200, 0) / 64 * 64; i < std::min(united.right + 200, W); i += 64) {
          // The point of the pack's map that corresponds to this map cell, found by lining up the
          // layout's centre with the anchor.
          const i32 px = layout->centreX + i - anchor.x, py = layout->centreY + k - anchor.y;
          const bool inside = px >= 0 && py >= 0 && px / 64 < packColumns && py / 64 < packRows;
          if (inside) {
            const u32 type = GridGetCell(terrain, static_cast<u32>(px / 64), static_cast<u32>(py / 64));
            // Type 15 overwrites the map's ground only when a height layer is given. Without one,
            // those cells and the ones outside the pack's grid keep the ground they have.
            if (type != 15 || heights) ground.SetType(static_cast<u32>(i / 64), static_cast<u32>(k / 64), type);
          } else if (heights) {
            ground.SetType(static_cast<u32>(i / 64), static_cast<u32>(k / 64), 15);
          }
        }
      }
    }
    // Neighbours are optional: an unknown class or one that would leave the map is skipped, not
    // moved. They get no settlement and are not listed in out.
    for (const TLayoutObject& o : layout->neighbourhood) {
      const TPoint at{anchor.x + o.x, anchor.y + o.y};
      const CVXScriptClass* c = g_SCRegistry ? g_SCRegistry->FindClass(o.className.c_str()) : nullptr;
      if (!c) continue;
      const i32 r = SelectionRadius(*c);
      if (at.x - r < 0 || at.y - r < 0 || at.x + r > W - 1 || at.y + r > H - 1) continue;
      CVXMapObj* object = nullptr;
      (void)MakeMapObject(o.className, at.x, at.y, player, -1, object);
    }
    for (const TLayoutDecoration& d : layout->decorations) {
      const TPoint at{anchor.x + d.x, anchor.y + d.y};
      // The low byte of the value selects the decoration's entity, whose bounds must fit on the
      // map whole.
      TVXEntityDesc* entity = g_DecorTypes.entities[d.value & 0xFF];
      if (!entity) continue;
      const TRect b = entity->GetBounds();
      if (at.x + b.left < 0 || at.y + b.top < 0 || at.x + b.right > W - 1 || at.y + b.bottom > H - 1) continue;
      map.GetDecorGrid().Set(at.x, at.y, d.value);
    }
  }
  if (heights && heights->GetSize() > 0) {
    float mean = samples > 0 ? static_cast<float>(heightSum / samples) : 0.0f;
    // The mean is final only after all objects have been sampled, which is why levelling is a
    // separate pass at the end.
    if (mean < minHeight) mean = minHeight;
    const i32 side = static_cast<i32>(heights->GetSize());
    for (i32 i = 0; i < OCCUPANCY_SIDE; ++i) {
      for (i32 j = 0; j < OCCUPANCY_SIDE; ++j) {
        const u8 w = occupancy[static_cast<size_t>(i) * OCCUPANCY_SIDE + static_cast<size_t>(j)];
        if (w == 0) continue;
        // Undoes the shift of the occupancy block: with anchor.x 3925, cell 255 is column 122.
        // Cells outside the height layer are skipped.
        const i32 column = j + anchor.x / 32 - OCCUPANCY_ANCHOR, row = i + anchor.y / 32 - OCCUPANCY_ANCHOR;
        if (column < 0 || row < 0 || column >= side || row >= side) continue;
        float& v = *heights->At(static_cast<u32>(column), static_cast<u32>(row));
        // A weighted average: 255 sets the mean outright, and 128 with height 100 and mean 40
        // gives about 69.9.
        v = (static_cast<float>(255 - w) * v + static_cast<float>(w) * mean) / 255.0f;
      }
    }
  }
  return nullptr;
}

void CVXSettlementLayouts::ReloadWorkHeights(CVXMap& map) {
  if (!workHeights) workHeights = std::make_unique<CHeightWorkspace>();
  workHeights->LoadWorkHeights(map);
}

TErrorId CVXSettlementLayouts::ImportSettlement(CVXMap& map, i32 index, const std::string& name, i32 x, i32 y,
                                                i32 player, bool createObjects, bool refresh) {
  // Heights are taken from the map only when no workspace exists yet. Later imports continue with
  // the same one, so after outside changes to the map's heights ReloadWorkHeights must be called
  // first.
  if (!workHeights) ReloadWorkHeights(map);
  if (index == -1) {
    // Stops at the first layout with the name, so of two equal names the earlier one is used.
    for (size_t i = 0; i < layouts.size() && index < 0; ++i) {
      if (layouts[i].name == name) index = static_cast<i32>(i);
    }
    if (index < 0) return ERR_NOTFOUND;
  }
  if (player < 1 || player > LAYOUT_MAX_PLAYER || index < 0 || index >= GetCount()) return ERR_BADPARAMS;
  const TSettlementLayout& layout = layouts[static_cast<size_t>(index)];
  if (layout.width > LAYOUT_MAX_EXTENT || layout.height > LAYOUT_MAX_EXTENT) return ERR_BUFFERTOOSMALL;
  const i32 W = static_cast<i32>(map.GetWidth()), H = static_cast<i32>(map.GetHeight());
  // The same edge clamping as in ImportMapObjects, but the given point is not aligned to the
  // 128-unit grid first.
  if (x < layout.width / 2 + 1) x = layout.width / 2 + 1;
  if (x + layout.width / 2 + 1 >= W) x = W - layout.width / 2 - 2;
  if (y < layout.height / 2 + 1) y = layout.height / 2 + 1;
  if (y + layout.height / 2 + 1 >= H) y = H - layout.height / 2 - 2;
  const i32 slot = static_cast<i32>(map.GetSettlements().size());
  TVXSettlementRecord record;
  record.id = slot;
  record.player = player - 1;
  record.classOfFirstBuilding = layout.classOfFirstBuilding;
  record.maxPopulation = layout.maxPopulation;
  if (g_MapSettlements.IsRegistered()) (void)g_MapSettlements->MakeSettlement(map, record);
  // Starts as the bare point, which remains the area if no object has a box.
  TRect area{x, y, x, y};
  for (i32 i = 0; i < layout.objectCount; ++i) {
    const TLayoutObject& o = settlementObjects[static_cast<size_t>(layout.firstObject + i)];
    if (createObjects) {
      CVXMapObj* object = nullptr;
      if (TErrorId err = MakeMapObject(o.className, x + o.x, y + o.y, player, slot, object)) return err;
    }
    // The area ends as the box of the last object with an entity.
    const TRect box = LayoutObjectBox(o.className, x + o.x, y + o.y);
    if (box.right >= box.left) area = box;
  }
  CVXTerrainGrids& ground = map.GetTerrain();
  const i32 packColumns = terrain.GetLastColumn() + 1, packRows = terrain.GetLastRow() + 1;
  // Ground the layout brings is levelled: its work nodes go to 0 and stay.
  auto level = [&](i32 cx, i32 cy) {
    // Cells close to the map border are left alone, and both nodes per axis stay well inside the
    // map.
    if (cx <= 32 || cy <= 32 || cx >= W - 32 - 64 || cy >= H - 32 - 64) return;
    // A 64-unit cell covers two height nodes per axis: cx 640 touches nodes 20 and 21.
    for (i32 ny = cy / 32; ny < cy / 32 + 2; ++ny) {
      for (i32 nx = cx / 32; nx < cx / 32 + 2; ++nx) {
        workHeights->Height(static_cast<u32>(nx), static_cast<u32>(ny)) = 0;
        workHeights->Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = 1;
      }
    }
  };
  // Looks up the pack's ground for a map cell. Outside the pack's grid it returns false and leaves
  // type as the caller set it.
  auto packType = [&](i32 cx, i32 cy, u32& type) {
    const i32 px = layout.centreX + cx - x, py = layout.centreY + cy - y;
    if (px < 0 || py < 0 || px / 64 >= packColumns || py / 64 >= packRows) return false;
    type = GridGetCell(terrain, static_cast<u32>(px / 64), static_cast<u32>(py / 64));
    return true;
  };
  for (i32 cy = (area.top - 256) / 64 * 64; cy < area.bottom + 256; cy += 64) {
    for (i32 cx = (area.left - 256) / 64 * 64; cx < area.right + 256; cx += 64) {
      // The start may be negative near the border, so cells off the map are filtered here.
      if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
      u32 type = 0;
      // Outside the pack the ground becomes type 15 and is not levelled. Inside it, a cell of type
      // 15 leaves the map's ground and heights as they are.
      if (!packType(cx, cy, type)) {
        ground.SetType(static_cast<u32>(cx / 64), static_cast<u32>(cy / 64), 15);
      } else if (type != 15) {
        ground.SetType(static_cast<u32>(cx / 64), static_cast<u32>(cy / 64), type);
        level(cx, cy);
      }
    }
  }
  // A wider pass, 512 units against 256, which works on the ground as the first pass left it.
  for (i32 cy = std::max(area.top - 512, 0) / 64 * 64; cy < std::min(area.bottom + 512, H); cy += 64) {
    for (i32 cx = std::max(area.left - 512, 0) / 64 * 64; cx < std::min(area.right + 512, W); cx += 64) {
      // Starting at 15 makes cells outside the pack behave like pack cells of type 15 in the test
      // below.
      u32 type = 15;
      const bool inside = packType(cx, cy, type) && cx - x + layout.centreX >= 1 && cy - y + layout.centreY >= 1;
      if ((!inside || type == 15) && IsNearDeepWater(map, {cx, cy})) {
        ground.SetType(static_cast<u32>(cx / 64), static_cast<u32>(cy / 64), TERRAIN_MEDIUM_WATER);
        level(cx, cy);
      }
    }
  }
  // Wider than both terrain passes, so the slopes leading up to the changed ground are covered.
  // The right and bottom edges are inclusive, hence W - 1 and H - 1.
  TRect around{std::max(area.left - 640, 0), std::max(area.top - 640, 0), std::min(area.right + 640, W - 1),
               std::min(area.bottom + 640, H - 1)};
  // Order matters: slopes are limited in the workspace, then stored to the map, and only then can
  // passability and light be worked out from the new heights.
  workHeights->LimitSlopesRect(map, around);
  workHeights->StoreWorkHeightsRect(map, around, false);
  // Without refresh the passability and light of the area stay as they were before the import.
  if (refresh) {
    RecalcPassabilityRect(map, around);
    ComputeLightRect(ground, around);
  }
  return nullptr;
}

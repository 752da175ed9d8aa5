/*
 * Reads entity XML files into descriptions, writes them back and keeps the loaded ones in a
 * process-wide cache. GetEntityDesc looks a name up and, on a miss, goes through LoadEntityDesc to
 * ReadEntityDesc, where a handler fills fixed slots as the parser reports elements. Only after
 * parsing are animation durations summed, drawing bounds measured and the world's part filled, in
 * that order, because the last step copies the sums. Indexes count from one in the file and from
 * zero in memory. Cached descriptions belong to the cache, so pointers to them end when it is
 * cleared.
 */
#include "engine/render/EntityDesc.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "engine/render/CVXImage.h"
#include "engine/render/ImageLoad.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 ENTITY_CHUNK = 0x4000;
// Grids and images beyond these are refused: frames are cut from 16-bit bitmaps.
constexpr i32 MAX_GRID_CELLS = 1024;
// Where the entity's origin lies in pass-grid coordinates; GetExtentBounds measures from this
// point and turns y over.
constexpr i32 ENTITY_ORIGIN_X = 1016;
constexpr i32 ENTITY_ORIGIN_Y = 1032;

// Save indexes this table with the stored draw mode, so the order must follow the DRAW_ values.
// Entry 3 shares the word "normal" and is therefore read back as DRAW_NORMAL.
const char* const DRAW_MODE_WORDS[] = {"normal", "index", "player_color", "normal", "shadow", "clouds"};
const char* const REMAP_WORDS[] = {"none", "pingpong", "reverse"};

// Names match without regard to case, and the first match wins. The value is the element's own raw
// text, so numeric readers unescape it before parsing.
const char* FindAttr(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, name) == 0) return element.attributes[i].value;
  }
  return nullptr;
}

// Leading blanks, an optional sign, decimal digits; no digits gives 0. Values
// past the 32-bit range stop at its ends.
i32 ParseDecimal(const std::string& text) {
  // Parsing stops at the first character that is not a digit, so "12abc" gives 12.
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  i64 value = 0;
  while (*p >= '0' && *p <= '9') {
    // Capping at 2147483648 on each digit keeps the next multiplication far inside 64 bits. The
    // cap is one above INT_MAX so that "-2147483648" survives; the same digits without a sign are
    // clamped to 2147483647 at the end.
    value = std::min<i64>(value * 10 + (*p - '0'), i64{INT_MAX} + 1);
    ++p;
  }
  if (negative) value = -value;
  return static_cast<i32>(std::clamp<i64>(value, INT_MIN, INT_MAX));
}

// A numeric attribute, or the default when absent.
i32 IntAttr(const TXmlElement& element, const char* name, i32 fallback) {
  // The fallback is for a missing attribute only; one that is present but holds no digits gives 0.
  const char* value = FindAttr(element, name);
  return value ? ParseDecimal(XmlUnescape(value)) : fallback;
}

// A one-based index as stored (0 or less for none), in the zero-based form the
// description keeps. The file may hold any number: saturate rather than wrap.
i32 IndexAttr(const TXmlElement& element, const char* name) {
  // The subtraction is done in 64 bits because the lowest 32-bit value has no predecessor. "3"
  // becomes 2, and a missing attribute becomes -1, which means none.
  const i64 index = static_cast<i64>(IntAttr(element, name, 0)) - 1;
  return static_cast<i32>(std::max<i64>(index, std::numeric_limits<i32>::min()));
}

// Screen offsets are added to frame rects and positions: keep them far enough
// from the integer limits that no sum can wrap.
constexpr i32 MAX_OFFSET = 1 << 20;

i32 OffsetAttr(const TXmlElement& element, const char* name) {
  return std::clamp(IntAttr(element, name, 0), -MAX_OFFSET, MAX_OFFSET);
}

std::string TextAttr(const TXmlElement& element, const char* name, size_t limit) {
  const char* value = FindAttr(element, name);
  std::string text = value ? value : "";
  if (text.size() > limit) text.resize(limit);
  return text;
}

bool Is(const TXmlElement& element, const char* name) { return strcasecmp(element.name, name) == 0; }

// The part of a path up to and including its last separator.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Text for an attribute value between double quotes; XML readers give back
// the same characters.
std::string Quote(const std::string& text) {
  std::string out;
  // Each source character is handled once, so the ampersands added here are not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A 2048 x 2048 pass grid from a GRID file; null when it cannot be read.
std::unique_ptr<VXGrid<16, 1>> LoadPassGrid(const std::string& path) {
  TFilePtr file = FileOpen(path.c_str(), FILE_READ);
  if (!file) return nullptr;
  auto grid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
  // A grid whose storage is missing or whose read fails is dropped whole, so callers see either a
  // grid that was read or null.
  if (!grid->GetData() || ReadGridFile(*file, *grid, 16, 1)) return nullptr;
  return grid;
}

// Builds one description from parser events. It owns the description until Take hands it over,
// while anim only borrows a record inside it. Nesting is not checked beyond two rules: an "entity"
// must have started before anything else counts, and "frame" and "replace" need an open "anim".
class CEntityXmlHandler : public CXmlHandler {
 public:
  explicit CEntityXmlHandler(std::string entityFolder) : folder(std::move(entityFolder)) {}

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    if (Is(element, "entity")) {
      StartEntity(element);
      return;
    }
    // Elements that come before the first "entity" have no description to go into and are ignored.
    if (!desc) return;
    if (Is(element, "image")) {
      ReadImage(element);
    } else if (Is(element, "point")) {
      ReadPoint(element);
    } else if (Is(element, "layer")) {
      ReadLayer(element);
    } else if (Is(element, "state")) {
      ReadState(element);
    } else if (Is(element, "anim")) {
      ReadAnim(element);
    } else if (Is(element, "frame")) {
      ReadFrame(element);
    } else if (Is(element, "replace")) {
      ReadReplace(element);
    }
  }

  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {
    // From here on "frame" and "replace" are ignored until another accepted "anim" opens.
    if (Is(element, "anim")) anim = nullptr;
  }

  // The description read, null without an "entity" element.
  std::unique_ptr<TVXEntityDescFull> Take() { return std::move(desc); }

 private:
  void StartEntity(const TXmlElement& element) {
    // A second "entity" starts over.
    desc = std::make_unique<TVXEntityDescFull>();
    // The old pointer led into the description just replaced, so it must not outlive it.
    anim = nullptr;
    desc->name = TextAttr(element, "name", TVXEntityDescFull::NAME_CHARS);
    desc->type = TextAttr(element, "type", TVXEntityDescFull::NAME_CHARS);
    desc->variations = IntAttr(element, "variations", 0);
    desc->passFile = TextAttr(element, "pass_file", TVXEntityDescFull::PATH_CHARS);
    // A path from data stays inside the entity's folder.
    if (!desc->passFile.empty() && IsConfinedPath(desc->passFile.c_str())) {
      desc->passGrid = LoadPassGrid(folder + desc->passFile);
    }
  }

  void ReadImage(const TXmlElement& element) {
    const i32 idx = IntAttr(element, "idx", 0);
    std::string file = TextAttr(element, "file", TVXEntityDescFull::PATH_CHARS);
    const i32 rows = IntAttr(element, "rows", 1), columns = IntAttr(element, "columns", 1);
    if (idx < 1 || idx > static_cast<i32>(TVXEntityDescFull::IMAGE_SLOTS) || file.empty()) return;
    // The limits also keep the row and column counts positive for the image loaders.
    if (rows < 1 || rows > MAX_GRID_CELLS || columns < 1 || columns > MAX_GRID_CELLS) return;
    TVXEntityImageFile& record = desc->imageFiles[static_cast<size_t>(idx - 1)];
    std::unique_ptr<CVXImage>& slot = desc->images[static_cast<size_t>(idx - 1)];
    // The first image of an idx wins. A later one is ignored even if the first failed to load,
    // because its record is already filled in.
    if (slot || !record.file.empty()) return;
    const std::string mode = TextAttr(element, "drawmode", TVXEntityDescFull::PATH_CHARS);
    const std::string remap = TextAttr(element, "remaping", TVXEntityDescFull::PATH_CHARS);
    // The words are compared with their exact case, unlike element names, and an unknown word
    // leaves the image in normal mode.
    i32 drawMode = DRAW_NORMAL;
    if (mode == "shadow") drawMode = DRAW_SHADOW;
    else if (mode == "index") drawMode = DRAW_INDEX;
    else if (mode == "player_color") drawMode = DRAW_PLAYER_COLOR;
    else if (mode == "clouds") drawMode = DRAW_CLOUDS;
    const i32 remapKind = remap == "pingpong" ? 1 : remap == "reverse" ? 2 : 0;
    // The record is stored before the path check and the load, so Save and ConvertEntityToRLE
    // still know an image that could not be loaded here. imageCount is the highest idx in use, not
    // a tally: images 1 and 5 give 5.
    record = {file, rows, columns, drawMode, remapKind};
    desc->imageCount = std::max(desc->imageCount, idx);
    if (!IsConfinedPath(file.c_str())) return;
    std::string path = folder + file;
    if (path.size() > TVXEntityDescFull::PATH_CHARS) path.resize(TVXEntityDescFull::PATH_CHARS);
    std::unique_ptr<CVXImage> image;
    TErrorId err = nullptr;
    // Remapped images need their own class, so they are created here and then loaded; for the
    // others LoadImage supplies the object through its last argument.
    if (remapKind) {
      image = remapKind == 1 ? std::unique_ptr<CVXImage>(std::make_unique<CVXPingPongImage>())
                             : std::unique_ptr<CVXImage>(std::make_unique<CVXReverseImage>());
      err = image->LoadFile(path.c_str(), columns, rows, drawMode);
    } else {
      err = LoadImage(path.c_str(), columns, rows, drawMode, image);
    }
    // A failed load is not reported: the slot stays null, and ImageAt passes that on to the bounds
    // code.
    if (!err) slot = std::move(image);
  }

  void ReadPoint(const TXmlElement& element) {
    const i32 idx = IntAttr(element, "idx", 0);
    const char* typeText = FindAttr(element, "type");
    if (idx < 1 || idx > static_cast<i32>(TVXEntityDescFull::POINT_SLOTS)) return;
    // The exact text "0" marks an empty slot and leaves the point counts alone.
    if (typeText && std::strcmp(typeText, "0") == 0) return;
    i32 pointType = typeText ? ParseDecimal(XmlUnescape(typeText)) : 0;
    // Limiting the type to 0..15 keeps the shift below within the 32-bit mask. Type 3 sets the bit
    // with value 8, and type 20 is stored as 0.
    if (pointType < 0 || pointType > 15) pointType = 0;
    desc->points[static_cast<size_t>(idx - 1)] = {IntAttr(element, "x", 0), IntAttr(element, "y", 0), pointType};
    desc->pointTypes |= 1u << pointType;
    desc->pointCount = std::max(desc->pointCount, idx);
  }

  void ReadLayer(const TXmlElement& element) {
    const i32 idx = IntAttr(element, "idx", 0);
    if (idx < 1 || idx > static_cast<i32>(TVXEntityDescFull::LAYER_SLOTS)) return;
    // A repeated idx overwrites the earlier layer, where ReadImage would keep the first.
    TVXEntityLayer& layer = desc->layers[static_cast<size_t>(idx - 1)];
    layer.name = TextAttr(element, "name", TVXEntityDescFull::NAME_CHARS);
    // The image number is not checked against the slots here; ImageAt does that when the layer is
    // used.
    layer.image = IndexAttr(element, "image");
    layer.percent = static_cast<u8>(IntAttr(element, "percent", 100));
    layer.z = IntAttr(element, "z", 0);
    layer.offsetX = OffsetAttr(element, "offsetx");
    layer.offsetY = OffsetAttr(element, "offsety");
    layer.sortOffsetX = OffsetAttr(element, "sortoffsetx");
    layer.sortOffsetY = OffsetAttr(element, "sortoffsety");
    layer.xray = static_cast<u8>(IntAttr(element, "xray", 0));
    desc->layerCount = std::max(desc->layerCount, idx);
  }

  void ReadState(const TXmlElement& element) {
    const i32 idx = IntAttr(element, "idx", 0);
    if (idx < 1 || idx > static_cast<i32>(TVXEntityDescFull::STATE_SLOTS)) return;
    TVXEntityState& state = desc->states[static_cast<size_t>(idx - 1)];
    state.name = TextAttr(element, "name", TVXEntityDescFull::NAME_CHARS);
    state.imageIdx = IndexAttr(element, "image_idx");
    state.imageRow = IndexAttr(element, "image_row");
    state.offsetX = OffsetAttr(element, "offsetx");
    state.offsetY = OffsetAttr(element, "offsety");
    // Narrowing to 16 bits turns the "none" value -1 into 0xFFFF, the marker the state record
    // uses. An anim_idx of 1 becomes 0.
    state.animIdx = static_cast<u16>(IndexAttr(element, "anim_idx"));
    // A missing or zero anim_frame means the first frame, the same as 1, and not the 0xFFFF
    // marker.
    const i32 frame = IntAttr(element, "anim_frame", 0);
    state.animFrame = static_cast<u16>(frame != 0 ? IndexAttr(element, "anim_frame") : 0);
    desc->stateCount = std::max(desc->stateCount, idx);
  }

  void ReadAnim(const TXmlElement& element) {
    // Closed before the idx is checked; otherwise the frames of a refused "anim" would be written
    // into the record before it.
    anim = nullptr;
    const i32 idx = IntAttr(element, "idx", 0);
    if (idx < 1 || idx > static_cast<i32>(TVXEntityDesc::ANIM_SLOTS)) return;
    auto record = std::make_unique<TVXEntityAnim>();
    record->name = TextAttr(element, "name", TVXEntityDescFull::NAME_CHARS);
    record->startState = IndexAttr(element, "startstate");
    record->endState = IndexAttr(element, "endstate");
    // The count bounds each loop over frameDuration, which has 64 entries, so it must never exceed
    // that.
    record->frames = std::clamp(IntAttr(element, "frames", 0), 0, static_cast<i32>(TVXEntityAnim::MAX_FRAMES));
    // This value lasts only until ReadEntityDesc replaces it with the sum of the frame durations.
    record->duration = IntAttr(element, "duration", 0);
    record->defaultDuration = IntAttr(element, "default_duration", 100);
    record->actionTime = IntAttr(element, "action_time", 0);
    record->step = IntAttr(element, "step", 1);
    // Moving the owner into its slot does not move the record, so the borrowed pointer stays good.
    // A repeated idx deletes the earlier record, which anim no longer points to.
    anim = record.get();
    desc->animRecords[static_cast<size_t>(idx - 1)] = std::move(record);
    desc->animCount = std::max(desc->animCount, idx);
  }

  void ReadFrame(const TXmlElement& element) {
    if (!anim) return;
    const i32 idx = IntAttr(element, "idx", 0);
    if (idx < 1 || idx > anim->frames) return;
    // default_duration fills in for a "frame" without a duration. A frame with no element at all
    // keeps 0: with a default of 100, three bare elements out of four frames add up to 300.
    anim->frameDuration[static_cast<size_t>(idx - 1)] = IntAttr(element, "duration", anim->defaultDuration);
  }

  void ReadReplace(const TXmlElement& element) {
    if (!anim) return;
    const i32 layer = IntAttr(element, "layer", 0), image = IntAttr(element, "image", 0);
    // Both numbers are one-based, and 32 is the size of the replace arrays as well as the number
    // of image slots. An element with either one out of range is dropped, leaving the layer's own
    // image in place.
    if (layer < 1 || layer > 32 || image < 1 || image > 32) return;
    anim->replaceImage[static_cast<size_t>(layer - 1)] = image - 1;
    anim->replaceOffset[static_cast<size_t>(layer - 1)] = {OffsetAttr(element, "offsetx"), OffsetAttr(element, "offsety")};
  }

  std::unique_ptr<TVXEntityDescFull> desc;
  std::string folder;
  TVXEntityAnim* anim = nullptr;  // the open "anim" element's record
};

// The image of an index (index - 1 form), or null.
CVXImage* ImageAt(TVXEntityDescFull& desc, i32 index) {
  // Indexes come from the file unchecked and -1 stands for none, so each lookup is tested here.
  // The pointer returned still belongs to the description.
  if (index < 0 || index >= static_cast<i32>(TVXEntityDescFull::IMAGE_SLOTS)) return nullptr;
  return desc.images[static_cast<size_t>(index)].get();
}

// Grows bounds to take in rect moved by (dx, dy). The rect is a copy, so the image's own frame
// rect is not shifted.
void Widen(TRect& bounds, TRect rect, i32 dx, i32 dy) {
  if (rect.IsEmpty()) return;
  rect.Offset(dx, dy);
  // The first rect replaces empty bounds instead of joining them. Joining (10, 20, 30, 40) to the
  // starting (0, 0, -1, -1) would give (0, 0, 30, 40) and drag in the origin.
  if (bounds.IsEmpty()) {
    bounds = rect;
    return;
  }
  bounds.left = std::min(bounds.left, rect.left), bounds.top = std::min(bounds.top, rect.top);
  bounds.right = std::max(bounds.right, rect.right), bounds.bottom = std::max(bounds.bottom, rect.bottom);
}

// Joins the frame rects of the layers' images, first as they stand after loading and then for the
// frames of each animation. It needs the images in their slots, and missing ones add nothing.
void ComputeBounds(TVXEntityDescFull& desc) {
  const auto layerCount = static_cast<size_t>(std::min<i32>(desc.layerCount, TVXEntityDescFull::LAYER_SLOTS));
  // This pass must come before the animations, whose SetFrame calls change which frame
  // GetFrameRect answers for.
  if (desc.stateCount >= 1 && desc.variations >= 1) {
    for (size_t l = 0; l < layerCount; ++l) {
      const TVXEntityLayer& layer = desc.layers[l];
      if (CVXImage* image = ImageAt(desc, layer.image)) Widen(desc.bounds, image->GetFrameRect(), layer.offsetX, layer.offsetY);
    }
  }
  for (const auto& anim : desc.animRecords) {
    if (!anim) continue;
    for (size_t l = 0; l < layerCount; ++l) {
      const TVXEntityLayer& layer = desc.layers[l];
      // -1 means the animation does not replace this layer's image. The replace arrays have one
      // entry per layer slot, so the layer index fits both.
      const bool replaced = anim->replaceImage[l] != -1;
      CVXImage* image = ImageAt(desc, replaced ? anim->replaceImage[l] : layer.image);
      if (!image) continue;
      // A replacement's offset takes the place of the layer's offset; the two are not added.
      const TPoint offset = replaced ? anim->replaceOffset[l] : TPoint{layer.offsetX, layer.offsetY};
      for (i32 c = 0; c < desc.variations && c < image->GetColumns(); ++c) {
        for (i32 r = 0; r <= anim->frames - 3 && r < image->GetRows(); ++r) {
          // A frame the image refuses is passed over, since the rect would not be that frame's.
          if (image->SetFrame(c, r)) continue;
          Widen(desc.bounds, image->GetFrameRect(), offset.x, offset.y);
        }
      }
    }
  }
}

// The world's view of the description.
void FillWorldPart(TVXEntityDescFull& desc) {
  // At least one direction is given, even when the file names no variations.
  desc.directions = static_cast<u32>(std::max(1, desc.variations));
  for (size_t i = 0; i < TVXEntityDesc::ANIM_SLOTS; ++i) {
    const TVXEntityAnim* record = desc.animRecords[i].get();
    TVXEntityDesc::TAnim& anim = desc.anims[i];
    anim = {};
    if (!record) continue;
    anim.present = true;
    anim.startState = record->startState;
    anim.endState = record->endState;
    // Negative times become 0 first; cast directly, -1 would turn into 4294967295.
    anim.duration = static_cast<u32>(std::max(0, record->duration));
    anim.actionTime = static_cast<u32>(std::max(0, record->actionTime));
    anim.step = record->step;
  }
  desc.footprintKnown = false;
}

// Writes text and remembers the first error. After that error each further call does nothing, so
// Save can issue its whole run of writes and look at the error once at the end.
class TTextWriter {
 public:
  explicit TTextWriter(CFile& target) : file(target) {}
  void Text(const std::string& text) {
    if (error) return;
    u32 done = 0;
    error = file.Write(text.data(), static_cast<u32>(text.size()), &done);
    // A write that reports success but stores fewer bytes than asked counts as a failure too.
    if (!error && done != text.size()) error = ERR_WRITEFAIL;
  }
  void Str(const char* name, const std::string& value) { Text(std::string(" ") + name + "=\"" + Quote(value) + "\""); }
  void Int(const char* name, i64 value) { Text(std::string(" ") + name + "=\"" + std::to_string(value) + "\""); }
  TErrorId error = nullptr;

 private:
  CFile& file;
};

// byName owns the descriptions, and byRecord leads from an address back to a copy of its name.
// Both must change together, or a name lookup could find an address that has been freed.
struct TEntityCache {
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, std::unique_ptr<TVXEntityDescFull>, std::less<>> byName;
  std::map<const TVXEntityDescFull*, std::string> byRecord;
};

TEntityCache& Cache() {
  static TEntityCache cache;  // the process-wide entity cache
  return cache;
}

}  // namespace

// Defined here because the header only declares CVXImage, and destroying the image pointers needs
// the complete type.
TVXEntityDescFull::TVXEntityDescFull() = default;
TVXEntityDescFull::~TVXEntityDescFull() = default;

// Frees the owned data but keeps names, counts, layers, states and image records, so a cleared
// description still reads as one whose images are all missing.
void TVXEntityDescFull::Clear() {
  passGrid.reset();
  for (auto& image : images) image.reset();
  for (auto& anim : animRecords) anim.reset();
  coverMask.reset();
  footprintKnown = false;
}

TRect TVXEntityDescFull::GetExtentBounds() {
  // This inside-out rect marks an extent not yet computed. Any other value is reused, so the grid
  // is scanned once.
  if (extent.left == 1 && extent.top == 1 && extent.right == -1 && extent.bottom == -1) {
    extent = {2047, 2047, 0, 0};
    if (passGrid) {
      bool any = false;
      const i32 w = static_cast<i32>(passGrid->GetWidth()), h = static_cast<i32>(passGrid->GetHeight());
      // One sample is taken per 16 units in each direction, matching the grid's cell size.
      for (i32 y = 0; y < h; y += 16) {
        for (i32 x = 0; x < w; x += 16) {
          if (!GridGetAt(*passGrid, x, y)) continue;
          // The first set cell seeds the rect, because growing the inside-out start value is not
          // relied on.
          if (!any) extent = {x, y, x, y}, any = true;
          extent.left = std::min(extent.left, x), extent.right = std::max(extent.right, x);
          extent.top = std::min(extent.top, y), extent.bottom = std::max(extent.bottom, y);
        }
      }
      if (any) extent.Inflate(16, 16, 16, 16);
    }
  }
  // y is turned over, so the top edge comes from extent.bottom. A single set cell at (1024, 1040)
  // is widened to (1008, 1024, 1040, 1056) and comes back as (-8, -24, 24, 8).
  return {extent.left - ENTITY_ORIGIN_X, ENTITY_ORIGIN_Y - extent.bottom, extent.right - ENTITY_ORIGIN_X,
          ENTITY_ORIGIN_Y - extent.top};
}

u32 TVXEntityDescFull::GetPoints(i32 pointType, TPoint* out, u32 n) const {
  u32 found = 0;
  // All slots are searched because used ones may have gaps between them. Type 0 also matches
  // unused slots, and out needs room for n points.
  for (const TVXEntityPoint& point : points) {
    if (found >= n) break;
    if (point.type == pointType) out[found++] = {point.x, point.y};
  }
  return found;
}

TErrorId TVXEntityDescFull::Save(const char* path) const {
  TErrorId openError = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_CREATE_ALWAYS, &openError);
  if (!file) return openError ? openError : ERR_FILENOTFOUND;
  TTextWriter w(*file);
  w.Text("<?xml version=\"1.0\"?>\n");
  w.Text("<?xml-stylesheet type=\"text/xsl\" href=\"../entity.xsl\"?>\n\n");
  w.Text("<entity");
  w.Str("name", name), w.Str("type", type), w.Int("variations", variations), w.Str("pass_file", passFile);
  w.Text(">\n<images>\n");
  for (size_t i = 0; i < IMAGE_SLOTS; ++i) {
    const TVXEntityImageFile& f = imageFiles[i];
    if (f.file.empty()) continue;
    const bool knownMode = f.drawMode >= 0 && f.drawMode <= DRAW_CLOUDS;
    w.Text("<image");
    // The slot number is written rather than a running count, so gaps survive and references from
    // layers and animations still fit.
    w.Int("idx", static_cast<i64>(i) + 1), w.Str("file", f.file);
    w.Str("drawmode", knownMode ? DRAW_MODE_WORDS[f.drawMode] : "normal");
    w.Str("remaping", f.remap >= 0 && f.remap <= 2 ? REMAP_WORDS[f.remap] : "none");
    w.Int("rows", f.rows), w.Int("columns", f.columns);
    w.Text("/>\n");
  }
  w.Text("</images>\n<points>\n");
  for (size_t i = 0; i < POINT_SLOTS; ++i) {
    const TVXEntityPoint& p = points[i];
    if (p.type == 0) continue;
    w.Text("<point");
    w.Int("idx", static_cast<i64>(i) + 1), w.Int("type", p.type), w.Int("x", p.x), w.Int("y", p.y);
    w.Text("/>\n");
  }
  w.Text("</points>\n<layers>\n");
  for (size_t i = 0; i < LAYER_SLOTS; ++i) {
    const TVXEntityLayer& l = layers[i];
    // A layer without a name counts as an unused slot and is not written; states and animations
    // follow the same rule.
    if (l.name.empty()) continue;
    w.Text("<layer");
    w.Int("idx", static_cast<i64>(i) + 1), w.Str("name", l.name), w.Int("image", i64{l.image} + 1), w.Int("z", l.z);
    w.Int("offsetx", l.offsetX), w.Int("offsety", l.offsetY);
    w.Int("sortoffsetx", l.sortOffsetX), w.Int("sortoffsety", l.sortOffsetY), w.Int("xray", l.xray);
    w.Text("/>\n");
  }
  w.Text("</layers>\n<states>\n");
  for (size_t i = 0; i < STATE_SLOTS; ++i) {
    const TVXEntityState& s = states[i];
    if (s.name.empty()) continue;
    w.Text("<state");
    w.Int("idx", static_cast<i64>(i) + 1), w.Str("name", s.name);
    w.Int("image_idx", i64{s.imageIdx} + 1), w.Int("image_row", i64{s.imageRow} + 1);
    w.Int("offsetx", s.offsetX), w.Int("offsety", s.offsetY);
    // An anim_idx of 0xFFFF is written as 65536; on reading, one is taken off and the 16-bit cast
    // gives 0xFFFF again.
    w.Int("anim_idx", i64{s.animIdx} + 1), w.Int("anim_frame", i64{s.animFrame} + 1);
    w.Text("/>\n");
  }
  w.Text("</states>\n<anims>\n");
  for (size_t i = 0; i < ANIM_SLOTS; ++i) {
    const TVXEntityAnim* a = animRecords[i].get();
    if (!a || a->name.empty()) continue;
    w.Text("<anim");
    w.Int("idx", static_cast<i64>(i) + 1), w.Str("name", a->name);
    w.Int("startstate", i64{a->startState} + 1), w.Int("endstate", i64{a->endState} + 1);
    w.Int("frames", a->frames), w.Int("duration", a->duration), w.Int("default_duration", a->defaultDuration);
    w.Int("action_time", a->actionTime), w.Int("step", a->step);
    w.Text(">\n");
    // Replacements and frames are written before the closing "anim" tag, since the handler drops
    // them once the animation is closed.
    for (size_t l = 0; l < a->replaceImage.size(); ++l) {
      if (a->replaceImage[l] == -1) continue;
      w.Text("<replace");
      w.Int("layer", static_cast<i64>(l) + 1), w.Int("image", i64{a->replaceImage[l]} + 1);
      w.Int("offsetx", a->replaceOffset[l].x), w.Int("offsety", a->replaceOffset[l].y);
      w.Text("/>\n");
    }
    for (i32 f = 0; f < a->frames; ++f) {
      w.Text("<frame");
      w.Int("idx", i64{f} + 1), w.Int("duration", a->frameDuration[static_cast<size_t>(f)]);
      w.Text("/>\n");
    }
    w.Text("</anim>\n");
  }
  w.Text("</anims>\n</entity>\n");
  // The writer refers to the file closed on the next line, so its result is taken first and it is
  // not used afterwards.
  const TErrorId result = w.error;
  file.reset();
  // The pass file goes beside the description it belongs to.
  if (!passFile.empty() && passGrid && IsConfinedPath(passFile.c_str())) {
    if (TFilePtr pass = FileOpen((FolderOf(path) + passFile).c_str(), FILE_WRITE | FILE_CREATE | FILE_TRUNCATE)) {
      (void)WriteGridFile(*pass, *passGrid, 16, 1);
    }
  }
  return result;
}

TErrorId ReadEntityDesc(CFile& file, const char* path, std::unique_ptr<TVXEntityDescFull>& out) {
  // Cleared at once, so each error return leaves the caller with null.
  out.reset();
  if (!path) return ERR_BADPARAMS;
  std::string folder = FolderOf(path);
  if (folder.size() > TVXEntityDescFull::PATH_CHARS) folder.resize(TVXEntityDescFull::PATH_CHARS);
  CEntityXmlHandler handler(folder);
  {
    // The reader works through a pointer to the handler; the inner scope ends it before the
    // description is taken.
    CXmlReader reader(&handler, GetDefaultPtrPool(), false);
    if (TErrorId err = reader.Parse(file, ENTITY_CHUNK)) return err;
  }
  std::unique_ptr<TVXEntityDescFull> desc = handler.Take();
  if (!desc) return ERR_INVALIDFORMAT;
  // The stored duration becomes the sum of the frames: 100, 150 and 100 give 350, whatever the
  // "duration" attribute said. Summing in 64 bits leaves room for 64 extreme values before the
  // result is clamped.
  for (auto& anim : desc->animRecords) {
    if (!anim) continue;
    i64 sum = 0;
    for (i32 f = 0; f < anim->frames; ++f) sum += anim->frameDuration[static_cast<size_t>(f)];
    anim->duration = static_cast<i32>(std::clamp<i64>(sum, INT_MIN, INT_MAX));
  }
  ComputeBounds(*desc);
  const std::string whole = path;
  const size_t cut = whole.find_last_of("/\\");
  desc->fileName = cut == std::string::npos ? whole : whole.substr(cut + 1);
  FillWorldPart(*desc);
  // The caller receives the description only now, once its derived values are complete.
  out = std::move(desc);
  return nullptr;
}

TErrorId LoadEntityDesc(const char* path, std::unique_ptr<TVXEntityDescFull>& out) {
  out.reset();
  if (!path) return ERR_BADPARAMS;
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &err);
  if (!file) return err ? err : ERR_FILENOTFOUND;
  return ReadEntityDesc(*file, path, out);
}

TErrorId GetEntityDesc(const char* name, TVXEntityDescFull** out) {
  *out = nullptr;
  if (!name) return ERR_BADPARAMS;
  TEntityCache& cache = Cache();
  const auto it = cache.byName.find(std::string_view(name));
  if (it != cache.byName.end()) {
    *out = it->second.get();
    return nullptr;
  }
  std::unique_ptr<TVXEntityDescFull> loaded;
  // A failure is not remembered, so the next request for this name tries the file again.
  if (TErrorId err = LoadEntityDesc(name, loaded)) return err;
  *out = loaded.get();
  // The address is recorded before the move below, which leaves loaded empty.
  cache.byRecord[loaded.get()] = name;
  cache.byName.emplace(name, std::move(loaded));
  return nullptr;
}

// The text belongs to the cache entry and lasts only until that entry is removed or the cache is
// cleared.
const char* GetEntityDescName(const TVXEntityDescFull* description) {
  const TEntityCache& cache = Cache();
  const auto it = cache.byRecord.find(description);
  return it == cache.byRecord.end() ? nullptr : it->second.c_str();
}

const char* GetEntityDescNameOf(const TVXEntityDesc* description) {
  if (!description) return nullptr;
  // Each cached record is converted to its base for the comparison, because description may not be
  // part of a full one and could not be cast the other way. The search is linear in the number of
  // cached entries.
  for (const auto& [record, name] : Cache().byRecord) {
    if (static_cast<const TVXEntityDesc*>(record) == description) return name.c_str();
  }
  return nullptr;
}

// The name must not be null. Afterwards the caller owns the description, the name lookups no
// longer know it, and the next GetEntityDesc for the name loads a new one.
std::unique_ptr<TVXEntityDescFull> EntityCacheRemove(const char* name) {
  TEntityCache& cache = Cache();
  const auto it = cache.byName.find(std::string_view(name));
  if (it == cache.byName.end()) return nullptr;
  std::unique_ptr<TVXEntityDescFull> taken = std::move(it->second);
  cache.byName.erase(it);
  cache.byRecord.erase(taken.get());
  return taken;
}

// Pointers handed out by GetEntityDesc dangle after this, so their users must have let go of them;
// descriptions taken out with EntityCacheRemove are unaffected.
void EntityCacheClear() {
  TEntityCache& cache = Cache();
  for (auto& [name, desc] : cache.byName) desc->Clear();
  cache.byName.clear();
  cache.byRecord.clear();
}

// The error code is dropped and null stands for any failure. The result stays owned by the cache.
TVXEntityDesc* LoadEntityForWorld(const char* name) {
  TVXEntityDescFull* desc = nullptr;
  return GetEntityDesc(name, &desc) ? nullptr : desc;
}

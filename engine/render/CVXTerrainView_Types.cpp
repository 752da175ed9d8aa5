// Terrain types from the terrain list file, their average colours, and the
// transition masks (loaded, generated, prepared).
#include <endian.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/Colours.h"
#include "engine/render/VQImage.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

CVXTerrainTypeList* g_TerrainTypes = nullptr;
TService<IVXTerrainTypeNames> g_TerrainTypeNames;
TService<IVXTerrainViewHost> g_TerrainViewHost;

// ---- Terrain types ----

TVXTerrainType::TVXTerrainType() = default;
TVXTerrainType::~TVXTerrainType() = default;

// Returns the type to the state that Read builds on: an attribute absent from the list keeps the
// value set here, such as passable 1, transition 2 or transitionTerrain -1 (none). The lock goes
// before the bitmap whose pixels it holds.
void TVXTerrainType::Reset() {
  texelLock.reset();
  texels = nullptr;
  texelPitch = 0;
  bitmap.reset();
  vqImage.reset();
  imageKind = TERRAIN_IMAGE_BITMAP;
  frame = 0;
  frames = 1;
  frameHeight = 0;
  terrainClass = 0;
  transition = 2;
  transitionTerrain = -1;
  animateTransition = 0;
  minimapColour = 0;
  passable = 1;
  passableWater = 0;
  dark = 0;
  imageName.clear();
  displayName.clear();
  minimapName.clear();
}

// texels is set only once a bitmap has been accepted and locked, so it decides between the two
// image kinds. A type without either image measures 0.
i32 TVXTerrainType::GetTextureWidth() const {
  if (texels) return bitmap->GetWidth();
  return vqImage ? vqImage->width : 0;
}

i32 TVXTerrainType::GetTextureHeight() const {
  if (texels) return bitmap->GetHeight();
  return vqImage ? vqImage->height : 0;
}

// Neither coordinate is checked, so callers must stay inside GetTextureWidth and GetTextureHeight.
// The row offset is signed, which lets bitmaps stored bottom-up work too. With no image the answer
// is minimapColour, which DropTexture has set to 0.
u16 TVXTerrainType::TexelAt(i32 x, i32 row) const {
  if (texels) {
    u16 pixel;
    std::memcpy(&pixel, texels + static_cast<std::ptrdiff_t>(row) * texelPitch + 2 * x, 2);
    return pixel;
  }
  return vqImage ? vqImage->PixelAt(x, row) : minimapColour;
}

// Attribute names match in any letter case, unknown ones are ignored and a repeated one takes its
// last value. Numbers are brought into range after the loop, and the texture comes last because it
// depends on imageName and frames.
TErrorId TVXTerrainType::Read(const TXmlElement& element) {
  // Text that does not start with a number reads as 0, so passable="yes" makes the type
  // impassable.
  auto number = [](const char* text) { return static_cast<i32>(std::atol(text)); };
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* name = element.attributes[i].name;
    const char* value = element.attributes[i].value;
    if (strcasecmp(name, "image") == 0) {
      imageName = value;
    } else if (strcasecmp(name, "display") == 0) {
      displayName = value;
    } else if (strcasecmp(name, "minimap") == 0) {
      minimapName = value;
    } else if (strcasecmp(name, "passable") == 0) {
      passable = number(value);
    } else if (strcasecmp(name, "passable_water") == 0) {
      passableWater = number(value);
    } else if (strcasecmp(name, "dark") == 0) {
      dark = number(value);
    } else if (strcasecmp(name, "frames") == 0) {
      frames = number(value);
    } else if (strcasecmp(name, "transition") == 0) {
      transition = number(value);
    } else if (strcasecmp(name, "transition_terrain") == 0) {
      transitionTerrain = number(value);
    } else if (strcasecmp(name, "animate_transition") == 0) {
      animateTransition = number(value);
    } else if (strcasecmp(name, "type") == 0) {
      terrainClass = number(value);
    }
  }
  // A type's mask sets are transition and transition + 1 of 32.
  transition = std::clamp(transition, 0, static_cast<i32>(CVXTerrainView::MASK_SETS) - 2);
  // An index out of range becomes "none" instead of being clamped, since clamping would silently
  // name some other terrain.
  if (transitionTerrain < -1 || transitionTerrain >= static_cast<i32>(CVXTerrainTypeList::COUNT)) transitionTerrain = -1;
  // Only the lower limit can be applied here. The upper one is the image height, known once the
  // texture is loaded.
  frames = std::max(frames, 1);
  return LoadTexture();
}

namespace {

// Drops the image and what was computed from it, but keeps imageName, frames and the other list
// settings, so the texture can be loaded again. Both loading paths call it first, so a failed load
// leaves the type with no texture and not with the previous one.
void DropTexture(TVXTerrainType& type) {
  type.texelLock.reset();
  type.texels = nullptr;
  type.texelPitch = 0;
  type.bitmap.reset();
  type.vqImage.reset();
  type.frame = 0;
  type.frameHeight = 0;
  type.minimapColour = 0;
}

}  // namespace

// Takes the image over: on an error it is destroyed and the type stays without a texture. Only
// 15-bit pixels are accepted, because TexelAt hands them out unconverted.
TErrorId TVXTerrainType::SetBitmap(std::unique_ptr<CBitmap> image) {
  DropTexture(*this);
  imageKind = TERRAIN_IMAGE_BITMAP;
  if (!image || image->GetType() != PIXEL_555) return ERR_BMPBADTYPE;
  if (image->GetWidth() <= 0 || image->GetHeight() <= 0) return ERR_INVALIDFORMAT;
  // The lock is taken before any pixel address is read and then kept in the type, because texels
  // points straight into the bitmap for as long as the bitmap is held.
  auto lock = std::make_unique<TMemLock>(image->GetPixels());
  if (!*lock) return ERR_LOCKFAIL;
  const i32 height = image->GetHeight();
  minimapColour = TerrainAverageColour(*image);
  texels = image->GetPixelAddress(0, 0);
  // The distance between two row addresses gives the true pitch, including padding, and is
  // negative when rows run upwards. A single row has no neighbour to measure from, so its packed
  // size is used.
  texelPitch = height > 1 ? static_cast<i32>(image->GetPixelAddress(0, 1) - texels) : 2 * image->GetWidth();
  texelLock = std::move(lock);
  bitmap = std::move(image);
  // Every frame has at least one row.
  frames = std::clamp(frames, 1, height);
  // A 256-row image with 4 frames gives 64 rows a frame. Asking for 500 frames is cut to 256, one
  // row each, so the division never yields 0.
  frameHeight = height / frames;
  return nullptr;
}

// Loads the image named by imageName as a bitmap or a VQ image. The extension of the listed name
// picks the kind, even if translation yields a different path, and a name without a dot counts as
// a bitmap.
TErrorId TVXTerrainType::LoadTexture() {
  DropTexture(*this);
  const size_t dot = imageName.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : imageName.substr(dot + 1);
  imageKind = strcasecmp(extension.c_str(), "vq") == 0 ? TERRAIN_IMAGE_VQ : TERRAIN_IMAGE_BITMAP;
  // A type without an image is valid: it succeeds and simply has no texels.
  if (imageName.empty()) return nullptr;
  std::string path = g_TerrainTypeNames->TranslateName(imageName);
  if (path.empty()) path = imageName;
  if (imageKind == TERRAIN_IMAGE_BITMAP) {
    TErrorId err = nullptr;
    std::unique_ptr<CBitmap> image = LoadBmpAs15(path.c_str(), &err);
    // The loader may return no image without giving a reason, and the caller must still see an
    // error.
    if (!image) return err ? err : ERR_BMPBADTYPE;
    return SetBitmap(std::move(image));
  }
  // The image stays local until its size is checked, so vqImage is never left holding one that was
  // refused.
  std::unique_ptr<TVXVQImage> image;
  if (TErrorId err = LoadVQImage(path.c_str(), image)) return err;
  if (image->width <= 0 || image->height <= 0) return ERR_INVALIDFORMAT;
  minimapColour = VqAverageColour(*image);
  frames = std::clamp(frames, 1, image->height);
  frameHeight = image->height / frames;
  vqImage = std::move(image);
  return nullptr;
}

void CVXTerrainTypeList::Reset() {
  for (TVXTerrainType& type : types) type.Reset();
  loaded = 0;
}

namespace {

// The list reader's chunk: the bytes handed to the parser at once.
constexpr u32 LIST_CHUNK = 4096;

}  // namespace

// Fills the list's slots in the order of the layer elements. A layer that fails still uses up its
// slot, so the indices of later types don't shift, and parsing goes on with the first error
// remembered. Layers beyond COUNT are ignored.
struct TTerrainListReader : public CXmlHandler {
  explicit TTerrainListReader(CVXTerrainTypeList& newList) : list(newList) {}
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    if (strcasecmp(element.name, "layer") != 0 || list.loaded >= CVXTerrainTypeList::COUNT) return;
    if (TErrorId err = list.types[list.loaded++].Read(element); err && !firstError) firstError = err;
  }
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
  CVXTerrainTypeList& list;
  TErrorId firstError = nullptr;
};

// A parse error takes precedence over a layer's error. In both cases the types read so far stay in
// the list.
TErrorId CVXTerrainTypeList::Load(const char* path) {
  Reset();
  TTerrainListReader handler(*this);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.ParseFile(path, LIST_CHUNK)) return err;
  return handler.firstError;
}

TErrorId CVXTerrainTypeList::Load(CFile& file) {
  Reset();
  TTerrainListReader handler(*this);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  // The reader asks for four chunks at once: a list shorter than a chunk is
  // read by a chunk one byte longer than what is left (the same one read,
  // ending the document, from a sixth of the memory or less).
  const u32 position = file.GetPosition();
  // A position at or past the end counts as nothing left, where the unsigned subtraction would
  // wrap.
  const u32 left = file.GetSize() > position ? file.GetSize() - position : 0;
  // With 1000 bytes left the chunk is 1001, with 10000 it is 4096, and with none it is 1, so it is
  // never zero.
  if (TErrorId err = reader.Parse(file, std::min<u32>(left, LIST_CHUNK - 1) + 1)) return err;
  return handler.firstError;
}

// ---- Average colours ----

namespace {

// Each mean is rounded down and, being an average of 5-bit values, fits its field without masking.
// A red sum of 93 over 4 pixels gives 23. No pixels give 0.
u16 PackMean(u64 red, u64 green, u64 blue, u64 count) {
  if (count == 0) return 0;
  return static_cast<u16>((red / count) << 10 | (green / count) << 5 | (blue / count));
}

}  // namespace

u16 TerrainAverageColour(const CBitmap& bitmap) {
  if (bitmap.GetType() != PIXEL_555 && bitmap.GetType() != PIXEL_565) return 0;
  TMemLock lock(bitmap.GetPixels());
  if (!lock) return 0;
  u64 red = 0, green = 0, blue = 0;
  // Four pixels at a time, each channel summed in 16-bit lanes that are
  // emptied before they can overflow (31 * 2048 < 65536).
  constexpr u64 FIELD = 0x001F001F001F001Full;
  constexpr i32 LANE_ROUNDS = 2048;
  // The top lane needs no mask, as the shift leaves nothing above it.
  auto addLanes = [](u64 lanes) { return (lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48); };
  const i32 width = bitmap.GetWidth();
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    const u8* row = bitmap.GetPixelAddress(0, y);
    i32 x = 0;
    while (x + 4 <= width) {
      u64 r = 0, g = 0, b = 0;
      for (i32 round = 0; round < LANE_ROUNDS && x + 4 <= width; ++round, x += 4) {
        u64 v;
        std::memcpy(&v, row + 2 * x, 8);
        v = le64toh(v);
        // Shifting the whole word pushes low bits of one pixel into the top of the lane below.
        // FIELD removes them along with the other channels.
        r += v >> 10 & FIELD, g += v >> 5 & FIELD, b += v & FIELD;
      }
      red += addLanes(r), green += addLanes(g), blue += addLanes(b);
    }
    // Takes the 0 to 3 pixels left over: a width of 10 leaves columns 8 and 9.
    for (; x < width; ++x) {
      const u32 p = little_endian::GetU16(row + 2 * x);
      red += p >> 10 & 31, green += p >> 5 & 31, blue += p & 31;
    }
  }
  // A negative size would turn into a huge unsigned count. As 0 it makes the result 0.
  return PackMean(red, green, blue, static_cast<u64>(std::max<i32>(bitmap.GetWidth(), 0)) *
                                        static_cast<u64>(std::max<i32>(bitmap.GetHeight(), 0)));
}

// Counts how often the block map uses each codebook entry, then weights that entry's pixels by the
// count, so no block is summed twice. An entry used 3 times with 16 pixels adds 48 to the pixel
// count.
u16 VqAverageColour(const TVXVQImage& image) {
  if (image.entryCount <= 0 || image.blockWidth <= 0 || image.blockHeight <= 0) return 0;
  std::vector<u64> uses(static_cast<size_t>(image.entryCount), 0);
  for (i32 by = 0; by < image.mapHeight; ++by) {
    for (i32 bx = 0; bx < image.mapWidth; ++bx) {
      const u32 entry = image.EntryAt(bx, by);
      // Map entries outside the codebook are left out of both the sums and the count, so they
      // don't darken the mean.
      if (entry < uses.size()) ++uses[entry];
    }
  }
  const size_t blockPixels = static_cast<size_t>(image.blockWidth) * static_cast<size_t>(image.blockHeight);
  u64 red = 0, green = 0, blue = 0, count = 0;
  for (size_t e = 0; e < uses.size(); ++e) {
    if (uses[e] == 0) continue;
    for (size_t k = 0; k < blockPixels; ++k) {
      const u32 p = image.codebook[e * blockPixels + k];
      red += uses[e] * (p >> 10 & 31), green += uses[e] * (p >> 5 & 31), blue += uses[e] * (p & 31);
    }
    count += uses[e] * blockPixels;
  }
  return PackMean(red, green, blue, count);
}

// ---- Transition masks ----

u8 GenerateMaskValue(u32 step, u8 p, u8 q) {
  if (p < 16 || p > 240 || q < 96 || q > 240) return 0;
  // The blend rises from 0 at step 0 to 1 at step 7 and falls back to 0 at step 14, so steps 6 and
  // 8 are alike. The step must not exceed 14, where the unsigned subtraction would wrap.
  const float o = static_cast<float>(step <= 7 ? step : 14 - step) / 7.0f;
  // At step 0 this is p + 16; at step 7 it is a sixth of p plus five sixths of q, less 16. For
  // step 0 and p = 200, v is 216, which the next line turns into 88.
  const float v = (1.0f - 0.8333333f * o) * static_cast<float>(p) + 0.8333333f * o * static_cast<float>(q) -
                  32.0f * (o - 0.5f);
  // Three separate bands of v survive, with their limits excluded, and map to 80..95, 128..159 and
  // 64..79. Everything between and around them is 0.
  if (v > 208.0f && v < 224.0f) return static_cast<u8>(static_cast<i32>(v - 128.0f));
  if (v > 160.0f && v < 192.0f) return static_cast<u8>(static_cast<i32>(v - 32.0f));
  if (v > 128.0f && v < 144.0f) return static_cast<u8>(static_cast<i32>(v - 64.0f));
  return 0;
}

// Works in place and must run only once on a mask: a second pass would shift the 5-bit values and
// the row markers again.
void PrepareTerrainMask(TVXTerrainMask& mask) {
  // Eight bytes at a time: a row is clear when no byte has a bit above 7,
  // solid when every byte has bits 3..7 set; each byte keeps its top 5 bits.
  constexpr u64 HIGH_BITS = 0xF8F8F8F8F8F8F8F8ull;
  constexpr u64 LOW_FIVE = 0x1F1F1F1F1F1F1F1Full;
  const i32 words = mask.width / 8;
  for (i32 y = 0; y < mask.height; ++y) {
    u8* row = mask.data.get() + static_cast<size_t>(y) * static_cast<size_t>(mask.width);
    // These start values are neutral, so for a row narrower than 8 pixels the byte loop below
    // decides alone.
    u64 any = 0, all = ~u64{0};
    for (i32 w = 0; w < words; ++w) {
      u64 v;
      std::memcpy(&v, row + 8 * w, 8);
      any |= v;
      all &= v;
      v = v >> 3 & LOW_FIVE;
      std::memcpy(row + 8 * w, &v, 8);
    }
    // A byte of 7 still counts as clear and 8 does not; 248 counts as solid and 247 does not.
    bool allClear = (any & HIGH_BITS) == 0, allSolid = (all & HIGH_BITS) == HIGH_BITS;
    for (i32 x = 8 * words; x < mask.width; ++x) {
      allClear = allClear && row[x] < 8;
      allSolid = allSolid && row[x] > 247;
      row[x] = static_cast<u8>(row[x] >> 3);
    }
    // The marker replaces the whole row, overwriting the shifted values. This has to follow the
    // shifting, which would otherwise change the marker.
    if (allClear) std::fill_n(row, mask.width, TVXTerrainMask::MASK_ROW_SKIP);
    else if (allSolid) std::fill_n(row, mask.width, TVXTerrainMask::MASK_ROW_COPY);
  }
}

namespace {

// The bytes are not initialised, so the caller must fill all of them. Sizes must not be negative.
// Null means that memory ran out.
std::unique_ptr<TVXTerrainMask> NewMask(i32 width, i32 height) {
  auto mask = std::unique_ptr<TVXTerrainMask>(new (std::nothrow) TVXTerrainMask);
  if (!mask) return nullptr;
  mask->data.reset(new (std::nothrow) u8[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  if (!mask->data) return nullptr;
  mask->width = width;
  mask->height = height;
  return mask;
}

// An 8-bit mask file's bytes as a mask.
TErrorId LoadMaskFile(const std::string& path, std::unique_ptr<TVXTerrainMask>& out) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(path.c_str(), &err);
  if (!bitmap) return err ? err : ERR_NOTFOUND;
  // Just the palette indices matter: they are the mask values themselves and the palette is never
  // looked at, so other pixel formats are refused.
  if (bitmap->GetType() != PIXEL_PAL8 || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return ERR_BMPBADTYPE;
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return ERR_LOCKFAIL;
  out = NewMask(bitmap->GetWidth(), bitmap->GetHeight());
  if (!out) return ERR_ALLOCFAIL;
  // Rows are copied singly because the mask is packed to its width, while bitmap rows may be
  // padded or run upwards.
  for (i32 y = 0; y < out->height; ++y) {
    std::memcpy(out->data.get() + static_cast<size_t>(y) * static_cast<size_t>(out->width),
                bitmap->GetPixelAddress(0, y), static_cast<size_t>(out->width));
  }
  return nullptr;
}

}  // namespace

// Both masks must hold raw file bytes. Prepared values of at most 31 would fall below the limit of
// 96 for q and give 0. Masks of different sizes are combined over their common top-left part, and
// the result comes back already prepared.
std::unique_ptr<TVXTerrainMask> GenerateTerrainMask(u32 step, const TVXTerrainMask& p, const TVXTerrainMask& q) {
  const i32 width = std::min(p.width, q.width);
  const i32 height = std::min(p.height, q.height);
  std::unique_ptr<TVXTerrainMask> made = NewMask(width, height);
  if (!made) return nullptr;
  for (i32 y = 0; y < height; ++y) {
    const u8* a = p.Row(y);
    const u8* b = q.Row(y);
    u8* out = made->data.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (i32 x = 0; x < width; ++x) out[x] = GenerateMaskValue(step, a[x], b[x]);
  }
  PrepareTerrainMask(*made);
  return made;
}

// Loads the file sets and returns the first error met. A file that fails leaves its slot unset and
// the loop carries on, but running out of memory for a prepared copy ends the load at once.
TErrorId LoadTerrainTransitions(CVXTerrainView& view, const char* folder) {
  view.FreeMasks();
  TErrorId firstError = nullptr;
  const u32 perSet = CVXTerrainView::MASKS_PER_SET;
  std::array<std::unique_ptr<TVXTerrainMask>, CVXTerrainView::FILE_MASK_SETS * CVXTerrainView::MASKS_PER_SET> sources;
  for (u32 set = 0; set < CVXTerrainView::FILE_MASK_SETS; ++set) {
    // The first and last combinations of a set, 0 and perSet - 1, have no file.
    for (u32 m = 1; m < perSet - 1; ++m) {
      std::string path = std::string(folder) + static_cast<char>('a' + set);
      // The digits are m in binary, highest bit first: set 2 with m = 5 reads "c0101.bmp". The
      // folder is joined as it stands, so it must bring its own separator.
      for (u32 bit = 8; bit != 0; bit >>= 1) path += (m & bit) ? '1' : '0';
      path += ".bmp";
      std::unique_ptr<TVXTerrainMask> mask;
      if (TErrorId err = LoadMaskFile(path, mask)) {
        if (!firstError) firstError = err;
        continue;
      }
      // The raw bytes stay for the generated sets; the slot gets a prepared copy.
      std::unique_ptr<TVXTerrainMask> prepared = NewMask(mask->width, mask->height);
      if (!prepared) return ERR_ALLOCFAIL;
      std::memcpy(prepared->data.get(), mask->data.get(),
                  static_cast<size_t>(mask->width) * static_cast<size_t>(mask->height));
      PrepareTerrainMask(*prepared);
      view.SetMask(set * perSet + m, std::move(prepared));
      sources[set * perSet + m] = std::move(mask);
    }
  }
  // Sets 4, 6, ..., 30 blend sets 0 and 2; sets 5, 7, ..., 31 blend 1 and 3:
  // each is made when the ground first needs it.
  view.SetMaskSources(std::move(sources));
  return firstError;
}

#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/render/LightTables.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CBitmap;
class CDC;
class CFile;
class CVXPersistStream;
class CVXTerrainGrids;
class TMemLock;
struct TVXVQImage;
struct TXmlElement;

// Texture kinds of a terrain type.
enum ETerrainImageKind : i32 {
  TERRAIN_IMAGE_BITMAP = 0,  // 5-5-5 bitmap
  TERRAIN_IMAGE_VQ = 1,      // vector-quantised texture
};

// One terrain type of the type list: its texture (frames stacked vertically),
// how it blends into its neighbours and what passability reads of it.
struct TVXTerrainType {
  TVXTerrainType();
  ~TVXTerrainType();
  TVXTerrainType(const TVXTerrainType&) = delete;
  TVXTerrainType& operator=(const TVXTerrainType&) = delete;

  // Fills the record from a "layer" element (attribute names without regard
  // to case, numbers as atol reads them) and loads the texture named by
  // "image". The load's error word; the texture is then absent and the type
  // draws as a flat colour. Out-of-range "frames" and "transition" values are
  // brought into range here.
  [[nodiscard]] TErrorId Read(const TXmlElement& element);
  // Loads (or drops, for an empty name) the texture of imageName, as the
  // running game's season translates it, and sets imageKind, frameHeight,
  // minimapColour and frame.
  [[nodiscard]] TErrorId LoadTexture();
  // Takes a 5-5-5 bitmap as the texture (frames kept, brought into range).
  // "BMPBADTYPE" for another type, "INVALIDFORMAT" for an empty one,
  // "LOCKFAIL"; the type is then without a texture.
  [[nodiscard]] TErrorId SetBitmap(std::unique_ptr<CBitmap> image);
  // Drops the texture and resets every field to its default.
  void Reset();
  bool HasTexture() const { return texels != nullptr || vqImage != nullptr; }
  // Width and height of the whole texture (0 without one).
  i32 GetTextureWidth() const;
  i32 GetTextureHeight() const;
  // The 5-5-5 texel at (x, row) of the whole texture; both inside it.
  u16 TexelAt(i32 x, i32 row) const;

  i32 imageKind = TERRAIN_IMAGE_BITMAP;
  std::unique_ptr<CBitmap> bitmap;
  std::unique_ptr<TVXVQImage> vqImage;
  i32 frame = 0;
  i32 frames = 1;
  i32 frameHeight = 0;
  i32 terrainClass = 0;
  i32 transition = 2;
  i32 transitionTerrain = -1;
  i32 animateTransition = 0;
  u16 minimapColour = 0;
  i32 passable = 1;
  i32 passableWater = 0;
  i32 dark = 0;
  std::string imageName;
  std::string displayName;
  std::string minimapName;

  // The bitmap's pixels, locked while the texture is held; row y starts at
  // texels + y * texelPitch (bytes, negative for bottom-up storage).
  std::unique_ptr<TMemLock> texelLock;
  const u8* texels = nullptr;
  i32 texelPitch = 0;
};

// What the terrain types ask of the running game.
class IVXTerrainTypeNames {
 public:
  virtual ~IVXTerrainTypeNames() = default;
  // The file name of a texture for the game's season ("%season%" replaced by
  // the season's name). An empty answer (the default: no game, or a game
  // without a season): the name as it stands.
  virtual std::string TranslateName(const std::string& name) {
    (void)name;
    return {};
  }
};
extern TService<IVXTerrainTypeNames> g_TerrainTypeNames;

// The game's terrain types, one record per type number (256).
class CVXTerrainTypeList {
 public:
  static constexpr u32 COUNT = 256;

  CVXTerrainTypeList() = default;
  CVXTerrainTypeList(const CVXTerrainTypeList&) = delete;
  CVXTerrainTypeList& operator=(const CVXTerrainTypeList&) = delete;

  // Resets every record, then fills record n from the n-th "layer" element of
  // the file (at most COUNT). The parse error, or the first texture load
  // error (the other layers are still read).
  [[nodiscard]] TErrorId Load(const char* path);
  [[nodiscard]] TErrorId Load(CFile& file);
  void Reset();

  TVXTerrainType& operator[](u32 n) { return types[n]; }
  const TVXTerrainType& operator[](u32 n) const { return types[n]; }
  // How many "layer" elements the last load read.
  u32 GetLoadedCount() const { return loaded; }

 private:
  friend struct TTerrainListReader;
  std::array<TVXTerrainType, COUNT> types;
  u32 loaded = 0;
};

// The running game's terrain types, null when none are loaded.
extern CVXTerrainTypeList* g_TerrainTypes;

// Average colour of a texture: the mean of each 5-bit channel over all pixels
// (a vector-quantised one weights each codebook entry by its use).
u16 TerrainAverageColour(const CBitmap& bitmap);
u16 VqAverageColour(const TVXVQImage& image);

// A prepared transition mask: 8-bit opacities 0..31 per pixel, except rows
// that are wholly transparent (every byte MASK_ROW_SKIP) or wholly opaque
// (every byte MASK_ROW_COPY).
struct TVXTerrainMask {
  static constexpr u8 MASK_ROW_SKIP = 128;
  static constexpr u8 MASK_ROW_COPY = 192;
  i32 width = 0;
  i32 height = 0;
  std::unique_ptr<u8[]> data;  // width x height, row after row
  const u8* Row(i32 y) const { return data.get() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// What the terrain view asks of the view and the game around it.
class IVXTerrainViewHost {
 public:
  virtual ~IVXTerrainViewHost() = default;
  // The user option that stops the water animation. Default: off.
  virtual bool NoWaterAnimation() { return false; }
  // The map window's paint counter: animated terrain is re-rendered only
  // after the window drew. Default: lastCount + 1 (every step re-renders).
  virtual u32 PaintCount(u32 lastCount) { return lastCount + 1; }
  // Marks a screen rect of the view dirty (the visibles manager). Default: nothing.
  virtual void Invalidate(const TRect& screenRect) { (void)screenRect; }
  // Map overlays drawn on a flat strip: the strip (32 pixels wide, 16-bit
  // rows of 64 bytes), its row count, the flat screen row of its first row and
  // the map rect it shows. Default: none.
  virtual void DrawOverlays(u16* strip, i32 rows, i32 firstScreenRow, const TRect& mapRect) {
    (void)strip, (void)rows, (void)firstScreenRow, (void)mapRect;
  }
};
extern TService<IVXTerrainViewHost> g_TerrainViewHost;

// The rendered ground of the map view: a 16-bit bitmap that always holds the
// terrain of the current view rect, re-rendered in parts when the view moves,
// when the ground changes or when animated terrain advances. It reads the
// map's terrain grids and the type list; both must outlive it.
// A jump of the view (a new rect that does not overlap the old) is drawn
// from pieces: squares of PIECE_SIZE screen pixels on a grid of that step
// (the PIECE_SLOTS used last are kept), each holding the rect of it drawn
// so far, stamped with the grids' write count and, for a piece showing
// animated terrain, the animation frame. A jump copies what the pieces
// hold and renders into them only what they lack; a stale stamp, a
// RedrawRect, new masks or a load empty them. The ground renders the same
// whatever rect a render starts at, so the pieces are a full redraw.
class CVXTerrainView : public CVXThreadable {
 public:
  static constexpr u32 ANIMATION_THREAD = 55;
  static constexpr u32 ANIMATION_INTERVAL = 200;
  static constexpr u32 MASK_SETS = 32;
  static constexpr u32 MASKS_PER_SET = 16;
  // Sets 0..3 come from files, the others are generated from them.
  static constexpr u32 FILE_MASK_SETS = 4;
  static constexpr u32 LIGHT_LEVELS = 32;
  static constexpr u32 LIGHT_NEUTRAL = 16;
  static constexpr i32 PIECE_SIZE = 256;
  static constexpr u32 PIECE_SLOTS = 48;

  // timerManager null: the running game's real-time manager (none: no animation).
  CVXTerrainView(CVXTerrainGrids& grids, CVXTerrainTypeList& types, ThreadManager* timerManager = nullptr);
  ~CVXTerrainView() override;
  CVXTerrainView(const CVXTerrainView&) = delete;
  CVXTerrainView& operator=(const CVXTerrainView&) = delete;

  // Schedules the animation thread at once (no-op without a manager).
  void Start();
  // Follows the view: a new size re-creates the buffer and renders it all, an
  // overlapping move shifts the buffer and renders the exposed strips.
  // "BMPNOMEM" (or Create's word) when the buffer cannot be made; the view is
  // then empty.
  [[nodiscard]] TErrorId SetViewRect(i32 left, i32 top, i32 right, i32 bottom);
  [[nodiscard]] TErrorId SetViewRect(const TRect& rect) { return SetViewRect(rect.left, rect.top, rect.right, rect.bottom); }
  // Re-renders a screen rect of the buffer (left and right widened to
  // multiples of 4, clipped to the view) and drops the kept pieces it meets:
  // what changed there (a texture, a season) is drawn by the next jump too.
  void RedrawRect(i32 left, i32 top, i32 right, i32 bottom);
  void RedrawRect(const TRect& rect) { RedrawRect(rect.left, rect.top, rect.right, rect.bottom); }
  // Draws the buffer at the view rect's top-left corner of the surface.
  void DrawTo(CDC& surface) const;

  // Terrain height under a map point: 0 outside the map, else interpolated
  // between the 32-unit nodes.
  i32 GetHeight(i32 x, i32 y) const;
  // Whether the type at the 64-unit vertex has more than one frame.
  bool IsAnimatedAt(i32 x, i32 y) const;

  // Scope "terain": "rcview", "rcmap", "frame". The grids are the map's and
  // persist with it.
  void Persist(CVXPersistStream& stream) override;

  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // Masks: slot = set * 16 + corner mask; null when the slot is empty. A
  // generated set's mask is made when first asked for (see
  // SetMaskSources).
  const TVXTerrainMask* GetMask(u32 slot) const;
  TVXTerrainMask* GetMask(u32 slot) { return const_cast<TVXTerrainMask*>(std::as_const(*this).GetMask(slot)); }
  void SetMask(u32 slot, std::unique_ptr<TVXTerrainMask> mask);
  void FreeMasks();
  // The file sets' raw bytes (slot = set * 16 + corner mask, sets 0..3): the
  // generated sets' masks whose two sources are here are made from them when
  // first asked for, each as a whole.
  void SetMaskSources(std::array<std::unique_ptr<TVXTerrainMask>, FILE_MASK_SETS * MASKS_PER_SET> sources);

  const CBitmap* GetBuffer() const { return buffer.get(); }
  // How many times a part of a piece was rendered (not copied) so far.
  u64 GetPiecesRendered() const { return piecesRendered; }
  const TRect& GetViewRect() const { return viewRect; }
  const TRect& GetMapRect() const { return mapRect; }
  i32 GetFrame() const { return frame; }
  CVXTerrainGrids& GetGrids() const { return grids; }
  CVXTerrainTypeList& GetTypes() const { return types; }

  // A pixel lit at a level 0..31 (16 leaves it unchanged).
  u16 LightPixel(u16 pixel, u32 level) const { return lightTables.Lit(pixel, level); }

  // Composes the flat terrain of map column x0..x1 (inside one 64-unit tile
  // column, x1 - x0 < 32) and map rows top..bottom into out, 32 pixels a
  // row; its row k holds the flat screen row top * 181 / 256 + k. rows is
  // the strip's row count (composition stops there).
  void ComposeFlatStrip(u16* out, i32 rows, i32 x0, i32 x1, i32 top, i32 bottom) const;

 private:
  // One kept piece of the ground: its pixels, PIECE_SIZE a row.
  struct TPiece {
    TPoint origin;
    u64 gridWrites = 0;
    i32 frame = 0;
    bool animated = false;
    // The part drawn so far; empty: nothing.
    TRect drawn;
    u64 lastUse = 0;
    std::vector<u16> pixels;
  };
  // RedrawRect without touching the pieces.
  void RenderRect(i32 left, i32 top, i32 right, i32 bottom);
  // The screen rect of the buffer drawn from pieces.
  void DrawFromPieces(const TRect& rect);
  // The piece at a multiple of PIECE_SIZE with the part need (inside it)
  // drawn: what it lacked rendered first.
  const TPiece& PieceWith(TPoint origin, const TRect& need);
  // Renders a rect of the piece.
  void RenderPiece(TPiece& piece, const TRect& rect);
  // Whether terrain that changes with the frame may show in a screen rect.
  bool ShowsAnimation(const TRect& rect) const;
  void DropPieces(const TRect& rect);
  // Renders one 32-pixel screen column x0..x1 of screen rows t..b.
  void RenderColumn(i32 x0, i32 x1, i32 t, i32 b, i32 first, i32 last);
  void ComposeTilePiece(u16* out, i32 x0, i32 x1, i32 y, i32 rows) const;
  void DrawTexture(u16* out, const TVXTerrainType& type, i32 x0, i32 x1, i32 q, i32 rows) const;
  void BlendTexture(u16* out, const TVXTerrainType& type, const TVXTerrainMask& mask, i32 x0, i32 x1, i32 q,
                    i32 maskRow, i32 rows) const;
  void Relief(const u16* in, i32 stripRows, i32 x0, i32 x1, i32 top, i32 bottom, i32 t, i32 b);
  // The buffer's byte address of a screen pixel inside the view.
  u8* At(i32 x, i32 y) const {
    return pixels + static_cast<std::ptrdiff_t>(y - viewRect.top) * pitch + 2 * static_cast<std::ptrdiff_t>(x - viewRect.left);
  }
  // Blackens screen rows top..bottom of screen columns left..right (clipped to the view).
  void ClearRect(i32 left, i32 top, i32 right, i32 bottom);
  u32 NodeHeight(i32 nx, i32 ny) const;
  u32 NodeLight(i32 nx, i32 ny) const;
  u32 TypeAt(i32 x, i32 y) const;
  void AnimateView();

  CVXTerrainGrids& grids;
  CVXTerrainTypeList& types;
  std::unique_ptr<CBitmap> buffer;
  std::unique_ptr<TMemLock> bufferLock;
  // The locked buffer's first pixel and row pitch in bytes.
  u8* pixels = nullptr;
  i32 pitch = 0;
  TRect viewRect;
  // Made on demand by the const GetMask: the composition is single-threaded.
  mutable std::array<std::unique_ptr<TVXTerrainMask>, MASK_SETS * MASKS_PER_SET> masks;
  std::array<std::unique_ptr<TVXTerrainMask>, FILE_MASK_SETS * MASKS_PER_SET> maskSources;
  mutable std::bitset<MASK_SETS * MASKS_PER_SET> pendingMasks;
  i32 frame = 0;
  TRect mapRect;
  u32 lastPaintCount = 0;
  std::vector<u16> strip;
  TVXLightTables lightTables;
  std::vector<TPiece> pieces;
  u64 pieceUses = 0;
  u64 piecesRendered = 0;
};

// Loads the transition masks of sets 0..3 from folder (default
// "terrain/transitions/": set letters "a".."d", then the four bits of the
// corner mask, ".bmp") and prepares them; sets 4..31 are generated from
// them when first asked for (SetMaskSources). The
// first error: a missing or unreadable mask file (its slot stays empty and
// the masks generated from it too), a mask that is not 8-bit, or "ALLOCFAIL".
[[nodiscard]] TErrorId LoadTerrainTransitions(CVXTerrainView& view, const char* folder = "terrain/transitions/");
// The generated opacity of step j (0..13) from the file masks' bytes p and q.
u8 GenerateMaskValue(u32 step, u8 p, u8 q);
// Prepares a mask in place: bytes to opacities, whole rows marked.
void PrepareTerrainMask(TVXTerrainMask& mask);
// The generated mask of step j (0..13) from two file masks' raw bytes
// (prepared), the size both have; null when memory runs out.
std::unique_ptr<TVXTerrainMask> GenerateTerrainMask(u32 step, const TVXTerrainMask& p, const TVXTerrainMask& q);

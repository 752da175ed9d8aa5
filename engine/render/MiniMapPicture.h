#pragma once

#include <memory>
#include <string>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CBitmap;
class CVXMap;
class CVXTerrainTypeList;
struct TDecorTypes;
struct TVXEntityDesc;

// The whole-map pictures of the zoom map, composed from prepared small art:
// terrain textures per type and season, transition masks and shrunk images
// of the map's objects and decorations ("minimap/zoom%d/..."), and the
// outline images of the zoom map's settlement icons ("outlines/zoom%d/...").

// The running game's terrain types: g_TerrainTypes, else those of the view's
// terrain; null when there are none.
const CVXTerrainTypeList* CurrentTerrainTypes();

// Map units per picture pixel of the zoom picture: 2^n for the smallest n
// (at least 1) with scrollWidth / 1024 < 2^n.
i32 ZoomPictureShift(i32 scrollWidth);
// The zoom of the outline images: 8, 16 or 32 for a map whose right edge is
// 8191, 16383 or 32767; 0 (no outline images) otherwise.
i32 OutlineZoomOf(i32 mapRight);
// The shrunk image key of an entity file: the path without ".ent.xml", '/'
// turned into '-'.
std::string EntityImageKey(const char* entityPath);
// The outline key: the path without its first matching variant suffix
// (" as.ent.xml", " w.ent.xml", "_as.ent.xml", "_w.ent.xml", "_a.ent.xml",
// " a.ent.xml", ".ent.xml"; any case), '/' turned into '-', lower case. The
// variants of one building share it.
std::string OutlineImageKey(const char* entityPath);

// Where a picture is made from. Null members take the running program's
// (g_CurrentMap, CurrentTerrainTypes(), g_DecorTypes); an empty scrollBounds the
// visibles manager's, or the bounds it would take for the map.
// What a build found of the prepared art: terrain textures and transition
// masks read from their files or made from the terrain instead, and the
// entities drawn from a shrunk image or left out for want of one.
struct TZoomPictureArt {
  i32 preparedTextures = 0;
  i32 madeTextures = 0;
  i32 preparedMasks = 0;
  i32 madeMasks = 0;
  i32 shrunkImages = 0;
  i32 missingImages = 0;
};

struct TZoomPictureSources {
  CVXMap* map = nullptr;
  const CVXTerrainTypeList* types = nullptr;
  const TDecorTypes* decorTypes = nullptr;
  TRect scrollBounds;
  // Filled at the end of a build that got so far; null: not wanted.
  TZoomPictureArt* art = nullptr;
};

// Called after each of the eleven steps of a build (lets the caller pump).
using TZoomPictureProgress = void (*)(void* context);

// Composes the zoom picture: the terrain at twice the final resolution
// (textures tiled per 64-unit cell, blended through the corner masks),
// projected with heights and lit, halved, then every object that is not a
// unit and every decoration drawn as its shrunk image, sorted by picture row
// and column, dithered to 15 bits and cut to the scroll bounds / zoom.
// A type without its prepared texture is drawn from its terrain texture
// shrunk to the zoom (a flat colour without one); missing masks are made as
// straight blends of the corners; objects without a shrunk image are left
// out. "NOTFOUND" without a map or types, "BADPARAMS" for a map whose
// grids do not cover it, "ALLOCFAIL", the bitmap's words.
[[nodiscard]] TErrorId BuildZoomPicture(const TZoomPictureSources& sources, std::unique_ptr<CBitmap>& out,
                                        TZoomPictureProgress progress = nullptr, void* context = nullptr);
// BuildZoomPicture of the running map: with an empty (or null) name the
// picture replaces the map's OverviewImage, otherwise it is saved as a BMP
// file of that name and dropped. The build's or the save's error.
[[nodiscard]] TErrorId BuildZoomMapImage(const char* name, TZoomPictureProgress progress = nullptr,
                                         void* context = nullptr);

// The outline image "outlines/zoom%d/<variant>_<outline key>.bmp" of an
// entity file, scaled by zoomRect / sourceRect (sizes counted with both
// edges) into a new 15-bit bitmap; null when the map has no outline zoom,
// the file is missing or the source rect is degenerate (right == left).
std::unique_ptr<CBitmap> LoadOutlineImage(const char* entityPath, const char* variant, const TWinRect& zoomRect,
                                          const TWinRect& sourceRect);
std::unique_ptr<CBitmap> LoadOutlineImage(const TVXEntityDesc* entity, const char* variant, const TWinRect& zoomRect,
                                          const TWinRect& sourceRect);
// Blends a 24-bit colour (blue low) into a 15-bit bitmap through the
// outline's coverage values (0..4096), the outline centred on the point and
// clipped to area and bitmap.
void DrawOutlineImage(CBitmap& bitmap, const TWinRect& area, TPoint centre, const CBitmap& outline, u32 colour);

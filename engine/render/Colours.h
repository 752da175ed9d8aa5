#pragma once

#include <memory>
#include <vector>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CBitmap;
class CDC;
class CHashIni;
class CVXMap;

// ---- Player colours and shades ----

inline constexpr i32 PLAYER_COLOR_COUNT = 13;
inline constexpr i32 SHADE_COUNT = 64;

// One colour per key "id1".."id13" of "PlayerColors": blue in the low byte,
// then green, red and a byte kept as read.
extern u32 g_PlayerColors[PLAYER_COLOR_COUNT];

// Reads "PlayerColors" (keys "id1".."id13", "red, green, blue"); a missing
// key keeps its entry. Each channel is then narrowed to its top five bits and
// widened back: (c / 8) x 255 / 31.
void LoadPlayerColors(const CHashIni& ini);
// The 64 shades of a 15-bit colour: entry s + 8 v has saturation step s and
// value step v, each from 1/16 to 4000/4096 of the colour's own.
void MakeColourShades(u16 base, u16* shades);
// The shade index of a saturation and value (as RgbToHsv makes them), 0..63.
i32 ShadeIndexOf(i32 saturation, i32 value);
// The 15-bit value of a colour stored as 0x00RRGGBB.
u16 ColourTo555(u32 colour);
// 0x00RRGGBB of a 15-bit colour (red in bits 10-14, blue in 0-4), each field
// scaled as field * 255 / 31.
u32 ColourFrom555(i32 colour15);

// ---- Bitmap conversions ----

enum class EDither : u8 { OFF, ORDERED };

// A new 15-bit bitmap of a 24-bit one; dithered or truncated.
// BADPARAMS for other pixel types, the bitmap's words.
[[nodiscard]] TErrorId ConvertBitmapTo15(const CBitmap& source, std::unique_ptr<CBitmap>& out, EDither dither);
// A BMP file as a 15-bit bitmap: 15-bit as is, 24-bit dithered; null for
// another pixel type (no error) or with the load error.
std::unique_ptr<CBitmap> LoadBmpAs15(const char* path, TErrorId* error);
// Copies width x height pixels inside a 15-bit bitmap, overlap-safe. The
// rectangle is clipped to the bitmap (both places).
void MoveBitmapRect(CBitmap& bitmap, i32 sourceX, i32 sourceY, i32 targetX, i32 targetY, i32 width, i32 height);

// ---- Outlines of map shapes on screen ----

// A line of an outline, in screen pixels.
struct TSegment {
  i32 x1 = 0;
  i32 y1 = 0;
  i32 x2 = 0;
  i32 y2 = 0;
  bool operator==(const TSegment&) const = default;
};

// The outline of a map rectangle clamped into the map, projected: 36 points,
// vertical edges straight, horizontal edges following the terrain.
void RectOutlinePoints(const CVXMap& map, const TRect& rect, std::vector<TPoint>& points);
// 16, 32 or 64 points (radius below 40, below 150, else) of a map circle.
void CircleOutlinePoints(const CVXMap& map, i32 centreX, i32 centreY, i32 radius, std::vector<TPoint>& points);
void RectOutlineSegments(const CVXMap& map, const TRect& rect, std::vector<TSegment>& segments);
void CircleOutlineSegments(const CVXMap& map, i32 centreX, i32 centreY, i32 radius,
                           std::vector<TSegment>& segments);
// Solid lines from each point to the next and from the last to the first.
void DrawPolygon(CDC& surface, const std::vector<TPoint>& points, u32 value);
void DrawRectOutline(CDC& surface, const CVXMap& map, const TRect& rect, u32 value);
void DrawCircleOutline(CDC& surface, const CVXMap& map, i32 centreX, i32 centreY, i32 radius, u32 value);
// The screen rect that holds a map rectangle's outline.
TRect RectOutlineScreenBounds(const CVXMap& map, const TRect& rect);
// The screen rect of a circle marker.
TRect CircleScreenRect(const CVXMap& map, i32 centreX, i32 centreY, i32 radius);
// A flat ellipse around a screen point; answers the number of segments.
i32 DrawScreenEllipse(CDC& surface, i32 centreX, i32 centreY, i32 radius, u32 value);

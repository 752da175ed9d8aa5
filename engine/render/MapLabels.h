#pragma once

// Map labels: named points of the current map written over the zoom map's
// picture (place names for the player). They come from "labels.xml" in the
// map folder: every element named "label" (any case, anywhere) gives one
// label from its attributes "text", "x" and "y" (map units).

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CBitmap;
class CFile;
class CGlyphFont;

// The labels file of the current map.
inline constexpr char MAP_LABELS_PATH[] = "CurrentMap/labels.xml";
// The font the labels are drawn with, from the resource cache.
inline constexpr char MAP_LABELS_FONT[] = "Fonts/tahoma16b.apf";
// The translation context of label texts.
inline constexpr char MAP_LABEL_CONTEXT[] = "map label";
// Longer texts are cut (at a character boundary); later labels are dropped.
inline constexpr size_t MAP_LABEL_TEXT_LIMIT = 255;
inline constexpr size_t MAP_LABEL_COUNT_LIMIT = 1024;

struct TMapLabel {
  // Map units; -1 when the file gives none or no number.
  i32 x = -1;
  i32 y = -1;
  // A translation key in the game; empty when the file gives none.
  std::string text;
};
using TMapLabelList = std::vector<TMapLabel>;

// Empties the list and reads the file into it. Labels read before a parse
// error stay in the list; returns the reader's error ("FILENOTFOUND" and
// the like for a missing file, a parse error word for garbage).
[[nodiscard]] TErrorId LoadMapLabels(const char* path, TMapLabelList& labels);
// The same from the rest of an open file.
[[nodiscard]] TErrorId LoadMapLabels(CFile& file, TMapLabelList& labels);

// The file's text for the labels: "<root>" and one "label" element per
// label with its attributes text, x and y each on a line of its own (CR LF
// line ends, tab indentation, the text escaped).
std::string FormatMapLabels(const TMapLabelList& labels);
// Writes that text as the whole file at path through a replacement: a
// failed write leaves the file as it was. The first open, write or commit
// error, null on success.
[[nodiscard]] TErrorId SaveMapLabels(const char* path, const TMapLabelList& labels);

// Draws the labels but the one at index skipped (-1: none) into the bitmap,
// which shows the map rect mapBounds: each text centred on its point,
// kept inside the bitmap, in white over a black shadow one pixel down and
// right. translate: texts through the adventure's translation table
// (context "map label") when it is loaded. Nothing without a font or for
// an empty map rect.
void DrawMapLabels(CBitmap& bitmap, const TMapLabelList& labels, i32 skipped, bool translate, CGlyphFont* font,
                   const TRect& mapBounds);
// The same with the label font from the resource cache and the current
// map's bounds. Nothing without either: "NOTFOUND" without a cache or map,
// the cache's error without the font.
TErrorId DrawMapLabels(CBitmap& bitmap, const TMapLabelList& labels, i32 skipped, bool translate);

#pragma once

#include "engine/script/ScriptValues.h"
#include "zovm/base/CObject.h"

class CDC;
struct TVXEntityDescFull;

// The slow whole-map picture and the preparation of the zoom picture's art:
// both draw through the map view's own renderer.

// Draws an entity's layers in ascending z with their images at the first
// frame (the initial state's row when it has one) at their offsets; shadow
// images only when asked.
void DrawEntityFirstFrame(CDC& surface, const TVXEntityDescFull& entity, bool shadows);
// Draws every ".ent.xml" under "Buildings" and "MapObjects" once and saves it
// shrunk to 8, 16 and 32 map units a pixel as 32-bit images with alpha
// ("minimap/zoom%d/entities/<entity key>.bmp"). Answers the images saved.
i32 ShrinkEntities();
// Renders the scroll bounds in 1024 x 1024 views through the visibles
// manager (fog off meanwhile), each picture pixel the average of every
// first, second or fourth pixel of its block. An empty name gives the picture
// to the zoom map and clears the map's zoom picture; otherwise it is saved
// as a BMP file. "NOTFOUND" without a view or map, "ALLOCFAIL", the save's
// error.
[[nodiscard]] TErrorId BuildMiniMapImage(const char* name);
// "BuildMiniMap" (str name): BuildMiniMapImage; the zoom map registers it.
i32 BuildMiniMapHandler(TScriptStack& stack, const void* unused);

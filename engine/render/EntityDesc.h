#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/world/WorldServices.h"

class CFile;
class CVXImage;

// What one ".ent.xml" file says about a kind of object: its images, the
// layers drawn over each other, the states with their images and rows, the
// frame animations, the named points and the passability footprint. The
// world's part (footprint grid, animation timings, directions) lives in the
// base record, filled in at load.

struct TVXEntityState {
  std::string name;         // at most 63 characters
  i32 imageIdx = -1;        // image index - 1; -1 none
  i32 imageRow = -1;        // row - 1
  i32 offsetX = 0;
  i32 offsetY = 0;
  u16 animIdx = 0xFFFF;     // animation index - 1; 0xFFFF none
  u16 animFrame = 0xFFFF;   // frame - 1
};

struct TVXEntityLayer {
  std::string name;
  i32 image = -1;  // image index - 1; -1 none
  i32 z = 0;
  i32 offsetX = 0;
  i32 offsetY = 0;
  i32 sortOffsetX = 0;
  i32 sortOffsetY = 0;
  u8 percent = 100;
  u8 xray = 0;
};

struct TVXEntityAnim {
  static constexpr u32 MAX_FRAMES = 64;
  std::string name;
  i32 startState = -1;  // state index - 1
  i32 endState = -1;
  i32 frames = 0;       // 0..64
  i32 duration = 0;     // the sum of the frame durations, after load
  i32 defaultDuration = 100;
  i32 actionTime = 0;
  std::array<i32, 32> replaceImage;            // per layer: image index - 1, -1 = none
  std::array<TPoint, 32> replaceOffset{};
  std::array<i32, MAX_FRAMES> frameDuration{};
  i32 step = 1;

  TVXEntityAnim() { replaceImage.fill(-1); }
};

struct TVXEntityImageFile {
  std::string file;  // as written, relative to the entity's folder; empty = unused slot
  i32 rows = 0;
  i32 columns = 0;
  i32 drawMode = 0;
  i32 remap = 0;     // 0 none, 1 ping-pong, 2 reverse
};

struct TVXEntityPoint {
  i32 x = 0;
  i32 y = 0;
  i32 type = 0;  // 0 = empty slot
};

// The whole description. The world's TVXEntityDesc is its base: passGrid,
// the animation timings and the directions come from the file.
struct TVXEntityDescFull : public TVXEntityDesc {
  static constexpr u32 IMAGE_SLOTS = 32;
  static constexpr u32 POINT_SLOTS = 64;
  static constexpr u32 STATE_SLOTS = 8;
  static constexpr u32 LAYER_SLOTS = 32;
  static constexpr u32 NAME_CHARS = 63;
  static constexpr u32 PATH_CHARS = 511;

  TVXEntityDescFull();
  ~TVXEntityDescFull();
  TVXEntityDescFull(const TVXEntityDescFull&) = delete;
  TVXEntityDescFull& operator=(const TVXEntityDescFull&) = delete;

  // Writes the ".ent.xml" text to path and the pass file (when there is a
  // name and a grid) beside it. Returns the XML file's open or write error;
  // a pass-file failure is not reported.
  [[nodiscard]] TErrorId Save(const char* path) const;
  // Deletes the pass grid, the images, the animation records and the cover mask.
  void Clear();
  // The footprint rect relative to the entity's origin, (1031, 1032, -1016,
  // -1015) without a footprint. Computes extent on first use.
  TRect GetExtentBounds();
  // Copies the (x, y) of up to n points of the type into out, slots in
  // order; answers how many.
  u32 GetPoints(i32 pointType, TPoint* out, u32 n) const;

  std::string name;
  std::string type;
  std::string fileName;  // the file's name without its folder
  i32 variations = 0;    // image columns
  TRect bounds{0, 0, -1, -1};  // drawing bounds relative to the origin
  i32 coverMaskBuilt = 0;
  std::unique_ptr<VXGrid<16, 1>> coverMask;
  TRect extent{1, 1, -1, -1};  // set pass cells widened by 16; (1, 1, -1, -1) = not computed
  i32 imageCount = 0;
  std::array<std::unique_ptr<CVXImage>, IMAGE_SLOTS> images;
  i32 pointCount = 0;
  std::array<TVXEntityPoint, POINT_SLOTS> points{};
  u32 pointTypes = 0;
  i32 stateCount = 0;
  std::array<TVXEntityState, STATE_SLOTS> states{};
  i32 layerCount = 0;
  std::array<TVXEntityLayer, LAYER_SLOTS> layers{};
  i32 animCount = 0;
  std::array<std::unique_ptr<TVXEntityAnim>, ANIM_SLOTS> animRecords;
  std::array<TVXEntityImageFile, IMAGE_SLOTS> imageFiles{};
  std::string passFile;  // at most 511 characters
};

// Reads one ".ent.xml" file into a new description. Parser errors and a file
// that cannot be opened are returned (no description); a file without an
// "entity" element gives INVALIDFORMAT. Refused elements are skipped; images
// and pass files that do not load leave their slots empty.
[[nodiscard]] TErrorId LoadEntityDesc(const char* path, std::unique_ptr<TVXEntityDescFull>& out);
// The same from an open file; path names the entity's folder and file name.
[[nodiscard]] TErrorId ReadEntityDesc(CFile& file, const char* path, std::unique_ptr<TVXEntityDescFull>& out);

// The process-wide cache of descriptions by the name they were asked for
// (compared byte for byte). Main thread only.
// The cached description, loading it on the first request; a load error is
// returned and nothing cached. The cache owns the description.
[[nodiscard]] TErrorId GetEntityDesc(const char* name, TVXEntityDescFull** out);
// The name a cached description was loaded under, or null.
const char* GetEntityDescName(const TVXEntityDescFull* description);
// The same for the world's part of a description (decoration types and
// script classes hold those); null when it is not a cached one.
const char* GetEntityDescNameOf(const TVXEntityDesc* description);
// Takes the description out of the cache and hands it to the caller (null
// when the name is not cached).
std::unique_ptr<TVXEntityDescFull> EntityCacheRemove(const char* name);
// Deletes every cached description.
void EntityCacheClear();
// The world's entity hook: GetEntityDesc by name, null on failure.
TVXEntityDesc* LoadEntityForWorld(const char* name);

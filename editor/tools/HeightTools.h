#pragma once

#include <memory>

#include "engine/world/Geometry.h"

class CHeightWorkspace;
class CVXMap;

// The height tools' kinds; the numbers are those the tools dialog stores.
enum class THeightMode : i32 { RAISE_LOWER = 1, SMOOTH = 3, SET = 4 };

// Size steps of the height brushes and the radius in 32-unit nodes of each
// (2s + 1). Larger steps are held to the last one: its radius is the
// distance table's reach.
inline constexpr i32 HEIGHT_SIZE_STEPS = 5;
i32 HeightBrushRadius(i32 sizeStep);
// What raise/lower adds for a level of -100..100: -64 at -100, -1 at 0, 0 at
// 1, 63 at 100.
i32 RaiseLowerDelta(i32 level);
// The ground height set height levels to, for a level of 0..100 (0..253).
i32 SetHeightOfLevel(i32 level);
// The level of a ground height (the right button's pick of set height).
i32 LevelOfHeight(i32 height);
// The level's range of a mode: -100..100, 0..100 for set height.
i32 HeightLevelMinimum(THeightMode mode);
inline constexpr i32 HEIGHT_LEVEL_MAXIMUM = 100;

// Node marks of a stroke: a node set by the current step is pinned (1) and
// the slope limiting leaves it; raise/lower changes a node again only once
// its mark has aged past this.
inline constexpr u8 HEIGHT_MARK_PINNED = 1;
inline constexpr u8 HEIGHT_MARK_SMOOTHED = 2;
inline constexpr u8 HEIGHT_MARK_AGED = 8;
// A set-height node, aged once, takes this mark.
inline constexpr u8 HEIGHT_MARK_SET_AGED = 6;
// How far beyond the slope-limited rectangle a stored step reaches (light,
// passability, the water the raised ground pushes back): an undo snapshot of
// the rectangle grown by this restores everything the step changed.
inline constexpr i32 HEIGHT_UNDO_MARGIN = 384;

// One height tool's work on the map: the work heights and marks, the stroke
// heights raise/lower adds to, and the kernels. A step is kernels at nodes
// (growing a changed rectangle), then LimitSlopes, an undo snapshot of its
// result, then Store. Main thread only.
class CHeightStroke {
 public:
  // Loads the map's heights into the work heights and the stroke heights.
  CHeightStroke(CVXMap& map, THeightMode mode);
  ~CHeightStroke();
  CHeightStroke(const CHeightStroke&) = delete;
  CHeightStroke& operator=(const CHeightStroke&) = delete;

  THeightMode GetMode() const { return mode; }
  void SetSmoothing(bool on) { smoothing = on; }
  bool GetSmoothing() const { return smoothing; }

  // A new stroke (the left press): marks cleared, stroke heights taken from
  // the work heights.
  void BeginStroke();
  // The mode's kernel over the brush of radius nodes around the node; the
  // covered nodes grow changed (map units; start it with EmptyChangedRect).
  void ApplyKernel(TPoint node, i32 radius, i32 level, TRect& changed);
  // The kernel at every node of the line from one node to the next (both
  // included), the major axis in unit steps: a fast drag leaves no gap.
  void ApplyAlong(TPoint from, TPoint to, i32 radius, i32 level, TRect& changed);
  // Between drag steps: raise/lower ages marks 1..8 by one, set height turns
  // 1 into 6, smooth leaves them.
  void AgeMarks();
  // Mean of the node and its 4-neighbours when smoothing is on.
  void SmoothNode(i32 nx, i32 ny);

  // Limits the slopes around the changed rectangle (clipped to the map) and
  // answers the rectangle to store; empty for an empty one.
  TRect LimitSlopes(const TRect& changed);
  // Writes the work heights of the rectangle to the map with the water fix,
  // relights 96 around it and recomputes the passability 128 around it;
  // answers that last rectangle (what the view redraws).
  TRect Store(const TRect& limited);
  // After an undo or redo: the nodes of the rectangle taken again from the
  // map into the work and stroke heights.
  void Reload(const TRect& rect);

  // The empty changed rectangle anchored at a node.
  static TRect EmptyChangedRect(TPoint node) { return {node.x * 32, node.y * 32, node.x * 32 - 1, node.y * 32 - 1}; }

  CHeightWorkspace& GetWork() { return *work; }
  u8 GetStrokeHeight(i32 nx, i32 ny) const;

 private:
  i32 NodesX() const;
  i32 NodesY() const;
  void RaiseLowerNode(i32 nx, i32 ny, i32 delta);
  void SmoothKernelNode(i32 nx, i32 ny);

  CVXMap& map;
  THeightMode mode;
  bool smoothing;
  std::unique_ptr<CHeightWorkspace> work;
  std::unique_ptr<u8[]> strokeHeights;
};

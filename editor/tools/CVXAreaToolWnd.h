#pragma once

#include <functional>
#include <vector>

#include "editor/tools/CVXToolWnd.h"
#include "engine/core/CHandleObject.h"

class CVXArea;
class CVXMap;

// The message the placing tool posts itself after a click (a function
// message carrying the new area's handle).
inline constexpr u32 UIM_AREA_PLACED = 0x1923254D;
// The colours of the areas' outlines and handles.
inline constexpr u32 AREA_OUTLINE_COLOUR = 0x6318;
inline constexpr u32 AREA_HIGHLIGHT_COLOUR = 0x7FE0;
inline constexpr u32 AREA_EDIT_COLOUR = 0x7FFF;
// What a click places: a circle of this radius, or a square whose edges lie
// this far before and after the click (inclusive edges: 400 units wide).
inline constexpr i32 AREA_PLACE_RADIUS = 300;
inline constexpr i32 AREA_PLACE_BEFORE = 199;
inline constexpr i32 AREA_PLACE_AFTER = 200;
// The smallest areas a release leaves.
inline constexpr i32 AREA_MIN_RADIUS = 16;
inline constexpr i32 AREA_MIN_SIDE = 32;
// An area's inside is darkened to this share of 256 (each 5-bit channel
// times 25 / 32).
inline constexpr i32 AREA_DARKEN_ALPHA = 200;

// What the area tools tell the scenario explorer; empty slots tell nothing.
struct TAreaToolHooks {
  std::function<void(CVXArea&)> onAreaCreated;
  std::function<void(CVXArea&)> onAreaRemoved;
  std::function<void(CVXArea&)> showInExplorer;
};
extern TAreaToolHooks g_AreaToolHooks;

// Every area of the current map, cell by cell (rows top to bottom, cells left
// to right, each cell's objects in link order), as RebuildAreaList found them.
const std::vector<CVXArea*>& GetAreaList();
void RebuildAreaList();

// The screen outline of an area (its shape clamped into the map, projected)
// and the screen rect that holds it.
void AreaOutlinePoints(const CVXMap& map, const CVXArea& area, std::vector<TPoint>& points);
TRect AreaScreenRect(const CVXMap& map, const CVXArea& area);
// Marks an area's outline dirty: the whole screen rect, or each segment's.
void InvalidateAreaOutline(const CVXArea& area, bool whole);
void InvalidateAllAreaOutlines(bool whole);
// Darkens the inside of a screen polygon on a 16-bit 5-5-5 surface (even-odd
// scanline fill, clipped to the surface's clip rect); other surfaces stay.
void DarkenPolygon(CDC& surface, const std::vector<TPoint>& points, i32 alpha);
// Every listed area: its inside darkened when its screen rect meets the view
// rect, its outline drawn in AREA_OUTLINE_COLOUR.
void DrawAllAreas(CDC& surface, const CVXMap& map, const TRect& view);
// A circle of radius at least 16; a rectangle at least 32 x 32, grown right
// and down from its left and top.
void GiveAreaMinimumSize(CVXArea& area);
// Creates an "AdvArea" at the map point (coordinates taken as 16-bit
// values): a circle of radius 300, else a 400 x 400 rectangle around it (not
// clamped into the map); null without the class.
CVXArea* PlaceArea(TPoint at, bool circular, i32 player);

// Drops a new circular or rectangular area at a click and hands it to the
// editing tool. Keys are swallowed.
class CVXPlaceAreaToolWnd : public CVXToolWnd {
  ZV_CLASS(CVXPlaceAreaToolWnd, CVXToolWnd)

 public:
  explicit CVXPlaceAreaToolWnd(bool circularArea);

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override {}
  void DrawFeedback(CDC& surface) override;
  void UpdateStatus() override {}
  void ReadOptions(CUIDialog* panel) override {}
  void WriteOptions(CUIDialog* panel) override {}
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override {}
  void OnLeftUp(i32 x, i32 y) override {}
  void OnRightDown(i32 x, i32 y) override {}
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override {}
  void OnLeftDoubleClick(i32 x, i32 y) override {}
  void OnRightDoubleClick(i32 x, i32 y) override {}

  bool IsCircular() const { return circular != 0; }
  TPoint GetCursorMapPoint() const { return {mapX, mapY}; }

 private:
  void InvalidateProposal() const;

  i32 circular = 1;
  i32 mapX = 0;
  i32 mapY = 0;
};

// Picks, moves, resizes and deletes areas. The hovered and edited areas are
// kept by handle and resolved at each use.
class CVXEditAreaToolWnd : public CVXToolWnd {
  ZV_CLASS(CVXEditAreaToolWnd, CVXToolWnd)

 public:
  // A handle: kind 1 the centre (moves), 2 a resize handle; its screen
  // point and colour.
  struct THandleRecord {
    i32 kind = 1;
    i32 x = 0;
    i32 y = 0;
    u32 colour = AREA_EDIT_COLOUR;
  };

  CVXEditAreaToolWnd();
  ~CVXEditAreaToolWnd() override;

  // "delobjects" deletes the edited area, "objprops" shows it in the
  // explorer; every key then goes on to the map view.
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void DrawFeedback(CDC& surface) override;
  void UpdateStatus() override {}
  void ReadOptions(CUIDialog* panel) override {}
  void WriteOptions(CUIDialog* panel) override {}
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnLeftUp(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override {}
  void OnLeftDoubleClick(i32 x, i32 y) override {}
  void OnRightDoubleClick(i32 x, i32 y) override {}

  // Makes the area the edited one, with its handles around its centre.
  void EditArea(CVXArea* area);
  // Deletes the edited area as "delobjects" does.
  void DeleteEditedArea();
  // The area a click at the screen point picks (see the tool's source).
  CVXArea* PickArea(i32 x, i32 y) const;
  // Rebuilds the handles for the screen point.
  void ComputeAreaHandles(i32 x, i32 y, bool refresh);

  CVXArea* GetHoveredArea() const;
  CVXArea* GetEditedArea() const;
  bool IsEditing() const { return editing != 0; }
  bool IsMoving() const { return moving != 0; }
  bool IsResizing() const { return resizing != 0; }
  i32 GetResizeHandle() const { return resizeHandle; }
  const std::vector<THandleRecord>& GetHandles() const { return handles; }

 private:
  // The first handle within 8 pixels of the point, or -1.
  i32 HandleUnder(i32 x, i32 y) const;
  void InvalidateHandles() const;
  void InvalidateEdited() const;
  void EndEdit();

  THandle hovered = HANDLE_NONE;
  THandle edited = HANDLE_NONE;
  i32 editing = 0;
  i32 moving = 0;
  i32 resizing = 0;
  i32 resizeHandle = 0;
  std::vector<THandleRecord> handles;
};

// Fills the map tools dialog's area slots (the placing and editing tools).
void RegisterAreaToolFactories();

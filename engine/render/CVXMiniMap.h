#pragma once

#include <memory>

#include "engine/world/Geometry.h"
#include "zovm/ui/CUIIniDialog.h"

class CBitmap;
class CScriptVM;
class CVXMap;
class CVXMapObj;
class CVXTerrainTypeList;

// The minimap's refresh message to itself, and its template's controls.
inline constexpr u32 UIM_MINIMAP_REFRESH = 0x2DDFE89;
inline constexpr u32 MINIMAP_PICTURE_ID = 0x4001;
inline constexpr u32 MINIMAP_SIZE_BUTTON_ID = 0x5000;
inline constexpr u32 MINIMAP_REFRESH_MS = 1000;
inline constexpr const char* MINIMAP_TEMPLATE = "commonini/MiniMap.ini";
inline constexpr const char* MINIMAP_NOTICE = "I'm a cheater. Just used the MiniMap.";
// The window around a picture of size x size: a border of 8 on three sides,
// a caption band of 27 at the top.
inline constexpr i16 MINIMAP_FRAME_WIDTH = 16;
inline constexpr i16 MINIMAP_FRAME_HEIGHT = 35;
inline constexpr i16 MINIMAP_PICTURE_LEFT = 8;
inline constexpr i16 MINIMAP_PICTURE_TOP = 27;

// What a minimap shows: the whole map and every object (the script
// function's minimap, which tells the other players it was used, and the
// editor's), or what the local side has explored and sees (the game's panel).
enum class EVXMiniMapSight { EVERYTHING, LOCAL_SIDE };

// Draws the whole map into a 15-bit bitmap of width x height: terrain colours
// lit by the light grid, decorations darkened to three quarters, objects in
// their owners' colours (units as 2 x 2 squares, walls and gates as lines
// between their entity's type 7 points, other objects as diamonds of their
// selection radius). Picture pixel i covers map x = i * W / width, so a map
// of any size fills the picture and is read only inside its grids.
// For the local side, land it has not explored takes emptyColour, and units
// and catapults show only as the zoom map dots them (ForEachSeenDot).
// "BADPARAMS" for an empty size, "LOCKFAIL", the bitmap's words.
[[nodiscard]] TErrorId BuildMiniMapPicture(CBitmap& bitmap, i32 width, i32 height, CVXMap& map,
                                           const CVXTerrainTypeList& types,
                                           EVXMiniMapSight sight = EVXMiniMapSight::EVERYTHING,
                                           u16 emptyColour = 0);

// The minimap: a dialog from "commonini/MiniMap.ini" showing the whole map
// (256 or 512 pixels square) with a frame around the view's centre; a click
// or a drag in the picture moves the view there. The picture is rebuilt from
// scratch once a second. At most one exists (g_MiniMap); making another
// deletes the old one. Shows every object and all terrain whatever the fog,
// or what the local side may see (EVXMiniMapSight); unexplored land then
// takes the zoom map's "MinimapEmptyColor".
class CVXMiniMap : public CUIIniDialog {
 public:
  // Loads the template (its failure is logged; the dialog then shows the
  // picture on a plain dark grey frame), opens, places itself at g_MiniMapRect and
  // builds the picture.
  explicit CVXMiniMap(CWindow* parent, EVXMiniMapSight sight = EVXMiniMapSight::EVERYTHING);
  // Clears g_MiniMap and keeps the window rect in g_MiniMapRect.
  ~CVXMiniMap() override;

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void Paint(CDC* dc, const TWinRect& clip) override;
  void PaintOver(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  void Open() override;

  // place with right and bottom set for the current size, moved inside the
  // desktop.
  TWinRect FitRect(TWinRect place) const;
  // Rebuilds the picture at width x height (the map and types of the running
  // game; no map: no picture). "ALLOCFAIL", BuildMiniMapPicture's words.
  [[nodiscard]] TErrorId BuildBitmap(i32 width, i32 height);

  i32 GetSize() const { return large ? 512 : 256; }
  EVXMiniMapSight GetSight() const { return sight; }
  bool IsLarge() const { return large != 0; }
  bool IsDragging() const { return dragging != 0; }
  const CBitmap* GetBitmap() const { return bitmap.get(); }
  // The picture's rect (desktop coordinates): control 0x4001's, else the
  // last one known.
  const TRect& ReadMapArea();
  // The map point under a desktop point of the picture, clamped to the map.
  TPoint PictureToMap(TPoint position) const;
  // The picture rect of the view frame: a 1024-unit square of the map
  // around the view's centre.
  TRect ViewFrame() const;

 private:
  void MoveViewTo(TPoint position);

  std::unique_ptr<CBitmap> bitmap;
  TRect viewArea{0, 0, 511, 511};
  TRect mapArea;
  TPoint lastMouse;
  i32 dragging = 0;
  i32 large = 0;
  EVXMiniMapSight sight = EVXMiniMapSight::EVERYTHING;
};

// The one minimap, null when none.
extern CVXMiniMap* g_MiniMap;
// Where the next minimap opens (left, top); kept from the last one.
extern TWinRect g_MiniMapRect;

// "MiniMap": closes the minimap when there is one; otherwise posts the
// notice (when asked) and opens one showing sight on the parent (null:
// g_Desktop).
void ToggleMiniMap(CWindow* parent, bool postNotice, EVXMiniMapSight sight = EVXMiniMapSight::EVERYTHING);
// "SetMiniMapRect": keeps the rect (moved and clamped inside the desktop) and
// moves an open minimap there.
void SetMiniMapRect(i32 left, i32 top, i32 right, i32 bottom);
// The minimap's script functions ("MiniMap", "SetMiniMapRect").
i32 RegisterMiniMapNatives(CScriptVM& vm);

#pragma once

#include <memory>
#include <set>
#include <vector>

#include "engine/render/ZoomMapServices.h"
#include "engine/world/Geometry.h"
#include "zovm/ui/CUIIniDialog.h"

class CBitmap;
class CHashIni;
class CVXMap;
class CVXMapObj;

// The timed messages of the zoom map and its outline icons.
inline constexpr u32 UIM_ZOOMMAP_REFRESH = 0x19B383BC;
inline constexpr u32 UIM_OUTLINEICON_REFRESH = 0x1B004522;

inline constexpr u32 ZOOMMAP_REFRESH_MS = 500;
// The release of a key held longer than this closes the map again.
inline constexpr u32 ZOOMMAP_DEFAULT_TOGGLE_MS = 300;
inline constexpr u16 ZOOMMAP_DEFAULT_EMPTY_COLOUR = 15817;
// The second zoom-map key (End).
inline constexpr u16 ZOOMMAP_KEY_B = 35;
// Unit flag of units kept off the map.
inline constexpr u32 UNIT_OFF_MAP = 0x04000000;

inline constexpr const char* ZOOMMAP_TEMPLATE = "Commonini/ZoomMap.ini";
inline constexpr const char* ZOOMMAP_POINT_ICON = "UI/icons/point.bmp";
inline constexpr const char* ZOOMMAP_ARROW_ICON = "UI/icons/arrow.bmp";

// What other subsystems ask of the zoom map.
class IVXZoomMap {
 public:
  virtual ~IVXZoomMap() = default;
  // Places the dialog at rect and makes the base picture from source (none:
  // black). "ALLOCFAIL" when a bitmap cannot be made.
  [[nodiscard]] virtual TErrorId SetImage(const TWinRect& rect, const CBitmap* source) = 0;
  virtual TWinRect GetZoomRect() const = 0;
  virtual TWinRect GetSourceRect() const = 0;
  virtual void SetSourceRect(const TWinRect& rect) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Toggle() = 0;
  virtual void SetLocked(bool locked) = 0;
  virtual void OnZoomKey(u32 event, u32 key) = 0;
  virtual void OnMapClick(u32 kind, TPoint mapPoint, THandle handle) = 0;
  virtual void CenterOnView() = 0;
  virtual void InvalidateAll() = 0;
  [[nodiscard]] virtual TErrorId Refresh() = 0;
  virtual bool IsShown() const = 0;
  // The base picture; with detach the caller owns it and the map drops it.
  virtual CBitmap* TakeBaseImage(bool detach, std::unique_ptr<CBitmap>* owner) = 0;
  virtual void IncHover() = 0;
  virtual void DecHover() = 0;
  virtual i32 GetHover() const = 0;
  virtual TPoint ImageToMap(TPoint picture) const = 0;
};

// The full-screen strategic map of the running game: the map's picture
// scaled to the dialog, unexplored land blacked out, units and catapults the
// local player may see as dots, supply links as dotted arrows, and child
// controls for settlements and markers. Hidden until its key or a script
// opens it; refreshed every 500 ms while shown.
//
// Objects seen only inside another object's sight are found with a local
// mark: it lives in a set of handles here, never in the objects' flags,
// so what is synchronised or saved stays untouched.
class CVXZoomMap : public CUIIniDialog, public IVXZoomMap {
  ZV_CLASS(CVXZoomMap, CUIIniDialog)

 public:
  // Hidden; keyA = key, keyB = End. Reads "ToggleTreshold" and
  // "MinimapEmptyColor" of section "zoommap" of constIni (null: defaults),
  // the icons and the template. The view fields come from the visibles
  // manager's scroll bounds now.
  CVXZoomMap(CWindow* owner, u16 key, const CHashIni* constIni);
  ~CVXZoomMap() override;

  TErrorId SetImage(const TWinRect& rect, const CBitmap* source) override;
  TWinRect GetZoomRect() const override;
  TWinRect GetSourceRect() const override { return sourceRect; }
  void SetSourceRect(const TWinRect& r) override { sourceRect = r; }
  void Show() override;
  void Hide() override;
  void Toggle() override;
  void SetLocked(bool value) override { locked = value; }
  void OnZoomKey(u32 event, u32 key) override;
  void OnMapClick(u32 kind, TPoint mapPoint, THandle handle) override;
  void CenterOnView() override;
  void InvalidateAll() override { Invalidate(nullptr, 1); }
  TErrorId Refresh() override;
  bool IsShown() const override { return shown; }
  CBitmap* TakeBaseImage(bool detach, std::unique_ptr<CBitmap>* owner) override;
  void IncHover() override { ++hoverCount; }
  void DecHover() override { --hoverCount; }
  i32 GetHover() const override { return hoverCount; }
  TPoint ImageToMap(TPoint picture) const override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void PaintOver(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // A screen point (whole-map screen coordinates) in the picture.
  TPoint ScreenToImage(TPoint screen) const;
  // A map point in desktop coordinates over the picture.
  TPoint MapToDesktop(TPoint mapPoint) const;
  // Whether the local player explored (x, y); *y moves to the last row of
  // the same state, at most limit.
  bool ScanExplored(i32 x, i32* y, i32 limit) const;
  // Exploration and dots into the work picture. "ALLOCFAIL".
  [[nodiscard]] TErrorId RebuildImage();

  const CBitmap* GetWorkImage() const { return workImage.get(); }
  const CBitmap* GetBaseImage() const { return baseImage.get(); }
  TRect GetImageRect() const { return imageRect; }
  u32 GetToggleThreshold() const { return toggleThreshold; }
  u16 GetEmptyColour() const { return emptyColour; }
  bool GetShowArrows() const { return showArrows; }
  TPoint GetViewCentre() const { return viewCentre; }
  // The local marks left by the last refresh (objects seen by no one).
  const std::set<THandle>& GetLocalMarks() const { return localMarks; }

 private:
  void ShadeExploration(u16* work, i32 pitchWords, const u16* base, i32 basePitchWords);
  void DrawDots(CBitmap& work);
  void DrawUnitDot(CBitmap& work, CVXMapObj& object);
  void DrawCatapultDot(CBitmap& work, CVXMapObj& object);
  u16 DotColour(CVXMapObj& object);
  void DrawSupplyArrows(CDC& dc, TPoint origin);
  void DrawArrowHead(CDC& dc, TPoint at, TPoint direction);
  void RefreshIcons();
  void CentreViewOn(TPoint screen);
  u32 Now() const;

  TRect imageRect{0, 0, -1, -1};  // relative to the dialog
  std::unique_ptr<CBitmap> workImage;
  std::unique_ptr<CBitmap> baseImage;
  std::unique_ptr<CBitmap> pointIcon;
  std::unique_ptr<CBitmap> arrowIcon;
  i32 pointKey = -1;
  i32 arrowKey = -1;
  bool showArrows = true;
  u16 emptyColour = ZOOMMAP_DEFAULT_EMPTY_COLOUR;
  i32 imageWidth = -1;
  i32 imageHeight = -1;
  i32 viewWidth = 1;
  i32 viewHeight = 1;
  i32 viewTop = 0;
  i32 viewLeft = 0;
  bool shown = false;
  bool locked = false;
  bool keyDown = false;
  u16 keyA = 32;
  u16 keyB = ZOOMMAP_KEY_B;
  u32 keyDownTime = 0;
  u32 toggleThreshold = ZOOMMAP_DEFAULT_TOGGLE_MS;
  TWinRect sourceRect{0, 0, 0, 0};
  TPoint viewCentre{0, 0};
  TPoint hoverPoint{0, 0};
  i32 hoverCount = 0;
  bool hovering = false;
  std::set<THandle> localMarks;
};

// The zoom map of the game screen, null when none.
extern CVXZoomMap* g_ZoomMap;
extern IVXZoomMap* g_ZoomMapInterface;

// Makes the zoom map on parent and sets both globals; an existing one goes first.
CVXZoomMap* CreateZoomMap(CWindow* parent, u16 key, const CHashIni* constIni);
// Hides and destroys the zoom map; clears both globals.
void DestroyZoomMap();

// The script functions "ToggleZoomMap", "ShowZoomMap" and "HideZoomMap";
// each acts only while a zoom map exists. One of the registrars the VM runs.
class CScriptVM;
i32 RegisterZoomMapNatives(CScriptVM& vm);

// The integer length of a vector and the vector scaled to length n
// ((0, n) for a zero vector).
i32 VectorLength(TPoint v);
TPoint PointTowards(TPoint v, i32 n);
// The frame of an arrow strip of frames square frames whose direction lies
// nearest to v (frame 0 points down, angles grow towards +x).
i32 ArrowFrameFor(TPoint v, i32 frames);

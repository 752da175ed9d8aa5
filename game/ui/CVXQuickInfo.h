#pragma once
// The quick-info icons: five pictures at the left edge of the map view, one
// for each of the local player's selection groups 1 to 5, with the group's
// picture on its owner's colour, its count and health bars. A click selects
// the group (its corner or an empty icon assigns the selection to it), a
// double click selects and centres, a right click gives the default order at
// the group's centre; while an order waits for its target a click gives it
// the group's centre. Local display: every change reaches the game through
// the user input's commands.

#include <array>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CMessageHeap.h"

class CGlyphFont;
class CVXImage;
class CVXSelection;

inline constexpr i32 QUICK_INFO_COUNT = 5;
inline constexpr i32 QUICK_INFO_Z = 10000;
// An icon's place in the view: 52 x 60 pixels, one below the other.
inline constexpr i32 QUICK_INFO_LEFT = 8;
inline constexpr i32 QUICK_INFO_TOP = 8;
inline constexpr i32 QUICK_INFO_WIDTH = 52;
inline constexpr i32 QUICK_INFO_HEIGHT = 60;
inline constexpr i32 QUICK_INFO_STEP = 68;
// The assign corner: the top right 16 x 16 pixels.
inline constexpr i32 QUICK_INFO_CORNER = 16;
// The refresh timer: first after 100 ms, then every 400 ms.
inline constexpr u32 QUICK_INFO_TIMER = 1;
inline constexpr u32 QUICK_INFO_FIRST_DELAY = 100;
inline constexpr u32 QUICK_INFO_PERIOD = 400;
// Colours (5-5-5): the number, the frames' see-through, the bars.
inline constexpr u32 QUICK_INFO_NUMBER_COLOUR = 0x7FFF;
inline constexpr u32 QUICK_INFO_FRAME_KEY = 0x3E0;
inline constexpr u32 QUICK_INFO_BAR_FULL = 0xFE0;
inline constexpr u32 QUICK_INFO_BAR_EMPTY = 0x7C80;
inline constexpr i32 QUICK_INFO_MIXED_COLOUR = 15;

inline constexpr char QUICK_INFO_BACK[] = "gameres/infobar/common/back.rle";
// Our own content draws the back as a BMP beside where the RLE would be.
inline constexpr char QUICK_INFO_BACK_BMP[] = "gameres/infobar/common/back.bmp";
inline constexpr char QUICK_INFO_EMPTY[] = "gameres/infobar/common/qi_empty.hi.bmp";
// The people's frames (1 Rome, 2 Carthage, 3 Iberia, else Gaul); frame 2
// marks the group selected now.
const char* QuickInfoFrameFile(i32 race, i32 frame);

// The health of objects in thousandths: (sum of maxima / 2 + sum of health
// x 1000) / sum of maxima, 1000 once the health reaches the maxima, -1
// without maxima. Sums in 64 bits.
i32 QuickInfoHealth(i64 healthSum, i64 maximumSum);

// What a group shows, worked out from its objects.
struct TVXQuickInfoState {
  bool empty = true;
  bool marked = false;
  i32 colour = -2;
  i32 number = -1;  // -1: none drawn
  i32 bar1 = -1;    // thousandths; -1 no bar
  i32 bar2 = -1;
  const CBitmap* picture = nullptr;
};
// The state of the group's existing objects (a single hero: its army).
TVXQuickInfoState QuickInfoStateOf(const CVXSelection& group);
// The average map position of the group's existing objects and the handle
// a targeted order takes (the object's when exactly one exists, else
// 0xFFFF); false when none exists.
bool QuickInfoGroupCentre(const CVXSelection& group, TPoint& centre, THandle& target);

class CVXQuickInfoIcons;

// One icon (a visible of the map view in z-bin 10000 at a fixed place in
// the view), for position index 0 to 4 (group index + 1).
class CVXQuickInfoIcon : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXQuickInfoIcon";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  CVXQuickInfoIcon(CVXQuickInfoIcons& owner, i32 index);
  ~CVXQuickInfoIcon() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Follows the view; never dropped with it.
  bool OnViewMoved() override;

  // The timer's refresh (atDraw false) marks the icon for drawing when the
  // group shows; the draw's refresh works the state out and composes the
  // picture when it changed.
  void Refresh(bool atDraw);
  // A mouse event at a view point; true when the icon took it.
  bool OnMouse(u32 event, TPoint point);
  // The help line for a view point over the icon.
  void ShowHint(TPoint point);
  // Moves the icon to its place in the view.
  void Place();
  // The pictures changed: composed anew at the next draw.
  void Reload();

  bool Contains(TPoint point) const;
  bool InCorner(TPoint point) const;
  bool IsShown() const { return shown; }
  bool IsEmptyGroup() const { return state.empty; }
  bool NeedsRefresh() const { return needsRefresh; }
  const TVXQuickInfoState& GetState() const { return state; }
  const CBitmap& GetPicture() const { return picture; }
  i32 GetIndex() const { return index; }
  // The icon's rect in view coordinates.
  TRect ViewRect() const;

 private:
  void Compose();
  CVXSelection* Group() const;

  CVXQuickInfoIcons& owner;
  i32 index;
  TVXZBinEntry entry;
  CBitmap picture;
  TVXQuickInfoState state;
  // What the picture was last composed for.
  TVXQuickInfoState composedFor;
  bool composed = false;
  bool shown = false;
  bool needsRefresh = true;
};

// The five icons, their pictures and the refresh timer. One at a time
// (GetQuickInfoIcons); main thread only.
class CVXQuickInfoIcons : public CMessageReceiver {
 public:
  explicit CVXQuickInfoIcons(CGlyphFont* numberFont);
  ~CVXQuickInfoIcons() override;
  CVXQuickInfoIcons(const CVXQuickInfoIcons&) = delete;
  CVXQuickInfoIcons& operator=(const CVXQuickInfoIcons&) = delete;

  // The back, frame and empty pictures of the local player's people again,
  // then a refresh of each icon.
  void LoadResources();
  // The timer's refresh of every icon (when the selection was applied).
  void RefreshAll();
  // A mouse event of the view (view point): false when an icon took it;
  // tells the user input whether the pointer is over an icon.
  bool HitTest(u32 event, TPoint point);
  // The hovered icon's hint for the last point.
  void ShowHoverHint();
  i32 ReceiveMessage(TMessage* msg) override;

  CVXQuickInfoIcon& Icon(i32 index) { return *icons[static_cast<std::size_t>(index)]; }
  i32 GetHovered() const { return hovered; }
  CGlyphFont* GetFont() const { return font; }
  const CVXImage* GetBack() const { return back.get(); }
  const CBitmap* GetFrame(bool marked) const { return marked ? frame2.get() : frame1.get(); }
  const CBitmap* GetEmpty() const { return empty.get(); }

 private:
  bool PostTimer(u32 delay);

  std::array<std::unique_ptr<CVXQuickInfoIcon>, QUICK_INFO_COUNT> icons;
  CGlyphFont* font = nullptr;
  std::unique_ptr<CVXImage> back;
  std::unique_ptr<CBitmap> frame1;
  std::unique_ptr<CBitmap> frame2;
  std::unique_ptr<CBitmap> empty;
  i32 hovered = 0;
  TPoint lastPoint{0, 0};
};

// Makes the icons when there are none (each placed and refreshed once)
// with the game view; the view's font draws the numbers.
void CreateQuickInfoIcons(CGlyphFont* numberFont);
// Deletes them while a script blocks the input; Restore makes them again
// when the view had them.
void DestroyQuickInfoIcons();
void RestoreQuickInfoIcons();
// The view goes: the icons go and stay gone.
void ReleaseQuickInfoIcons();
CVXQuickInfoIcons* GetQuickInfoIcons();

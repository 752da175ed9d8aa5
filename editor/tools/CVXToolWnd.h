#pragma once

#include "engine/world/Geometry.h"
#include "zovm/ui/CWindow.h"

class CDC;
class CUIDialog;
class CVXConsoleLine;

// A map tool of the editor: a transparent window laid over the whole map
// view. The current tool gets the view's mouse input as screen points of the
// map (a map point (x, y) shows at (x, y * 181 / 256 - height)), passes keys
// on to the map view, draws its feedback over the map in screen points and
// keeps its settings in the option controls of g_ToolOptionsPanel.
class CVXToolWnd : public CWindow {
  ZV_CLASS(CVXToolWnd, CWindow)

 public:
  // The topmost child of the map view (g_MapWnd) with its rect, visible and
  // transparent; a window of its own when there is no map view (tests).
  CVXToolWnd();
  ~CVXToolWnd() override;

  // Draws DrawFeedback with the surface's origin at the screen's.
  void Paint(CDC* dc, const TWinRect& clip) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  // One move per map view frame; presses take the capture and the focus
  // (see the dispatch in CVXToolWnd.cpp).
  void OnMouse(u32 event, const TWinPoint* point) override;
  // The move Activate posts to itself.
  i32 OnMessage(TMessage* msg) override;

  virtual void DrawFeedback(CDC& surface) = 0;
  virtual void UpdateStatus() = 0;
  // Takes the focus and posts itself a move to the last mouse position, so
  // its feedback shows at once.
  virtual void Activate();
  virtual void ReadOptions(CUIDialog* panel) = 0;
  virtual void WriteOptions(CUIDialog* panel) = 0;
  virtual void OnMouseMove(i32 x, i32 y) = 0;
  virtual void OnLeftDown(i32 x, i32 y) = 0;
  virtual void OnLeftDrag(i32 x, i32 y) = 0;
  virtual void OnLeftUp(i32 x, i32 y) = 0;
  virtual void OnRightDown(i32 x, i32 y) = 0;
  virtual void OnRightDrag(i32 x, i32 y) = 0;
  virtual void OnRightUp(i32 x, i32 y) = 0;
  virtual void OnLeftDoubleClick(i32 x, i32 y) = 0;
  virtual void OnRightDoubleClick(i32 x, i32 y) = 0;
  // The map view moved by (dx, dy) screen units under a motionless mouse:
  // the cursor point moves with it and is handled as a move.
  virtual void OnViewScrolled(i32 dx, i32 dy);
  // The tool is replaced by next (already active); it is deleted next.
  virtual void OnDeactivate(CVXToolWnd* next) {}
  // Around a save of the map: the tool's previews taken off the map, and
  // shown again afterwards. Nothing in a tool without previews.
  virtual void StashPreviews() {}
  virtual void RestorePreviews() {}

  // Marks a screen rect of the map view dirty.
  static void InvalidateScreenRect(const TRect& rect);
  // The Ctrl, Alt and Shift keys held (ACTION_MOD_*): the platform's key
  // state joined with what the tools' key messages told.
  static u32 ModifierKeys();
  // Follows a modifier key's press or release from a tool's key message.
  static void NoteModifierKey(u32 event, std::uintptr_t key);

  bool IsLeftHeld() const { return leftHeld != 0; }
  bool IsRightHeld() const { return rightHeld != 0; }
  TPoint GetCursorPoint() const { return {cursorX, cursorY}; }

 protected:
  // A move clamped to the map's screen bounds, kept as the cursor point and
  // handed to the drag or move operation.
  void DispatchMove(i32 x, i32 y);

  i32 leftHeld = 0;
  i32 rightHeld = 0;
  i32 cursorX = 0;
  i32 cursorY = 0;
  CWindow* savedCapture = nullptr;
};

// A tool with a round brush measured in grid cells: size keys ("brushminus",
// "brushplus") step it from 0 to 4, its outline follows the cursor, and
// with undo enabled the "undo" and "redo" keys undo and redo whole strokes.
// Any key is swallowed while a mouse button is held.
class CVXBrushToolWnd : public CVXToolWnd {
 public:
  static constexpr i32 MAX_SIZE_STEP = 4;
  // The outline's colour: white.
  static constexpr u8 OUTLINE_COLOUR[3] = {255, 255, 255};

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void DrawFeedback(CDC& surface) override;
  // The size line: "Size: <step>" on the second status line.
  void UpdateStatus() override;
  void ReadOptions(CUIDialog* panel) override {}
  void WriteOptions(CUIDialog* panel) override {}
  // Moves the outline once the cursor left its cell, reads the options,
  // writes the status.
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override {}
  void OnLeftDrag(i32 x, i32 y) override {}
  void OnLeftUp(i32 x, i32 y) override {}
  void OnRightDown(i32 x, i32 y) override {}
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override {}
  void OnLeftDoubleClick(i32 x, i32 y) override {}
  void OnRightDoubleClick(i32 x, i32 y) override {}

  // The brush's grid cell in map units (32 heights, 64 terrain and
  // decorations); 0 in the base.
  virtual i32 GetCellSize() { return 0; }
  // Invalidates the old and the new outline and remembers the new one.
  virtual void UpdateOutline();
  // After an undo or redo: the visibles and the ground of the changed area
  // drawn again.
  virtual void OnRedone();
  virtual void OnUndone() { CVXBrushToolWnd::OnRedone(); }
  // The brush's radius in cells for the size step (the step in the base).
  virtual i32 GetBrushSize() { return sizeStep; }

  i32 GetSizeStep() const { return sizeStep; }
  void SetSizeStep(i32 step) { sizeStep = step < 0 ? 0 : step > MAX_SIZE_STEP ? MAX_SIZE_STEP : step; }
  bool IsUndoEnabled() const { return undoEnabled != 0; }
  TPoint GetOutlinePoint() const { return {outlineX, outlineY}; }
  // The map point of a screen point snapped to the brush's cells: (v + c/2)
  // less its remainder by c, taken unsigned.
  TPoint SnappedMapPoint(i32 screenX, i32 screenY);
  // The outline's radius in map units: (size + 0.5) cells.
  i32 OutlineRadius(i32 size);

 protected:
  i32 sizeStep = 0;
  i32 outlineX = -1;
  i32 outlineY = -1;
  i32 outlineSize = 0;
  i32 undoEnabled = 0;
};

// The current tool, null for none; it is deleted by the next SetCurrentTool
// or when the map view goes.
extern CVXToolWnd* g_CurrentToolWnd;
// The dialog (the current tool's page) that holds the current tool's option
// controls; not owned.
extern CUIDialog* g_ToolOptionsPanel;

// Makes tool current (taking it) with panel as its options: the new tool is
// activated, then the old one told of its successor and deleted (the
// desktop's focus cleared first when the old one had it). tool null: no
// tool afterwards.
void SetCurrentTool(CUIDialog* panel, CVXToolWnd* tool);
// Scroll steps of the map view reach the current tool through this (the map
// view's scrolling calls it once it moved the view).
void ToolViewScrolled(i32 dx, i32 dy);

// The editor session's two status lines, which the tools write; null lines
// take nothing.
void SetEditorStatusLines(CVXConsoleLine* first, CVXConsoleLine* second);
void WriteEditorStatus(i32 line, const char* text);

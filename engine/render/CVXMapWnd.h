#pragma once

#include <string>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"
#include "zovm/ui/CWindow.h"

class CVXVisibleManager;

// The window of the game view. It paints what the desktop asks for, pushes
// the manager's dirty regions to the OS window once per frame (straight into
// its surface when nothing covers the view, through the desktop otherwise),
// follows the view-follow target and hands input to the game's controller
// (g_MapWndInput). Its own keys: Enter opens the chat, the key left of 1
// cycles or shows the health bars, Print Screen saves a screenshot.
class CVXMapWnd : public CWindow {
  ZV_CLASS(CVXMapWnd, CWindow)

 public:
  // Sets the manager's first view rect to the window rect, takes the focus
  // when nobody has it, goes behind its siblings.
  CVXMapWnd(CWindow* parent, CVXVisibleManager* manager, const TWinRect& rect);
  ~CVXMapWnd() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void PaintOver(CDC* dc, const TWinRect& clip) override {}
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  CDropTarget* GetDropTarget(TWinPoint point) override;

  // Draws the pending dirty regions; false when nothing was pending.
  virtual bool UpdateView();
  virtual void BeginFrame();
  virtual void EndFrame() {}

  // Moves the view; when the window draws directly, the still-valid part of
  // the OS window's picture is scrolled in place and only the uncovered
  // strips are redrawn.
  void ScrollView(const TRect& view);
  // Moves or resizes the window and the view with it (same top-left on the
  // map); the whole window is repainted.
  void Resize(const TWinRect& rect);

  const TRect& GetViewRect() const;
  CVXVisibleManager* GetManager() const { return manager; }
  i32 GetPaintCount() const { return paintCount; }
  i32 GetUpdateCount() const { return updateCount; }
  // The file name of the last screenshot ("" before the first).
  const std::string& GetLastScreenshot() const { return lastScreenshot; }
  // Saves the OS window's picture as "screen%02d.bmp" with the next number
  // whose file does not exist yet; the save's error.
  TErrorId SaveScreenshot();

 private:
  // The surface origin that shows screen coordinates in this window.
  TWinPoint ScreenOrigin() const;
  void DrawDirect();
  void InvalidateIndirect();

  CVXVisibleManager* manager = nullptr;
  i32 paintCount = 0;
  i32 updateCount = 0;
  std::string lastScreenshot;
};

extern CVXMapWnd* g_MapWnd;

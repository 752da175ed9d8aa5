#pragma once

#include <memory>

#include "zovm/gfx/CDC.h"

// Size of the OS cursors made from cursor objects.
inline constexpr i32 OS_CURSOR_SIZE = 32;

// A cursor object that stands for an OS cursor loaded by name. The program
// carries no cursor resources, so the names "IDC_CROSS", "IDC_WAIT",
// "IDC_ARROW", "IDC_SIZEALL" and "IDC_APPSTARTING" give the system's cross,
// wait, arrow, move and busy-arrow cursors and other names no cursor. Nothing
// is made while SDL video is not running.
class CWinCursor : public CCursor {
  ZV_CLASS(CWinCursor, CCursor)

 public:
  // Without load nothing is looked up.
  CWinCursor(const char* name, i32 load);
  CWinCursor(const CWinCursor&) = delete;
  CWinCursor& operator=(const CWinCursor&) = delete;
  ~CWinCursor() override;

  // False when the name gave no cursor (or the display has no cursors).
  bool HasOsCursor() const;

  // The OS cursor, for the platform sources (zovm/ui/SdlParts.h).
  struct TSdlParts;
  const TSdlParts& Sdl() const { return *sdl; }

 private:
  std::unique_ptr<TSdlParts> sdl;
};

// The cursor object's image as a 32 x 32 ARGB picture (rows top-down): pixels
// outside the image or equal to the cursor's transparent value are
// transparent, value 0 is black, any other value white. False (pixels
// untouched) unless the image is an 8-bit bitmap.
bool CursorImageToArgb(const CCursor* cursor, u32* pixels);


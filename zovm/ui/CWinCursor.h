#pragma once

#include <memory>

#include "zovm/gfx/CDC.h"

// Size of the OS cursors made from cursor objects.
inline constexpr i32 OS_CURSOR_SIZE = 32;

// A cursor object that stands for an OS cursor loaded by name. The program
// carries no cursor resources, so the system names (IsSystemName: "IDC_ARROW",
// "IDC_IBEAM", "IDC_WAIT", "IDC_CROSS", "IDC_SIZENWSE", "IDC_SIZENESW",
// "IDC_SIZEWE", "IDC_SIZENS", "IDC_SIZEALL", "IDC_NO", "IDC_HAND",
// "IDC_APPSTARTING") give the system's cursors and other names no cursor.
// Nothing is made while SDL video is not running.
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
  // True for the names of the system's cursors (exact spelling).
  static bool IsSystemName(const char* name);

  // The OS cursor, for the platform sources (zovm/ui/SdlParts.h).
  struct TSdlParts;
  const TSdlParts& Sdl() const { return *sdl; }

 private:
  std::unique_ptr<TSdlParts> sdl;
};

// The cursor object's image as a 32 x 32 ARGB picture (rows top-down): pixels
// outside the image or equal to the cursor's transparent value are
// transparent, the others opaque in their colour: an 8-bit image's from its
// palette (without palette entries value 0 is black and any other white),
// 16, 24 and 32-bit images' their own. False (pixels untouched) for an image
// of another type or without pixels.
bool CursorImageToArgb(const CCursor* cursor, u32* pixels);


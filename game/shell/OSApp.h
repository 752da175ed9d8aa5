#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CDesktopMessageHeap;
class CWin32App;
class CWin32Window;

// The program's timed message queue, OS application and its one top-level OS
// window: made by CreateOSApp at start-up, deleted by DestroyOSApp at the end
// of the program (the window goes with the application).
extern CDesktopMessageHeap* g_MessageHeap;
extern CWin32App* g_OSApp;
extern CWin32Window* g_OSWindow;

// Room of the queue and of its filter list.
inline constexpr u32 OSAPP_QUEUE_CAPACITY = 1024;
inline constexpr i16 OSAPP_FILTER_CAPACITY = 10;

// Makes the queue, the application over it with the screen-saver block on,
// and the OS window (not opened): titled with the program's name, a pop-up
// with a system menu, full screen. programPath is the path the program was
// started with. ALLOCFAIL when the window cannot be made (nothing is left
// then); the application is made also without a display, when no window can
// open later.
[[nodiscard]] TErrorId CreateOSApp(const char* programPath);
// Deletes the application (with its windows) and the queue; clears the three.
void DestroyOSApp();

// The program's name from the path it was started with: the last component
// ("/" or "\" separated) cut before its last ".".
std::string ProgramName(const char* programPath);

// CreateOSApp for a scope; DestroyOSApp when it ends.
class COSAppScope {
 public:
  explicit COSAppScope(const char* programPath) : error(CreateOSApp(programPath)) {}
  ~COSAppScope() { DestroyOSApp(); }
  COSAppScope(const COSAppScope&) = delete;
  COSAppScope& operator=(const COSAppScope&) = delete;

  TErrorId GetError() const { return error; }

 private:
  TErrorId error;
};

/*
 * Builds the message queue, the application on it and the window in that order, and takes them
 * down in reverse; other code tests the three globals for null.
 */
#include "game/shell/OSApp.h"

#include <cstring>

#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

CDesktopMessageHeap* g_MessageHeap = nullptr;
CWin32App* g_OSApp = nullptr;
CWin32Window* g_OSWindow = nullptr;

// The folder goes first, so a dot in it cannot cut the name: "/opt/v1.2/zvgame" gives "zvgame".
// Null gives an empty name.
std::string ProgramName(const char* programPath) {
  std::string name = programPath ? programPath : "";
  const std::string::size_type slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

TErrorId CreateOSApp(const char* programPath) {
  // A repeated call starts over instead of leaking the earlier objects.
  DestroyOSApp();
  g_MessageHeap = new CDesktopMessageHeap(OSAPP_QUEUE_CAPACITY, OSAPP_FILTER_CAPACITY);
  g_OSApp = new CWin32App(g_MessageHeap);
  // The window then refuses the screen saver and the monitor's power-off.
  g_OSApp->SetProperty(OSAPP_PROP_SCREENSAVER_BLOCK, 1);
  g_OSWindow = static_cast<CWin32Window*>(g_OSApp->CreateWindow());
  if (!g_OSWindow) {
    DestroyOSApp();
    return ERR_ALLOCFAIL;
  }
  // Longer names are cut; the title still names the program.
  (void)g_OSWindow->SetTitle(ProgramName(programPath).c_str());
  (void)g_OSWindow->SetProperty(OSWND_PROP_STYLE, OSWND_STYLE_POPUP | OSWND_STYLE_SYSMENU);
  g_OSWindow->SetFullScreen(1);
  return nullptr;
}

void DestroyOSApp() {
  // The application was given the queue's pointer, so it goes first. Null pointers make a second
  // call harmless.
  delete g_OSApp;  // deletes g_OSWindow
  g_OSApp = nullptr;
  g_OSWindow = nullptr;
  delete g_MessageHeap;
  g_MessageHeap = nullptr;
}

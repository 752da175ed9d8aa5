#include "game/ui/SampleScene.h"

#include <memory>

#include "zovm/base/Timer.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

namespace {

constexpr i16 SCREEN_WIDTH = 1024;
constexpr i16 SCREEN_HEIGHT = 768;
// The program's icon among the icon resources of the packs.
constexpr std::uintptr_t PROGRAM_ICON = 100;

}  // namespace

TErrorId RunSampleScene(const TSampleSceneOptions& options) {
  if (!options.app || !options.window || !options.app->IsReady()) return ERR_UNKNOWN;
  CWin32App& app = *options.app;
  CWin32Window* window = options.window;
  CLog& log = GetLog();
  // The scene's windows draw the gallery's pictures: they go with the scene.
  // The shell's desktop is used when there is one.
  std::unique_ptr<CDesktop> desktopOwner(g_Desktop ? nullptr : MakeWindow<CDesktop>(window));
  CDesktop* desktop = g_Desktop ? g_Desktop : desktopOwner.get();
  // The message box opens on the global desktop: the scene's own while it runs.
  struct TDesktopScope {
    CDesktop* saved = g_Desktop;
    ~TDesktopScope() { g_Desktop = saved; }
  } desktopScope;
  g_Desktop = desktop;
  const TWinRect screen{0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
  if (TErrorId err = window->SetRect(screen, 1)) return err;
  desktop->SetRect(screen, 0, 0);

  TErrorId galleryErr = nullptr;
  std::unique_ptr<CSampleGallery> gallery = CSampleGallery::Create(desktop, &app, &galleryErr);
  if (!gallery) {
    if (log.enabled) log.PrintLine("Control gallery: %s", galleryErr);
    return galleryErr;
  }

  if (TErrorId err = window->SetSurfaceType(-1)) return err;
  if (TErrorId err = window->Open()) return err;
  if (TErrorId err = window->SetProperty(OSWND_PROP_ICON, PROGRAM_ICON)) {
    if (log.enabled) log.PrintLine("Program icon %u: %s", static_cast<u32>(PROGRAM_ICON), err);
  }
  desktop->InvalidateRect(screen, nullptr, 0);

  for (u32 frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
    if (!app.PumpMessages()) break;
    TimerSleep(10);
  }
  if (options.screenshot) {
    const TErrorId shot = SaveBmp(options.screenshot, window->GetSurface());
    if (options.screenshotError) {
      *options.screenshotError = shot;
    } else if (shot) {
      return shot;
    }
  }
  // The windows go before the pictures they draw.
  gallery.reset();
  return nullptr;
}

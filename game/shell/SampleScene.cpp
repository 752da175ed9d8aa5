/*
 * Shows a small desktop of overlapping picture and text panels over a tiled ground, pumps messages
 * until a frame count runs out or the application stops, and can save the final surface as a BMP.
 * The bitmaps and cached fonts are locals of RunSampleScene declared before the desktop's owner,
 * so reverse destruction removes the windows before the pixels and glyphs they point at. Input
 * returns through the pump: Esc on the focused ground asks the application to quit, and a left
 * press on a panel asks its parent to restack it.
 */
#include "game/shell/SampleScene.h"

#include <memory>
#include <vector>

#include "game/shell/OSApp.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/WrappedText.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr char TILE_IMAGE[] = "data/ui/tile.bmp";
constexpr char BANNER_IMAGE[] = "data/ui/banner.bmp";
constexpr char SMALL_FONT[] = "data/fonts/UiSmall.abcf";
constexpr char LARGE_FONT[] = "data/fonts/UiLarge.abcf";
constexpr char RUN_FONT[] = "data/fonts/Runs.fnt";
constexpr i16 SCREEN_WIDTH = 1024;
constexpr i16 SCREEN_HEIGHT = 768;
// The program's icon among the icon resources of the packs.
constexpr std::uintptr_t PROGRAM_ICON = 100;

// The whole screen: tiles the ground image, quits on Esc.
class CGroundWindow : public CWindow {
 public:
  CGroundWindow(CWindow* newParent, const TWinRect& newRect, const CBitmap* newTile, COSApp* newApp)
      : CWindow(newParent, &newRect, WS_VISIBLE), tile(newTile), app(newApp) {}

  void Paint(CDC* dc, const TWinRect& clip) override {
    if (!tile) {
      dc->FillRect(clip, Pixel555(40, 40, 48));
      return;
    }
    // Rectangles include their last column and row, hence the minus one: a tile 64 pixels wide
    // gives right = 63.
    TWinRect source{0, 0, static_cast<i16>(tile->GetWidth() - 1), static_cast<i16>(tile->GetHeight() - 1)};
    dc->DrawTiled(rect, tile, source, 0xFFFFFFFF, nullptr, 0, 0);
  }
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override {
    if (event == UIM_KEYDOWN && key == VKEY_ESCAPE) app->Quit();
  }

 private:
  // Borrowed from RunSampleScene; null when the tile could not be read, which Paint answers with a
  // plain fill.
  const CBitmap* tile;
  COSApp* app;
};

// A framed panel showing a picture (or a plain colour); a click brings it to
// the front of its siblings.
class CPanelWindow : public CWindow {
 public:
  CPanelWindow(CWindow* newParent, const TWinRect& newRect, const CBitmap* newPicture, u32 newFill)
      : CWindow(newParent, &newRect, WS_VISIBLE), picture(newPicture), fill(newFill) {}

  void Paint(CDC* dc, const TWinRect& clip) override {
    dc->FillRect(clip, fill);
    if (picture) {
      i16 width = static_cast<i16>(picture->GetWidth());
      i16 height = static_cast<i16>(picture->GetHeight());
      // Centres the picture. In a panel with left 64 and right 383, a picture 256 wide gets (383 -
      // 64 + 1 - 256) / 2 = 32, so x = 96. A picture wider than the panel gives a negative offset
      // and starts left of it.
      i16 x = static_cast<i16>(rect.left + (rect.right - rect.left + 1 - width) / 2);
      i16 y = static_cast<i16>(rect.top + (rect.bottom - rect.top + 1 - height) / 2);
      dc->DrawBitmap(picture, x, y, width, height, 0, 0, 0xFFFFFFFF, nullptr);
    }
    // The frame is drawn after the fill and the picture, so its edges stay visible over both.
    const u8 light[3] = {0xE0, 0xE0, 0xE0};
    const u8 dark[3] = {0x30, 0x30, 0x30};
    dc->DrawFrame(rect, light, dark);
  }
  void OnMouse(u32 event, const TWinPoint* point) override {
    if (event == UIM_LBUTTONDOWN && parent) parent->BringChildToFront(this, 1);
  }

 private:
  const CBitmap* picture;
  u32 fill;
};

// A resource of the cache, released when the scope ends.
struct TSharedResource {
  TSharedResource(u32 resourceType, const char* name) : type(resourceType) {
    // Load reports failure with a non-null error. The pointer is then reset to null, which is what
    // the destructor and the text panel test for.
    if (g_ResourceCache && g_ResourceCache->Load(type, name, &object, RESOURCE_EXTRA_NONE)) object = nullptr;
  }
  ~TSharedResource() {
    if (object) (void)g_ResourceCache->Release(type, &object);
  }
  // A copy would hold the same object and release it a second time.
  TSharedResource(const TSharedResource&) = delete;
  TSharedResource& operator=(const TSharedResource&) = delete;

  u32 type;
  void* object = nullptr;
};

// A panel of text: a title in the large font, wrapped text in the small one
// and a line in the run-length font.
class CTextPanel : public CPanelWindow {
 public:
  CTextPanel(CWindow* parentWindow, const TWinRect& area, CGlyphFont* titleFont, CGlyphFont* bodyFont,
             CFont* runFont)
      : CPanelWindow(parentWindow, area, nullptr, Pixel555(20, 28, 44)),
        title(titleFont),
        body(bodyFont),
        runs(runFont) {}

  void Paint(CDC* dc, const TWinRect& clip) override {
    CPanelWindow::Paint(dc, clip);
    const i32 x = rect.left + 12;
    if (title) FontDrawText(dc, title, x, rect.top + 8, "Fonts of the realm", -1, Pixel555(250, 220, 120));
    // Leaves 44 rows above for the title and 30 below for the run-length line. The panel at (64,
    // 480), 440 x 220, gets text from (76, 524) to (491, 669), and the last line starts at 675.
    const TWinRect text{static_cast<i16>(x), static_cast<i16>(rect.top + 44), static_cast<i16>(rect.right - 12),
                        static_cast<i16>(rect.bottom - 30)};
    DrawWrappedText(text, nullptr, body,
                    u"Anti-aliased glyphs with kerning (AV, To, Wa) wrap at the last blank that fits. "
                    u"Latin-1 and Extended-A: \u00c5ngstr\u00f6m, \u0141\u00f3d\u017a, \u0160koda, caf\u00e9.\n"
                    u"A line feed starts a new line.",
                    -1, dc, Pixel555(235, 235, 235), WRAP_NO_PIXEL, WRAP_WORDS | WRAP_LINEFEEDS);
    if (runs) {
      const u8 ink[4] = {0x80, 0xE0, 0x80, 0};
      runs->DrawTextColors(dc, static_cast<i16>(x), static_cast<i16>(rect.bottom - 24), "Run-length font 0123456789",
                           -1, ink, 1);
    }
  }

 private:
  CGlyphFont* title;
  CGlyphFont* body;
  CFont* runs;
};

// Turns a size into inclusive corners: Rect(64, 48, 320, 112) has right 383 and bottom 159.
TWinRect Rect(i16 left, i16 top, i16 width, i16 height) {
  return TWinRect{left, top, static_cast<i16>(left + width - 1), static_cast<i16>(top + height - 1)};
}

}  // namespace

TErrorId RunSampleScene(const TSampleSceneOptions& options) {
  TErrorId tileErr = nullptr;
  TErrorId bannerErr = nullptr;
  std::unique_ptr<CBitmap> tile = LoadBmp(TILE_IMAGE, &tileErr);
  std::unique_ptr<CBitmap> banner = LoadBmp(BANNER_IMAGE, &bannerErr);
  CLog& log = GetLog();
  if (log.enabled && (tileErr || bannerErr)) {
    // A missing image does not end the scene: the error is logged and the windows get a null
    // bitmap.
    log.PrintLine("Sample images: %s %s, %s %s", TILE_IMAGE, tileErr ? tileErr : "ok", BANNER_IMAGE,
                  bannerErr ? bannerErr : "ok");
  }

  TSharedResource smallFont(RESOURCE_AAFONT, SMALL_FONT);
  TSharedResource largeFont(RESOURCE_AAFONT, LARGE_FONT);
  TSharedResource runFont(RESOURCE_FONT, RUN_FONT);

  // Leaving here still releases the fonts loaded above, through their destructors.
  if (!g_OSApp || !g_OSWindow || !g_OSApp->IsReady()) return ERR_UNKNOWN;
  CWin32App& app = *g_OSApp;
  CWin32Window* window = g_OSWindow;
  // The scene's windows draw the images above: they go with the scene.
  std::unique_ptr<CDesktop> desktopOwner(MakeWindow<CDesktop>(window));
  CDesktop* desktop = desktopOwner.get();
  if (TErrorId err = window->SetRect(Rect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), 1)) return err;

  auto* ground = MakeWindow<CGroundWindow>(desktop, Rect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), tile.get(), &app);
  // The panels are children of the ground, not of the desktop, so that a click restacks them among
  // themselves and the ground stays beneath.
  MakeWindow<CPanelWindow>(ground, Rect(64, 48, 320, 112), banner.get(), Pixel555(24, 32, 56));
  MakeWindow<CPanelWindow>(ground, Rect(320, 200, 384, 240), banner.get(), Pixel555(56, 40, 24));
  MakeWindow<CPanelWindow>(ground, Rect(560, 420, 360, 200), nullptr, Pixel555(120, 24, 24));
  MakeWindow<CTextPanel>(ground, Rect(64, 480, 440, 220), static_cast<CGlyphFont*>(largeFont.object),
                         static_cast<CGlyphFont*>(smallFont.object), static_cast<CFont*>(runFont.object));
  // Keys go to the focused window, and the ground is the one that handles Esc.
  desktop->SetFocus(ground);

  if (TErrorId err = window->SetSurfaceType(-1)) return err;
  if (TErrorId err = window->Open()) return err;
  // Unlike the surface type and the opening, a failed icon is just logged and the scene goes on.
  if (TErrorId err = window->SetProperty(OSWND_PROP_ICON, PROGRAM_ICON)) {
    if (log.enabled) log.PrintLine("Program icon %u: %s", static_cast<u32>(PROGRAM_ICON), err);
  }
  desktop->InvalidateRect(Rect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), nullptr, 0);

  // With frames = 3 there are at most three pumps; with 0 the first test holds for good and
  // PumpMessages returning false ends the loop.
  for (u32 frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
    if (!app.PumpMessages()) break;
    TimerSleep(10);
  }
  if (options.screenshot) {
    // Saved while the desktop still exists, and also when the loop was left early by quitting.
    if (TErrorId err = SaveBmp(options.screenshot, window->GetSurface())) return err;
  }
  return nullptr;
}

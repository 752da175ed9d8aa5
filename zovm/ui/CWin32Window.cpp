/*
 * Keeps one SDL window in step with an off-screen bitmap that the program draws into. A drawer
 * takes a memory DC from GetDC and hands it back to Present, which copies the presented rectangles
 * into a streaming texture and shows the frame; OnPaint does the same for the whole client area.
 * Sizes flow the other way: OnSize reads the SDL window and passes the result to SetRect, which
 * resizes the bitmap, and the next upload finds the texture unfit and replaces it. Bitmap, title,
 * style and rectangles live apart from the SDL window, so they can be set before Open.
 */
#include "zovm/ui/CWin32Window.h"

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zovm/base/ScopedMemory.h"
#include "zovm/base/Strings.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/SdlParts.h"

namespace {

// The SDL texture format a surface type's pixels are uploaded to. 16-bit and
// palettised surfaces are converted to 32-bit on upload: SDL's own per-pixel
// conversion of 16-bit textures at every frame costs more than the whole
// frame's drawing, while a table made once gives the same 32-bit pixels.
u32 TextureFormatFor(TPixelType type) {
  switch (type) {
    case PIXEL_24: return SDL_PIXELFORMAT_BGR24;
    case PIXEL_555:
    case PIXEL_565:
    case PIXEL_32:
    case PIXEL_PAL8: return SDL_PIXELFORMAT_RGB888;
    // Unknown makes EnsureTexture refuse the surface, so nothing of it is uploaded.
    default: return SDL_PIXELFORMAT_UNKNOWN;
  }
}

// SDL's format of a 16-bit surface type; unknown for the others.
u32 HighColourFormatFor(TPixelType type) {
  switch (type) {
    case PIXEL_555: return SDL_PIXELFORMAT_RGB555;
    case PIXEL_565: return SDL_PIXELFORMAT_RGB565;
    default: return SDL_PIXELFORMAT_UNKNOWN;
  }
}

// The edge codes are bits, 1 left, 2 right, 4 top and 8 bottom, so a corner is the sum of its two
// edges: 9 is bottom plus left. Opposite edges together, such as 3, have no case and fall to the
// normal result.
SDL_HitTestResult HitTestResultFor(i32 code) {
  switch (code) {
    case 1: return SDL_HITTEST_RESIZE_LEFT;
    case 2: return SDL_HITTEST_RESIZE_RIGHT;
    case 4: return SDL_HITTEST_RESIZE_TOP;
    case 5: return SDL_HITTEST_RESIZE_TOPLEFT;
    case 6: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case 8: return SDL_HITTEST_RESIZE_BOTTOM;
    case 9: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case 10: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case 21: return SDL_HITTEST_DRAGGABLE;
    default: return SDL_HITTEST_NORMAL;
  }
}

// SDL calls this through a plain function pointer, so the window comes back as the data pointer
// that Open registered.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* where, void* data) {
  auto* window = static_cast<CWin32Window*>(data);
  return static_cast<SDL_HitTestResult>(window ? window->HitTestAt(where->x, where->y) : SDL_HITTEST_NORMAL);
}

// Rectangles include their right and bottom edges, hence the minus one: 800 by 600 gives 0, 0,
// 799, 599.
TWinRect SizeRect(i32 width, i32 height) {
  return TWinRect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
}

// A channel value of the given bits scaled to 0..255, rounded down (as SDL
// widens channels).
u32 WidenChannel(u32 v, int bits) { return v * 255 / ((1u << bits) - 1); }

// Whether every entry of a 16-bit table is that widening of its channels
// (with one top byte for all).
bool TableWidensChannels(const std::vector<u32>& table, int greenBits) {
  // Blue takes the low five bits and green starts at bit 5, so red starts at bit 10 with five
  // green bits and at bit 11 with six.
  const int redShift = 5 + greenBits;
  const u32 top = table.empty() ? 0 : table[0] & 0xFF000000u;
  const u32 greenMask = (1u << greenBits) - 1;
  for (size_t i = 0; i < table.size(); ++i) {
    const u32 v = static_cast<u32>(i);
    // In a 5-5-5 table, entry 0x4000 has red 16 and nothing else; 16 * 255 / 31 rounds down to
    // 131, so the entry must be 0x830000 under the common top byte.
    const u32 want = top | WidenChannel(v >> redShift & 31, 5) << 16 |
                     WidenChannel(v >> 5 & greenMask, greenBits) << 8 | WidenChannel(v & 31, 5);
    if (table[i] != want) return false;
  }
  return true;
}

}  // namespace

// No SDL window is made yet; that waits for Open. The parts object is allocated here because the
// other methods dereference it without a check, finding null handles inside until then.
CWin32Window::CWin32Window(CWin32App* newApp) : COSWindow(newApp), win32App(newApp), sdl(std::make_unique<TSdlParts>()) {
  createTime = newApp->GetTime();
  clientRect = SizeRect(newApp->GetScreenWidth(), newApp->GetScreenHeight());
  windowRect = clientRect;
}

CWin32Window::~CWin32Window() {
  // Queued messages address this object, so they must go before it does. The notice comes before
  // DestroyOsWindow so that its receivers still find the SDL window in place.
  if (CMessageHeap* heap = app ? app->GetMessageHeap() : nullptr) heap->CancelForObject(MessageAddress(this));
  Notify(OSWND_DESTROYING, 0, 0, nullptr);
  DestroyOsWindow();
}

// Ends the SDL side alone; the bitmap, rectangles, title and style stay, so Open can build a new
// window from them. It may run with nothing open, as when the destructor follows Close.
void CWin32Window::DestroyOsWindow() {
  // The order matters: SDL frees a renderer's textures together with the renderer, so a texture
  // released afterwards would be a stale pointer.
  sdl->texture.reset();
  sdl->renderer.reset();
  sdl->window.reset();
  sdlWindowId = 0;
  textureWidth = textureHeight = 0;
  textureFormat = 0;
  pointerInside = false;
  hasFocus = false;
  // SDL's hold on the mouse ends with the window, but mouseConfineWanted is kept, and Open uses it
  // to take hold again.
  mouseConfined = false;
  composing = false;
}

void CWin32Window::Idle() {
  // Only the inside state is tested, so a captured mouse may leave without this notice. Changing
  // the state first keeps the notice to one per departure.
  if (mouseState == MOUSESTATE_INSIDE && !IsMouseOver()) {
    mouseState = MOUSESTATE_OUTSIDE;
    Notify(OSWND_MOUSELEFT, 0, 0, nullptr);
  }
  COSWindow::Idle();
}

TErrorId CWin32Window::SetSurfaceType(i16 pixelType) {
  // -1 asks for the default type and 0 for no surface at all.
  if (pixelType == -1) pixelType = PIXEL_555;
  if (pixelType == 0) {
    surface.reset();
    return nullptr;
  }
  const auto type = static_cast<TPixelType>(pixelType);
  // A client area without width or height still gets a bitmap of at least one pixel each way.
  const i16 width = static_cast<i16>(std::max<i32>(clientRect.Width(), 1));
  const i16 height = static_cast<i16>(std::max<i32>(clientRect.Height(), 1));
  if (!surface) surface = std::make_unique<CBitmap>();
  // An unchanged size and type keeps the bitmap and its pixels, so SetRect can call this on each
  // size change without wiping the picture needlessly.
  if (surface->GetPixels() && surface->GetWidth() == width && surface->GetHeight() == height &&
      surface->GetType() == type) {
    return nullptr;
  }
  std::unique_ptr<CPalette> palette;
  if (type == PIXEL_PAL8) {
    palette = std::make_unique<CPalette>();
    // The colours are copied before Create replaces the bitmap's contents, so a resize does not
    // lose the palette.
    if (CPalette* old = surface->GetPalette()) {
      palette = std::make_unique<CPalette>(*old);
    } else if (GetPalette(palette.get())) {
      // No colours to start from: a grey ramp until the owner sets a palette.
      if (palette->SetSize(256) == nullptr) {
        for (u32 i = 0; i < 256; ++i) (void)palette->SetEntry(i, i | i << 8 | i << 16);
      }
    }
  }
  // A failed Create leaves no surface rather than a half-made one; GetDC then returns null and
  // uploads stop at EnsureTexture.
  if (TErrorId err = surface->Create(width, height, type, std::move(palette), ROW_TOP_DOWN, 0)) {
    surface.reset();
    return err;
  }
  return nullptr;
}

// Builds the SDL window if there is none, then shows it and takes over its real size. On a window
// that is already open, only the steps from SDL_ShowWindow on run.
TErrorId CWin32Window::Open() {
  if (!sdl->window) {
    if (!win32App->IsReady()) return ERR_CREATINGWND;
    // The window starts hidden so that renderer, size limits and icon are in place before it is
    // seen.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    int width = std::max<i32>(windowRect.Width(), 1);
    int height = std::max<i32>(windowRect.Height(), 1);
    if (fullScreen) {
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      x = y = 0;
      // The window covers the desktop as it is, whatever screen size the
      // program laid out: that size is the renderer's logical size. (Without
      // a window manager to make it full-screen, the window keeps the size it
      // was made with.)
      SDL_DisplayMode desktop{};
      if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        width = desktop.w;
        height = desktop.h;
      } else {
        width = win32App->GetScreenWidth();
        height = win32App->GetScreenHeight();
      }
    } else {
      // -1 stands for no chosen position and leaves the placing to SDL; SetRect reads it the same
      // way.
      if (windowRect.left != -1) x = windowRect.left;
      if (windowRect.top != -1) y = windowRect.top;
      if (!(style & OSWND_STYLE_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
      if (style & OSWND_STYLE_SIZEFRAME) flags |= SDL_WINDOW_RESIZABLE;
    }
    sdl->window.reset(SDL_CreateWindow(title, x, y, width, height, flags));
    if (!sdl->window) return ERR_CREATINGWND;
    sdl->renderer.reset(SDL_CreateRenderer(sdl->window.get(), -1, 0));
    // If no default renderer can be made, the software one is tried before giving up.
    if (!sdl->renderer) sdl->renderer.reset(SDL_CreateRenderer(sdl->window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!sdl->renderer) {
      // The window must not stay behind without a renderer: the next Open would take it for a
      // finished one and skip the creation.
      sdl->window.reset();
      return ERR_CREATINGWND;
    }
    sdlWindowId = SDL_GetWindowID(sdl->window.get());
    // With a logical size, drawing keeps the program's screen coordinates and SDL scales them to
    // the desktop.
    if (fullScreen) SDL_RenderSetLogicalSize(sdl->renderer.get(), win32App->GetScreenWidth(), win32App->GetScreenHeight());
    SDL_SetWindowHitTest(sdl->window.get(), HitTest, this);
    ApplySizeLimits();
    ApplyIcon();
  }
  SDL_ShowWindow(sdl->window.get());
  // The system may have given another size or place than was asked for, so the rectangles are read
  // back before anything relies on them.
  OnSize();
  if (mouseConfineWanted) ConfineMouse(true);
  if (app->GetModalWindow() == this) {
    app->SetFocusWindow(this);
    app->SetCursor(cursor);
  }
  return nullptr;
}

// The closed notice goes out last, when both the SDL window and the surface are already gone.
void CWin32Window::Close() {
  DestroyOsWindow();
  surface.reset();
  Notify(OSWND_CLOSED, 0, 0, nullptr);
}

// clientRect is relative to the window and windowRect to the screen, so both offsets come off.
// With the window at 0 and the client area at 112, screen x 500 becomes 388. ClientToScreen is the
// exact reverse.
void CWin32Window::ScreenToClient(TWinPoint* point) {
  point->x = static_cast<i16>(point->x - windowRect.left - clientRect.left);
  point->y = static_cast<i16>(point->y - windowRect.top - clientRect.top);
}

void CWin32Window::ClientToScreen(TWinPoint* point) {
  point->x = static_cast<i16>(point->x + clientRect.left + windowRect.left);
  point->y = static_cast<i16>(point->y + clientRect.top + windowRect.top);
}

// The title is copied even when it does not fit, so the buffer holds the cut text along with the
// error. The size must leave room for the ending zero.
TErrorId CWin32Window::GetTitle(char* buffer, u32 size) {
  if (!buffer || size == 0) return ERR_UNKNOWN;
  Utf8CopyTruncated(buffer, title, size);
  return std::strlen(title) < size ? nullptr : ERR_BUFFERTOOSMALL;
}

TErrorId CWin32Window::SetTitle(const char* text) {
  if (!text) text = "";
  Utf8CopyTruncated(title, text, sizeof title);
  if (sdl->window) SDL_SetWindowTitle(sdl->window.get(), title);
  return std::strlen(text) < sizeof title ? nullptr : ERR_BUFFERTOOSMALL;
}

// The client form gives the size alone, starting at 0, 0; GetAreaRect has the area's position
// inside the window.
void CWin32Window::GetRect(TWinRect* out, i32 client) {
  *out = client ? SizeRect(clientRect.Width(), clientRect.Height()) : windowRect;
}

// The two forms do different work. The window form stores the rectangle and asks SDL to move and
// resize; the client form resizes the surface and sends the moved notice, without resizing the SDL
// window.
TErrorId CWin32Window::SetRect(const TWinRect& rect, i32 client) {
  if (!client) {
    windowRect = rect;
    if (!sdl->window) return nullptr;
    if (fullScreen) {
      SDL_SetWindowFullscreen(sdl->window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_SetWindowPosition(sdl->window.get(), rect.left == -1 ? SDL_WINDOWPOS_UNDEFINED : rect.left,
                            rect.top == -1 ? SDL_WINDOWPOS_UNDEFINED : rect.top);
      SDL_SetWindowSize(sdl->window.get(), std::max<i32>(rect.Width(), 1), std::max<i32>(rect.Height(), 1));
    }
    return nullptr;
  }
  const bool changed = !(rect == clientRect);
  clientRect = rect;
  TErrorId err = nullptr;
  // An error here is held until the end, so limits and notice still follow the new rectangle even
  // when the surface could not be made.
  if (surface) err = SetSurfaceType(static_cast<i16>(surface->GetType()));
  // The limits stretch to admit the size just set: a minimum width of 640 drops to 500 when the
  // area becomes 500 wide.
  minWidth = static_cast<i16>(std::min<i32>(minWidth, rect.Width()));
  minHeight = static_cast<i16>(std::min<i32>(minHeight, rect.Height()));
  maxWidth = static_cast<i16>(std::max<i32>(maxWidth, rect.Width()));
  maxHeight = static_cast<i16>(std::max<i32>(maxHeight, rect.Height()));
  ApplySizeLimits();
  if (changed) Notify(OSWND_MOVED, 0, 0, nullptr);
  return err;
}

// The time noted here is the start of the drawing that Present adds to paintTime. The DC draws
// straight into the surface, so nothing shows until Present.
std::unique_ptr<CDC> CWin32Window::GetDC(i32) {
  if (!surface || !surface->GetPixels()) return nullptr;
  surfaceTime = app->GetTime();
  return std::make_unique<CMemoryDC>(surface.get());
}

void CWin32Window::Present(std::unique_ptr<CDC> dc, const TWinRect* rects, i16 count) {
  if (!dc) return;
  // The comparison has to come before the DC is released. A DC over another bitmap is still
  // consumed, but nothing is uploaded or timed for it.
  const bool ours = surface && dc->GetBitmap() == surface.get();
  dc.reset();
  if (!ours) return;
  paintTime += app->GetTime() - surfaceTime;
  if (!sdl->renderer) return;
  UploadClipped(rects, count);
  RenderFrame();
}

// No rectangles is not the same as no region: the region stays in force with one default
// rectangle. A region equal to the whole client area is dropped instead, which lets UploadClipped
// skip the clipping.
TErrorId CWin32Window::SetPaintRegion(const TWinRect* rects, i16 count) {
  if (count <= 0 || !rects) {
    paintRegion.assign(1, TWinRect{});
    hasPaintRegion = true;
    return nullptr;
  }
  TWinRect normal[OSWND_PAINT_RECTS];
  i16 normalCount = OSWND_PAINT_RECTS;
  // More pieces than the room keeps those that fit.
  (void)RectListNormalize(rects, count, normal, &normalCount);
  if (normalCount == 1 && normal[0] == SizeRect(clientRect.Width(), clientRect.Height())) {
    paintRegion.clear();
    hasPaintRegion = false;
    return nullptr;
  }
  paintRegion.assign(normal, normal + normalCount);
  hasPaintRegion = true;
  return nullptr;
}

// This changes the surface's palette but not the texture, whose pixels were converted with the old
// colours. The new ones show once the area is uploaded again. The notice is sent even when the
// surface has no palette.
TErrorId CWin32Window::SetPalette(CPalette* palette) {
  if (!palette || palette->GetCount() == 0 || !palette->GetEntries()) return ERR_UNKNOWN;
  if (CPalette* target = surface ? surface->GetPalette() : nullptr) {
    const u32 n = std::min<u32>(palette->GetCount(), 256);
    if (target->SetSize(n) == nullptr) {
      for (u32 i = 0; i < n; ++i) {
        u32 entry = 0;
        if (palette->GetEntry(i, &entry) == nullptr) (void)target->SetEntry(i, entry);
      }
    }
  }
  Notify(OSWND_PALETTECHANGED, 0, 0, nullptr);
  return nullptr;
}

// The result has 256 entries whatever the source holds; those past its end are black.
TErrorId CWin32Window::GetPalette(CPalette* palette) {
  CPalette* source = surface ? surface->GetPalette() : nullptr;
  if (!palette || !source || source->GetCount() == 0) return ERR_UNKNOWN;
  if (palette->SetSize(256)) return ERR_UNKNOWN;
  for (u32 i = 0; i < 256; ++i) {
    u32 entry = 0;
    if (i < source->GetCount()) (void)source->GetEntry(i, &entry);
    (void)palette->SetEntry(i, entry);
  }
  return nullptr;
}

// The wish is stored before anything else so that it survives a closed window. SDL is called only
// when the hold would change, and a failed call counts as not held.
void CWin32Window::ConfineMouse(bool confine) {
  mouseConfineWanted = confine;
  const bool hold = confine && fullScreen && !(style & OSWND_STYLE_CAPTION);
  if (!sdl->window) {
    mouseConfined = false;
    return;
  }
  if (hold == mouseConfined) return;
  mouseConfined = SdlConfineMouse(sdl->window.get(), hold) ? hold : false;
}

void CWin32Window::ShowCursor() { app->ShowCursor(); }

void CWin32Window::HideCursor() { app->HideCursor(); }

void CWin32Window::SetCursor(CCursor* newCursor) {
  if (newCursor != cursor) {
    // The new cursor is made current before the assignment releases the old one, because SDL falls
    // back to its default cursor when the current one is freed. If none could be made, the old one
    // is released all the same.
    TOsCursor made = CursorToOS(newCursor);
    if (made.handle) SDL_SetCursor(made.handle);
    sdl->osCursor = std::move(made);
    cursor = newCursor;
  }
  ApplyOsCursor();
}

void CWin32Window::ApplyOsCursor() {
  if (sdl->osCursor.handle) SDL_SetCursor(sdl->osCursor.handle);
}

// Pointer values are read during the call: the class name is copied, and the input method's
// rectangle goes to SDL at once. Ids without a case are accepted and ignored.
TErrorId CWin32Window::SetProperty(u32 id, std::uintptr_t value) {
  switch (id) {
    case OSWND_PROP_STYLE:
      style = static_cast<u32>(value);
      ApplyStyle();
      return nullptr;
    case OSWND_PROP_CLASSNAME:
      Utf8CopyTruncated(className, value ? reinterpret_cast<const char*>(value) : "", sizeof className);
      return nullptr;
    case OSWND_PROP_EXSTYLE: exStyle = static_cast<u32>(value); return nullptr;
    case OSWND_PROP_PARENT: parentHandle = value; return nullptr;
    // The window never has a menu: there are no menu resources.
    case OSWND_PROP_MENU:
    case OSWND_PROP_MENUTEXT:
    case OSWND_PROP_MENUCHECK:
    case OSWND_PROP_MENUENABLE: return ERR_UNKNOWN;
    case OSWND_PROP_ICON:
    case OSWND_PROP_SMALLICON: return SetIcon(id, value);
    case OSWND_PROP_INVALIDATE:
      if (sdl->window) {
        // Repainting follows as a later event, as an OS paint request would.
        SDL_Event expose{};
        expose.type = SDL_WINDOWEVENT;
        expose.window.event = SDL_WINDOWEVENT_EXPOSED;
        // The window id lets the event be matched to this window when it comes off SDL's queue.
        expose.window.windowID = sdlWindowId;
        SDL_PushEvent(&expose);
      }
      return nullptr;
    case OSWND_PROP_IMEWINDOW: {
      const auto* ime = reinterpret_cast<const TImeWindow*>(value);
      if (!ime) return nullptr;
      SDL_Rect where{clientRect.left, clientRect.top, 1, 1};
      if (ime->area) {
        where = SDL_Rect{clientRect.left + ime->area->left, clientRect.top + ime->area->top,
                         std::max<i32>(ime->area->Width(), 1), std::max<i32>(ime->area->Height(), 1)};
      }
      // The caret overrides only the position; a size taken from the area stays.
      if (ime->caret) {
        where.x = clientRect.left + ime->caret->x;
        where.y = clientRect.top + ime->caret->y;
      }
      SDL_SetTextInputRect(&where);
      return nullptr;
    }
    case OSWND_PROP_IMECANCEL:
      SDL_ClearComposition();
      composing = false;
      return nullptr;
    default: return nullptr;
  }
}

// An id without a case leaves the value untouched and still reports success, so callers should set
// it beforehand.
TErrorId CWin32Window::GetProperty(u32 id, std::uintptr_t* value) {
  switch (id) {
    case OSWND_PROP_STYLE: *value = style; break;
    case OSWND_PROP_MENUFLAG: *value = 0; break;
    case OSWND_PROP_CLASSNAME: *value = reinterpret_cast<std::uintptr_t>(className); break;
    case OSWND_PROP_EXSTYLE: *value = exStyle; break;
    case OSWND_PROP_HANDLE: *value = reinterpret_cast<std::uintptr_t>(sdl->window.get()); break;
    case OSWND_PROP_PARENT: *value = parentHandle; break;
    default: break;
  }
  return nullptr;
}

// A full-screen window has neither frame nor sizing border, so the style is only stored for it.
// Before Open it is stored as well, and Open turns it into creation flags.
void CWin32Window::ApplyStyle() {
  if (!sdl->window || fullScreen) return;
  SDL_SetWindowBordered(sdl->window.get(), (style & OSWND_STYLE_CAPTION) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(sdl->window.get(), (style & OSWND_STYLE_SIZEFRAME) ? SDL_TRUE : SDL_FALSE);
}

void CWin32Window::ApplySizeLimits() {
  if (!sdl->window || fullScreen) return;
  // SDL refuses sizes below one, so unset or zero limits are raised to 1.
  SDL_SetWindowMinimumSize(sdl->window.get(), std::max<i32>(minWidth, 1), std::max<i32>(minHeight, 1));
  SDL_SetWindowMaximumSize(sdl->window.get(), std::max<i32>(maxWidth, 1), std::max<i32>(maxHeight, 1));
}

// SDL's point is relative to the window while the callback expects the client area, so the area's
// offset comes off first. The plain integer result keeps SDL's types out of the header.
i32 CWin32Window::HitTestAt(i32 x, i32 y) {
  COSWindow* modal = app->GetModalWindow();
  if (modal && modal != this) return SDL_HITTEST_NORMAL;
  if (!sizingCallback) return SDL_HITTEST_NORMAL;
  const TWinPoint point{static_cast<i16>(x - clientRect.left), static_cast<i16>(y - clientRect.top)};
  return HitTestResultFor(sizingCallback(this, &point, sizingContext));
}

void CWin32Window::OnSize() {
  i32 width = win32App->GetScreenWidth();
  i32 height = win32App->GetScreenHeight();
  if (sdl->window && !fullScreen) SDL_GetWindowSize(sdl->window.get(), &width, &height);
  int x = 0;
  int y = 0;
  if (sdl->window && !fullScreen) SDL_GetWindowPosition(sdl->window.get(), &x, &y);
  windowRect = TWinRect{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + width - 1),
                        static_cast<i16>(y + height - 1)};
  TWinRect area = SizeRect(width, height);
  // On a 1024 by 768 screen an 800 by 600 area gets left 112 and top 84, and so ends at 911 and
  // 683. A windowed client area fills the whole window instead.
  if (fullScreen) {
    const i32 areaWidth = clientRect.Width();
    const i32 areaHeight = clientRect.Height();
    const i32 left = (width - areaWidth) / 2;
    const i32 top = (height - areaHeight) / 2;
    area = TWinRect{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(left + areaWidth - 1),
                    static_cast<i16>(top + areaHeight - 1)};
  }
  (void)SetRect(area, 1);
}

void CWin32Window::OnDisplayModeChanged() {
  // The logical size must be renewed before OnSize, which centres the area within the same screen
  // size.
  if (sdl->window && fullScreen) {
    SDL_SetWindowFullscreen(sdl->window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_RenderSetLogicalSize(sdl->renderer.get(), win32App->GetScreenWidth(), win32App->GetScreenHeight());
  }
  if (sdl->window) OnSize();
  Notify(OSWND_DISPLAYCHANGED, 0, 0, nullptr);
}

void CWin32Window::OnPaint() {
  if (!sdl->renderer) return;
  const i32 width = clientRect.Width();
  const i32 height = clientRect.Height();
  // The size travels as right and bottom edges in one word: 800 by 600 gives 799 in the high half
  // and 599 in the low, 0x031F0257.
  Notify(OSWND_REPAINT, 0, static_cast<std::uintptr_t>((width - 1) << 16 | (height - 1)), nullptr);
  // The notice runs other code, which may have closed the window or dropped the surface, so both
  // are looked at again.
  if (!sdl->renderer || !surface) {
    RenderFrame();
    return;
  }
  const TWinRect whole = SizeRect(width, height);
  UploadClipped(&whole, 1);
  RenderFrame();
}

// A zero answer refuses the close. Unlike Close, this sends no closed notice.
void CWin32Window::OnClose() {
  if (Notify(OSWND_CLOSEQUERY, 0, 0, nullptr) == 0) return;
  // Allowed: the OS window goes; the object and its surface stay.
  DestroyOsWindow();
}

bool CWin32Window::MakeHighColourTable() {
  const u32 from = HighColourFormatFor(surface->GetType());
  // The old table goes first, because UploadRect takes a filled table as the sign of a 16-bit
  // surface.
  sdl->highColour.clear();
  sdl->highColourWidens = false;
  sdl->highColourFormat = from;
  if (from == SDL_PIXELFORMAT_UNKNOWN) return true;
  // Each channel's values alone, converted by SDL itself: SDL converts the
  // channels independently, so every value's pixel is their combination.
  const int greenBits = from == SDL_PIXELFORMAT_RGB555 ? 5 : 6;
  const int redShift = 5 + greenBits;
  // Red values fill slots 0 to 31, green 32 to 95 and blue 96 to 127. With five green bits the
  // slots from 64 stay zero and are not looked up.
  u16 singles[32 + 64 + 32] = {};
  for (int v = 0; v < 32; ++v) singles[v] = static_cast<u16>(v << redShift);
  for (int v = 0; v < (1 << greenBits); ++v) singles[32 + v] = static_cast<u16>(v << 5);
  for (int v = 0; v < 32; ++v) singles[96 + v] = static_cast<u16>(v);
  u32 converted[32 + 64 + 32] = {};
  // One row of 128 pixels: 256 bytes at 16 bits each in, 512 bytes at 32 bits each out.
  if (SDL_ConvertPixels(128, 1, from, singles, 256, SDL_PIXELFORMAT_RGB888, converted, 512) != 0) return false;
  // One entry for each pixel value: 32768 for 5-5-5 and 65536 for 5-6-5. Being a power of two, the
  // size also yields the index mask in UploadHighColour.
  const int count = 1 << (redShift + 5);
  sdl->highColour.resize(static_cast<size_t>(count));
  const u32 greenMask = (1u << greenBits) - 1;
  for (int v = 0; v < count; ++v) {
    const u32 bits = static_cast<u32>(v);
    sdl->highColour[static_cast<size_t>(v)] =
        converted[bits >> redShift & 31] | converted[32 + (bits >> 5 & greenMask)] | converted[96 + (bits & 31)];
  }
  sdl->highColourWidens = TableWidensChannels(sdl->highColour, greenBits);
  return true;
}

bool CWin32Window::TextureFitsSurface() const {
  // The 16-bit format is compared too, since 5-5-5 and 5-6-5 surfaces share one texture format;
  // without it a switch between them would keep the wrong table.
  return sdl->texture && textureWidth == surface->GetWidth() && textureHeight == surface->GetHeight() &&
         textureFormat == TextureFormatFor(surface->GetType()) &&
         sdl->highColourFormat == HighColourFormatFor(surface->GetType());
}

bool CWin32Window::EnsureTexture() {
  if (!surface || !sdl->renderer) return false;
  const u32 format = TextureFormatFor(surface->GetType());
  if (format == SDL_PIXELFORMAT_UNKNOWN) return false;
  if (TextureFitsSurface()) return true;
  sdl->texture.reset(SDL_CreateTexture(sdl->renderer.get(), format, SDL_TEXTUREACCESS_STREAMING, surface->GetWidth(),
                                  surface->GetHeight()));
  if (!sdl->texture) return false;
  textureWidth = surface->GetWidth();
  textureHeight = surface->GetHeight();
  textureFormat = format;
  if (!MakeHighColourTable()) {
    // Dropping the texture makes TextureFitsSurface fail, so the next upload tries the table again
    // instead of using a texture without one.
    sdl->texture.reset();
    return false;
  }
  // A new texture holds garbage: fill it all from the surface.
  const TWinRect whole = surface->GetBounds();
  UploadRect(whole);
  return true;
}

// Chooses the way by surface type: 16-bit through the table, 24-bit and 32-bit copied as they are,
// palettised through the palette into staging. The pixel lock taken here also covers
// UploadHighColour.
void CWin32Window::UploadRect(const TWinRect& rect) {
  const TWinRect r = WinRectIntersect(rect, surface->GetBounds());
  if (r.IsEmpty() || !sdl->texture) return;
  TMemLock lock(surface->GetPixels());
  if (!lock) return;
  const SDL_Rect target{r.left, r.top, r.Width(), r.Height()};
  if (!sdl->highColour.empty()) {
    UploadHighColour(r);
    return;
  }
  if (surface->GetType() != PIXEL_PAL8) {
    SDL_UpdateTexture(sdl->texture.get(), &target, surface->GetPixelAddress(r.left, r.top), surface->GetPitch());
    return;
  }
  // Palette entries are 0x00RRGGBB words: the 32-bit texture's pixels.
  CPalette* palette = surface->GetPalette();
  TMemLock entriesLock(palette ? palette->GetEntries() : 0);
  const auto* entries = reinterpret_cast<const u32*>(entriesLock.Get());
  const u32 entryCount = entries ? palette->GetCount() : 0;
  staging.resize(static_cast<size_t>(target.w) * static_cast<size_t>(target.h));
  for (i32 y = 0; y < target.h; ++y) {
    const u8* row = surface->GetPixelAddress(r.left, r.top + y);
    u32* out = &staging[static_cast<size_t>(y) * static_cast<size_t>(target.w)];
    // An index beyond the palette's end gives black instead of reading past the entries; without a
    // palette the count is 0 and all pixels are black.
    for (i32 x = 0; x < target.w; ++x) out[x] = row[x] < entryCount ? entries[row[x]] : 0;
  }
  SDL_UpdateTexture(sdl->texture.get(), &target, staging.data(), target.w * 4);
}

// Writes straight into the locked texture. SDL does not promise the old contents there, so each
// pixel of the rectangle has to be written. The caller has clipped the rectangle and checked that
// the table is filled.
void CWin32Window::UploadHighColour(const TWinRect& rect) {
  const SDL_Rect target{rect.left, rect.top, rect.Width(), rect.Height()};
  void* texturePixels = nullptr;
  int texturePitch = 0;
  if (SDL_LockTexture(sdl->texture.get(), &target, &texturePixels, &texturePitch) != 0) return;
  const u32* table = sdl->highColour.data();
  // The 5-5-5 table covers 15 bits: SDL ignores the top bit too.
  const u32 mask = static_cast<u32>(sdl->highColour.size() - 1);
#if defined(__SSE2__)
  // Eight pixels at a time by arithmetic where the table is that widening:
  // v * 255 / m for a channel of maximum m is v * 8 (4 for six bits) plus
  // v * 7 / 31 (v * 3 / 63), a division the high half of a product by
  // 65536 / m rounded up does exactly for these small values.
  const bool sixGreen = sdl->highColourFormat != SDL_PIXELFORMAT_RGB555;
  const __m128i five = _mm_set1_epi16(31);
  const __m128i greenMask = _mm_set1_epi16(sixGreen ? 63 : 31);
  const __m128i redShift = _mm_cvtsi32_si128(sixGreen ? 11 : 10);
  const __m128i greenUp = _mm_cvtsi32_si128(sixGreen ? 2 : 3);
  // 2115 is 65536 / 31 rounded up. For channel value 16: 16 * 8 is 128, and 16 * 7 * 2115 has a
  // high half of 3, together 131, just as in the table.
  const __m128i rest5 = _mm_set1_epi16(7), divide5 = _mm_set1_epi16(2115);
  const __m128i restGreen = _mm_set1_epi16(sixGreen ? 3 : 7);
  // 1041 is 65536 / 63 rounded up. Six-bit green 32 gives 128 plus 1, which is 129, the same as 32
  // * 255 / 63 rounded down.
  const __m128i divideGreen = _mm_set1_epi16(sixGreen ? 1041 : 2115);
  const __m128i topByte = _mm_set1_epi16(static_cast<short>(table[0] >> 16 & 0xFF00));
  // A width of 21 gives 16 pixels here, 4 in the next loop and 1 in the last. If the table differs
  // from the arithmetic this is 0 and the table does the whole row.
  const i32 wide = sdl->highColourWidens ? target.w & ~7 : 0;
#endif
  for (i32 y = 0; y < target.h; ++y) {
    const auto* row = reinterpret_cast<const u16*>(surface->GetPixelAddress(target.x, target.y + y));
    // SDL's pointer is already at the rectangle's corner, so the output row takes no x or y
    // offset, unlike the surface row.
    auto* out = reinterpret_cast<u32*>(static_cast<u8*>(texturePixels) + static_cast<std::ptrdiff_t>(y) * texturePitch);
    i32 x = 0;
#if defined(__SSE2__)
    for (; x < wide; x += 8) {
      // Unaligned loads and stores are needed because a rectangle may start at any pixel.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i r = _mm_and_si128(_mm_srl_epi16(v, redShift), five);
      const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), greenMask);
      const __m128i b = _mm_and_si128(v, five);
      const __m128i r8 = _mm_add_epi16(_mm_slli_epi16(r, 3), _mm_mulhi_epu16(_mm_mullo_epi16(r, rest5), divide5));
      const __m128i g8 =
          _mm_add_epi16(_mm_sll_epi16(g, greenUp), _mm_mulhi_epu16(_mm_mullo_epi16(g, restGreen), divideGreen));
      const __m128i b8 = _mm_add_epi16(_mm_slli_epi16(b, 3), _mm_mulhi_epu16(_mm_mullo_epi16(b, rest5), divide5));
      // Green and blue form the low 16 bits of a pixel, red and the top byte the high 16;
      // interleaving the two gives whole 32-bit pixels in order.
      const __m128i low = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
      const __m128i high = _mm_or_si128(r8, topByte);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(low, high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(low, high));
    }
#endif
    for (; x + 4 <= target.w; x += 4) {
      const u32 a = table[row[x] & mask], b = table[row[x + 1] & mask];
      const u32 c = table[row[x + 2] & mask], d = table[row[x + 3] & mask];
      out[x] = a, out[x + 1] = b, out[x + 2] = c, out[x + 3] = d;
    }
    for (; x < target.w; ++x) out[x] = table[row[x] & mask];
  }
  SDL_UnlockTexture(sdl->texture.get());
}

// Uploads what is both presented and inside the paint region. The intersections are normalised
// first so that overlapping rectangles are not uploaded twice.
void CWin32Window::UploadClipped(const TWinRect* rects, i16 count) {
  // This has to be asked before EnsureTexture, which makes the texture fit. A new texture is
  // filled from the whole surface there, so nothing is left to upload, and the paint region plays
  // no part.
  const bool fresh = !TextureFitsSurface();
  if (!EnsureTexture() || fresh) return;
  if (!hasPaintRegion) {
    for (i16 i = 0; i < count; ++i) UploadRect(rects[i]);
    return;
  }
  TWinRect pieces[OSWND_PAINT_RECTS];
  i16 pieceCount = 0;
  for (i16 i = 0; i < count && pieceCount < OSWND_PAINT_RECTS; ++i) {
    for (const TWinRect& part : paintRegion) {
      const TWinRect piece = WinRectIntersect(rects[i], part);
      if (piece.IsEmpty()) continue;
      pieces[pieceCount++] = piece;
      if (pieceCount == OSWND_PAINT_RECTS) break;
    }
  }
  TWinRect normal[OSWND_PAINT_RECTS];
  i16 normalCount = OSWND_PAINT_RECTS;
  if (RectListNormalize(pieces, pieceCount, normal, &normalCount)) {
    // Too many bands: the pieces themselves are exact, only overlapping.
    for (i16 i = 0; i < pieceCount; ++i) UploadRect(pieces[i]);
    return;
  }
  for (i16 i = 0; i < normalCount; ++i) UploadRect(normal[i]);
}

// Redraws the full frame each time, since SDL does not keep the back buffer's contents after a
// present. The clear uses the draw colour set just before, which makes the margins black.
void CWin32Window::RenderFrame() {
  SDL_SetRenderDrawColor(sdl->renderer.get(), 0, 0, 0, 255);
  SDL_RenderClear(sdl->renderer.get());
  if (sdl->texture && showsArea) {
    // The logical size is the area's: SDL scales it into the window.
    const SDL_Rect part{shownArea.left, shownArea.top, shownArea.Width(), shownArea.Height()};
    SDL_RenderCopy(sdl->renderer.get(), sdl->texture.get(), &part, nullptr);
  } else if (sdl->texture) {
    // The texture's own size is used, so the picture is placed in the area without scaling.
    const SDL_Rect area{clientRect.left, clientRect.top, textureWidth, textureHeight};
    SDL_RenderCopy(sdl->renderer.get(), sdl->texture.get(), nullptr, &area);
  }
  SDL_RenderPresent(sdl->renderer.get());
}

// An area that misses the surface entirely counts as none. With no renderer the choice is only
// stored.
void CWin32Window::SetShownArea(const TWinRect* area) {
  const TWinRect part = area && surface ? WinRectIntersect(*area, surface->GetBounds()) : TWinRect{};
  const bool shows = area && surface && !part.IsEmpty();
  if (!sdl->renderer) {
    showsArea = shows;
    shownArea = part;
    return;
  }
  // The size is saved on the first area only; a second call while one is shown would otherwise
  // save the first area's size as the one to restore.
  if (shows && !showsArea) SDL_RenderGetLogicalSize(sdl->renderer.get(), &logicalWidthBefore, &logicalHeightBefore);
  if (shows) {
    SDL_RenderSetLogicalSize(sdl->renderer.get(), part.Width(), part.Height());
  } else if (showsArea) {
    SDL_RenderSetLogicalSize(sdl->renderer.get(), logicalWidthBefore, logicalHeightBefore);
    // No logical size before: SDL leaves the area's scale and viewport.
    if (!logicalWidthBefore || !logicalHeightBefore) {
      SDL_RenderSetViewport(sdl->renderer.get(), nullptr);
      SDL_RenderSetScale(sdl->renderer.get(), 1.0f, 1.0f);
    }
  }
  // RenderFrame reads these two fields, so they must be set before it draws.
  showsArea = shows;
  shownArea = part;
  RenderFrame();
}

// The control gallery of the sample scene: one dialog with every control of
// the toolkit, its pictures read from the file tree.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/shell/SampleScene.h"
#include "game/shell/SampleScene_Text.h"
#include "zovm/file/CRLCache.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CImage.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIImgButton.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr char CONTROLS[] = "data/ui/controls/";
constexpr char GROUND_TILE[] = "data/ui/tile.bmp";
constexpr char SMALL_FONT[] = "data/fonts/UiSmall.abcf";
constexpr char LARGE_FONT[] = "data/fonts/UiLarge.abcf";
// Frame letters of the four-column strips: normal, hover, pressed, disabled.
constexpr char STRIP_LETTERS[] = "ABCCD";

// The dotted ring drawn around the focused control.
TWinRect FocusRing(const CWindow* window) {
  // Two pixels outside the control on each side: an 18 x 18 box gets a 22 x 22 ring. SetFocusTo
  // invalidates this same rectangle, so a wider ring must be changed here for both drawing and
  // erasing.
  TWinRect r;
  window->GetRect(&r);
  return TWinRect{static_cast<i16>(r.left - 2), static_cast<i16>(r.top - 2), static_cast<i16>(r.right + 2),
                  static_cast<i16>(r.bottom + 2)};
}

// Inclusive corners from a position and a size; Rect(96, 40, 832, 688) ends at (927, 727). The
// sums are made in i32 and then narrowed, so the results have to fit i16.
TWinRect Rect(i32 left, i32 top, i32 width, i32 height) {
  return TWinRect{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(left + width - 1),
                  static_cast<i16>(top + height - 1)};
}

// A picture in the 5-5-5 format of the surfaces, so that drawing it is a
// plain copy. Null with the error when it cannot be read.
std::unique_ptr<CBitmap> LoadSurfaceBitmap(const std::string& path, TErrorId* err) {
  std::unique_ptr<CBitmap> loaded = LoadBmp(path.c_str(), err);
  // A failed load and a bitmap already in the right format both leave here; the failed one is
  // null, with the error set by LoadBmp.
  if (!loaded || loaded->GetType() == PIXEL_555) return loaded;
  auto converted = std::make_unique<CBitmap>();
  if (TErrorId e = converted->Create(loaded->GetWidth(), loaded->GetHeight(), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    *err = e;
    return nullptr;
  }
  CMemoryDC dc(converted.get());
  // Drawn without a transparent colour, so every source pixel is carried over. TextButton depends
  // on that: it reads the corner pixel of the converted strip as its transparent colour.
  dc.DrawBitmap(loaded.get(), 0, 0, loaded->GetWidth(), loaded->GetHeight(), 0, 0, TRANSPARENT_NONE, nullptr);
  return converted;
}

// A line of text; never takes the mouse.
class CGalleryLabel : public CUIControl {
 public:
  CGalleryLabel(CWindow* newParent, const TWinRect& newRect, CGlyphFont* newFont, u32 newPixel, std::string newText)
      : CUIControl(newParent, &newRect, WS_VISIBLE | WS_TRANSPARENT | UIS_INACTIVE, 0, 0),
        font(newFont),
        pixel(newPixel),
        text(std::move(newText)) {}

  void Paint(CDC* dc, const TWinRect& clip) override {
    if (font) FontDrawText(dc, font, rect.left, rect.top, text.c_str(), -1, pixel);
  }
  void SetText(std::string newText) {
    // An unchanged text asks for no repaint, which matters for values reported again, such as a
    // count held at its limit.
    if (newText == text) return;
    text = std::move(newText);
    Invalidate(nullptr, 1);
  }

 private:
  // Borrowed from the art; null when the font could not be loaded, and Paint then draws nothing.
  CGlyphFont* font;
  u32 pixel;
  std::string text;
};

// The ground under the dialog: the stone tile over the whole screen.
class CGalleryGround : public CWindow {
 public:
  CGalleryGround(CWindow* newParent, const TWinRect& newRect, const CBitmap* newTile)
      : CWindow(newParent, &newRect, WS_VISIBLE), tile(newTile) {}
  void Paint(CDC* dc, const TWinRect& clip) override {
    if (!tile) {
      dc->FillRect(clip, Pixel555(40, 40, 48));
      return;
    }
    dc->DrawTiled(rect, tile, tile->GetBounds(), TRANSPARENT_NONE, nullptr, 0, 0);
  }

 private:
  const CBitmap* tile;
};

}  // namespace

// The pictures and fonts of the gallery.
struct CSampleGallery::TArt {
  // The art owns these bitmaps while the windows keep plain pointers to them, so a bitmap may not
  // be replaced or freed while the gallery's windows exist.
  std::unique_ptr<CBitmap> ground, backdrop, panel, button, check, radio, thumbV, thumbH, trackV, trackH, up, down,
      left, right, spin, spinUp, spinDown;
  // Fonts of the resource cache, released with the art.
  void* smallObject = nullptr;
  void* largeObject = nullptr;
  // Typed views of the two cache objects above. They own nothing; the untyped pointers are the
  // ones given back to the cache.
  CGlyphFont* small = nullptr;
  CGlyphFont* large = nullptr;

  ~TArt() {
    // A null pointer means that the load failed or was not tried, so there is no reference to give
    // back.
    if (smallObject) (void)g_ResourceCache->Release(RESOURCE_AAFONT, &smallObject);
    if (largeObject) (void)g_ResourceCache->Release(RESOURCE_AAFONT, &largeObject);
  }

  TErrorId Load() {
    // Ties a member to its file name. A new control picture needs a member above and a row in this
    // table.
    struct TEntry {
      std::unique_ptr<CBitmap>* slot;
      const char* name;
    };
    const TEntry entries[] = {
        {&backdrop, "backdrop.bmp"}, {&panel, "panel.bmp"},         {&button, "button.bmp"},
        {&check, "check.bmp"},       {&radio, "radio.bmp"},         {&thumbV, "thumb_v.bmp"},
        {&thumbH, "thumb_h.bmp"},    {&trackV, "track_v.bmp"},      {&trackH, "track_h.bmp"},
        {&up, "scroll_up.bmp"},      {&down, "scroll_down.bmp"},    {&left, "scroll_left.bmp"},
        {&right, "scroll_right.bmp"}, {&spin, "spin.bmp"},          {&spinUp, "spin_up.bmp"},
        {&spinDown, "spin_down.bmp"},
    };
    // Stops at the first picture that fails. Those already loaded stay in their members and are
    // freed with the art, so the caller has nothing to undo.
    for (const TEntry& entry : entries) {
      TErrorId err = nullptr;
      *entry.slot = LoadSurfaceBitmap(std::string(CONTROLS) + entry.name, &err);
      // A missing bitmap without an error text is still reported as a failure, because a null
      // return would mean success.
      if (!*entry.slot) return err ? err : ERR_UNKNOWN;
    }
    // The ground is decoration: without it the ground is a plain colour.
    TErrorId groundErr = nullptr;
    // The error is dropped on purpose of the return value: a null ground still lets Load succeed,
    // and CGalleryGround fills with a plain colour instead.
    ground = LoadSurfaceBitmap(GROUND_TILE, &groundErr);
    // Without fonts the gallery works all the same, only without its texts.
    if (g_ResourceCache) {
      // On failure the pointer is set back to null, so the destructor does not release it and the
      // cast below gives a null font.
      if (g_ResourceCache->Load(RESOURCE_AAFONT, SMALL_FONT, &smallObject, RESOURCE_EXTRA_NONE)) smallObject = nullptr;
      if (g_ResourceCache->Load(RESOURCE_AAFONT, LARGE_FONT, &largeObject, RESOURCE_EXTRA_NONE)) largeObject = nullptr;
      small = static_cast<CGlyphFont*>(smallObject);
      large = static_cast<CGlyphFont*>(largeObject);
    }
    return nullptr;
  }
};

// The dialog: a framed panel holding the controls; handles their notices and
// the keyboard.
class CGalleryDialog : public CUIControl {
 public:
  CGalleryDialog(CWindow* newParent, const TWinRect& newRect, COSApp* newApp, CSampleGallery::TArt* newArt)
      : CUIControl(newParent, &newRect, WS_VISIBLE | WS_TRANSPARENT, GALLERY_DIALOG, 0), app(newApp), art(newArt) {}

  void Build();

  const TGalleryState& GetState() const { return state; }

  i32 OnMessage(TMessage* msg) override {
    switch (msg->id) {
      case UIM_COMMAND:
        // The detour through a signed pointer-sized type keeps negative values negative when they
        // are narrowed to i32. The spin's step needs this, as -1 means one soldier fewer.
        OnCommand(static_cast<u32>(msg->param1), static_cast<i32>(static_cast<std::intptr_t>(msg->param2)));
        return 0;
      // The four scroll notices are treated alike: the new position is in param1, and the sender
      // tells OnScroll which bar moved.
      case UIM_SCROLL_PAGE:
      case UIM_SCROLL_STEP:
      case UIM_SCROLL_DRAG:
      case UIM_SCROLL_RELEASE:
        OnScroll(msg->sender, static_cast<i32>(static_cast<std::intptr_t>(msg->param1)));
        return 0;
      case UIM_SPIN:
        Spin(static_cast<i32>(static_cast<std::intptr_t>(msg->param1)));
        return 0;
      // Answered here so that these notices do not reach the base class; the dialog reacts to
      // commands alone.
      case UIM_BUTTONSTATE:
        return 0;
      default:
        return CUIControl::OnMessage(msg);
    }
  }

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override {
    // Masking the passed-up flag lets a key press that a focused child handed on be treated like
    // one sent to the dialog itself.
    if ((event & ~UI_PASSED_UP) != UIM_KEYDOWN) return;
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    switch (key) {
      case VKEY_TAB:
        MoveFocus(app && app->IsKeyDown(VKEY_SHIFT) ? -1 : 1);
        break;
      case VKEY_SPACE:
      case VKEY_RETURN:
        // The cast gives null for a focus that is not a button, so Space and Enter then do
        // nothing. Click follows the button's own path, and the result comes back as a command.
        if (auto* button = ObjectCast<CUIButton>(focus)) button->Click();
        break;
      case VKEY_LEFT:
      case VKEY_UP:
      case VKEY_RIGHT:
      case VKEY_DOWN: {
        const i32 sign = key == VKEY_LEFT || key == VKEY_UP ? -1 : 1;
        if (auto* bar = ObjectCast<CUIScroll>(focus)) {
          // With a step of 1, Down moves the bar from 40 to 41. The position is read back
          // afterwards, so the state records what the bar accepted, for instance at the end of its
          // range.
          bar->SetPos(bar->GetPos() + sign * bar->GetStep(), 1);
          // The dialog calls its own handler with the bar's address, so the keyboard updates the
          // state and labels just as a scroll notice does.
          OnScroll(WindowAddress(bar), bar->GetPos());
        } else if (focus && focus->GetId() == GALLERY_SPIN) {
          // The up arrow has sign -1 and so gives a step of +1: 12 soldiers become 13.
          Spin(-sign);  // up spins up
        }
        break;
      }
      case VKEY_ESCAPE:
        if (app) app->Quit();
        break;
      default:
        break;
    }
  }

  // Clicks on the dialog's own area take the keyboard focus to it.
  void OnMouse(u32 event, const TWinPoint* point) override {
    // The equality matches a press that a child passed up, not one made directly on the dialog.
    // The event does not name the child, so the hovered window stands for it, and it takes the
    // focus if it is a tab stop.
    if (event == UIM_LBUTTONDOWN + UI_PASSED_UP && desktop) {
      CWindow* hover = desktop->GetHover();
      if (hover && hover->HasStyle(UIS_TABSTOP)) SetFocusTo(hover);
    }
  }

  void PaintOver(CDC* dc, const TWinRect& clip) override {
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    // A focus outside the dialog gets no ring. The ring reaches beyond the control's own
    // rectangle, so the parent draws it.
    if (!focus || !IsChild(focus)) return;
    dc->DrawRect(FocusRing(focus), Pixel555(250, 214, 110), 0xCCCC);
  }

 private:
  // The strip is borrowed from the art. rows is 1 for the arrow buttons and 2 for toggles, whose
  // second row shows the other check state.
  CUIButton* StripButton(u32 buttonId, const TWinRect& r, u32 buttonStyle, const CBitmap* strip, i16 rows) {
    auto* button = MakeWindow<CUIButton>(this, &r, buttonStyle | WS_VISIBLE | UIS_TABSTOP, buttonId, 0);
    (void)button->SetBitmap(strip, 0, 0, STRIP_LETTERS, rows);
    return button;
  }

  // A push button: the button strip under a centred text.
  CUIImgButton* TextButton(u32 buttonId, i32 x, i32 y, const char* text, u32 buttonStyle) {
    // Ownership runs inwards out: the background moves into the text image, which then moves into
    // the button. If the strip is refused, the function returns null before a window is made.
    auto background = std::make_unique<CBitmapImage>();
    // The strip stays the art's: the art outlives the windows.
    if (background->SetBitmap(art->button.get(), 4, 1, 0)) return nullptr;
    (void)background->SetProperty(IMAGE_PROP_TRANSPARENT, art->button->GetPixel(0, 0));
    auto image = std::make_unique<CTextImage>();
    image->Init(text, art->small, std::move(background));
    // The font is a cache resource that the art releases; the image must not free it as well.
    image->SetOwnsFont(false);
    const TImageColour ink{0x30, 0x24, 0x18, 0};
    const TImageColour grey{0x70, 0x70, 0x70, 0};
    // SetFrame selects the frame that SetFrameText then changes, so the two calls belong together
    // in this order. The last column is the disabled look and gets the grey ink.
    for (i32 column = 0; column < 4; ++column) {
      (void)image->SetFrame(column, 0);
      image->SetFrameText(0, 0, column == 3 ? grey : ink);
    }
    const TWinRect r = Rect(x, y, 120, 30);
    auto* button = MakeWindow<CUIImgButton>(this, &r, buttonStyle | WS_VISIBLE | UIS_TABSTOP | BS_AUTOTEXTOFFSET,
                                            buttonId, 0);
    (void)button->SetImage(std::move(image), STRIP_LETTERS);
    return button;
  }

  CGalleryLabel* Label(i32 x, i32 y, std::string text, bool title = false) {
    return MakeWindow<CGalleryLabel>(this, Rect(x, y, 360, title ? 30 : 18), title ? art->large : art->small,
                                     title ? Pixel555(250, 214, 110) : Pixel555(236, 228, 206), std::move(text));
  }

  // row selects the look within the panel picture: Build uses 0 for the whole dialog, 2 for the
  // groups and 1 for raised panels.
  CUIFrame* Panel(const TWinRect& r, i32 row) {
    auto* frame = MakeWindow<CUIFrame>(this, &r, WS_VISIBLE, 0, 0);
    (void)frame->SetImage(art->panel.get(), -1, -1, 3, 16, 16, 16, 16);
    frame->SetRow(row, 0);
    return frame;
  }

  // A column of toggles with their labels; the check of the one numbered
  // checked (from 0) is set. A check strip of two rows.
  void CheckColumn(u32 firstId, const char* const* names, i32 count, i32 x, i32 y, i32 spacing, const CBitmap* strip,
                   i32 checked) {
    // Ids count up from firstId in the order of the names, so the matching TGalleryId values have
    // to be consecutive. With spacing 32 the second box lies 32 pixels below the first, and its
    // label starts 26 pixels to the right of the box.
    for (i32 i = 0; i < count; ++i) {
      CUIButton* box = StripButton(firstId + static_cast<u32>(i), Rect(x, y + spacing * i, 18, 18), BS_TOGGLE, strip, 2);
      box->SetCheck(i == checked ? 1 : 0, 0);
      Label(x + 26, y + spacing * i, names[i]);
    }
  }

  // A scroll bar over the whole of area with its arrow buttons at the ends
  // and its track frame between them; the ids follow barId in the order of
  // TGalleryId (back, forward, track).
  CUIScroll* ScrollGroup(u32 barId, const TWinRect& area, u32 barStyle, i32 min, i32 max, i32 page, i32 pos) {
    const bool isVertical = (barStyle & SBS_VSCROLL) != 0;
    const i32 length = isVertical ? area.Height() : area.Width();
    // Maps a distance along the bar to a rectangle 18 pixels thick, so the code below need not ask
    // about the direction.
    auto at = [&](i32 offset, i32 size) {
      return isVertical ? Rect(area.left, area.top + offset, 18, size) : Rect(area.left + offset, area.top, size, 18);
    };
    // Leaves 18 pixels at both ends for the arrows: a length of 240 gives a middle of 204 from
    // offset 18, with the arrows at offsets 0 and 222.
    const TWinRect middle = at(18, length - 36);
    // The track has the same rectangle as the bar and is made before it, so that it lies
    // underneath.
    auto* track = MakeWindow<CUIFrame>(this, &middle, WS_VISIBLE, barId + 3, 0);
    if (isVertical) {
      (void)track->SetImage(art->trackV.get(), -1, -1, 1, 0, 18, 8, 32);
    } else {
      (void)track->SetImage(art->trackH.get(), -1, -1, 1, 8, 32, 0, 18);
    }
    const CBitmap* arrows[2] = {isVertical ? art->up.get() : art->left.get(),
                                isVertical ? art->down.get() : art->right.get()};
    for (u32 end = 0; end < 2; ++end) {
      CUIButton* arrow = StripButton(barId + 1 + end, at(end ? length - 18 : 0, 18), BS_AUTOREPEAT, arrows[end], 1);
      // The arrows refer to the bar by id, because the bar is made after them.
      arrow->SetTargetId(barId);
      arrow->ModifyStyle(0, UIS_TABSTOP, 0);
    }
    auto* bar = MakeWindow<CUIScroll>(this, &middle, WS_VISIBLE | UIS_TABSTOP | SBS_AUTOMOVE | SBS_AUTOREPEAT | barStyle,
                                      barId, 0);
    (void)bar->SetThumb(barId + 1, barId + 2, isVertical ? art->thumbV.get() : art->thumbH.get(), 0, 0, STRIP_LETTERS);
    bar->SetBackgroundId(barId + 3);
    // The range is set before the position, so that pos is given to a bar that already has its
    // limits.
    bar->SetRange(min, max, page, 1, 0);
    bar->SetPos(pos, 0);
    return bar;
  }

  void MoveFocus(i32 direction) {
    // The list is gathered anew for every move, so controls that were hidden or disabled in the
    // meantime drop out without bookkeeping.
    std::vector<CWindow*> stops;
    // Children run from the topmost to the bottom one: the bottom one was made first.
    for (CWindow* w = GetLastChild(); w; w = w->GetPrevSibling()) {
      if (w->HasStyle(WS_VISIBLE | UIS_TABSTOP) && !w->HasStyle(UIS_DISABLED)) stops.push_back(w);
    }
    if (stops.empty()) return;
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    auto at = std::find(stops.begin(), stops.end(), focus);
    const i32 count = static_cast<i32>(stops.size());
    // When the focus is not among the stops, forward starts at -1 and lands on the first stop,
    // while backward starts at 0 and wraps to the last.
    i32 index = at == stops.end() ? (direction > 0 ? -1 : 0) : static_cast<i32>(at - stops.begin());
    // The remainder of a negative number is negative in C++, hence the added count. With five
    // stops, going back from 0 gives -1 % 5 = -1, then 4.
    index = ((index + direction) % count + count) % count;
    SetFocusTo(stops[static_cast<size_t>(index)]);
  }

  void SetFocusTo(CWindow* window) {
    if (!desktop) return;
    CWindow* old = desktop->GetFocus();
    if (old == window) return;
    desktop->SetFocus(window);
    // Both rings are invalidated, to erase the old one and draw the new one. They lie partly
    // outside the controls, so repainting just the controls would leave traces.
    for (CWindow* w : {old, window}) {
      if (w) desktop->InvalidateRect(FocusRing(w), nullptr, 0);
    }
  }

  void SetStatus(std::string text) {
    // The state keeps the bare text; the "Last: " prefix exists in the label alone.
    state.status = std::move(text);
    status->SetText("Last: " + state.status);
  }

  void OnCommand(u32 from, i32 check) {
    char line[96];
    switch (from) {
      case GALLERY_OPEN:
        ++state.opened;
        std::snprintf(line, sizeof line, "The gate opens (%d)", state.opened);
        SetStatus(line);
        break;
      case GALLERY_REPEAT:
        ++state.repeats;
        std::snprintf(line, sizeof line, "Repeat %d", state.repeats);
        repeatLabel->SetText(line);
        SetStatus(line);
        break;
      case GALLERY_BEVEL:
        // The repeat label has to be reset along with its counter, since it is written only when a
        // command arrives. The other values of the state stay as they are.
        state.opened = state.repeats = 0;
        repeatLabel->SetText("Repeat 0");
        SetStatus("Counters reset");
        break;
      case GALLERY_CHECK_FOG:
        state.fog = check != 0;
        SetStatus(state.fog ? "Fog of war shown" : "Fog of war hidden");
        break;
      case GALLERY_CHECK_NIGHT:
        state.night = check != 0;
        SetStatus(state.night ? "Night watch on" : "Night watch off");
        break;
      case GALLERY_RADIO_EASY:
      case GALLERY_RADIO_NORMAL:
      case GALLERY_RADIO_HARD: {
        // Relies on the three radio ids being consecutive: the normal one gives 1, which also
        // selects the second of the names below.
        state.difficulty = static_cast<i32>(from - GALLERY_RADIO_EASY);
        // The radios are plain toggles, so exclusiveness is made here. The clicked one is set
        // again too, so clicking it twice cannot leave the group without a choice.
        for (u32 radioId = GALLERY_RADIO_EASY; radioId <= GALLERY_RADIO_HARD; ++radioId) {
          if (auto* radio = ObjectCast<CUIButton>(FindChild(radioId))) radio->SetCheck(radioId == from ? 1 : 0, 1);
        }
        static const char* const names[] = {"Difficulty: easy", "Difficulty: normal", "Difficulty: hard"};
        SetStatus(names[state.difficulty]);
        break;
      }
      case GALLERY_QUIT:
        if (app) app->Quit();
        break;
      default:
        break;
    }
  }

  void OnScroll(std::uintptr_t sender, i32 pos) {
    char line[64];
    // The bar pointers are null until Build stores them; the tests ignore scroll notices that come
    // earlier.
    if (vertical && sender == WindowAddress(vertical)) {
      state.volume = pos;
      std::snprintf(line, sizeof line, "Volume %d", pos);
      volumeLabel->SetText(line);
      SetStatus(line);
    } else if (horizontal && sender == WindowAddress(horizontal)) {
      state.speed = pos;
      std::snprintf(line, sizeof line, "Speed %d", pos);
      speedLabel->SetText(line);
      SetStatus(line);
    }
  }

  void Spin(i32 step) {
    // A step beyond a limit leaves the count at that limit, but the status line is still
    // rewritten.
    state.soldiers = std::clamp(state.soldiers + step, GALLERY_SOLDIERS_MIN, GALLERY_SOLDIERS_MAX);
    char line[64];
    std::snprintf(line, sizeof line, "Soldiers %d", state.soldiers);
    soldiersLabel->SetText(line);
    SetStatus(line);
  }

  COSApp* app;
  CSampleGallery::TArt* art;
  // The bars take their starting positions from these defaults, so the state has to be complete
  // before Build runs.
  TGalleryState state;
  // Build sets these pointers to child windows of the dialog; the dialog writes through them but
  // does not delete them itself.
  CGalleryLabel* status = nullptr;
  CGalleryLabel* repeatLabel = nullptr;
  CGalleryLabel* volumeLabel = nullptr;
  CGalleryLabel* speedLabel = nullptr;
  CGalleryLabel* soldiersLabel = nullptr;
  CUIScroll* vertical = nullptr;
  CUIScroll* horizontal = nullptr;
};

// Must run once, after construction and before input is handled, because the command handlers use
// the labels it stores without testing them. Creation order is also stacking order and Tab order:
// a control added in the middle changes both.
void CGalleryDialog::Build() {
  // Child rectangles use the same coordinates as the dialog's own, so positions are offsets added
  // to its left and top corner.
  const i32 L = rect.left;
  const i32 T = rect.top;
  const i32 W = rect.Width();
  const i32 H = rect.Height();
  // Made bottom first: the frames lie under the controls.
  Panel(rect, 0);
  Label(L + 28, T + 14, "Control gallery", true);

  // Buttons.
  const TWinRect buttons = Rect(L + 20, T + 56, 380, 300);
  Panel(buttons, 2);
  Label(buttons.left + 16, buttons.top + 10, "Buttons");
  TextButton(GALLERY_OPEN, buttons.left + 16, buttons.top + 40, "Open gate", 0);
  TextButton(GALLERY_REPEAT, buttons.left + 16, buttons.top + 80, "Hold to repeat", BS_AUTOREPEAT);
  repeatLabel = Label(buttons.left + 148, buttons.top + 86, "Repeat 0");
  TextButton(GALLERY_DISABLED, buttons.left + 16, buttons.top + 120, "Disabled", UIS_DISABLED);
  {
    // A bevel drawn by code, with its text: pressed and hover colours per column.
    auto bevel = std::make_unique<CButtonImage>();
    // Three columns for normal, hover and pressed. There is no disabled look, so the letters given
    // to the button below end in A and reuse the first column.
    bevel->Init(120, 30, 3, 1);
    const TImageColour looks[3][3] = {{{0xA0, 0xB4, 0xC8, 0}, {0x30, 0x38, 0x44, 0}, {0x60, 0x6C, 0x7C, 0}},
                                      {{0xC0, 0xD4, 0xE8, 0}, {0x30, 0x38, 0x44, 0}, {0x78, 0x86, 0x98, 0}},
                                      {{0x30, 0x38, 0x44, 0}, {0xA0, 0xB4, 0xC8, 0}, {0x50, 0x5A, 0x68, 0}}};
    for (i32 column = 0; column < 3; ++column) {
      (void)bevel->SetFrame(column, 0);
      // The colours are set before the bevel moves into the text image; afterwards the local
      // pointer is empty.
      bevel->SetFrameColours(looks[column][0], looks[column][1], looks[column][2]);
    }
    auto text = std::make_unique<CTextImage>();
    text->Init("Reset counters", art->small, std::move(bevel));
    text->SetOwnsFont(false);
    for (i32 column = 0; column < 3; ++column) {
      (void)text->SetFrame(column, 0);
      text->SetFrameText(0, 0, TImageColour{0xF0, 0xF0, 0xF0, 0});
    }
    const TWinRect r = Rect(buttons.left + 16, buttons.top + 160, 120, 30);
    auto* button = MakeWindow<CUIImgButton>(this, &r, WS_VISIBLE | UIS_TABSTOP | BS_AUTOTEXTOFFSET, GALLERY_BEVEL, 0);
    (void)button->SetImage(std::move(text), "ABCCA");
  }
  // Check boxes and radio buttons: a strip with a row per check state.
  const char* checkNames[] = {"Show fog of war", "Night watch"};
  CheckColumn(GALLERY_CHECK_FOG, checkNames, 2, buttons.left + 200, buttons.top + 40, 32, art->check.get(), 0);
  const char* radioNames[] = {"Easy", "Normal", "Hard"};
  // The checked index 1 preselects "Normal".
  CheckColumn(GALLERY_RADIO_EASY, radioNames, 3, buttons.left + 200, buttons.top + 120, 28, art->radio.get(), 1);

  // Scroll bars and the spin.
  const TWinRect scrolls = Rect(L + 420, T + 56, 392, 300);
  Panel(scrolls, 2);
  Label(scrolls.left + 16, scrolls.top + 10, "Scroll bars and spin");
  // The bar's area is 18 x 240, arrows included. It runs from 0 to 100 with a page of 10 and
  // starts at the volume in the state.
  vertical = ScrollGroup(GALLERY_VSCROLL, Rect(scrolls.left + 24, scrolls.top + 40, 18, 240),
                         SBS_VSCROLL | SBS_AUTODISABLE, 0, 100, 10, state.volume);
  // The label's text is fixed, while the bar starts from state.volume, so a changed default has to
  // be changed here as well. The same holds for the speed and the soldiers.
  volumeLabel = Label(scrolls.left + 54, scrolls.top + 40, "Volume 40");
  horizontal = ScrollGroup(GALLERY_HSCROLL, Rect(scrolls.left + 80, scrolls.top + 100, 290, 18), 0, 1, 10, 3,
                           state.speed);
  speedLabel = Label(scrolls.left + 80, scrolls.top + 72, "Speed 3");
  {
    const TWinRect spinRect = Rect(scrolls.left + 80, scrolls.top + 160, 18, 32);
    auto* spin = MakeWindow<CUISpin>(this, &spinRect, WS_VISIBLE | UIS_TABSTOP, GALLERY_SPIN, 0);
    (void)spin->SetImages(art->spin.get(), art->spinUp.get(), art->spinDown.get(), 0, 0);
    soldiersLabel = Label(scrolls.left + 108, scrolls.top + 168, "Soldiers 12");
  }

  // Frames and backgrounds.
  const TWinRect frames = Rect(L + 20, T + 372, 380, 230);
  Panel(frames, 2);
  Label(frames.left + 16, frames.top + 10, "Frames and backgrounds");
  // Made after the group's panel, so this raised panel lies on top of it.
  Panel(Rect(frames.left + 16, frames.top + 40, 160, 100), 1);
  Label(frames.left + 32, frames.top + 80, "Raised panel");
  {
    const TWinRect r = Rect(frames.left + 196, frames.top + 40, 168, 100);
    auto* back = MakeWindow<CUIBkgnd>(this, &r, WS_VISIBLE, 0, 0);
    const u32 fill = 0x3C4656, outerLight = 0xD8B878, outerDark = 0x201810, innerLight = 0x607088,
              innerDark = 0x1C2028;
    back->SetColors(&fill, &outerLight, &outerDark, &innerLight, &innerDark);
    Label(r.left + 16, r.top + 40, "Bevelled background");
  }
  {
    // A dark frame over the right half of a raised panel.
    Panel(Rect(frames.left + 16, frames.top + 152, 348, 60), 1);
    Label(frames.left + 32, frames.top + 172, "Half in shadow: a dark frame lies over it");
    // The offset 190 is 16 + 348 / 2, the middle of the panel below, and 174 is half its width.
    // The shade is made after the label, so it darkens the text as well as the panel.
    const TWinRect shade = Rect(frames.left + 190, frames.top + 152, 174, 60);
    MakeWindow<CUIDarkFrame>(this, &shade, WS_VISIBLE | UIS_INACTIVE, 0, 0);
  }

  // Room for the text field, list and combo box.
  const TWinRect reserved = Rect(L + 420, T + 372, 392, 230);
  Panel(reserved, 2);
  Label(reserved.left + 16, reserved.top + 10, "Text field, list and combo box");
  // Draws nothing visible and takes no input; it gives the area an id by which Find can return its
  // rectangle's window.
  MakeWindow<CUIControl>(this, &reserved, WS_VISIBLE | WS_TRANSPARENT | UIS_INACTIVE, GALLERY_RESERVED, 0);
  AddGalleryTextControls(this, reserved, art->small);

  // Status line and the way out.
  status = Label(L + 28, T + H - 46, "Last: nothing yet");
  // Starts 148 pixels from the right edge and is 120 wide, which leaves a margin of 28, equal to
  // that of the status text on the left.
  TextButton(GALLERY_QUIT, L + W - 148, T + H - 52, "Quit", 0);
}

// The caller owns the returned gallery. The pictures are loaded before a window is made, so a
// failed load returns null with the desktop untouched.
std::unique_ptr<CSampleGallery> CSampleGallery::Create(CDesktop* desktop, COSApp* app, TErrorId* err) {
  std::unique_ptr<CSampleGallery> gallery(new CSampleGallery());
  gallery->art = std::make_unique<TArt>();
  if (TErrorId loadErr = gallery->art->Load()) {
    if (err) *err = loadErr;
    return nullptr;
  }
  TWinRect screen;
  desktop->GetRect(&screen);
  gallery->ground = MakeWindow<CGalleryGround>(desktop, screen, gallery->art->ground.get());
  const TWinRect dialogRect = Rect(96, 40, 832, 688);
  // The dialog is a child of the ground, so both go together; it borrows the art, which the
  // gallery keeps.
  gallery->dialog = MakeWindow<CGalleryDialog>(gallery->ground, dialogRect, app, gallery->art.get());
  gallery->dialog->Build();
  // Gives the keyboard a starting point: keys that the button does not use can be passed up to the
  // dialog.
  desktop->SetFocus(gallery->dialog->FindChild(GALLERY_OPEN));
  desktop->InvalidateRect(screen, nullptr, 0);
  return gallery;
}

// The body runs before the members are destroyed, so the windows are gone before the art frees the
// bitmaps and fonts they point at. The dialog goes with the ground, its parent.
CSampleGallery::~CSampleGallery() { delete ground; }

// The reference points into the dialog and is valid as long as the gallery exists; its values
// change as messages are pumped.
const TGalleryState& CSampleGallery::GetState() const { return dialog->GetState(); }

CWindow* CSampleGallery::Find(u32 id) const { return dialog->FindChild(id); }

CWindow* CSampleGallery::GetDialog() const { return dialog; }

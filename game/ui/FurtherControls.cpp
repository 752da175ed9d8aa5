/*
 * Four dialog controls and the readers that build them from an INI section. A reader makes its
 * control or takes the caller's, fetches pictures and keys, and refuses the control when a
 * required key is missing; optional keys fall back to a default. After that the controls live on
 * messages: the scroller moves on a timer message it posts to itself, the brush row on mouse
 * presses, and the player list fills when its dialog opens. The menu entry is put together from
 * parts read by other readers, and its bullets are placed last because their position depends on
 * the finished text.
 */
#include "game/ui/FurtherControls.h"

#include <algorithm>

#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/InfobarControls.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Negative coordinates stand for "no point given": KeyOf turns them into TRANSPARENT_NONE instead
// of asking the picture for a pixel.
constexpr TWinPoint NO_POINT{-1, -1};


TWinRect RectOf(const CWindow* window) {
  TWinRect r;
  window->GetRect(&r);
  return r;
}

// Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536, so a far-off coordinate
// stays on its own side.
i16 Short(i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); }

// The see-through value of an image value's point; none for a point outside.
u32 KeyOf(const CBitmap* image, TWinPoint point) {
  if (point.x < 0 || point.y < 0) return TRANSPARENT_NONE;
  const u32 pixel = image->GetPixel(point.x, point.y);
  return pixel == PIXEL_INVALID ? TRANSPARENT_NONE : pixel;
}

}  // namespace

// --- CVXUIBmpScrollCtl ----------------------------------------------------------

CVXUIBmpScrollCtl::CVXUIBmpScrollCtl(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

// Without a desktop or an application the clock reads 0, and Start then begins at offset 0.
u32 CVXUIBmpScrollCtl::Now() const {
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

// Call it once per control: each call posts a tick, and every tick posts the next, so a second
// call would add a second chain.
void CVXUIBmpScrollCtl::Start(const CBitmap* picture, u16 pixelsPerSecond, u16 updateMs) {
  image = picture;
  speed = pixelsPerSecond;
  updateTime = updateMs;
  startTime = Now();
  const i32 width = image ? image->GetWidth() : 0;
  // The clock picks the first offset: at time 1000 a picture 300 wide starts at 100. The width
  // test keeps the remainder from dividing by 0.
  offsetAtStart = width > 0 ? static_cast<i32>(startTime % static_cast<u32>(width)) : 0;
  currentOffset = offsetAtStart;
  // One timer chain: the first tick comes at the next idle step.
  (void)PostMessage(this, UIM_BMPSCROLL_TICK, 0, 0, 0);
}

void CVXUIBmpScrollCtl::Advance(u32 dueTime) {
  const i64 width = image ? image->GetWidth() : 0;
  if (width <= 0) return;
  // The distance is counted from the start, not added up per tick, so rounding does not pile up.
  // The u32 difference stays right when the clock wraps, and i64 keeps the product from
  // overflowing. With speed 50, 2000 ms give 100 pixels; from start offset 250 in a picture 300
  // wide that is 350 % 300 = 50.
  const i64 moved = i64{static_cast<u32>(dueTime - startTime)} * speed / 1000;
  currentOffset = static_cast<i32>((offsetAtStart + moved) % width);
}

i32 CVXUIBmpScrollCtl::OnMessage(TMessage* msg) {
  if (msg->id != UIM_BMPSCROLL_TICK) return CUIControl::OnMessage(msg);
  // The due time sets the offset, not the moment of handling, so a tick handled late still shows
  // the position it was due for.
  Advance(msg->dueTime);
  Invalidate(nullptr, 1);
  (void)PostMessage(this, UIM_BMPSCROLL_TICK, 0, 0, updateTime);
  return 1;
}

void CVXUIBmpScrollCtl::Paint(CDC* dc, const TWinRect& clip) {
  if (!image) return;
  const i32 width = image->GetWidth();
  const i32 height = image->GetHeight();
  // Both copies of the picture can reach beyond the control, so drawing is cut to the overlap of
  // the control and the current clip. The old clip is put back at the end for whoever draws next.
  const TWinRect saved = dc->GetClipRect();
  dc->SetClipRect(TWinRect{std::max(saved.left, rect.left), std::max(saved.top, rect.top),
                           std::min(saved.right, rect.right), std::min(saved.bottom, rect.bottom)});
  // The offset stays below the width, so two copies are enough: at width 300 and offset 100 the
  // first covers -100 to 199 from the control's left edge and the second goes on at 200. This
  // fills a control no wider than the picture at every offset.
  dc->DrawBitmap(image, Short(rect.left - currentOffset), rect.top, image->GetWidth(), Short(height), 0, 0,
                 TRANSPARENT_NONE, nullptr);
  dc->DrawBitmap(image, Short(rect.left + width - currentOffset), rect.top, image->GetWidth(), Short(height), 0, 0,
                 TRANSPARENT_NONE, nullptr);
  dc->SetClipRect(saved);
}

// --- CVXUIBrushSize -------------------------------------------------------------------

CVXUIBrushSize::CVXUIBrushSize(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

// All checks come before the first write, so a refused text leaves the old row whole. "132" gives
// the frames 0, 2, 1.
bool CVXUIBrushSize::SetFrames(const char* digits) {
  const std::string text = digits ? digits : "";
  if (text.empty() || text.size() > BRUSHSIZE_MAX_ITEMS) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; })) return false;
  itemCount = static_cast<u32>(text.size());
  for (u32 i = 0; i < itemCount; ++i) frames[i] = static_cast<u8>(text[i] - '1');
  return true;
}

void CVXUIBrushSize::Paint(CDC* dc, const TWinRect& clip) {
  if (!image) return;
  for (u32 i = 0; i < itemCount; ++i) {
    // The digit picks the column and the selection picks the row: with items 20 wide, the third
    // item with digit '5' is drawn at left + 40 and cut from x = 80, and from y = itemHeight when
    // it is selected.
    dc->DrawBitmap(image, Short(rect.left + static_cast<i32>(i) * itemWidth), rect.top, itemWidth, itemHeight,
                   Short(itemWidth * frames[i]), static_cast<i32>(i) == selected ? itemHeight : 0, TRANSPARENT_NONE,
                   nullptr);
  }
}

void CVXUIBrushSize::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_LBUTTONDOWN && point && itemWidth > 0) {
    // With the control at x = 100 and items 20 wide, a press at 145 gives 45 / 20 = item 2.
    const i32 item = (point->x - rect.left) / itemWidth;
    // A press beside the last item picks none that does not exist.
    if (item >= 0 && item < static_cast<i32>(itemCount)) {
      selected = item;
      Invalidate(nullptr, 1);
    }
  }
  // The base class gets every event, also a press that has just changed the selection.
  CUIControl::OnMouse(event, point);
}

// --- CVXUIPlayerComboBox ---------------------------------------------------------------

CVXUIPlayerComboBox::CVXUIPlayerComboBox(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIComboBox(newParent, newRect, newStyle, 0, 0) {}

// The order matters: the items hold pointers into names, so they must be gone before names is
// cleared, and none may be added while names can still grow and move its strings.
void CVXUIPlayerComboBox::Fill(i32 notify) {
  CUISList* items = GetList();
  if (!items) return;
  (void)items->RemoveItems(0, items->GetCount(), 1);
  names.clear();
  // Keeps a NumberPlayers from the INI file within the player slots; a negative number lists
  // nobody.
  const i32 count = std::clamp(numberPlayers, 0, static_cast<i32>(PLAYER_COUNT));
  for (i32 i = 0; i < count; ++i) {
    const CVXPlayer* player = g_Game ? g_Game->GetPlayer(static_cast<u32>(i)) : nullptr;
    // The slot's own name stands in when there is no game, no player in the slot or an empty name.
    names.push_back(player && !player->playername.empty() ? player->playername : PlayerSlotName(i));
  }
  // The items point into the names: they are added once the names stand.
  for (const std::string& name : names) (void)AddItem(name.c_str(), 0);
  (void)items->Layout(0, 0, 1, 1);
  SetCurSel(0, notify);
}

i32 CVXUIPlayerComboBox::OnMessage(TMessage* msg) {
  const i32 handled = CUIComboBox::OnMessage(msg);
  // Filling waits for the dialog to open, so the list shows the players of that moment and not
  // those of the time the INI file was read.
  if (msg->id == UIM_DIALOG_OPEN) Fill(1);
  return handled;
}

// --- CVXUIMenuBack ------------------------------------------------------------------

CVXUIMenuBack::CVXUIMenuBack(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

void CVXUIMenuBack::LayoutBullets() {
  if (!text || !leftBullet || !rightBullet) return;
  const TWinRect textRect = RectOf(text);
  i32 firstX = 0;
  i32 lastX = 0;
  text->GetCharPos(0, &firstX, nullptr, nullptr, nullptr, nullptr);
  // An empty text asks for character 0 rather than -1.
  text->GetCharPos(std::max(text->GetLength() - 1, 0), nullptr, nullptr, nullptr, &lastX, nullptr);
  auto place = [&](CVXUIIcon* bullet, i32 x) {
    const CBitmap* image = bullet->GetImage();
    const i32 w = image ? image->GetWidth() : 0;
    const i32 h = image ? image->GetHeight() : 0;
    const i32 y = textRect.top + bulletY;
    // Right and bottom belong to the rect, hence the - 1: a picture 16 wide at x = 104 ends at
    // 119.
    bullet->SetRect(TWinRect{Short(x), Short(y), Short(x + w - 1), Short(y + h - 1)}, 1, 0);
    bullet->SetLayoutRect(RectOf(bullet));
  };
  const CBitmap* leftImage = leftBullet->GetImage();
  // With the text at 100, its first character at 30, a distance of 10 and a picture 16 wide, the
  // bullet starts at 104 and ends at 119, which leaves 10 free pixels before the character at 130.
  place(leftBullet, textRect.left + firstX - bulletDistance - (leftImage ? leftImage->GetWidth() : 0));
  place(rightBullet, textRect.left + lastX + bulletDistance);
}

// --- Readers ------------------------------------------------------------------------

TErrorId UIReadBmpScroll(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* scroll = MakeGameControl<CVXUIBmpScrollCtl>(window, parent, WS_VISIBLE);
  // Null when the caller handed in a window of another class.
  if (!scroll) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  TWinPoint point = NO_POINT;
  const CBitmap* image = UIHoldImage(reader, scroll, "Image", &point);
  if (!image) return UIRefuseControl(window, reader, "Image", "Image not found while loading a 'BmpScroll' control!");
  i16 speed = 0;
  if (!UIIniGetShort(reader, "Speed", &speed)) {
    return UIRefuseControl(window, reader, "Speed",
                             "'Speed' key not found or has invalid value while loading a 'BmpScroll' control!");
  }
  i16 update = static_cast<i16>(BMPSCROLL_UPDATE_DEFAULT);
  (void)UIIniGetShort(reader, "UpdateTime", &update);
  scroll->Start(image, static_cast<u16>(speed), static_cast<u16>(update));
  return nullptr;
}

TErrorId UIReadBrushSize(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* brush = MakeGameControl<CVXUIBrushSize>(window, parent, WS_VISIBLE);
  if (!brush) return ERR_BADPARAMS;
  TWinPoint point = NO_POINT;
  brush->image = UIHoldImage(reader, brush, "Image", &point);
  if (!brush->image) {
    return UIRefuseControl(window, reader, "Image",
                             "'Image' key not found or has invalid value while loading a 'BrushSize' control!");
  }
  // An item width of 0 would leave the press nothing to divide by.
  if (!UIIniGetShort(reader, "ItemWidth", &brush->itemWidth) || brush->itemWidth <= 0) {
    return UIRefuseControl(window, reader, "ItemWidth",
                             "'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!");
  }
  if (!UIIniGetShort(reader, "ItemHeight", &brush->itemHeight) || brush->itemHeight < 0) {
    return UIRefuseControl(window, reader, "ItemHeight",
                             "'ItemHeight' key not found or has invalid value while loading a 'BrushSize' control!");
  }
  char frames[UI_INI_VALUE_SIZE];
  // The two calls report in opposite ways: GetString returns an error on failure, SetFrames
  // returns true on success.
  if (reader->GetString("Frames", frames, sizeof frames) || !brush->SetFrames(frames)) {
    return UIRefuseControl(window, reader, "Frames",
                             "'Frames' key not found or has invalid value while loading a 'BrushSize' control!");
  }
  return UIReadControl(window, parent, reader);
}

TErrorId UIReadPlayerCombobox(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* combo = MakeGameControl<CVXUIPlayerComboBox>(window, parent, WS_VISIBLE);
  if (!combo) return ERR_BADPARAMS;
  i32 number = PLAYER_COMBO_DEFAULT;
  // Taken over unchecked; Fill limits it when the list is built.
  if (UIIniGetSignedInt(reader, "NumberPlayers", &number)) combo->numberPlayers = number;
  return UIReadCombobox(window, parent, reader);
}

TErrorId UIReadMenuBack(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* back = MakeGameControl<CVXUIMenuBack>(window, parent, WS_VISIBLE);
  if (!back) return ERR_BADPARAMS;
  back->ModifyStyle(0, UIS_INACTIVE, 0);
  // The parts read the same section beside the menu back, then become its
  // children: it paints, moves and deletes them.
  CWindow* dark = nullptr;
  CWindow* frame = nullptr;
  CWindow* text = nullptr;
  // Until AddChild nobody else owns the parts, so a failed read must delete those made so far;
  // deleting a null one does nothing. The caller's pointer is cleared along with its window so
  // that it does not dangle.
  auto fail = [&](TErrorId err) {
    for (CWindow* part : {dark, frame, text}) delete part;
    delete *window;
    *window = nullptr;
    return err;
  };
  if (TErrorId err = UIReadDarkFrame(&dark, parent, reader)) return fail(err);
  if (TErrorId err = UIReadFrame(&frame, parent, reader)) return fail(err);
  if (TErrorId err = UIReadGameText(&text, parent, reader)) return fail(err);
  back->darkFrame = dark;
  back->frame = frame;
  back->text = ObjectCast<CUITextW>(text);
  back->SetRect(RectOf(dark), 0, 0);
  back->SetLayoutRect(RectOf(dark));
  for (CWindow* part : {dark, frame, text}) back->AddChild(part, 0);
  // The menu back owns the parts from here on; clearing the pointers keeps fail from deleting them
  // a second time.
  dark = frame = text = nullptr;

  // The parts were read from the same section and so from the same "Id". Only the menu back may
  // keep it: the text gets "TextId", or 0 without one, and both frames get 0, so a search by id
  // does not end at a part.
  u32 id = 0;
  if (UIIniGetInt(reader, "Id", &id)) back->SetId(id);
  u32 textId = 0;
  (void)UIIniGetId(reader, "TextId", &textId);
  if (auto* control = ObjectCast<CUIControl>(back->text)) control->SetId(textId);
  for (CWindow* part : {back->frame, back->darkFrame}) {
    if (auto* control = ObjectCast<CUIControl>(part)) control->SetId(0);
  }

  i16 offsets[4] = {};
  (void)UIIniGetShort(reader, "topOffs", &offsets[0]);
  (void)UIIniGetShort(reader, "bottomOffs", &offsets[1]);
  (void)UIIniGetShort(reader, "leftOffs", &offsets[2]);
  (void)UIIniGetShort(reader, "rightOffs", &offsets[3]);
  TWinRect frameRect = RectOf(back->frame);
  // The offsets are stored as top, bottom, left, right, while the rect takes left, top, right,
  // bottom. They are added to the edges, so leftOffs -4 and rightOffs 4 widen a frame from
  // 100..299 to 96..303.
  frameRect = TWinRect{Short(frameRect.left + offsets[2]), Short(frameRect.top + offsets[0]),
                       Short(frameRect.right + offsets[3]), Short(frameRect.bottom + offsets[1])};
  back->frame->SetRect(frameRect, 0, 0);

  if (back->text) {
    back->text->ModifyStyle(TEXTW_ALIGN_CENTER, 0, 0);
    TWinRect textRect = RectOf(back->text);
    back->textWidth = textRect.Width();
    // Centred within its own width (not the unlimited width of a text
    // without a "Width" key), so that the bullets find its characters.
    back->text->SetLayoutWidth(back->textWidth);
    i16 textY = 0;
    (void)UIIniGetShort(reader, "TextYPos", &textY);
    const i32 top = textRect.top + textY;
    // The height becomes one line plus 2 pixels: top 50 and line height 16 give bottom 67, which
    // is 18 rows.
    back->text->SetRect(TWinRect{textRect.left, Short(top), textRect.right, Short(top + back->text->GetLineHeight() + 2 - 1)},
                        0, 0);
  }
  (void)UIIniGetShort(reader, "BulletYPos", &back->bulletY);
  (void)UIIniGetShort(reader, "BulletTextDist", &back->bulletDistance);
  struct TBullet {
    const char* key;
    const char* logLine;
    CVXUIIcon** slot;
  };
  const TBullet bullets[2] = {
      {"LeftImage", "LeftIcon not found while loading an 'MenuFrame' control!", &back->leftBullet},
      {"RightImage", "RightIcon not found while loading an 'MenuFrame' control!", &back->rightBullet}};
  for (const TBullet& bullet : bullets) {
    auto* icon = MakeWindow<CVXUIIcon>(back, nullptr, WS_VISIBLE | UIS_INACTIVE);
    // Set before the picture is taken, so that an icon destroyed by a later refusal still gives it
    // back.
    icon->SetDestroyCallback(UIReleaseGameControl);
    icon->SetAlwaysShown(true);
    TWinPoint point = NO_POINT;
    const CBitmap* image = UIHoldImage(reader, icon, bullet.key, &point);
    if (!image) return UIRefuseControl(window, reader, bullet.key, bullet.logLine);
    icon->SetImage(image, KeyOf(image, point));
    *bullet.slot = icon;
  }
  // Comes last because it needs the text at its final place and width and both pictures, whose
  // sizes enter the positions.
  back->LayoutBullets();
  return nullptr;
}

// The conversation's window: layout from Conv.ini, placing over the map view,
// the texts of each step, drawing, the voice, hovering and the player's
// clicks and Space, the view on the actors.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/ISqrt.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Projection.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/sound/CVXSoundManager.h"
#include "game/ui/CVXConvDialog.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CRLCache.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelDarken.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Size in UTF-16 units of the buffer each text control is attached to; Refresh and AddText make
// one such buffer per control.
constexpr u32 TEXT_BUFFER_UNITS = 16384;
constexpr u32 NAME_STYLE = 0x3800033;
constexpr u32 BODY_STYLE = 0x800033;
constexpr u32 MOVE_HANDLE_STYLE = 3;
// Colours as the text control takes them: blue, green, red.
constexpr u8 WHITE[3] = {255, 255, 255};
// In that byte order this is a light green, the colour of a reply at rest.
constexpr u8 REPLY[3] = {65, 255, 65};
// Little blue with full green and red, so a reply under the pointer turns yellow.
constexpr u8 HOVER[3] = {20, 255, 255};
// Rows left free below each text before the next one starts.
constexpr i32 TEXT_GAP = 8;
// Free columns inside the inner rectangle, on the left and again on the right of each text.
constexpr i32 TEXT_INDENT = 5;
constexpr i32 VOICE_PRIORITY = 1;
constexpr i32 VOICE_VOLUME = 100;
constexpr u32 KEY_SPACE = 32;
constexpr i32 HALF_BRIGHT = 128;

// A handle that does not lead to a map object is skipped, so a speaker that is gone or was never
// set needs no check by the caller.
void RefreshVisibleOf(THandle handle) {
  if (auto* object = ObjectCast<CVXMapObj>(HandleGet(handle))) object->RefreshVisible();
}

void LogText(const char* text) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n %s", text);
}

// Gives null for an empty name, a missing cache or a failed load. A font that did load holds a
// cache reference, which ReleaseFont gives back.
CGlyphFont* LoadFont(const std::string& name) {
  if (!g_ResourceCache || name.empty()) return nullptr;
  void* font = nullptr;
  if (g_ResourceCache->Load(RESOURCE_AAFONT, name.c_str(), &font, RESOURCE_EXTRA_NONE)) return nullptr;
  return static_cast<CGlyphFont*>(font);
}

// Clears the caller's pointer as well, so a second call on the same font does nothing.
void ReleaseFont(CGlyphFont*& font) {
  if (font && g_ResourceCache) {
    void* resource = font;
    (void)g_ResourceCache->Release(RESOURCE_AAFONT, &resource);
  }
  font = nullptr;
}

TWinRect Offset(const TWinRect& r, i32 dx, i32 dy) {
  return {static_cast<i16>(r.left + dx), static_cast<i16>(r.top + dy), static_cast<i16>(r.right + dx),
          static_cast<i16>(r.bottom + dy)};
}

// The bitmap's own top-left pixel names the transparent colour, whatever the source offset is. A
// picture without a bitmap draws nothing.
void DrawWhole(CDC* dc, const CCachedBitmap* picture, i32 x, i32 y, i32 sourceX, i32 sourceY, i32 width,
               i32 height) {
  const CBitmap* bitmap = picture ? picture->GetBitmap() : nullptr;
  if (!bitmap) return;
  const u32 transparent = bitmap->GetPixel(0, 0);
  picture->Draw(*dc, static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(width), static_cast<i16>(height),
                static_cast<i16>(sourceX), static_cast<i16>(sourceY), transparent, nullptr);
}

}  // namespace

// Starts from the defaults in TVXConvLayout and overwrites only the values that read well, so the
// result is usable even from an empty ini.
TVXConvLayout ReadConvLayout(const CHashIni& ini, std::vector<std::string>* missing) {
  TVXConvLayout layout;
  const struct {
    const char* key;
    TWinRect* rect;
  } rects[] = {{"SmallOuter", &layout.smallOuter}, {"SmallInner", &layout.smallInner},
               {"LargeOuter", &layout.largeOuter}, {"LargeInner", &layout.largeInner},
               {"Caption", &layout.caption},       {"Image", &layout.image}};
  for (const auto& r : rects) {
    const char* value = ini.GetString("Rects", r.key);
    i32 x = 0, y = 0, w = 0, h = 0;
    // Catches anything after the fourth number: "8,16,88,96 x" makes sscanf return 5 and the key
    // is refused.
    char end = 0;
    // Four numbers, a positive size, inside what 16-bit window rects hold.
    const bool ok = value && std::sscanf(value, "%d , %d , %d , %d %c", &x, &y, &w, &h, &end) == 4 && w > 0 &&
                    h > 0 && x >= -4096 && y >= -4096 && x <= 4096 && y <= 4096 && w <= 4096 && h <= 4096;
    // A good value is left, top, width and height, stored with inclusive corners: "8, 16, 88, 96"
    // becomes 8, 16, 95, 111. The limits keep the largest corner at 4096 + 4096 - 1 = 8191, well
    // inside 16 bits.
    if (!ok) {
      if (missing) missing->push_back(std::string("Rects/") + r.key);
      continue;
    }
    *r.rect = {static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + w - 1), static_cast<i16>(y + h - 1)};
  }
  const struct {
    const char* key;
    std::string* name;
  } fonts[] = {{"Caption", &layout.captionFont}, {"Body", &layout.bodyFont}};
  for (const auto& f : fonts) {
    const char* value = ini.GetString("Fonts", f.key);
    if (value && *value) {
      *f.name = value;
    } else if (missing) {
      missing->push_back(std::string("Fonts/") + f.key);
    }
  }
  return layout;
}

// --- Construction ------------------------------------------------------------------------

CVXConvDialog::CVXConvDialog(CWindow* owner, i32 horizontal, i32 vertical, const CHashIni* layoutIni)
    : CUIIniDialog(owner) {
  // Both frames are held for the window's whole life, since Refresh may switch from the small to
  // the large one; ReleaseGraphics gives them back.
  smallBitmap = BitmapCacheGet(CONV_SMALL_BITMAP);
  largeBitmap = BitmapCacheGet(CONV_LARGE_BITMAP);
  CHashIni ini(8, 16);
  std::vector<std::string> missing;
  // A failed load is only logged. ReadConvLayout still runs and keeps the default for each key it
  // cannot find.
  if (!layoutIni) {
    if (TErrorId err = ini.Load(CONV_INI_FILE)) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n Conversation window: %s not read (%s), default layout", CONV_INI_FILE, err);
    }
  }
  layout = ReadConvLayout(layoutIni ? *layoutIni : ini, &missing);
  for (const std::string& key : missing) {
    LogText(("Conversation window: " + std::string(CONV_INI_FILE) + " " + key + " missing or bad, default taken")
                .c_str());
  }
  // The fonts come after the layout because their names are read from it.
  captionFont = LoadFont(layout.captionFont);
  bodyFont = LoadFont(layout.bodyFont);

  // Used as it stands only when there is neither a map window nor an owner.
  TWinRect area{0, 0, 639, 479};
  if (g_MapWnd) {
    g_MapWnd->GetRect(&area);
  } else if (owner) {
    owner->GetRect(&area);
  }
  const i32 w = static_cast<i16>(area.right - area.left + 1);
  const i32 h = static_cast<i16>(area.bottom - area.top + 1);
  const TWinRect& lo = layout.largeOuter;
  // Keeps 35 columns free on either side. In an area 640 wide with the default large frame, 640 -
  // 399 - 71 leaves 170 to share out, so x is 35, 120 or 205; at 205 the right edge is 604, which
  // is 35 short of 639. Out-of-range placements are clamped to 0..2.
  const i32 x = (w - (lo.right - lo.left) - 71) * std::clamp(horizontal, 0, 2) / 2 + 35;
  const i32 y = (h - (lo.bottom - lo.top) - 31) * std::clamp(vertical, 0, 2) / 2 + 95;
  // The window always has the large frame's size; the small frame is drawn from the same top-left
  // corner, so growing needs no move.
  SetRect(Offset(lo, area.left + x, area.top + y), 0, 1);
  ModifyStyle(0, WS_VISIBLE, 0);
  RegisterConvDialog(this, id);
}

CVXConvDialog::~CVXConvDialog() {
  // Leaves the list first, so a lookup by id no longer finds a window that is being taken apart.
  UnregisterConvDialog(this, id);
  if (g_RunningConv == this) g_RunningConv = nullptr;
  g_ConvSpeaker = HANDLE_NONE;
  hovered = nullptr;
  ReleaseGraphics();
}

// Every pointer is null afterwards, so a repeated call releases nothing twice.
void CVXConvDialog::ReleaseGraphics() {
  ReleaseFont(captionFont);
  ReleaseFont(bodyFont);
  BitmapCacheRelease(smallBitmap);
  BitmapCacheRelease(largeBitmap);
  BitmapCacheRelease(defaultIcon);
  for (CCachedBitmap*& icon : actorIcons) {
    BitmapCacheRelease(icon);
    icon = nullptr;
  }
  smallBitmap = largeBitmap = defaultIcon = nullptr;
  // Only borrowed: it points at the default icon, an actor's icon or the held unit portrait, each
  // released under its own pointer.
  image = nullptr;
  (void)HoldPortrait(nullptr);
}

// The new reference is taken before the old one is dropped, so passing the portrait already held
// cannot free it in between. Null just lets go of the current one.
CCachedBitmap* CVXConvDialog::HoldPortrait(CCachedBitmap* portrait) {
  if (portrait) portrait->AddRef();
  BitmapCacheRelease(unitPortrait);
  unitPortrait = portrait;
  return portrait;
}

// --- Rebuilding --------------------------------------------------------------------------

void CVXConvDialog::ClearChildren() {
  // Must not outlive the text it points at, which is deleted next.
  hovered = nullptr;
  while (CWindow* child = GetFirstChild()) delete child;
  // Only after the controls are gone, since they are attached to this memory.
  buffers.clear();
}

// GetText returns non-zero on failure; that and a missing caption both read as an empty name.
std::string CVXConvDialog::ShownName() const {
  if (auto* text = ObjectCast<CUITextW>(const_cast<CVXConvDialog*>(this)->FindChild(CONV_NAME_TEXT_ID))) {
    char out[512] = {};
    if (!text->GetText(out, sizeof out)) return out;
  }
  return {};
}

std::vector<std::string> CVXConvDialog::ShownTexts() const {
  std::vector<std::string> out;
  std::vector<std::string> bottomUp;
  for (CWindow* child = GetLastChild(); child; child = child->GetPrevSibling()) {
    auto* text = ObjectCast<CUITextW>(child);
    // Leaves out the caption, which ShownName reports, and children that are not texts, such as
    // the move handle.
    if (!text || text->GetId() == CONV_NAME_TEXT_ID) continue;
    // Four bytes per buffer unit is more than UTF-8 needs; the string is then cut at its first
    // zero byte.
    std::string utf8(4 * TEXT_BUFFER_UNITS, '\0');
    if (text->GetText(utf8.data(), static_cast<u32>(utf8.size()))) continue;
    utf8.resize(std::strlen(utf8.c_str()));
    out.push_back(std::move(utf8));
  }
  return out;
}

// Rebuilds all children from current and candidates. The phrase comes first, then the replies if
// there are at least two; a single candidate is not listed, as a click or Space leads on to it.
// With neither a phrase nor a candidate the talk is finished instead.
void CVXConvDialog::Refresh() {
  ClearChildren();
  const TWinRect& inner = large ? layout.largeInner : layout.smallInner;
  TWinPoint at{static_cast<i16>(inner.left + TEXT_INDENT), inner.top};
  if (current == -1 && candidates.empty()) {
    Finish();
    LogText("Conversation had no initial phrases!");
    return;
  }
  // Before the first phrase is said, the first candidate decides whose name and picture appear.
  const i32 shown = current != -1 ? current : candidates[0];
  const i32 actor = conversation.phrases[static_cast<size_t>(shown)].actor;
  const THandle unit = ActorUnit(actor);
  auto* unitObj = ObjectCast<CVXScriptObj>(HandleGet(unit));
  std::string name;
  image = nullptr;
  (void)HoldPortrait(nullptr);
  // A phrase whose actor index is outside the conversation's list is spoken by the default actor.
  if (actor < 0 || static_cast<size_t>(actor) >= conversation.actors.size()) {
    name = defaultName;
    image = defaultIcon;
  } else {
    name = actorNames[static_cast<size_t>(actor)];
    // The name set for the actor wins, then the unit's own name, then the actor's name in the
    // conversation, translated when a table is loaded.
    if (name.empty() && unitObj) name = unitObj->GetName();
    if (name.empty()) {
      name = conversation.actors[static_cast<size_t>(actor)];
      if (g_AdvTranslationTable) {
        if (const char* translated = g_AdvTranslationTable->Translate(name.c_str(), "")) name = translated;
      }
    }
    image = actorIcons[static_cast<size_t>(actor)];
    // Without a portrait of its own the actor shows its unit's.
    if (!image && unitObj) image = HoldPortrait(PortraitOf(*unitObj));
  }
  // The caption.
  const TWinRect caption = Offset(layout.caption, rect.left, rect.top);
  auto* nameText = MakeWindow<CUITextW>(this, &caption, NAME_STYLE, CONV_NAME_TEXT_ID, 0);
  // Growing the vector moves the strings, but text this long lives on the heap and keeps its
  // address, so controls attached earlier stay valid.
  buffers.emplace_back(TEXT_BUFFER_UNITS, u'\0');
  (void)nameText->Attach(buffers.back().data(), TEXT_BUFFER_UNITS, captionFont, nullptr, 0);
  nameText->SetColors(WHITE, nullptr, nullptr);
  (void)nameText->SetText(name.c_str(), 0);

  // The new speaker is set before either unit is refreshed, because units read it through
  // CVXConvActorsOfWindow::Speaker; the old one stops and the new one starts being shown as
  // talking.
  const THandle before = g_ConvSpeaker;
  g_ConvSpeaker = unit;
  RefreshVisibleOf(before);
  RefreshVisibleOf(unit);
  (void)MakeWindow<CUIControl>(this, &caption, MOVE_HANDLE_STYLE, CONV_MOVE_HANDLE_ID, 0);

  if (current != -1) AddText(at, WHITE, current, CONV_PHRASE_TEXT_ID, false);
  if (candidates.size() >= 2) {
    // The control's id is the index k, not the phrase number; OnMouse hands that id to RequestStep
    // as the choice.
    for (size_t k = 0; k < candidates.size(); ++k) AddText(at, REPLY, candidates[k], static_cast<u32>(k), true);
  }
  // Takes back the gap after the last text to get its true bottom. With the default small frame, a
  // text ending at row 150 leaves at.y at 158, and 150 > 143 switches to the large frame. The
  // default frames share left, top and right edges, so the texts already placed still fit.
  if (at.y - TEXT_GAP > inner.bottom) large = true;
  Invalidate(nullptr, 1);
  Open();
  // Space reaches the window: the texts that had the keys are gone.
  if (CDesktop* owner = GetDesktop()) owner->SetFocus(this);
}

// Places one text at the given point, which is relative to the window, and moves the point below
// it for the next one.
void CVXConvDialog::AddText(TWinPoint& at, const u8* colour, i32 phrase, u32 textId, bool choice) {
  const TWinRect& inner = large ? layout.largeInner : layout.smallInner;
  TWinRect r;
  r.left = static_cast<i16>(rect.left + at.x);
  r.top = static_cast<i16>(rect.top + at.y);
  // With the default inner rectangle, 100 to 383, a text starts at 105 and ends at 105 + 283 - 10
  // = 378, five columns short of the edge.
  r.right = static_cast<i16>(r.left + (inner.right - inner.left) - 2 * TEXT_INDENT);
  // A provisional height; the real one is known only after the text has been wrapped to the layout
  // width.
  r.bottom = static_cast<i16>(r.top + 1023);
  auto* text = MakeWindow<CUITextW>(this, &r, BODY_STYLE, textId, 0);
  buffers.emplace_back(TEXT_BUFFER_UNITS, u'\0');
  (void)text->Attach(buffers.back().data(), TEXT_BUFFER_UNITS, bodyFont, nullptr, 0);
  text->SetLayoutWidth(r.right - r.left + 1);
  text->SetColors(colour, nullptr, nullptr);
  const TVXConvPhrase& p = conversation.phrases[static_cast<size_t>(phrase)];
  const std::string& shown = choice && !p.choiceText.empty() ? p.choiceText : p.text;
  // If the full text is refused, its first 4096 bytes are tried, which is at most a quarter of the
  // buffer's units.
  if (text->SetText(shown.c_str(), 0)) (void)text->SetText(shown.substr(0, TEXT_BUFFER_UNITS / 4).c_str(), 0);
  // An empty phrase still takes up one line.
  const i32 lines = std::max(1, text->GetLineCount());
  r.bottom = static_cast<i16>(std::min<i32>(r.top + lines * text->GetLineHeight(), 0x7FFF));
  text->SetRect(r, 0, 0);
  at.y = static_cast<i16>(r.bottom - rect.top + TEXT_GAP);
  // Replies are never voiced; only the current phrase goes on to the sound part.
  if (choice) return;
  if (g_SoundManager) {
    // Stopped even when the new phrase has no sound, so the previous voice does not run on over
    // it. A Refresh of the same phrase starts its voice again.
    g_SoundManager->StopKey(CONV_VOICE_KEY);
    if (!p.sound.empty()) {
      (void)g_SoundManager->PlaySoundFile(p.sound.c_str(), VOICE_PRIORITY, CONV_VOICE_KEY, -1, -1, 0, VOICE_VOLUME);
    }
  }
}

// --- Drawing -------------------------------------------------------------------------------

void CVXConvDialog::Paint(CDC* dc, const TWinRect& clip) {
  const TWinRect& outer = large ? layout.largeOuter : layout.smallOuter;
  const TWinRect& inner = large ? layout.largeInner : layout.smallInner;
  DrawWhole(dc, large ? largeBitmap : smallBitmap, rect.left, rect.top, outer.left, outer.top,
            outer.right - outer.left + 1, outer.bottom - outer.top + 1);
  // Darkening works on the pixels already there, so it is cut to the clip; outside it, pixels that
  // were not redrawn would get darker with each paint.
  TWinRect dark = Offset(inner, rect.left, rect.top);
  dark.left = std::max(dark.left, clip.left);
  dark.top = std::max(dark.top, clip.top);
  dark.right = std::min(dark.right, clip.right);
  dark.bottom = std::min(dark.bottom, clip.bottom);
  if (dark.left <= dark.right && dark.top <= dark.bottom) DarkenArea555(dc, dark, HALF_BRIGHT);
  if (const CBitmap* bitmap = image ? image->GetBitmap() : nullptr) {
    // The picture is centred in its frame, not scaled. The default frame has its centre at 51, 63,
    // so a 64 by 64 portrait starts at 19, 31 within the window.
    const TWinRect frame = Offset(layout.image, rect.left, rect.top);
    const i32 cx = (frame.left + frame.right) / 2;
    const i32 cy = (frame.top + frame.bottom) / 2;
    DrawWhole(dc, image, cx - bitmap->GetWidth() / 2, cy - bitmap->GetHeight() / 2, 0, 0, bitmap->GetWidth(),
              bitmap->GetHeight());
  }
  // Last, so that whatever the base class paints lies over the frame and the darkened area.
  CUIIniDialog::Paint(dc, clip);
}

// --- Input ---------------------------------------------------------------------------------

i32 CVXConvDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_CONV_REFRESH) {
    // A refresh posted before the end may arrive after it; it is taken but rebuilds nothing.
    if (!finished) Refresh();
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

// The edges count as inside, and a null point is outside.
bool CVXConvDialog::InInner(const TWinPoint* point) const {
  if (!point) return false;
  const TWinRect inner = Offset(large ? layout.largeInner : layout.smallInner, rect.left, rect.top);
  return point->x >= inner.left && point->x <= inner.right && point->y >= inner.top && point->y <= inner.bottom;
}

// The text left behind goes back to the reply colour, so only reply texts or null may be passed
// in.
void CVXConvDialog::SetHovered(CUITextW* text) {
  if (hovered && hovered != text) {
    hovered->SetColors(REPLY, nullptr, nullptr);
    hovered->Invalidate(nullptr, 1);
  }
  hovered = text;
  if (hovered) {
    hovered->SetColors(HOVER, nullptr, nullptr);
    hovered->Invalidate(nullptr, 1);
  }
}

void CVXConvDialog::OnMouse(u32 event, const TWinPoint* point) {
  if (finished) return;
  // Enter and leave events arrive here from the child controls. With exactly one candidate there
  // is nothing to choose, so nothing is highlighted.
  if (candidates.size() != 1 && point && (event == MOUSE_ENTER + UI_PASSED_UP || event == MOUSE_LEAVE + UI_PASSED_UP)) {
    auto* text = ObjectCast<CUITextW>(ChildFromPoint(*point));
    // Reply ids are candidate indexes below 15000; the phrase and the caption start at 15000.
    const bool reply = text && text->GetId() < CONV_PHRASE_TEXT_ID;
    if (event == MOUSE_ENTER + UI_PASSED_UP) {
      SetHovered(reply ? text : nullptr);
    } else if (hovered) {
      hovered->SetColors(REPLY, nullptr, nullptr);
      hovered->Invalidate(nullptr, 1);
    }
  }
  if ((event == UIM_LBUTTONDOWN || event == UIM_LBUTTONDOWN + UI_PASSED_UP) && InInner(point)) {
    // With nothing to choose, a click anywhere in the inner area moves on; with two or more
    // candidates only a click passed up from a reply counts.
    if (candidates.size() < 2) {
      RequestStep(CONV_STEP_NEXT);
      // Without a game the step is taken at once and may end the talk, after which the event goes
      // no further.
      if (finished) return;
    } else if (event == UIM_LBUTTONDOWN + UI_PASSED_UP) {
      auto* text = ObjectCast<CUITextW>(ChildFromPoint(*point));
      if (text && text->GetId() < CONV_PHRASE_TEXT_ID) {
        RequestStep(static_cast<i32>(text->GetId()));
        if (finished) return;
      }
    }
  }
  CUIIniDialog::OnMouse(event, point);
}

void CVXConvDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Space only moves on; while there are two or more candidates it falls through to the base
  // class.
  if (!finished && (event == UIM_KEYDOWN || event == UIM_KEYDOWN + UI_PASSED_UP) && key == KEY_SPACE &&
      candidates.size() < 2) {
    RequestStep(CONV_STEP_NEXT);
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

// --- The view on the actors --------------------------------------------------------------

void CVXConvDialog::FocusActors() {
  // The view and its lock are saved before anything below changes them.
  if (g_VisibleManager) savedView = g_VisibleManager->GetViewRect();
  savedViewLock = g_ViewLocked;
  // 64 bits, so that adding up many positions cannot overflow. Only actors whose unit still exists
  // count towards the average.
  i64 sumX = 0, sumY = 0;
  i32 n = 0;
  for (size_t i = 0; i < actorUnits.size(); ++i) {
    if (auto* unit = ObjectCast<CVXMapObj>(HandleGet(ActorUnit(static_cast<i32>(i))))) {
      sumX += unit->GetPos().x;
      sumY += unit->GetPos().y;
      ++n;
    }
  }
  if (g_ZoomMap) g_ZoomMap->Hide();
  // With no unit present the view is neither moved nor locked, and the old centre stays.
  if (n == 0) return;
  actorsCentre = {static_cast<i32>(sumX / n), static_cast<i32>(sumY / n)};
  if (g_VisibleManager && g_CurrentMap) {
    const i32 sx = actorsCentre.x;
    const i32 sy = FlatScreenY(actorsCentre.y) - g_CurrentMap->GetHeightAt(actorsCentre);
    const TRect& view = g_VisibleManager->GetViewRect();
    const i64 dx = sx - (view.left + view.right) / 2;
    const i64 dy = sy - (view.top + view.bottom) / 2;
    // A square beyond 32 bits counts as 65535, far over the limit. An offset of 200 by 150 gives
    // 62500 and a distance of exactly 250, which does not yet move the view.
    const u64 squared = static_cast<u64>(dx * dx + dy * dy);
    const u32 distance = squared > 0xFFFFFFFFull ? 0xFFFFu : ISqrt(static_cast<u32>(squared));
    // The view is centred in screen coordinates: the ground's point raised.
    if (distance > static_cast<u32>(CONV_FOCUS_DISTANCE)) g_VisibleManager->CenterView(sx, sy);
  }
  g_ViewLocked = 1;
  for (size_t i = 0; i < actorUnits.size(); ++i) {
    auto* unit = ObjectCast<CVXMapObj>(HandleGet(ActorUnit(static_cast<i32>(i))));
    if (!unit) continue;
    // A unit in the middle of an animation is not turned, nor is one standing on the centre, which
    // has no direction to face; a lone actor is always its own centre. Each unit found is still
    // refreshed.
    if (unit->IsAnimDone() && !(unit->GetPos() == actorsCentre)) unit->FaceTowards(actorsCentre);
    unit->RefreshVisible();
  }
}

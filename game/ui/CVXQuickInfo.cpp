/*
 * Shows the local player's control groups as a column of icons over the map and turns clicks on
 * them into selection and command calls. One CVXQuickInfoIcons set owns the icons, their shared
 * bitmaps and a repeating timer. A timer pass merely checks which groups still have objects and
 * marks icons for refresh; the next draw works out the full state and rebuilds the cached picture
 * if something in it changed. Health bars and the frame are painted afresh on top at each draw.
 * Mouse events enter through HitTest, which also remembers the hovered icon for the hint.
 */
#include "game/ui/CVXQuickInfo.h"

#include <algorithm>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXImage.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/ImageScale.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/UserInputParts.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Null while no set exists. CreateQuickInfoIcons and RestoreQuickInfoIcons fill it, and
// DestroyQuickInfoIcons clears it.
CVXQuickInfoIcons* g_QuickInfoIcons = nullptr;

using user_input::ScriptObjOf;

CVXUserInput* Input() {
  return g_UserInput.IsRegistered() ? dynamic_cast<CVXUserInput*>(&g_UserInput.Get()) : nullptr;
}

const CVXPlayer* LocalPlayer() { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

u32 AppClock() { return g_Desktop && g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0; }

// Without a translation table the key itself is the text, so hints still appear.
std::string Translated(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key) : std::string(key);
}

// An object's own picture, else its class's or the first parent's that has one.
const CBitmap* ClassPicture(const CVXScriptClass* scriptClass) {
  for (const CVXScriptClass* c = scriptClass; c; c = c->parent) {
    if (c->icon && c->icon->GetBitmap()) return c->icon->GetBitmap();
  }
  return nullptr;
}
const CBitmap* OwnPicture(const CVXScriptObj& object) {
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(&object));
  if (unit && unit->icon && unit->icon->bitmap && unit->icon->bitmap->GetBitmap()) return unit->icon->bitmap->GetBitmap();
  return ClassPicture(object.GetScriptClass());
}

// The screen point that shows a map point, for centring the view.
TPoint ScreenOf(TPoint map) { return CVXVisibleManager::MapToScreen(map.x, map.y); }

}  // namespace

const char* QuickInfoFrameFile(i32 race, i32 frame) {
  static const char* const files[4][2] = {
      {"gameres/infobar/rome/qi_frame1.hi.bmp", "gameres/infobar/rome/qi_frame2.hi.bmp"},
      {"gameres/infobar/carthage/qi_frame1.hi.bmp", "gameres/infobar/carthage/qi_frame2.hi.bmp"},
      {"gameres/infobar/iberia/qi_frame1.hi.bmp", "gameres/infobar/iberia/qi_frame2.hi.bmp"},
      {"gameres/infobar/gaul/qi_frame1.hi.bmp", "gameres/infobar/gaul/qi_frame2.hi.bmp"},
  };
  // Races 1 to 3 take rows 0 to 2 and everything else the last row, including the 0 that
  // LoadResources passes without a local player. Race 2 with frame 2 gives carthage/qi_frame2.
  const i32 row = race >= 1 && race <= 3 ? race - 1 : 3;
  return files[row][frame == 2 ? 1 : 0];
}

// Health in thousandths, rounded to nearest by adding half the maximum first: 2 of 3 gives (1 +
// 2000) / 3 = 667. A maximum of 0 or less gives -1, which the draw takes as no bar, and negative
// health counts as 0.
i32 QuickInfoHealth(i64 healthSum, i64 maximumSum) {
  if (maximumSum <= 0) return -1;
  if (healthSum >= maximumSum) return 1000;
  const i64 value = (maximumSum / 2 + std::max<i64>(healthSum, 0) * 1000) / maximumSum;
  return static_cast<i32>(std::clamp<i64>(value, 0, 1000));
}

TVXQuickInfoState QuickInfoStateOf(const CVXSelection& group) {
  TVXQuickInfoState out;
  // One walk over the group: the objects that exist, the first of them, and
  // the sums over the living ones (a lone hero is worked out below instead).
  CVXScriptObj* first = nullptr;
  u32 existing = 0;
  i64 health = 0, maximum = 0;
  // The owner -2 means that no living object has been seen yet. Owners 3, 3, 5 go from -2 to 3,
  // stay at 3, then become the mixed colour.
  i32 count = 0, owner = -2;
  bool allSelected = true;
  for (THandle handle : group.GetHandles()) {
    CVXScriptObj* object = ScriptObjOf(handle);
    if (!object) continue;
    if (!first) first = object;
    ++existing;
    // Dead objects keep the group from being empty but add nothing to health, count, selection or
    // owner.
    if (object->IsDead()) continue;
    health += object->health;
    maximum += object->maxhealth;
    ++count;
    allSelected = allSelected && (object->dwFlags & MAPOBJ_SELECTED) != 0;
    const i32 index = object->GetPlayerIndex();
    owner = owner == -2 || owner == index ? index : QUICK_INFO_MIXED_COLOUR;
  }
  out.empty = existing == 0;
  if (out.empty) return out;
  if (existing == 1 && (first->dwFlags & MAPOBJ_HERO)) {
    // A hero: the army's count and health below, the hero's own above.
    out.marked = (first->dwFlags & MAPOBJ_SELECTED) != 0;
    out.colour = first->GetPlayerIndex();
    out.picture = OwnPicture(*first);
    const i32 own = QuickInfoHealth(first->health, first->maxhealth);
    i64 armyHealth = 0, armyMaximum = 0;
    i32 armyCount = 0;
    if (const auto* hero = ObjectCast<CVXHero>(first)) {
      for (THandle handle : hero->army.handles) {
        const CVXScriptObj* unit = ScriptObjOf(handle);
        if (CVXScriptObj::IsDeadOrNull(unit)) continue;
        armyHealth += unit->health;
        armyMaximum += unit->maxhealth;
        ++armyCount;
      }
    }
    // Without living army units the hero's own health takes the first bar. Otherwise the army has
    // that bar and the hero the second, and the number appears even for an army of one.
    if (armyCount == 0) {
      out.bar1 = own;
    } else {
      out.bar1 = QuickInfoHealth(armyHealth, armyMaximum);
      out.bar2 = own;
      out.number = armyCount;
    }
    return out;
  }
  out.picture = existing == 1 ? OwnPicture(*first) : ClassPicture(group.GetCommonClass());
  out.bar1 = QuickInfoHealth(health, maximum);
  // allSelected starts out true, so a group with only dead objects would look marked without the
  // count test.
  out.marked = count > 0 && allSelected;
  // Also covers the -2 left when nothing in the group is alive.
  out.colour = owner < 0 ? QUICK_INFO_MIXED_COLOUR : owner;
  out.number = count > 1 ? count : -1;
  return out;
}

// Averages the map positions of all objects that still exist, dead ones included, with integer
// division: (10, 20) and (11, 23) give (10, 21). The target is the object itself when there is
// just one, otherwise HANDLE_NONE. With no object it returns false and leaves both outputs as they
// were.
bool QuickInfoGroupCentre(const CVXSelection& group, TPoint& centre, THandle& target) {
  i64 sx = 0, sy = 0, n = 0;
  THandle last = HANDLE_NONE;
  for (THandle handle : group.GetHandles()) {
    const CVXScriptObj* object = ScriptObjOf(handle);
    if (!object) continue;
    TPoint pos;
    object->GetMapPos(pos);
    sx += pos.x;
    sy += pos.y;
    ++n;
    last = handle;
  }
  if (n == 0) return false;
  centre = {static_cast<i32>(sx / n), static_cast<i32>(sy / n)};
  target = n == 1 ? last : HANDLE_NONE;
  return true;
}

// --- CVXQuickInfoIcon --------------------------------------------------------------

CVXQuickInfoIcon::CVXQuickInfoIcon(CVXQuickInfoIcons& iconOwner, i32 position) : owner(iconOwner), index(position) {
  (void)picture.Create(QUICK_INFO_WIDTH, QUICK_INFO_HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  // The entry goes in before Place, which re-sorts it only if it is linked.
  entry.Insert(this, QUICK_INFO_Z, 0);
  Place();
}

CVXQuickInfoIcon::~CVXQuickInfoIcon() {
  Invalidate();
  entry.Unlink();
}

// Relative to the view, with inclusive right and bottom edges, hence the -1; Contains and InCorner
// rely on that.
TRect CVXQuickInfoIcon::ViewRect() const {
  const i32 top = QUICK_INFO_TOP + QUICK_INFO_STEP * index;
  return {QUICK_INFO_LEFT, top, QUICK_INFO_LEFT + QUICK_INFO_WIDTH - 1, top + QUICK_INFO_HEIGHT - 1};
}

bool CVXQuickInfoIcon::Contains(TPoint point) const {
  const TRect r = ViewRect();
  return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

// The top right square, QUICK_INFO_CORNER pixels on a side, where a left click assigns the
// selection instead of recalling the group.
bool CVXQuickInfoIcon::InCorner(TPoint point) const {
  const TRect r = ViewRect();
  return Contains(point) && point.x > r.right - QUICK_INFO_CORNER && point.y < r.top + QUICK_INFO_CORNER;
}

void CVXQuickInfoIcon::Place() {
  if (!g_VisibleManager) return;
  const TRect& view = g_VisibleManager->GetViewRect();
  TRect r = ViewRect();
  // The view's origin is added so that the icon stays at the same place on the screen while the
  // map scrolls beneath it.
  r.Offset(view.left, view.top);
  // Invalidated once at the old place and, after the move, again at the new one, so that both
  // areas are redrawn.
  Invalidate();
  SetRect(r);
  x = r.left, y = r.top;
  bounds = r;
  entry.x = r.left, entry.y = r.top;
  if (entry.IsLinked()) g_VisibleManager->ResortEntry(entry);
  Invalidate();
}

bool CVXQuickInfoIcon::OnViewMoved() {
  Place();
  return false;
}

// Control groups count from 1 and icons from 0, so icon 0 stands for group 1. Null without a local
// player.
CVXSelection* CVXQuickInfoIcon::Group() const {
  const CVXPlayer* local = LocalPlayer();
  return local ? const_cast<CVXPlayer*>(local)->GetControlGroup(index + 1) : nullptr;
}

// Works in two stages. With atDraw false it updates the visibility and leaves a mark; with atDraw
// true it does nothing unless marked, then computes the state and composes the picture if needed.
void CVXQuickInfoIcon::Refresh(bool atDraw) {
  if (!g_Game || !LocalPlayer()) return;
  if (atDraw && !needsRefresh) return;
  const CVXSelection* group = Group();
  // The timer only needs to know whether the group still has an object;
  // the draw works the whole state out.
  bool emptyNow = true;
  if (group) {
    for (THandle handle : group->GetHandles()) {
      if (ScriptObjOf(handle)) {
        emptyNow = false;
        break;
      }
    }
  }
  const bool before = shown;
  // The first icon and the first empty one after a used one show.
  shown = !(emptyNow && index > 0 && owner.Icon(index - 1).IsEmptyGroup());
  state.empty = emptyNow;
  // An icon that has just become hidden goes on, because its old area still has to be redrawn.
  if (!before && !shown) return;
  if (!atDraw) {
    Invalidate();
    needsRefresh = true;
    return;
  }
  const TVXQuickInfoState now = group ? QuickInfoStateOf(*group) : TVXQuickInfoState{};
  // Compares just the values baked into the picture. Bars and the marked frame are left out
  // because Draw paints them from the state, so a health change costs no recomposing.
  const bool changed = !composed || now.picture != composedFor.picture || now.colour != composedFor.colour ||
                       now.number != composedFor.number || now.empty != composedFor.empty;
  state = now;
  if (changed) Compose();
  needsRefresh = false;
}

// New bitmaps do not show up in the state comparison, so the cached picture has to be dropped
// explicitly.
void CVXQuickInfoIcon::Reload() {
  composed = false;
  needsRefresh = true;
  Refresh(false);
}

void CVXQuickInfoIcon::Compose() {
  // Recorded before the pixel check, so a picture without pixels is not composed again at every
  // refresh.
  composedFor = state;
  composed = true;
  if (!picture.GetPixels()) return;
  const TWinRect whole{0, 0, QUICK_INFO_WIDTH - 1, QUICK_INFO_HEIGHT - 1};
  const CVXImage* back = owner.GetBack();
  if (!state.empty && back) {
    // The back in the owner's colour with the picture over it, at the back's
    // size, then scaled into the icon.
    const TRect frame = back->GetFrameRect();
    // The clamp keeps the size at 1 or more and within the 16-bit casts below.
    const i32 w = std::clamp(frame.right - frame.left + 1, 1, 1024), h = std::clamp(frame.bottom - frame.top + 1, 1, 1024);
    CBitmap work;
    // Create returns null on success.
    if (work.Create(static_cast<i16>(w), static_cast<i16>(h), PIXEL_555, nullptr, ROW_TOP_DOWN, 0) == nullptr) {
      {
        // This context ends with its block, before the scaling reads the work bitmap.
        CMemoryDC dc(&work);
        TVXDrawEffects colour;
        colour.Add(EFFECT_PLAYER, state.colour + 1);
        // The negative offset puts the frame rectangle's top left corner at 0, 0 of the work
        // bitmap.
        back->DrawEffects(dc, -frame.left, -frame.top, &colour);
        if (const CBitmap* over = state.picture) {
          // The picture's own top left pixel serves as its transparent colour.
          dc.DrawBitmap(over, 0, 0, over->GetWidth(), over->GetHeight(), 0, 0, over->GetPixel(0, 0), nullptr);
        }
      }
      ImageScaleRect(picture, whole, work, TWinRect{0, 0, static_cast<i16>(w - 1), static_cast<i16>(h - 1)}, whole);
    }
  } else {
    // Taken for an empty group, and also for a used one when no back could be loaded.
    CMemoryDC dc(&picture);
    dc.FillRect(whole, 0);
    if (const CBitmap* empty = owner.GetEmpty()) {
      dc.DrawBitmap(empty, 0, 0, std::min<i16>(empty->GetWidth(), QUICK_INFO_WIDTH),
                    std::min<i16>(empty->GetHeight(), QUICK_INFO_HEIGHT), 0, 0, TRANSPARENT_NONE, nullptr);
    }
  }
  CGlyphFont* font = owner.GetFont();
  // A negative number means that none is written, as for a single unit.
  if (state.number < 0 || !font) return;
  const std::string text = std::to_string(state.number);
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  const i32 width = FontMeasureText(font, text.c_str(), -1);
  CMemoryDC dc(&picture);
  FontDrawText(&dc, font, (QUICK_INFO_WIDTH - width) / 2, 55 - static_cast<i32>(metrics[0]), text.c_str(), -1,
               QUICK_INFO_NUMBER_COLOUR);
}

void CVXQuickInfoIcon::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  (void)drawEntry;
  // Comes before the visibility test because the refresh may change shown.
  Refresh(true);
  if (!shown || hidden) return;
  const TWinRect clip = surface.GetClipRect();
  if (rect.right < clip.left || rect.left > clip.right || rect.bottom < clip.top || rect.top > clip.bottom) return;
  const i16 left = static_cast<i16>(x), top = static_cast<i16>(y);
  surface.DrawBitmap(&picture, left, top, QUICK_INFO_WIDTH, QUICK_INFO_HEIGHT, 0, 0, TRANSPARENT_NONE, nullptr);
  if (const CBitmap* frame = owner.GetFrame(state.marked)) {
    surface.DrawBitmap(frame, left, top, std::min<i16>(frame->GetWidth(), QUICK_INFO_WIDTH),
                       std::min<i16>(frame->GetHeight(), QUICK_INFO_HEIGHT), 0, 0, QUICK_INFO_FRAME_KEY, nullptr);
  }
  const auto bar = [&](i32 value, i32 barTop) {
    if (value < 0) return;
    // The bar is 48 pixels wide and 3 high. A value of 500 fills 24 pixels and paints the other 24
    // as empty; below 21 the division gives 0 and the whole bar is empty.
    const i32 full = 48 * std::min(value, 1000) / 1000;
    const i32 l = left + 2, t = top + barTop;
    if (full > 0) surface.FillRect(TWinRect{static_cast<i16>(l), static_cast<i16>(t), static_cast<i16>(l + full - 1), static_cast<i16>(t + 2)}, QUICK_INFO_BAR_FULL);
    if (full < 48) surface.FillRect(TWinRect{static_cast<i16>(l + full), static_cast<i16>(t), static_cast<i16>(l + 47), static_cast<i16>(t + 2)}, QUICK_INFO_BAR_EMPTY);
  };
  // The second bar's rows, 53 to 55, lie directly above the first bar's, 56 to 58.
  bar(state.bar1, 56);
  bar(state.bar2, 53);
}

// Returns true for any event over a shown icon, even when nothing comes of it, so that HitTest
// counts the icon as hit.
bool CVXQuickInfoIcon::OnMouse(u32 event, TPoint point) {
  if (!shown || !Contains(point)) return false;
  CVXUserInput* input = Input();
  CVXSelection* group = Group();
  if (!input || !group) return true;
  const bool shift = input->IsKeyHeld(VKEY_SHIFT);
  TPoint centre{0, 0};
  THandle target = HANDLE_NONE;
  const bool used = QuickInfoGroupCentre(*group, centre, target);
  switch (event) {
    case UIM_LBUTTONDOWN:
      // An empty icon, or the corner of a used one, stores the current selection in the group,
      // unless a command is pending or the selection is not controllable.
      if (!used || InCorner(point)) {
        if (!input->HasPendingCmd() && input->GetSelection().IsControllable()) input->AssignSelectionGroup(index + 1);
      } else if (input->HasPendingCmd()) {
        if (!input->IsPlacingCatapult()) (void)input->TargetPendingCmd(centre, target);
      } else {
        (void)input->RecallSelectionGroup(index + 1, shift);
      }
      break;
    case UIM_LBUTTONDBLCLK: {
      (void)input->StartCmd(nullptr);
      (void)input->RecallSelectionGroup(index + 1, shift);
      TPoint at{0, 0};
      THandle ignored = HANDLE_NONE;
      // The centre is taken from the selection as it stands after the recall, not from the group.
      if (!g_ViewLocked && g_VisibleManager && QuickInfoGroupCentre(input->GetSelection(), at, ignored)) {
        const TPoint screen = ScreenOf(at);
        g_VisibleManager->CenterView(screen.x, screen.y);
      }
      break;
    }
    case UIM_RBUTTONDOWN:
      // A right click on an empty group issues nothing, yet is still claimed by the icon.
      if (used) (void)input->IssueDefaultCmd(centre, target);
      break;
    default:
      break;
  }
  return true;
}

void CVXQuickInfoIcon::ShowHint(TPoint point) {
  if (!shown || !Contains(point)) return;
  CVXUserInput* input = Input();
  const CVXSelection* group = Group();
  if (!input || !group) return;
  TPoint centre{0, 0};
  THandle target = HANDLE_NONE;
  const bool used = QuickInfoGroupCentre(*group, centre, target);
  const CVXSelection& current = input->GetSelection();
  std::string text;
  // Splits used, empty and corner cases as the left button does in OnMouse; the two must change
  // together.
  if (used && !InCorner(point)) {
    if (current.Count() != 0 && !input->HasPendingCmd() && current.IsControllable()) {
      text = Translated("Click to select, right-click to perform default action");
    }
  } else if (!input->IsPlacingCatapult() && current.IsControllable()) {
    text = Translated("Click to assign the selection to this icon");
  }
  // Also called with an empty text when no hint applies, in place of an earlier hint.
  input->SetHelpLine(text);
}

// --- CVXQuickInfoIcons -------------------------------------------------------------

CVXQuickInfoIcons::CVXQuickInfoIcons(CGlyphFont* numberFont) : font(numberFont) {
  for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) icons[static_cast<std::size_t>(i)] = std::make_unique<CVXQuickInfoIcon>(*this, i);
  // Runs after all icons exist, since it reloads each one and a reload may ask the icon before it.
  LoadResources();
  (void)PostTimer(QUICK_INFO_FIRST_DELAY);
}

CVXQuickInfoIcons::~CVXQuickInfoIcons() {
  // The pending timer message is cancelled first, so it cannot arrive at a deleted object.
  if (g_Desktop && g_Desktop->GetMessageHeap()) {
    (void)g_Desktop->GetMessageHeap()->CancelForObject(MessageAddress(static_cast<CMessageReceiver*>(this)));
  }
  // The input's hover flag would otherwise stay set with no icon left to clear it.
  if (hovered) {
    if (CVXUserInput* input = Input()) input->SetOverQuickInfoIcon(false);
  }
  // The icons hold a reference to this owner, so they go while its other members still exist.
  for (auto& icon : icons) icon.reset();
}

void CVXQuickInfoIcons::LoadResources() {
  back.reset();
  // LoadImage returns non-null on failure. The second file is then tried, and if that fails too
  // the back stays null.
  if (LoadImage(QUICK_INFO_BACK, 1, 1, DRAW_PLAYER_COLOR, back) != nullptr) {
    back.reset();
    if (LoadImage(QUICK_INFO_BACK_BMP, 1, 1, DRAW_PLAYER_COLOR, back) != nullptr) back.reset();
  }
  const CVXPlayer* local = LocalPlayer();
  const i32 race = local ? local->race : 0;
  frame1 = LoadBmp(QuickInfoFrameFile(race, 1));
  frame2 = LoadBmp(QuickInfoFrameFile(race, 2));
  empty = LoadBmp(QUICK_INFO_EMPTY);
  // Last, because composing reads the bitmaps loaded above.
  for (auto& icon : icons) icon->Reload();
}

void CVXQuickInfoIcons::RefreshAll() {
  for (auto& icon : icons) icon->Refresh(false);
}

// Returns false when an icon took the event and true when none did. The hovered icon is kept as
// its index plus one, leaving 0 for none.
bool CVXQuickInfoIcons::HitTest(u32 event, TPoint point) {
  CVXUserInput* input = Input();
  for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) {
    if (icons[static_cast<std::size_t>(i)]->OnMouse(event, point)) {
      hovered = i + 1;
      lastPoint = point;
      if (input) input->SetOverQuickInfoIcon(true);
      return false;
    }
    if (input) input->SetOverQuickInfoIcon(false);
  }
  hovered = 0;
  return true;
}

void CVXQuickInfoIcons::ShowHoverHint() {
  if (hovered >= 1 && hovered <= QUICK_INFO_COUNT) Icon(hovered - 1).ShowHint(lastPoint);
}

bool CVXQuickInfoIcons::PostTimer(u32 delay) {
  return user_input::PostToObject(*this, QUICK_INFO_TIMER, delay, AppClock());
}

// Each timer message posts exactly one successor, which keeps a single chain going for the life of
// the set.
i32 CVXQuickInfoIcons::ReceiveMessage(TMessage* msg) {
  if (!msg || msg->id != QUICK_INFO_TIMER) return 0;
  RefreshAll();
  (void)PostTimer(QUICK_INFO_PERIOD);
  return 0;
}

// --- the one set of icons ----------------------------------------------------------

namespace {
// The font the view gave, and whether the view wants icons (a script's
// unblocking brings them back only then).
CGlyphFont* g_QuickInfoFont = nullptr;
bool g_QuickInfoWanted = false;
}  // namespace

void CreateQuickInfoIcons(CGlyphFont* numberFont) {
  g_QuickInfoFont = numberFont;
  g_QuickInfoWanted = true;
  // An existing set stays as it is; the font given here is then merely remembered for a later
  // restore.
  if (!g_QuickInfoIcons) g_QuickInfoIcons = new CVXQuickInfoIcons(numberFont);
}

// Brings the icons back after DestroyQuickInfoIcons, but not after ReleaseQuickInfoIcons, which
// withdraws the wish for them.
void RestoreQuickInfoIcons() {
  if (g_QuickInfoWanted && !g_QuickInfoIcons) g_QuickInfoIcons = new CVXQuickInfoIcons(g_QuickInfoFont);
}

void DestroyQuickInfoIcons() {
  CVXQuickInfoIcons* icons = g_QuickInfoIcons;
  // Cleared before the delete, so GetQuickInfoIcons returns null while the set is being destroyed.
  g_QuickInfoIcons = nullptr;
  delete icons;
}

void ReleaseQuickInfoIcons() {
  g_QuickInfoWanted = false;
  g_QuickInfoFont = nullptr;
  DestroyQuickInfoIcons();
}

CVXQuickInfoIcons* GetQuickInfoIcons() { return g_QuickInfoIcons; }

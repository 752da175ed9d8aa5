/*
 * Info bar controls that show the current selection: icons, a scripted text, a thumbnail and a
 * combiner that lays out two icon rows. Nothing about the selection is stored between paints; each
 * paint asks for the current class or objects again, so a panel message only has to invalidate the
 * control. The entry helpers at the top walk a class and its parents to find whose script and help
 * text apply. The UIRead functions at the end build each control from its ini section, fill in its
 * own keys and then hand over to the shared control or text reader. The combiner draws nothing and
 * works in two steps: it looks up its rows when the dialog opens, then moves them on later panel
 * messages.
 */
#include "game/ui/InfobarControls.h"

#include <algorithm>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXImage.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

constexpr TWinPoint NO_POINT{-1, -1};

// The two messages after which what a control shows may be out of date: the others redraw on them,
// the combiner places its rows anew.
bool PanelMessage(u32 id) { return id == UIM_PANEL_REFRESH || id == UIM_SELECTION_CHANGED; }

// A class text that was never set reads as none.
std::string ClassText(const std::string& text) { return text == CLASS_TEXT_UNSET ? std::string() : text; }

// The state of a value that a developer's watch (data/scdebug.xml) installed.
constexpr u32 WATCH_VALUE_STATE = 2;

// Null for a null class and for an index outside 0..CLASS_VALUES - 1, so callers may pass a
// condition's entry index unchecked.
const TClassValue* Entry(const CVXScriptClass* scriptClass, i32 index) {
  if (!scriptClass || index < 0 || index >= static_cast<i32>(CLASS_VALUES)) return nullptr;
  return &scriptClass->values[static_cast<size_t>(index)];
}

// Only the top-left corner of the rect counts: the bitmap is drawn at its own size, neither scaled
// nor cut to the rect here.
void DrawCached(CDC* dc, const CCachedBitmap* picture, const TWinRect& at, u32 transparent) {
  if (!picture || !picture->GetBitmap()) return;
  const CBitmap* bitmap = picture->GetBitmap();
  picture->Draw(*dc, at.left, at.top, bitmap->GetWidth(), bitmap->GetHeight(), 0, 0, transparent, nullptr);
}

}  // namespace

// --- Entries of the selection's class -----------------------------------------

const CVXScriptClass* EntryScriptClass(const CVXScriptClass* selectionClass, i32 index) {
  // A developer's watch (data/scdebug.xml) on the class or any ancestor goes first.
  for (const CVXScriptClass* c = selectionClass; c; c = c->parent) {
    // The range check depends on the index alone, so an index that fails for the first class would
    // fail for its ancestors too and the search can stop at once.
    const TClassValue* entry = Entry(c, index);
    if (!entry) return nullptr;
    if (entry->state == WATCH_VALUE_STATE && entry->script) return c;
  }
  // This second pass starts only when no class in the whole chain has a watch. A watch on a
  // grandparent therefore wins over a script that the selection's class owns itself.
  for (const CVXScriptClass* c = selectionClass; c; c = c->parent) {
    const TClassValue* entry = Entry(c, index);
    if (!entry) return nullptr;
    // An inherited entry borrows its parent's script; the parent is asked.
    if (entry->state != 0 && entry->ownsScript && entry->script) return c;
  }
  return nullptr;
}

// The help comes from the class whose script is in force, so it matches the text shown. Without
// such a class the selection's own entry answers, and a null class or a bad index gives an empty
// topic.
std::string EntryHelpTopic(const CVXScriptClass* selectionClass, i32 index) {
  const CVXScriptClass* owner = EntryScriptClass(selectionClass, index);
  const TClassValue* entry = Entry(owner ? owner : selectionClass, index);
  return entry ? entry->help : std::string();
}

// --- CVXUIIcon -----------------------------------------------------------------

CVXUIIcon::CVXUIIcon(CWindow* newParent, const TWinRect* newRect, u32 newStyle) : CUIControl(newParent, newRect, newStyle, 0, 0) {}

void CVXUIIcon::SetImage(const CBitmap* picture, u32 transparentValue) {
  image = picture;
  transparent = transparentValue;
}

void CVXUIIcon::Paint(CDC* dc, const TWinRect& clip) {
  if (!image || !Shown()) return;
  dc->DrawBitmap(image, rect.left, rect.top, image->GetWidth(), image->GetHeight(), 0, 0, transparent, nullptr);
}

// The cheap tests go first and also protect the pixel read, which needs an image. The point is
// turned into picture coordinates; a pixel that reads as PIXEL_INVALID counts as a miss, as does
// one of the see-through value.
i32 CVXUIIcon::HitTest(TWinPoint point) {
  if (!Shown() || !CUIControl::HitTest(point) || !image) return 0;
  const u32 pixel = image->GetPixel(point.x - rect.left, point.y - rect.top);
  return pixel != PIXEL_INVALID && pixel != transparent ? 1 : 0;
}

i32 CVXUIIcon::OnMessage(TMessage* msg) {
  if (PanelMessage(msg->id)) Invalidate(nullptr, 1);
  return CUIControl::OnMessage(msg);
}

// --- CVXUIInfobarIcon --------------------------------------------------------------

CVXUIInfobarIcon::CVXUIInfobarIcon(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

// The icon is taken from the selection class's own entry, without the walk up the parents that the
// help topic makes.
void CVXUIInfobarIcon::Paint(CDC* dc, const TWinRect& clip) {
  if (!condition.IsShown()) return;
  const TClassValue* entry = Entry(CurrentSelectionClass(), condition.entryIndex);
  if (entry) DrawCached(dc, entry->icon, rect, TRANSPARENT_NONE);
}

i32 CVXUIInfobarIcon::HitTest(TWinPoint point) { return condition.IsShown() ? CUIControl::HitTest(point) : 0; }

i32 CVXUIInfobarIcon::OnMessage(TMessage* msg) {
  if (PanelMessage(msg->id)) Invalidate(nullptr, 1);
  return CUIControl::OnMessage(msg);
}

void CVXUIInfobarIcon::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_RBUTTONUP) ShowControlHelp(this, EntryHelpTopic(CurrentSelectionClass(), condition.entryIndex));
  CUIControl::OnMouse(event, point);
}

// --- CVXUIInfobarText ------------------------------------------------------------

CVXUIInfobarText::CVXUIInfobarText(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUITextW(newParent, newRect, newStyle, 0, 0) {}

// Finds the class that owns the entry's script, runs that script on the first selected object and
// stores the result as the control's text. The text starts out empty, so a missing script, an
// interpreter error, an unfinished run or a failed result all clear what the previous selection
// left behind.
void CVXUIInfobarText::UpdateText() {
  std::string shown;
  const CVXScriptClass* owner = EntryScriptClass(CurrentSelectionClass(), condition.entryIndex);
  if (owner) {
    // The index needs no check here: EntryScriptClass returns a class only after the range test
    // has passed and the script was found to be set.
    TScriptBlock* block = owner->values[static_cast<size_t>(condition.entryIndex)].script;
    const CVXScriptObj* first = FirstSelectedObject();
    // With nothing selected the script still runs and gets HANDLE_NONE as its object argument.
    const TScriptArg args[] = {TScriptArg::Text(""), ScriptObjArg(first ? first->handle : HANDLE_NONE)};
    CInterpreter interpreter(g_ScriptVM, block, args);
    if (!interpreter.GetError()) {
      interpreter.Run(INFOBAR_TEXT_BUDGET, nullptr, nullptr);
      char out[UI_INI_VALUE_SIZE] = {};
      // A script that is still not finished when the instruction budget is used up gives no text,
      // so a long or endless script cannot hold up painting.
      if (interpreter.GetEndState() == SCRIPT_FINISHED && !interpreter.GetResult(out, sizeof out)) shown = out;
    }
  }
  // The text is set only when it differs or the old one cannot be read, because this runs on every
  // paint. Both buffers have the same size, so the two texts are compared under the same length
  // limit.
  char now[UI_INI_VALUE_SIZE] = {};
  if (GetText(now, sizeof now) || shown != now) (void)SetText(shown.c_str(), 0);
}

// The script has to run before the base class paints, or the bar would show the text of the
// previous paint.
void CVXUIInfobarText::Paint(CDC* dc, const TWinRect& clip) {
  if (!condition.IsShown()) return;
  UpdateText();
  CUITextW::Paint(dc, clip);
}

i32 CVXUIInfobarText::HitTest(TWinPoint point) { return condition.IsShown() ? CUITextW::HitTest(point) : 0; }

i32 CVXUIInfobarText::OnMessage(TMessage* msg) {
  if (PanelMessage(msg->id)) Invalidate(nullptr, 1);
  return CUITextW::OnMessage(msg);
}

void CVXUIInfobarText::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_RBUTTONUP) ShowControlHelp(this, EntryHelpTopic(CurrentSelectionClass(), condition.entryIndex));
  CUITextW::OnMouse(event, point);
}

// --- CVXUIThumbnail ------------------------------------------------------------------

CVXUIThumbnail::CVXUIThumbnail(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

CVXUIThumbnail::~CVXUIThumbnail() = default;

TErrorId CVXUIThumbnail::ReadBackImage(CUIIniReader* reader) { return LoadBackImage(reader, back); }

// Owners 3 and 3 give 3; owners 3 and 5 give THUMBNAIL_MIXED_COLOUR, and so does a single negative
// owner. Handles that do not lead to a script object are skipped, and if none is left the result
// is the mixed colour too.
i32 CVXUIThumbnail::ColourIndex() {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return THUMBNAIL_MIXED_COLOUR;
  // The value -2 means no owner seen yet. It differs from -1, so a negative owner is not taken for
  // the start state, and it fails the final test when no object was counted.
  i32 index = -2;
  for (THandle handle : input->GetSelection().GetHandles()) {
    const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (!object) continue;
    const i32 owner = object->GetPlayerIndex();
    if (index == -2) index = owner;
    if (owner != index || owner < 0) return THUMBNAIL_MIXED_COLOUR;
  }
  return index >= 0 ? index : THUMBNAIL_MIXED_COLOUR;
}

// Goes from the most specific picture to the most general: a single unit's own icon, the icon of
// its class, the icon shared by several objects of one class, and last the icon of the selection's
// class. The last also serves mixed selections.
const CBitmap* CVXUIThumbnail::Picture() {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return nullptr;
  const CVXSelection& selection = input->GetSelection();
  const CCachedBitmap* picture = nullptr;
  if (selection.Count() == 1) {
    const auto* object = ObjectCast<CVXScriptObj>(selection.GetFirst());
    const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(object));
    if (unit && unit->icon && unit->icon->bitmap) picture = unit->icon->bitmap;
    if (!picture && object && object->GetScriptClass()) picture = object->GetScriptClass()->icon;
  } else if (selection.GetClasses().size() == 1 && selection.Count() > 1) {
    picture = selection.GetClasses().front()->icon;
  }
  if (!picture) {
    const CVXScriptClass* selectionClass = input->GetSelectionClass();
    picture = selectionClass ? selectionClass->icon : nullptr;
  }
  return picture ? picture->GetBitmap() : nullptr;
}

// A selection of exactly one class uses that class's help; otherwise the selection's common class
// answers. Unset texts become empty.
std::string CVXUIThumbnail::HelpTopic() {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return {};
  const auto& classes = input->GetSelection().GetClasses();
  if (classes.size() == 1) return ClassText(classes.front()->help);
  const CVXScriptClass* selectionClass = input->GetSelectionClass();
  return selectionClass ? ClassText(selectionClass->help) : std::string();
}

void CVXUIThumbnail::Paint(CDC* dc, const TWinRect& clip) {
  if (!condition.IsShown()) return;
  if (back) {
    TVXDrawEffects effects;
    // The effect's colour number is one above the player index: player 0 passes 1, the mixed
    // colour 15 passes 16.
    effects.Add(EFFECT_PLAYER, ColourIndex() + 1);
    back->DrawEffects(*dc, rect.left, rect.top, &effects);
  }
  if (const CBitmap* picture = Picture()) {
    // The picture's top-left pixel supplies the see-through value, so pixels of that same value
    // are left out wherever they occur.
    dc->DrawBitmap(picture, rect.left, rect.top, picture->GetWidth(), picture->GetHeight(), 0, 0,
                   picture->GetPixel(0, 0), nullptr);
  }
}

i32 CVXUIThumbnail::HitTest(TWinPoint point) { return condition.IsShown() ? CUIControl::HitTest(point) : 0; }

i32 CVXUIThumbnail::OnMessage(TMessage* msg) {
  if (PanelMessage(msg->id)) Invalidate(nullptr, 1);
  return CUIControl::OnMessage(msg);
}

void CVXUIThumbnail::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_RBUTTONUP) ShowControlHelp(this, HelpTopic());
  CUIControl::OnMouse(event, point);
}

// --- CVXUICombiner ------------------------------------------------------------------

CVXUICombiner::CVXUICombiner(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle | WS_TRANSPARENT, 0, 0) {}

i32 CVXUICombiner::HitTest(TWinPoint point) {
  (void)point;
  return 0;
}

TErrorId CVXUICombiner::GetOpaqueRegion(TWinRect* out, i16* count) {
  (void)out;
  *count = 0;
  return nullptr;
}

void CVXUICombiner::Split(const TWinRect& area, i32 count1, i32 count2, const TVXIconRowMetrics& metrics,
                          i32 secondIconWidth, TWinRect* firstRect, TWinRect* secondRect) {
  // Example: left 10, icons 40 wide, step 42, remainder 6, two icons in each row. Then n is 4,
  // before is 1 and share is 1 * 6 / 3 = 2, so the first rect ends at 10 + 40 + 2 + 42 = 94. With
  // second icons 40 wide the second rect starts at 94 + 42 - 40 = 96.
  const i64 n = i64{count1} + count2;
  const i64 before = std::max<i64>(count1 - 1, 0);
  // A row of one icon has no gaps to share the remainder over.
  const i64 share = n > 1 ? before * metrics.remainder / (n - 1) : 0;
  // The sums are made in 64 bits and clamped, because the rects hold 16-bit coordinates and the
  // casts below would otherwise wrap.
  const i64 right = std::clamp<i64>(area.left + i64{metrics.iconWidth} + share + before * metrics.step, -32768, 32767);
  const i64 secondLeft = std::clamp<i64>(right + metrics.step - secondIconWidth, -32768, 32767);
  *firstRect = TWinRect{area.left, area.top, static_cast<i16>(right), area.bottom};
  *secondRect = TWinRect{static_cast<i16>(secondLeft), area.top, area.right, area.bottom};
}

// Works before the rows are known as well: a null control gives a null row and is passed over when
// placing. A second control that is not an icon row counts as zero icons.
void CVXUICombiner::Arrange() {
  auto* row1 = dynamic_cast<IVXIconRow*>(first);
  auto* row2 = dynamic_cast<IVXIconRow*>(second);
  auto place = [](CUIControl* control, const TWinRect& r) {
    if (!control) return;
    TWinRect now;
    control->GetRect(&now);
    // Setting a rect only when it changes spares the rows a needless move on every refresh.
    if (now.left != r.left || now.top != r.top || now.right != r.right || now.bottom != r.bottom) {
      control->SetRect(r, 1, 0);
    }
  };
  // While the condition fails the rows are not split; each gets the whole area.
  if (!condition.IsShown()) {
    place(first, rect);
    place(second, rect);
    return;
  }
  if (!row1 || row1->IconCount() <= 0) {
    // An empty rect at the top-left leaves the whole width to the second row.
    place(first, TWinRect{rect.left, rect.top, static_cast<i16>(rect.left - 1), static_cast<i16>(rect.top - 1)});
    place(second, rect);
    return;
  }
  const i32 count1 = row1->IconCount();
  const i32 count2 = row2 ? std::max(row2->IconCount(), 0) : 0;
  // The first row measures both lists together over the full area, so its spacing is that of one
  // joint row, and Split then cuts that row in two.
  const TVXIconRowMetrics metrics = row1->LayoutRow(rect, count1 + count2);
  TWinRect r1;
  TWinRect r2;
  Split(rect, count1, count2, metrics, row2 ? row2->IconWidth() : 0, &r1, &r2);
  place(first, r1);
  place(second, r2);
}

i32 CVXUICombiner::OnMessage(TMessage* msg) {
  if (msg->id == UIM_DIALOG_OPEN) {
    // The ids can be resolved only now, when the dialog's controls exist; a row may come after the
    // combiner in the file.
    first = FindControl(firstId);
    second = FindControl(secondId);
    // The panel shows every control again when it opens or shows: the style
    // alone does not keep the combiner out of the way of the rows.
    ModifyStyle(UIS_INACTIVE | WS_TRANSPARENT, WS_VISIBLE, 0);
    // A combiner that is already the last child stays where it is.
    if (parent && parent->GetLastChild() != this) (void)parent->SendChildToBack(this, 0);
  } else if (PanelMessage(msg->id)) {
    Arrange();
  }
  return CUIControl::OnMessage(msg);
}

// --- Readers -------------------------------------------------------------------------

TErrorId LoadBackImage(CUIIniReader* reader, std::unique_ptr<CVXImage>& out) {
  char value[UI_INI_VALUE_SIZE];
  char name[UI_INI_VALUE_SIZE];
  const char* rest = nullptr;
  if (TErrorId err = reader->GetString("BackImage", value, sizeof value)) return err;
  // A key that is present but holds no name is reported as not found.
  if (!UIIniNextToken(value, name, sizeof name, &rest)) return ERR_NOTFOUND;
  std::unique_ptr<CVXImage> loaded;
  if (TErrorId err = LoadImage(name, 1, 1, DRAW_PLAYER_COLOR, loaded)) return err;
  // The caller's image is replaced only after a successful load; on an error it stays as it was.
  out = std::move(loaded);
  return nullptr;
}

// The "Image" key gives both the picture and, if present, a point in it whose pixel becomes the
// see-through value. Without a picture the control is refused.
TErrorId UIReadIcon(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* icon = MakeGameControl<CVXUIIcon>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!icon) return ERR_BADPARAMS;
  TWinPoint point = NO_POINT;
  const CBitmap* image = UIHoldImage(reader, icon, "Image", &point);
  if (!image) return UIRefuseControl(window, reader, "Image", "Icon not found while loading an 'Icon' control!");
  // A point outside the picture reads as no see-through colour.
  const u32 key = point.x >= 0 && point.y >= 0 ? image->GetPixel(point.x, point.y) : TRANSPARENT_NONE;
  icon->SetImage(image, key == PIXEL_INVALID ? TRANSPARENT_NONE : key);
  icon->condition.Read(reader);
  return UIReadControl(window, parent, reader);
}

TErrorId UIReadInfobarIcon(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* icon = MakeGameControl<CVXUIInfobarIcon>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!icon) return ERR_BADPARAMS;
  icon->condition.Read(reader);
  return UIReadControl(window, parent, reader);
}

// Ends in the text reader instead of the plain control reader, since the control is a CUITextW.
TErrorId UIReadInfobarText(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* text = MakeGameControl<CVXUIInfobarText>(window, parent, 0x33u);
  if (!text) return ERR_BADPARAMS;
  text->condition.Read(reader, 0);
  return UIReadTextW(window, parent, reader);
}

TErrorId UIReadThumbnail(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* thumbnail = MakeGameControl<CVXUIThumbnail>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!thumbnail) return ERR_BADPARAMS;
  // The back is required: a thumbnail whose "BackImage" is missing or does not load is refused.
  if (thumbnail->ReadBackImage(reader)) return UIRefuseControl(window, reader, "BackImage", nullptr);
  thumbnail->condition.Read(reader);
  return UIReadControl(window, parent, reader);
}

// Stores just the two row ids, and a failed read of either is let pass; the controls themselves
// are looked up when the dialog opens.
TErrorId UIReadCombiner(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* combiner = MakeGameControl<CVXUICombiner>(window, parent, WS_VISIBLE);
  if (!combiner) return ERR_BADPARAMS;
  (void)UIIniGetId(reader, "Id1", &combiner->firstId);
  (void)UIIniGetId(reader, "Id2", &combiner->secondId);
  combiner->condition.Read(reader);
  return UIReadControl(window, parent, reader);
}

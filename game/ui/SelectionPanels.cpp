/*
 * Three panel controls describe the current selection: its name, its health as text and its health
 * as a bar. They keep no pointer to the selection but ask the active user input for it each time.
 * A selection change makes them take new stored values, such as a count or a maximum, while a
 * panel refresh rebuilds the text or repaints against those values. The readers at the end build
 * the controls from an INI section and refuse a bar that lacks a required key.
 */
#include "game/ui/SelectionPanels.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXSelection.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/InfobarControls.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

constexpr u8 WHITE[3] = {255, 255, 255};

// The notice counts just when its first parameter is 0; others with the same id go to the base
// class alone.
bool SelectionChange(const TMessage* msg) { return msg->id == UIM_SELECTION_CHANGED && msg->param1 == 0; }

// Null while no user input is active, so callers have to treat that like an empty selection.
const CVXSelection* Selection() {
  const CVXUserInput* input = ActiveUserInput();
  return input ? &input->GetSelection() : nullptr;
}

u32 SelectedCount() {
  const CVXSelection* selection = Selection();
  return selection ? selection->Count() : 0;
}

std::string PluralName(const CVXScriptClass* scriptClass) {
  if (!scriptClass) return {};
  // The plural can be marked unset or simply be empty; in both cases the class name stands in for
  // it.
  if (scriptClass->displayNamePlural != CLASS_TEXT_UNSET && !scriptClass->displayNamePlural.empty()) {
    return scriptClass->displayNamePlural;
  }
  return scriptClass->name;
}

// Saturating sums: healths come from class files and scripts.
i64 AddSaturated(i64 sum, i64 value) {
  constexpr i64 TOP = std::numeric_limits<i64>::max();
  constexpr i64 BOTTOM = std::numeric_limits<i64>::min();
  // The test comes before the addition because signed overflow is undefined. With sum = TOP - 5
  // and value = 10, sum is above TOP - 10, so the result is TOP.
  if (value > 0 && sum > TOP - value) return TOP;
  if (value < 0 && sum < BOTTOM - value) return BOTTOM;
  return sum + value;
}

template <class Each>
void ForEachExisting(const CVXScriptObj* hero, Each each) {
  // With a hero the walk covers the handles of his army, otherwise those of the selection. An
  // object that is not a hero yields nothing and does not fall back to the selection. Handles that
  // no longer lead to an object are skipped.
  if (hero) {
    const auto* leader = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(hero));
    if (!leader) return;
    for (THandle handle : leader->army.handles) {
      if (const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle))) each(*object);
    }
    return;
  }
  const CVXSelection* selection = Selection();
  if (!selection) return;
  for (THandle handle : selection->GetHandles()) {
    if (const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle))) each(*object);
  }
}

}  // namespace

// --- CVXUISelectionName ------------------------------------------------------------

CVXUISelectionName::CVXUISelectionName(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUITextW(newParent, newRect, newStyle, 0, 0) {
  SetColors(WHITE, nullptr, nullptr);
}

void CVXUISelectionName::OnSelectionChanged() {
  const CVXSelection* selection = Selection();
  // Remembered until the next selection change, as the second number in "3/5". A name is worked
  // out for more than one object; for a single one Compose asks the object itself.
  storedCount = selection ? selection->Count() : 0;
  if (storedCount > 1 && selection) {
    const auto& classes = selection->GetClasses();
    // Goes from the most exact name to the vaguest: the one class they all have, then a class they
    // have in common, then just units or buildings.
    if (classes.size() == 1) {
      storedName = PluralName(classes.front());
    } else if (const CVXScriptClass* common = selection->GetCommonClass()) {
      storedName = PluralName(common);
    } else {
      storedName = TranslateText("selection", selection->type == SELECTION_UNITS ? "Units" : "Buildings");
    }
  }
}

std::string CVXUISelectionName::Compose() const {
  // The count as it is now, while storedCount dates from the last change. If five were selected
  // and three are left, the line begins with "3/5".
  const u32 n = SelectedCount();
  if (n == 0) return {};
  char line[UI_INI_VALUE_SIZE];
  if (storedCount == 1) {
    const CVXSelection* selection = Selection();
    const auto* object = selection ? ObjectCast<CVXScriptObj>(selection->GetFirst()) : nullptr;
    if (!object) return {};
    const auto* hero = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(object));
    // A hero with an army shows its size instead of the two counts: 12 gives "12 Units" after his
    // name, 1 gives "1 Unit".
    if (hero && hero->ArmySize() > 0) {
      const std::string name = object->GetDisplayName();
      const char* word = hero->ArmySize() >= 2 ? "Units" : "Unit";
      if (g_GameTranslationTable) {
        return g_GameTranslationTable->Format(line, sizeof line, "%s1/%d2 %s3", name.c_str(), hero->ArmySize(), word);
      }
      std::snprintf(line, sizeof line, "%s/%d %s", name.c_str(), hero->ArmySize(), word);
      return line;
    }
    return TranslateText(object->GetDisplayName().c_str(), nullptr);
  }
  std::snprintf(line, sizeof line, "%u/%u %s", n, storedCount, TranslateText(storedName.c_str(), nullptr));
  return line;
}

void CVXUISelectionName::Paint(CDC* dc, const TWinRect& clip) {
  // The condition stops the drawing alone. The text is still kept up to date, so it is right as
  // soon as the panel shows again.
  if (condition.IsShown()) CUITextW::Paint(dc, clip);
}

i32 CVXUISelectionName::OnMessage(TMessage* msg) {
  // The stored count and name have to be renewed before Compose reads them, or the line would
  // describe the previous selection.
  if (SelectionChange(msg)) OnSelectionChanged();
  if (SelectionChange(msg) || msg->id == UIM_PANEL_REFRESH) (void)SetText(Compose().c_str(), 1);
  return CUITextW::OnMessage(msg);
}

// --- CVXUISelectionHealthText -----------------------------------------------------------

CVXUISelectionHealthText::CVXUISelectionHealthText(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUITextW(newParent, newRect, newStyle, 0, 0) {
  SetColors(WHITE, nullptr, nullptr);
}

std::string CVXUISelectionHealthText::Compose() {
  const CVXSelection* selection = Selection();
  // Several objects have no common pair of numbers to show here, so the text is empty unless
  // exactly one is selected.
  if (!selection || selection->Count() != 1) return {};
  const auto* object = ObjectCast<CVXScriptObj>(selection->GetFirst());
  if (!object) return {};
  const auto* hero = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(object));
  // A hero's army is told by the bar and the holder panel.
  if (hero && hero->ArmySize() > 0) return {};
  char line[32];
  std::snprintf(line, sizeof line, "%d/%d", object->health, object->maxhealth);
  return line;
}

void CVXUISelectionHealthText::Paint(CDC* dc, const TWinRect& clip) {
  if (condition.IsShown()) CUITextW::Paint(dc, clip);
}

i32 CVXUISelectionHealthText::OnMessage(TMessage* msg) {
  if (SelectionChange(msg) || msg->id == UIM_PANEL_REFRESH) {
    storedCount = SelectedCount();
    (void)SetText(Compose().c_str(), 1);
  }
  return CUITextW::OnMessage(msg);
}

// --- CVXUISelectionHealth ------------------------------------------------------------------

CVXUISelectionHealth::CVXUISelectionHealth(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

// Looks at the first selected object alone; null when there is none or it is not a hero.
const CVXScriptObj* CVXUISelectionHealth::ArmyHero() {
  const CVXSelection* selection = Selection();
  const auto* first = selection ? ObjectCast<CVXScriptObj>(selection->GetFirst()) : nullptr;
  return ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(first));
}

void CVXUISelectionHealth::Recompute() {
  // Cleared first, so the early returns leave an empty maximum and not that of the last selection.
  maximum = 0;
  if (SelectedCount() == 0) return;
  const CVXScriptObj* hero = nullptr;
  if (armyMode) {
    hero = ArmyHero();
    if (!hero) return;
  }
  // The maximum is stored, while CurrentValue adds up the healths at each painting. Outside army
  // mode a lost unit therefore still counts in the maximum: of two with 100 each, one left shows
  // as 100 of 200.
  ForEachExisting(hero, [&](const CVXScriptObj& object) { maximum = AddSaturated(maximum, object.maxhealth); });
}

i64 CVXUISelectionHealth::CurrentValue() const {
  const CVXScriptObj* hero = nullptr;
  if (armyMode) {
    hero = ArmyHero();
    if (!hero) return 0;
  }
  i64 value = 0;
  ForEachExisting(hero, [&](const CVXScriptObj& object) { value = AddSaturated(value, object.health); });
  return value;
}

TVXHealthBarLayout CVXUISelectionHealth::Layout(const TWinRect& area, i32 markerWidth, i32 markerHeight, i64 value,
                                                i64 maximumValue) {
  TVXHealthBarLayout out;
  const i64 width = area.Width();
  // At least 1, so that an empty selection, whose maximum is 0, does not divide by zero.
  const i64 divisor = std::max<i64>(maximumValue, 1);
  // The value is clamped to the bar so that the product cannot overflow.
  const i64 shown = std::clamp<i64>(value, 0, divisor);
  const i64 top = area.top + (i64{area.Height()} - markerHeight) / 2;
  // shown <= divisor keeps the quotient within the width; the product may
  // not fit 64 bits.
  const i64 along = static_cast<i64>(static_cast<__int128>(shown) * width / divisor);
  // The marker is centred on the value. With left 10, width 100, a marker 6 wide and 50 of 200,
  // along is 25 and markerX is 10 + 25 - 3 = 32. The left part then ends at 31 and the right part
  // begins at 38.
  out.markerX = static_cast<i32>(area.left + along - markerWidth / 2);
  auto box = [](i64 l, i64 t, i64 r, i64 b) {
    // Rectangles hold 16-bit coordinates; values beyond that range stop at its edge and do not
    // wrap round to the other side.
    auto c = [](i64 v) { return static_cast<i16>(std::clamp<i64>(v, -32768, 32767)); };
    return TWinRect{c(l), c(t), c(r), c(b)};
  };
  out.bar = box(area.left, top, area.right, top + markerHeight - 1);
  out.leftPart = box(area.left, top, i64{out.markerX} - 1, top + markerHeight - 1);
  out.rightPart = box(i64{out.markerX} + markerWidth, top, area.right, top + markerHeight - 1);
  return out;
}

void CVXUISelectionHealth::Paint(CDC* dc, const TWinRect& clip) {
  if (!gradient || !condition.IsShown()) return;
  const TVXHealthBarLayout layout =
      Layout(rect, gradient->GetWidth(), gradient->GetHeight(), CurrentValue(), maximum);
  const TWinRect saved = dc->GetClipRect();
  // At either end of the bar half the marker sticks out, and the clip cuts it off. The previous
  // clip is put back at the end for whoever draws next.
  dc->SetClipRect(layout.bar);
  // The marker's end pixels of its first row give the colours on either side.
  if (layout.leftPart.left <= layout.leftPart.right) dc->FillRect(layout.leftPart, gradient->GetPixel(0, 0));
  if (layout.rightPart.left <= layout.rightPart.right) {
    dc->FillRect(layout.rightPart, gradient->GetPixel(gradient->GetWidth() - 1, 0));
  }
  dc->DrawBitmap(gradient, static_cast<i16>(layout.markerX), layout.bar.top, gradient->GetWidth(),
                 gradient->GetHeight(), 0, 0, TRANSPARENT_NONE, nullptr);
  dc->SetClipRect(saved);
}

i32 CVXUISelectionHealth::OnMessage(TMessage* msg) {
  const auto* unit = msg->param1 ? ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(msg->param1))) : nullptr;
  if (SelectionChange(msg)) {
    Recompute();
    Invalidate(nullptr, 1);
  } else if (msg->id == HERO_MSG_UNIT_JOINED && unit && armyMode) {
    // A joining unit is simply added to the stored maximum, without another walk through the army.
    maximum = AddSaturated(maximum, unit->maxhealth);
    Invalidate(nullptr, 1);
  } else if (msg->id == HERO_MSG_UNIT_LEFT && unit && armyMode) {
    const auto* hero = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(ArmyHero()));
    if (!hero) return CUIControl::OnMessage(msg);
    // An emptied army is set to exactly 0, because a unit's maximum may have changed since it was
    // added: 100 added and 120 taken away would leave -20. The value is widened before the minus
    // sign, so even the lowest 32-bit number can be negated.
    maximum = hero->ArmySize() == 0 ? 0 : AddSaturated(maximum, -i64{unit->maxhealth});
    Invalidate(nullptr, 1);
  } else if (msg->id == UIM_PANEL_REFRESH) {
    // Painting reads the current healths itself, so a refresh needs no new sum.
    Invalidate(nullptr, 1);
  }
  return CUIControl::OnMessage(msg);
}

// --- Readers -------------------------------------------------------------------------

TErrorId UIReadSelectionName(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* name = MakeGameControl<CVXUISelectionName>(window, parent, 0x33u);
  if (!name) return ERR_BADPARAMS;
  // The control's own condition is read here; the remaining keys are left to the common text
  // reader, whose error becomes the result.
  name->condition.Read(reader);
  return UIReadTextW(window, parent, reader);
}

TErrorId UIReadSelectionHealthText(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* text = MakeGameControl<CVXUISelectionHealthText>(window, parent, 0x33u);
  if (!text) return ERR_BADPARAMS;
  text->condition.Read(reader);
  return UIReadTextW(window, parent, reader);
}

TErrorId UIReadSelectionHealth(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* bar = MakeGameControl<CVXUISelectionHealth>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!bar) return ERR_BADPARAMS;
  bar->condition.Read(reader);
  TWinPoint point{-1, -1};
  bar->gradient = UIHoldImage(reader, bar, "GradientImage", &point);
  // The picture is required because its size sets the marker and its pixels set the colours of the
  // bar.
  if (!bar->gradient) {
    return UIRefuseControl(window, reader, "GradientImage",
                             "'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' "
                             "control!");
  }
  char value[UI_INI_VALUE_SIZE];
  // A nonzero result means the key is missing. There is no default: the section has to say which
  // kind of bar it wants.
  if (reader->GetString("ArmyHealthBar", value, sizeof value)) {
    return UIRefuseControl(window, reader, "ArmyHealthBar",
                             "'ArmyHealthBar' key not found while loading a 'SelectionHealth' control!");
  }
  u32 flag = 0;
  // "yes" in any case and any nonzero number turn army mode on; "0", "no" and other words leave it
  // off.
  bar->armyMode = StrICmp(value, "yes") == 0 || (UIParseUInt(value, &flag) && flag != 0);
  bar->font = UIHoldFont(reader, bar, "Font");
  if (!bar->font) {
    return UIRefuseControl(window, reader, "Font", "'Font' key not found while loading a 'SelectionHealth' control!");
  }
  return UIReadControl(window, parent, reader);
}

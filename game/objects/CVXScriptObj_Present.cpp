// What a script object shows on its visible (owner colour, level mark,
// selection, translucency, health bar, blinks) and the sounds it plays.

#include <algorithm>
#include <iterator>

#include "engine/render/Blink.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/render/ViewLocalState.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Projection.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The colours fit 5-5-5 RGB: 992 is 31 << 5, full green; 0x7C00 is full red; 32736 is 0x7FE0, both
// together; 16912 is 0x4210, sixteen in each channel.
constexpr i32 PRESENT_GREEN = 992;
constexpr i32 PRESENT_YELLOW = 32736;
constexpr i32 PRESENT_RED = 0x7C00;
constexpr i32 PRESENT_GREY = 16912;
// How far around the view objects are still heard.
constexpr i32 PRESENT_SOUND_MARGIN = 1024;
// "BuildingSelBright" while the game has no blink constants.
constexpr i32 PRESENT_DEFAULT_BRIGHT = 4;

bool PresentKindOf(const CVXScriptClass* scriptClass, const char* kind) {
  return scriptClass && scriptClass->IsKindOfName(kind);
}

// The C++ class name is compared exactly, so a script class that names another C++ class does not
// count, even one derived from the item holder.
bool PresentIsItemHolder(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->cppClass == "CVXItemHolder";
}

// Used both as a fixed brightness and as the top of the ramp of a selected building's blink.
i32 PresentBuildingBright() {
  return g_BlinkManager ? g_BlinkManager->constants.buildingSelBright : PRESENT_DEFAULT_BRIGHT;
}

// The level a unit shows.
i32 PresentUnitLevel(CVXScriptObj& object) {
  const CVXUnit* unit = ObjectCast<CVXUnit>(&object);
  return unit ? unit->GetLevel() : 0;
}

bool PresentEditor() { return g_WorldMode->IsEditor(); }

CVXPlayer* PresentLocalPlayer() { return g_GamePlayers->PlayerOfIndex(g_LocalPlayer->Index()); }

// Whether a map point's screen point lies in the view widened by the margin.
bool PresentNearView(TPoint mapPos) {
  // Without a view, a map or a real point the answer is no, which keeps the sound methods below
  // silent instead of failing.
  if (!g_VisibleManager || !g_CurrentMap || mapPos == g_NoPoint) return false;
  const TPoint screen = MapToScreen(*g_CurrentMap, mapPos);
  // The rectangle is a local copy; widening it leaves the manager's view alone.
  TRect view = g_VisibleManager->GetViewRect();
  view.left -= PRESENT_SOUND_MARGIN;
  view.top -= PRESENT_SOUND_MARGIN;
  view.right += PRESENT_SOUND_MARGIN;
  view.bottom += PRESENT_SOUND_MARGIN;
  return screen.IsInRect(view);
}

}  // namespace

// -1 means no selection colour. Buildings and item holders get a colour only in the editor; in the
// game UpdateVisibleAnim brightens them instead.
i32 CVXScriptObj::GetSelectionColor() const {
  if (!ScriptClass || ScriptClass->selectionRadius == CLASS_INT_UNSET || !(dwFlags & MAPOBJ_SELECTED)) return -1;
  const bool building = (dwFlags & MAPOBJ_BUILDING) || PresentIsItemHolder(*this);
  if (!building || PresentEditor()) {
    return g_UnitGame->ViewMode() == 3 ? UNIT_COLOUR_SELECTED_MODE3 : UNIT_COLOUR_SELECTED;
  }
  return -1;
}

// Each early return hands back the bar as default constructed. That covers mode 0, the editor,
// dead objects, classes that are not units and the three unit kinds excluded by name.
CVXScriptObj::THealthBar CVXScriptObj::GetHealthBar(i32 barMode) const {
  THealthBar bar;
  if (barMode == 0 || PresentEditor() || IsDead() || !ScriptClass) return bar;
  if (!ScriptClass->IsKindOfName("Unit")) return bar;
  for (const char* kind : {"PeasantAmbient", "ShipL", "ShipS"}) {
    if (ScriptClass->IsKindOfName(kind)) return bar;
  }
  const i32 radius = ScriptClass->radius == CLASS_INT_UNSET ? 0 : ScriptClass->radius;
  // A full bar is twice the radius long, so the radius itself marks half health. With radius 20,
  // health 75 of 100 gives 30 and green, 50 gives 20 and yellow, 25 gives 10 and red, as both
  // comparisons are strict.
  const i64 length = maxhealth > 0 ? i64{radius} * health * 2 / maxhealth : 0;
  bar.length = static_cast<i16>(length);
  if (bar.length > radius) {
    bar.colour = PRESENT_GREEN;
  } else if (bar.length > radius / 2) {
    bar.colour = PRESENT_YELLOW;
  } else {
    bar.colour = PRESENT_RED;
  }
  const CVXPlayer* local = PresentLocalPlayer();
  const i32 owner = GetPlayerIndex();
  // owner is checked before it indexes relations, because an object without a player has no entry
  // there. Without a local player nobody counts as allied.
  const bool allied = local && owner >= 0 && (local->relations[owner] & 1);
  // Mode 2 greys the bars of everyone not allied, mode 3 those of allies; other modes keep the
  // health colours.
  if ((barMode == 2 && !allied) || (barMode == 3 && allied)) bar.colour = PRESENT_GREY;
  bar.offset = ScriptClass->healthBarOffset == CLASS_INT_UNSET ? 0 : ScriptClass->healthBarOffset;
  // A flying unit's bar rises with its height above the ground.
  if (const auto* flying = ObjectCast<CVXFlyingUnit>(const_cast<CVXScriptObj*>(this))) {
    const i32 ground = g_CurrentMap ? g_CurrentMap->GetHeightAt(GetCurrentPos()) : 0;
    // The height above ground is subtracted: offset -40 over ground 100 at height 160 gives -100.
    // The clamp keeps the value within the 16 bits it is cast to in UpdateVisibleAnim.
    bar.offset = static_cast<i32>(std::clamp<i64>(i64{bar.offset} + ground - flying->GetZ(), INT16_MIN, INT16_MAX));
  }
  return bar;
}

// Rebuilds the marks from the object's current state on each call. The base update runs first, and
// Visible is tested after it. The selection colour is computed early but stored last, because a
// blink may replace it.
void CVXScriptObj::UpdateVisibleAnim() {
  CVXMapObj::UpdateVisibleAnim();
  if (!Visible) return;
  const bool editor = PresentEditor();
  if ((dwFlags & SCRIPTOBJ_TEMPLATE) && !editor) {
    Visible->SetHidden(true);
    return;
  }
  // Null when the visible is of another kind; it then still gets effects and hiding, but no bar,
  // translucency or highlight.
  auto* visible = ObjectCast<CVXVisibleObj>(Visible);
  TVXDrawEffects& marks = Visible->effects;
  // The list is emptied before anything is added, so marks from the previous update cannot pile up
  // or linger.
  marks.kinds = 0;
  marks.count = 0;
  std::fill(std::begin(marks.params), std::end(marks.params), 0);
  marks.Add(EFFECT_PLAYER, GetPlayerIndex() + 1);
  if ((dwFlags & MAPOBJ_UNIT) && !IsDead() && !(dwFlags & MAPOBJ_HERO) && PresentKindOf(ScriptClass, "Military")) {
    marks.Add(EFFECT_LEVEL_TINT, PresentUnitLevel(*this));
  }
  i32 selection = GetSelectionColor();
  if (ScriptClass && ScriptClass->canBeInvisible != CLASS_INT_UNSET && ScriptClass->canBeInvisible != 0) {
    if (dwFlags & MAPOBJ_RESTRICTED) {
      if (visible) visible->percent = 50;
      const CVXPlayer* local = PresentLocalPlayer();
      // The object stays visible only if its flags share an owner bit with the local player's
      // seeflags. Without a local player it is hidden.
      Visible->SetHidden(!(local && ((dwFlags & local->seeflags) & MAPOBJ_OWNER_MASK)));
    } else {
      // The full percentage and visibility are put back here, otherwise an object would stay half
      // translucent or hidden after losing the restricted flag.
      if (visible) visible->percent = 100;
      Visible->SetHidden(false);
    }
  }
  if (visible) {
    const THealthBar bar = GetHealthBar(g_ViewLocal.healthBarMode);
    visible->barLength = static_cast<i16>(bar.length);
    visible->barColour = bar.colour;
    visible->barY = static_cast<i16>(bar.offset);
    // Under the fog, a unit the translucent units redraw is flagged for it.
    visible->translucentDraw =
        g_WorldVisibles->IsFogShown() && g_TranslucentUnits && g_TranslucentUnits->Holds(*visible) ? 1 : 0;
  }
  if (!editor) {
    i32 kind = BLINK_NONE;
    // phase is meaningful only when Find succeeds, so each use of odd or phase sits behind
    // blinking.
    i32 phase = -1;
    const bool blinking = g_BlinkManager && g_BlinkManager->Find(handle, &kind, &phase);
    const bool odd = (phase & 1) != 0;
    if (blinking && (kind == BLINK_ENEMY || kind == BLINK_FRIEND)) {
      // These blinks override the selection colour: odd phases show red or green, even phases show
      // none, also on a selected object.
      selection = odd ? (kind == BLINK_ENEMY ? PRESENT_RED : PRESENT_GREEN) : -1;
    } else if (blinking && kind == BLINK_BUILDING) {
      marks.Add(EFFECT_BRIGHTEN, odd ? PresentBuildingBright() : 0);
    } else if (blinking && kind == BLINK_BUILDING_SELECTED) {
      // The brightness climbs with the phase and starts over: with a top of 4, phases 0 to 5 give
      // 0, 1, 2, 3, 4, 0.
      if (dwFlags & MAPOBJ_SELECTED) marks.Add(EFFECT_BRIGHTEN, phase % (PresentBuildingBright() + 1));
    } else if ((dwFlags & MAPOBJ_SELECTED) && ((dwFlags & MAPOBJ_BUILDING) || PresentIsItemHolder(*this))) {
      marks.Add(EFFECT_BRIGHTEN, PresentBuildingBright());
    }
  }
  if (visible) visible->highlight = selection;
}

void CVXScriptObj::PlayAnimSound() {
  // Units are left out here; other objects play the sound that belongs to their running animation.
  if (dwFlags & MAPOBJ_UNIT) return;
  PlayRunningAnimSound(4000, 4);
}

void CVXScriptObj::PlayRunningAnimSound(i32 distance, i32 priority) {
  if (!ScriptClass) return;
  const i32 anim = GetRunningAnim();
  // Values from ANIM_STATE_BASE upward, like negative ones, are rejected before the number is used
  // as an index into soundNames.
  if (anim < 0 || anim >= ANIM_STATE_BASE) return;
  const std::string& sound = ScriptClass->soundNames[static_cast<u32>(anim)];
  if (sound.empty() || !PresentNearView(Pos) || !IsVisibleToPlayer(g_LocalPlayer->Index())) return;
  g_WorldObjects->PlaySoundFile(sound.c_str(), distance, priority, Pos, 0, 100);
}

void CVXScriptObj::PlaySound(const char* soundName) {
  if (!soundName || !*soundName) return;
  TPoint at;
  GetMapPos(at);
  // Two conditions must hold: the place is near the view, and the local player can see the object.
  // A sound therefore does not give away a hidden object.
  if (!PresentNearView(at) || !IsVisibleToPlayer(g_LocalPlayer->Index())) return;
  g_WorldObjects->PlaySoundFile(soundName, 0, 0, Pos, 0, 100);
}

// Variants are the present slots directly behind anim, up to four in all. With 11 and 12 present
// and 13 absent, anim 10 has three variants and the result is 10, 11 or 12. Slot anim itself is
// not checked, and without an entity the result is anim.
i32 CVXScriptObj::PickAnimVariant(const TVXEntityDesc* entity, i32 anim) {
  i32 count = 1;
  // The range tests come before the array access and protect it through short-circuit evaluation.
  while (entity && count < 4 && anim >= 0 && anim + count < static_cast<i32>(TVXEntityDesc::ANIM_SLOTS) &&
         entity->anims[static_cast<u32>(anim + count)].present) {
    ++count;
  }
  // Drawn always, also for one variant: every peer draws alike.
  const i32 r = g_CmdGame->SyncRange(0, count - 1);
  return anim + std::clamp(r, 0, count - 1);
}

// The first present slot whose start and end states both match wins; -1 means no match or no
// entity.
i32 CVXScriptObj::FindAnimByKey(const TVXEntityDesc* entity, i32 key1, i32 key2) {
  if (!entity) return -1;
  for (u32 i = 0; i < TVXEntityDesc::ANIM_SLOTS; ++i) {
    const TVXEntityDesc::TAnim& a = entity->anims[i];
    if (a.present && a.startState == key1 && a.endState == key2) return static_cast<i32>(i);
  }
  return -1;
}

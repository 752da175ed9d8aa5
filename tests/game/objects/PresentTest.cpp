// What script objects show on their visibles: health bars, selection
// colours, owner and level marks, template visibility, blinks; and the
// animation picks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/Blink.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/ViewLocalState.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"
#include "tests/game/objects/TargetTestWorld.h"
#include "tests/support/SeamScopes.h"

namespace target_test {
namespace {

class CPresentEditorMode : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

class CPresentViewMode3 : public IVXUnitGame {
 public:
  i32 ViewMode() override { return 3; }
};

// ---------------------------------------------------------------- health bars

struct TPresentBarCase {
  const char* what;
  i32 health;  // of 100; Military radius 16
  i32 length;
  i32 colour;
};

// Five bits per channel, red highest: 992 is 31 * 32, full green; 32736 adds 0x7C00 to it for
// yellow; 16912 is 16 in all three channels.
constexpr i32 PRESENT_TEST_GREEN = 992;
constexpr i32 PRESENT_TEST_YELLOW = 32736;
constexpr i32 PRESENT_TEST_RED = 0x7C00;
constexpr i32 PRESENT_TEST_GREY = 16912;

// The length is twice the radius times health over 100, rounded down: 54 gives 32 * 0.54 = 17.28,
// so 17. The colour follows from that rounded length: above 16 green, above 8 yellow, else red. So
// 28 (8.96, cut to 8) is red although 29 is yellow. One point of health gives length 0, which
// still counts as a bar, unlike the -1 for none.
const TPresentBarCase PRESENT_BAR_CASES[] = {
    {"full health: twice the radius, green", 100, 32, PRESENT_TEST_GREEN},
    {"length 17 exceeds the radius: green", 54, 17, PRESENT_TEST_GREEN},
    {"length 16 equals the radius: yellow", 53, 16, PRESENT_TEST_YELLOW},
    {"half health: yellow", 50, 16, PRESENT_TEST_YELLOW},
    {"length 9 exceeds half the radius: yellow", 29, 9, PRESENT_TEST_YELLOW},
    {"length 8.96 rounds down to half the radius: red", 28, 8, PRESENT_TEST_RED},
    {"a quarter: length 8 is half the radius, red", 25, 8, PRESENT_TEST_RED},
    {"one point: red", 1, 0, PRESENT_TEST_RED},
};

TEST_F(TargetWorldTest, HealthBarLengthAndColour) {
  for (const TPresentBarCase& c : PRESENT_BAR_CASES) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* unit = Make("Footman", 0, {1000, 1000});
    unit->health = c.health;
    const CVXScriptObj::THealthBar bar = unit->GetHealthBar(1);
    EXPECT_EQ(bar.length, c.length);
    EXPECT_EQ(bar.colour, c.colour);
    EXPECT_EQ(bar.offset, -40);  // the class's healthbaroffset
    DestroyObjects();
  }
}

struct TPresentModeCase {
  const char* what;
  i32 mode;
  bool allied;  // the local player's relations word marks the owner allied
  i32 colour;
};

// Modes 2 and 3 mirror each other: each greys one side and leaves the other its health colour. At
// full health that is green, so grey can come only from the mode.
const TPresentModeCase PRESENT_MODE_CASES[] = {
    {"mode 0 shows no bar", 0, false, -1},
    {"mode 1: health colours for enemies", 1, false, PRESENT_TEST_GREEN},
    {"mode 1: health colours for allies", 1, true, PRESENT_TEST_GREEN},
    {"mode 2: enemies grey", 2, false, PRESENT_TEST_GREY},
    {"mode 2: allies keep their colour", 2, true, PRESENT_TEST_GREEN},
    {"mode 3: allies grey", 3, true, PRESENT_TEST_GREY},
    {"mode 3: enemies keep their colour", 3, false, PRESENT_TEST_GREEN},
};

TEST_F(TargetWorldTest, HealthBarModesGreyOneSide) {
  for (const TPresentModeCase& c : PRESENT_MODE_CASES) {
    SCOPED_TRACE(c.what);
    // The two words differ only in bit 0, which is what makes the owner an ally here. The unit
    // belongs to player 4, so the local player's entry for 4 is the one written.
    PlayerRecord(0).relations[4] = c.allied ? 0x35u : 0x34u;
    CVXScriptObj* unit = Make("Footman", 4, {1000, 1000});
    const CVXScriptObj::THealthBar bar = unit->GetHealthBar(c.mode);
    EXPECT_EQ(bar.colour, c.colour);
    EXPECT_EQ(bar.length, c.mode == 0 ? -1 : 32);
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, HealthBarOnlyForLiveUnitsOutsideTheEditor) {
  struct {
    const char* what;
    const char* className;
    bool dead;
    bool editor;
  } const cases[] = {
      {"not of kind Unit", "Hall", false, false},
      {"an ambient peasant", "PeasantAmbient", false, false},
      {"a dead unit", "Footman", true, false},
      {"a unit in the editor", "Footman", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The scope sits in a unique_ptr so that only the cases that ask for it install the editor
    // mode; it is taken out again at the end of each turn of the loop.
    std::unique_ptr<TServiceScope<IVXWorldMode, CPresentEditorMode>> editor;
    if (c.editor) editor = std::make_unique<TServiceScope<IVXWorldMode, CPresentEditorMode>>(g_WorldMode);
    CVXScriptObj* object = Make(c.className, 0, {1000, 1000});
    if (c.dead) object->health = 0;
    EXPECT_EQ(object->GetHealthBar(1).length, -1);
    EXPECT_EQ(object->GetHealthBar(1).colour, -1);
    DestroyObjects();
  }
}

// ---------------------------------------------------------------- selection

TEST_F(TargetWorldTest, SelectionColourByKindAndMode) {
  // The flags decide along with the class: a Hall without the building flag gets the colour of
  // view mode 3, while one with it has no highlight in the game and turns white in the editor. A
  // colour of -1 means no highlight.
  struct {
    const char* what;
    const char* className;
    u32 flags;
    bool editor;
    bool mode3;
    i32 colour;
  } const cases[] = {
      {"an unselected unit", "Footman", 0, false, false, -1},
      {"a selected unit: white", "Footman", MAPOBJ_SELECTED, false, false, 0x7FFF},
      {"a selected unit in view mode 3", "Footman", MAPOBJ_SELECTED, false, true, 12271},
      {"a selected script object", "Arrow", MAPOBJ_SELECTED, false, false, -1},
      {"a selected shown object in view mode 3", "Hall", MAPOBJ_SELECTED, false, true, 12271},
      {"a class without selection radius", "Marker", MAPOBJ_SELECTED, false, false, -1},
      {"a selected building in the game shows brightness instead", "Hall", MAPOBJ_SELECTED | MAPOBJ_BUILDING,
       false, false, -1},
      {"a selected building in the editor", "Hall", MAPOBJ_SELECTED | MAPOBJ_BUILDING, true, false, 0x7FFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TServiceScope<IVXWorldMode, CPresentEditorMode>> editor;
    if (c.editor) editor = std::make_unique<TServiceScope<IVXWorldMode, CPresentEditorMode>>(g_WorldMode);
    std::unique_ptr<TServiceScope<IVXUnitGame, CPresentViewMode3>> view;
    if (c.mode3) view = std::make_unique<TServiceScope<IVXUnitGame, CPresentViewMode3>>(g_UnitGame);
    CVXScriptObj* object = MakeWith(c.className, 0, {1000, 1000}, c.flags);
    EXPECT_EQ(object->GetSelectionColor(), c.colour);
    DestroyObjects();
  }
}

// ---------------------------------------------------------------- the visible

// The first effect of a kind on the visible, -1 without one.
i32 PresentEffect(const CVXVisible& visible, u8 kind) {
  // Kinds and params run in parallel, so the index found for the kind is also that of its value. A
  // stored value of -1 could not be told from a missing effect.
  for (i32 i = 0; i < visible.effects.count; ++i) {
    if (visible.effects.Kind(i) == kind) return visible.effects.params[i];
  }
  return -1;
}

TEST_F(TargetWorldTest, VisibleShowsOwnerLevelSelectionAndBar) {
  // The mode is shared view state, not part of the unit, so it is set for this test and goes to 0
  // at its end.
  g_ViewLocal.healthBarMode = 1;
  CVXScriptObj* unit = MakeWith("Footman", 3, {1000, 1000}, MAPOBJ_SELECTED);
  auto* asUnit = ObjectCast<CVXUnit>(unit);
  ASSERT_NE(asUnit, nullptr);
  asUnit->level = 7;
  unit->health = 50;
  // Making the visible ties it to the unit; UpdateVisibleAnim then fills it in. The test deletes
  // the visible itself, while the unit still lives.
  auto* visible = new CVXVisibleObj(*unit);
  unit->UpdateVisibleAnim();
  // The mark counts players from 1, so owner 3 shows as 4.
  EXPECT_EQ(PresentEffect(*visible, EFFECT_PLAYER), 4);
  EXPECT_EQ(PresentEffect(*visible, EFFECT_LEVEL_TINT), 7);
  EXPECT_EQ(visible->highlight, 0x7FFF);
  EXPECT_EQ(visible->barLength, 16);
  EXPECT_EQ(visible->barColour, PRESENT_TEST_YELLOW);
  EXPECT_EQ(visible->barY, -40);
  // An unselected unit shows no highlight; the marks are rebuilt, not added to.
  unit->ClearFlags(MAPOBJ_SELECTED);
  unit->UpdateVisibleAnim();
  EXPECT_EQ(visible->highlight, -1);
  // The player mark and the level tint. Had the second update added to the marks of the first,
  // there would be 4.
  EXPECT_EQ(visible->effects.count, 2);
  g_ViewLocal.healthBarMode = 0;
  delete visible;
}

TEST_F(TargetWorldTest, TemplateObjectsShowOnlyInTheEditor) {
  CVXScriptObj* object = MakeWith("Footman", 0, {1000, 1000}, SCRIPTOBJ_TEMPLATE);
  auto* visible = new CVXVisibleObj(*object);
  object->UpdateVisibleAnim();
  EXPECT_TRUE(visible->IsHidden());
  {
    TServiceScope<IVXWorldMode, CPresentEditorMode> editor(g_WorldMode);
    // Shown by hand first, so what is checked is that an update in the editor leaves the visible
    // shown, where the one above hid it.
    visible->SetHidden(false);
    object->UpdateVisibleAnim();
    EXPECT_FALSE(visible->IsHidden());
  }
  delete visible;
}

TEST_F(TargetWorldTest, InvisibleClassesTurnTranslucentWhenHidden) {
  PlayerRecord(0).seeflags = 0x1;  // the local player sees only its own
  // Both units carry the flag and differ in their owner: translucency comes to both, hiding only
  // to the one whose player is not in seeflags, where bit 0 is player 0.
  CVXScriptObj* own = MakeWith("Shade", 0, {1000, 1000}, MAPOBJ_RESTRICTED);
  CVXScriptObj* other = MakeWith("Shade", 2, {1200, 1000}, MAPOBJ_RESTRICTED);
  auto* ownVisible = new CVXVisibleObj(*own);
  auto* otherVisible = new CVXVisibleObj(*other);
  own->UpdateVisibleAnim();
  other->UpdateVisibleAnim();
  EXPECT_EQ(ownVisible->percent, 50);
  EXPECT_FALSE(ownVisible->IsHidden());
  EXPECT_EQ(otherVisible->percent, 50);
  EXPECT_TRUE(otherVisible->IsHidden());
  other->ClearFlags(MAPOBJ_RESTRICTED);
  other->UpdateVisibleAnim();
  EXPECT_EQ(otherVisible->percent, 100);
  EXPECT_FALSE(otherVisible->IsHidden());
  delete ownVisible;
  delete otherVisible;
}

// Holders that take every unit in, with no settlement around them.
class CPresentAnyHolder : public IVXUnitHolders {
 public:
  // Accepts without looking up the holder, so the test can enter handle 40 without making a holder
  // for it.
  bool AddUnit(u16 holder, u16 unit, bool force) override {
    (void)holder, (void)unit, (void)force;
    return true;
  }
};

TEST_F(TargetWorldTest, UnitsStampTheirVisibleWithTheTimeTheyLeftAHolder) {
  TServiceScope<IVXUnitHolders, CPresentAnyHolder> holders(g_UnitHolders);
  auto* unit = ObjectCast<CVXUnit>(MakeWith("Footman", 0, {1000, 1000}, 0));
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->EnterHolder(40, true), 1);
  auto* visible = new CVXVisibleObj(*unit);
  // Time passes inside, so the time of leaving differs from the time of entering and the stamp
  // shows which of them was taken.
  RunTo(Now() + 700);
  const u32 left = Now();
  ASSERT_EQ(unit->ExitHolder(1200, 1000), 0);
  EXPECT_FALSE(unit->IsInHolder());
  ASSERT_EQ(unit->Visible, visible);
  EXPECT_EQ(visible->holderExitTime, static_cast<i32>(left));
  delete visible;
}

// The translucent units as a frame's pick leaves them.
class CPresentPickedUnits : public CVXTranslucentUnits {
 public:
  void Pick(CVXVisibleObj& visible) { units.push_back(&visible); }
};

class CPresentFogShown : public IVXWorldVisibles {
 public:
  bool IsFogShown() override { return true; }
};

TEST_F(TargetWorldTest, UnitsTheTranslucentUnitsRedrawAreFlaggedUnderTheFog) {
  CVXScriptObj* picked = MakeWith("Footman", 0, {1000, 1000}, 0);
  CVXScriptObj* other = MakeWith("Footman", 0, {1200, 1000}, 0);
  auto* pickedVisible = new CVXVisibleObj(*picked);
  auto* otherVisible = new CVXVisibleObj(*other);
  CPresentPickedUnits translucent;
  translucent.Pick(*pickedVisible);
  // The rows run in order on the same two visibles, so they check changes of state: the flag is
  // worked out anew at each update and needs the fog, a translucent list, and the visible's place
  // in it. The second unit is updated alongside and is never in the list.
  const struct {
    const char* what;
    bool fog;
    bool translucentUnits;
    i32 flag;  // of the picked unit; the other is never flagged
  } cases[] = {
      {"fog shown: flagged", true, true, 1},
      {"fog lifted: cleared", false, true, 0},
      {"fog shown again", true, true, 1},
      {"no translucent units: cleared", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TServiceScope<IVXWorldVisibles, CPresentFogShown>> fog;
    if (c.fog) fog = std::make_unique<TServiceScope<IVXWorldVisibles, CPresentFogShown>>(g_WorldVisibles);
    g_TranslucentUnits = c.translucentUnits ? &translucent : nullptr;
    picked->UpdateVisibleAnim();
    other->UpdateVisibleAnim();
    EXPECT_EQ(pickedVisible->translucentDraw, c.flag);
    EXPECT_EQ(otherVisible->translucentDraw, 0);
  }
  // The global points at a local, so it is cleared before translucent goes out of scope.
  g_TranslucentUnits = nullptr;
  delete pickedVisible;
  delete otherVisible;
}

TEST_F(TargetWorldTest, BlinksTintTheHighlightAndBrightenBuildings) {
  CVXBlinkManager blinks(&timers->asyncManager);
  // The manager is a local set into a global, so it is emptied and taken out again at the end of
  // the test, before it is destroyed.
  g_BlinkManager = &blinks;
  CVXScriptObj* unit = MakeWith("Footman", 1, {1000, 1000}, MAPOBJ_SELECTED);
  CVXScriptObj* hall = MakeWith("Hall", 0, {1400, 1000}, MAPOBJ_SELECTED | MAPOBJ_BUILDING);
  auto* unitVisible = new CVXVisibleObj(*unit);
  auto* hallVisible = new CVXVisibleObj(*hall);
  // Without a blink a selected building is brightened.
  hall->UpdateVisibleAnim();
  EXPECT_EQ(PresentEffect(*hallVisible, EFFECT_BRIGHTEN), blinks.constants.buildingSelBright);
  // Phase 0 of an enemy blink: no highlight even though selected.
  blinks.Add(*unit, BLINK_ENEMY, 150, 6);
  unit->UpdateVisibleAnim();
  // Selection alone would give 0x7FFF, so -1 shows that the blink takes precedence over it.
  EXPECT_EQ(unitVisible->highlight, -1);
  // Phase 0 of a building blink: brightness 0.
  blinks.Add(*hall, BLINK_BUILDING, 150, 6);
  hall->UpdateVisibleAnim();
  // The effect is expected to be there with the value 0; a missing one would answer -1.
  EXPECT_EQ(PresentEffect(*hallVisible, EFFECT_BRIGHTEN), 0);
  blinks.Clear();
  g_BlinkManager = nullptr;
  delete unitVisible;
  delete hallVisible;
}

// ---------------------------------------------------------------- sounds

struct TPresentSoundCall {
  std::string file;
  i32 priority;
  i32 category;
  TPoint pos;
  i32 volume;
  // Compares every field, so one comparison of two lists checks the number of sounds, their order
  // and all recorded arguments.
  bool operator==(const TPresentSoundCall&) const = default;
};

class CPresentSounds : public IVXWorldObjects {
 public:
  void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32, i32 volume) override {
    calls.push_back({file, priority, category, pos, volume});
  }
  std::vector<TPresentSoundCall> calls;
};

// Each player sees what it owns.
class CPresentOwnSight : public IVXWorldPlayers {
 public:
  // One bit per player: player 0 answers 1 and player 2 answers 4, so a restricted Hall of player
  // 2 is out of the local player's sight.
  u32 SeeFlags(i32 player) override { return 1u << player; }
};

// Named sounds and animation sounds are heard near the view (its screen rect
// widened by 1024, the map point projected) and only from objects the local
// player sees; animation sounds only from running animations of non-units.
TEST_F(TargetWorldTest, SoundsPlayNearTheViewForWhatTheLocalPlayerSees) {
  TServiceScope<IVXWorldPlayers, CPresentOwnSight> sight(g_WorldPlayers);
  CVXVisibleManager view;
  view.SetViewRect({0, 0, 639, 479});
  const TRect shown = view.GetViewRect();
  ASSERT_EQ(shown.right, 639);
  TServiceScope<IVXWorldObjects, CPresentSounds> sounds(g_WorldObjects);
  // The index is the animation number: slot 3 serves animation 3, and animation 4 is left without
  // a sound.
  classes->FindClass("Hall")->soundNames[3] = "door.wav";
  classes->FindClass("Footman")->soundNames[3] = "step.wav";
  // The margin's edge is 639 + 1024 = 1663, still heard, and 1664 is not. The object at y 1900
  // lies beyond 479 + 1024 = 1503 and is heard only because the map point is projected to the
  // screen before it is compared.
  const struct {
    const char* what;
    const char* className;
    i32 owner;
    TPoint pos;
    u32 flags;
    i32 anim;
    bool named;     // PlaySound heard
    bool animated;  // PlayAnimSound heard
  } cases[] = {
      {"in the view", "Hall", 0, {300, 300}, 0, 3, true, true},
      {"at the margin's edge", "Hall", 0, {shown.right + 1024, 300}, 0, 3, true, true},
      {"beyond the margin", "Hall", 0, {shown.right + 1025, 300}, 0, 3, false, false},
      {"far down the map, near on the screen", "Hall", 0, {300, 1900}, 0, 3, true, true},
      {"hidden from the local player", "Hall", 2, {300, 300}, MAPOBJ_RESTRICTED, 3, false, false},
      {"a standing state plays no animation sound", "Hall", 0, {300, 300}, 0, ANIM_STATE_BASE + 3, true, false},
      {"an animation without a sound", "Hall", 0, {300, 300}, 0, 4, true, false},
      {"a standing unit plays its animation sound alike", "Footman", 0, {300, 300}, MAPOBJ_UNIT, 3, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* object = MakeWith(c.className, c.owner, c.pos, c.flags);
    ASSERT_NE(object, nullptr);
    // A running animation from now on, or a standing state.
    if (c.anim < ANIM_STATE_BASE) {
      (void)object->StartAnim(c.anim, g_NoPoint, g_NoPoint, 0xFFFFFFFFu, 100);
    } else {
      (void)object->SetAnim(c.anim - ANIM_STATE_BASE, false);
    }
    // Makes sure the object is in the state the row asks for; otherwise an animation that did not
    // start could give the expected silence for the wrong reason. A standing state answers -1.
    ASSERT_EQ(object->GetRunningAnim(), c.anim < ANIM_STATE_BASE ? c.anim : -1);
    sounds.impl.calls.clear();
    object->PlaySound("bell.wav");
    object->PlayAnimSound();
    std::vector<TPresentSoundCall> expected;
    if (c.named) expected.push_back({"bell.wav", 0, 0, c.pos, 100});
    // The animation sound takes its file from the class's slot, with priority 4000 and category 4,
    // while a named sound has 0 for both. Both pass on the map point, not the projected one.
    if (c.animated) expected.push_back({c.flags & MAPOBJ_UNIT ? "step.wav" : "door.wav", 4000, 4, c.pos, 100});
    EXPECT_EQ(sounds.impl.calls, expected);
  }
  // No name, or no view: nothing.
  CVXScriptObj* object = MakeWith("Hall", 0, {300, 300}, 0);
  sounds.impl.calls.clear();
  // The object stands in view and belongs to the local player, so the missing name is the only
  // cause for silence.
  object->PlaySound("");
  object->PlaySound(nullptr);
  EXPECT_TRUE(sounds.impl.calls.empty());
}

// ---------------------------------------------------------------- animation picks

TEST_F(TargetWorldTest, AnimVariantsCountAndAlwaysDraw) {
  // Variants are the slots that follow the asked one without a gap, four at most, and high is
  // their count less one. From 12, slots 12 to 15 give 3 and 16 is left out; with 14 missing, 15
  // is never reached and high is 1. Slot 27 checks that the count stops at the end of the table.
  struct {
    const char* what;
    std::vector<i32> present;
    i32 anim;
    i32 high;  // the draw's upper bound
  } const cases[] = {
      {"no next animation: one variant, still drawn", {12}, 12, 0},
      {"two variants", {12, 13}, 12, 1},
      {"four variants at most", {12, 13, 14, 15, 16}, 12, 3},
      {"a gap ends the count", {12, 13, 15}, 12, 1},
      {"the last slot", {27}, 27, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVXEntityDesc entity;
    for (i32 i : c.present) entity.anims[static_cast<u32>(i)].present = true;
    game->draws.clear();
    const i32 picked = CVXScriptObj::PickAnimVariant(&entity, c.anim);
    // A draw is made even with one variant, as (0, 0), so the number of draws does not depend on
    // the entity.
    ASSERT_EQ(game->draws.size(), 1u);
    EXPECT_EQ(game->draws[0], std::make_pair(0, c.high));
    EXPECT_GE(picked, c.anim);
    EXPECT_LE(picked, c.anim + c.high);
  }
}

TEST_F(TargetWorldTest, AnimByTransitionKeys) {
  TVXEntityDesc entity;
  // The fields after present are start state, end state, duration and action time. Slots 3 and 9
  // carry the same key, and the lower slot has to win; slot 5 has the key 2 to 3 but is not
  // present, so it must not be found.
  entity.anims[3] = {true, 1, 2, 100, 50};
  entity.anims[9] = {true, 1, 2, 100, 50};
  entity.anims[5] = {false, 2, 3, 0, 0};
  EXPECT_EQ(CVXScriptObj::FindAnimByKey(&entity, 1, 2), 3);
  EXPECT_EQ(CVXScriptObj::FindAnimByKey(&entity, 2, 3), -1);  // not present
  EXPECT_EQ(CVXScriptObj::FindAnimByKey(&entity, 2, 1), -1);
  EXPECT_EQ(CVXScriptObj::FindAnimByKey(nullptr, 1, 2), -1);
}

}  // namespace
}  // namespace target_test

/*
 * Gives scripts control of the camera, sounds and movies. Each native pops its arguments, hands
 * the work to the registered game service and continues at once, so none of them sleeps as a
 * latent call. Moving the view turns a map point into a screen point, centres the view rectangle
 * there, snaps it to the column grid and then sets the lock. The lock and the followed unit are
 * kept by the game, not here, and starting to follow also locks the view.
 */
#include "game/services/ViewNatives.h"

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/Projection.h"
#include "game/objects/NativeKit.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"

#include "zovm/base/SyncGuard.h"

TService<IVXViewScriptGame> g_ViewScriptGame;

namespace {

constexpr i32 VIEW_COLUMN_STEP = 4;

constexpr i32 MUSIC_PRIORITY = 500;
constexpr i32 MUSIC_CATEGORY = 1;
constexpr i32 SOUND_PRIORITY = 300;
constexpr i32 SOUND_CATEGORY = 6;
constexpr i32 PLAYER_SOUND_PRIORITY = 0;
constexpr i32 PLAYER_SOUND_CATEGORY = 0;

// Needs no null test: with no game registered the interface's defaults answer.
IVXViewScriptGame& Game() { return *g_ViewScriptGame; }

i32 ViewPos(TScriptStack& s, const void*) {
  TRect view;
  TPoint at;
  // Without a view the point keeps its default value and is pushed all the same, as the signature
  // promises a result.
  if (Game().GetViewRect(view)) at = Game().ScreenToMap(view.GetCenter());
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

i32 View(TScriptStack& s, const void*) {
  // The last argument lies on top, so the lock is popped before the point.
  const bool lock = s.PopBool();
  const TScriptPoint where = s.PopPoint();
  CenterViewOnMapPoint({where.x, where.y}, lock);
  return SCRIPT_CONTINUE;
}

i32 LockView(TScriptStack&, const void*) {
  Game().SetViewLocked(1);
  return SCRIPT_CONTINUE;
}

// Releases the lock only; the followed unit stays set until StopViewFollow clears it.
i32 UnlockView(TScriptStack&, const void*) {
  Game().SetViewLocked(0);
  return SCRIPT_CONTINUE;
}

i32 IsViewLocked(TScriptStack& s, const void*) {
  s.PushBool(Game().GetViewLocked() != 0);
  return SCRIPT_CONTINUE;
}

i32 FollowUnit(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  // A reference to no object leaves both the lock and the followed unit as they were.
  if (!ScriptRefObject(ref)) return SCRIPT_CONTINUE;
  Game().SetViewLocked(1);
  Game().SetFollowedUnit(ref.handle);
  return SCRIPT_CONTINUE;
}

// The named object's first member: followed while it lives, none followed
// when it is dead or no unit. The query's reference is given back on every
// path, so that following never keeps a query alive.
i32 FollowNamed(TScriptStack& s, const void*) {
  CVXAQuery* query = ScriptPopQuery(s);
  // A null or empty query changes nothing.
  if (query && !query->GetList().handles.empty()) {
    const THandle first = query->GetList().handles.front();
    // UnitLife answers -1 for a non-unit and 0 for a dead one; both end the following but leave
    // the lock alone.
    if (Game().UnitLife(HandleGet(first)) > 0) {
      Game().SetViewLocked(1);
      Game().SetFollowedUnit(first);
    } else {
      Game().SetFollowedUnit(HANDLE_NONE);
    }
  }
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

i32 StopViewFollow(TScriptStack&, const void*) {
  Game().SetViewLocked(0);
  Game().SetFollowedUnit(HANDLE_NONE);
  return SCRIPT_CONTINUE;
}

void PlayFile(const std::string& file, i32 priority, i32 category) {
  if (!file.empty() && Game().HasSound()) Game().PlaySoundFile(file, priority, category);
}

i32 PlayMusic(TScriptStack& s, const void*) {
  PlayFile(NativePopText(s), MUSIC_PRIORITY, MUSIC_CATEGORY);
  return SCRIPT_CONTINUE;
}

i32 PlaySound(TScriptStack& s, const void*) {
  PlayFile(NativePopText(s), SOUND_PRIORITY, SOUND_CATEGORY);
  return SCRIPT_CONTINUE;
}

// Heard on the machine of that player alone.
i32 PlayPlayerSound(TScriptStack& s, const void*) {
  const std::string file = NativePopText(s);
  const i32 player = s.Pop<i32>();
  // LocalPlayerNumber is 0 without a local player, so a script passing 0 would match there if 0
  // were not ruled out.
  if (player != 0 && player == Game().LocalPlayerNumber()) {
    PlayFile(file, PLAYER_SOUND_PRIORITY, PLAYER_SOUND_CATEGORY);
  }
  return SCRIPT_CONTINUE;
}

i32 MusicPlaying(TScriptStack& s, const void*) {
  s.PushBool(Game().HasSound() && Game().MusicPlaying());
  return SCRIPT_CONTINUE;
}

i32 PlayMovie(TScriptStack& s, const void*) {
  const std::string path = NativePopText(s);
  // An empty path answers false without asking the game.
  s.PushBool(!path.empty() && Game().PlayMovie(path));
  return SCRIPT_CONTINUE;
}

}  // namespace

TRect CenteredViewRect(const TRect& view, TPoint screen) {
  TRect rect = view;
  const TPoint centre = rect.GetCenter();
  rect.Offset(screen.x - centre.x, screen.y - centre.y);
  // Integer division drops toward zero: a left edge of 103 becomes 100, one of -3 becomes 0.
  const i32 snapped = VIEW_COLUMN_STEP * (rect.left / VIEW_COLUMN_STEP);
  // Shifts the whole rectangle, so its width is unchanged.
  rect.Offset(snapped - rect.left, 0);
  return rect;
}

void CenterViewOnMapPoint(TPoint where, bool lock) {
  TRect bounds;
  TRect view;
  // All tests come before the first change, so a refused point does not touch the lock either.
  if (!Game().GetMapBounds(bounds) || !where.IsInRect(bounds) || !Game().GetViewRect(view)) return;
  // The ground's slant of the map's projection, raised by the ground's height.
  const TPoint screen{where.x, FlatScreenY(where.y) - Game().HeightAt(where)};
  Game().SetViewRect(CenteredViewRect(view, screen));
  // Passing false also undoes a lock set earlier.
  Game().SetViewLocked(lock ? 1 : 0);
}

// Answers 0 whatever happens; registration results of the signature calls go to KeepFirstError.
i32 RegisterViewFunctions(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ViewPos, "ViewPos", "point"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&View, "View", "void, point ptWhere, bool bLock"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&PlayMusic, "PlayMusic", "void, str sound"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&PlaySound, "PlaySound", "void, str sound"));
  // Shares the script name "PlaySound" with the line above; the argument lists tell the two apart.
  KeepFirstError(vm, vm.RegisterFunctionSig(&PlayPlayerSound, "PlaySound", "void, int player, str sound"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&MusicPlaying, "MusicPlaying", "bool"));
  RegisterNative(vm, &LockView, "LockView", SCRIPT_TYPE_VOID, {});
  RegisterNative(vm, &UnlockView, "UnlockView", SCRIPT_TYPE_VOID, {});
  RegisterNative(vm, &IsViewLocked, "IsViewLocked", SCRIPT_TYPE_BOOL, {});
  RegisterNative(vm, &FollowUnit, "StartViewFollow", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_UNIT});
  RegisterNative(vm, &StopViewFollow, "StopViewFollow", SCRIPT_TYPE_VOID, {});
  // Second "StartViewFollow", told from the unit one by its argument type.
  RegisterNative(vm, &FollowNamed, "StartViewFollow", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_NAMEDOBJ});
  RegisterNative(vm, &PlayMovie, "PlayMovie", SCRIPT_TYPE_BOOL, {SCRIPT_TYPE_STR});
  return 0;
}

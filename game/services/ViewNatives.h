#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CHandleObject;

// The camera, sound and movie script functions: ViewPos, View, LockView,
// UnlockView, IsViewLocked, StartViewFollow (a unit or a named object),
// StopViewFollow, PlayMusic, PlaySound (everyone's or one player's),
// MusicPlaying and PlayMovie. Answers 0.
i32 RegisterViewFunctions(CScriptVM& vm);

// The view rectangle that shows the screen point in its centre, its left
// edge moved to a multiple of 4 toward zero (the map's columns are drawn
// four pixels at a time); the right edge moves with it.
TRect CenteredViewRect(const TRect& view, TPoint screen);
// Centres the view on a map point and sets the view lock to lock; a point
// outside the current map (or no map, or no view) changes nothing.
void CenterViewOnMapPoint(TPoint where, bool lock);

// What these functions need of the running game. The game registers it
// while it lives; without one the defaults answer (no view, no map, no sound,
// no local player, nothing to follow).
class IVXViewScriptGame {
 public:
  virtual ~IVXViewScriptGame() = default;
  // The view rectangle in screen pixels; false without a view.
  virtual bool GetViewRect(TRect& rect) {
    (void)rect;
    return false;
  }
  // Moves the view (clamped to the scroll bounds by the view).
  virtual void SetViewRect(const TRect& rect) { (void)rect; }
  virtual TPoint ScreenToMap(TPoint screen) { return screen; }
  // The current map's bounds; false without a map.
  virtual bool GetMapBounds(TRect& bounds) {
    (void)bounds;
    return false;
  }
  virtual i32 HeightAt(TPoint at) {
    (void)at;
    return 0;
  }
  // The game's view lock and followed unit (0xFFFF none), both saved with
  // the game.
  virtual i32 GetViewLocked() { return 0; }
  virtual void SetViewLocked(i32 locked) { (void)locked; }
  virtual void SetFollowedUnit(THandle unit) { (void)unit; }
  // -1 for anything that is no unit, 0 for a dead unit, 1 for a living one.
  virtual i32 UnitLife(CHandleObject* object) {
    (void)object;
    return -1;
  }
  // The local player's number 1..16; 0 without one.
  virtual i32 LocalPlayerNumber() { return 0; }
  // Whether a sound manager exists; a sound file with no position, flags 0,
  // volume 100; whether a channel of category 1 plays.
  virtual bool HasSound() { return false; }
  virtual void PlaySoundFile(const std::string& file, i32 priority, i32 category) {
    (void)file;
    (void)priority;
    (void)category;
  }
  virtual bool MusicPlaying() { return false; }
  // Plays a movie over the whole screen while the game waits; true when it
  // could be played.
  virtual bool PlayMovie(const std::string& path) {
    (void)path;
    return false;
  }
};
extern TService<IVXViewScriptGame> g_ViewScriptGame;

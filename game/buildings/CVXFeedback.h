#pragma once

#include "engine/world/CVXMapObj.h"
#include "game/objects/ObjectSeams.h"

class CScriptVM;
class CVXClassRegistry;
class CVXScriptObj;

// Thread ids of a feedback mark: the start of a run of its animation, and
// the step that keeps it over the object it follows.
inline constexpr u32 FEEDBACK_START_THREAD_ID = 18;
inline constexpr u32 FEEDBACK_FOLLOW_THREAD_ID = 19;
// How often a following mark moves with its object.
inline constexpr u32 FEEDBACK_FOLLOW_INTERVAL = 100;
// The script class of the marks at the target points of orders.
inline constexpr char FEEDBACK_CLASS_NAME[] = "Feedback";
// The one class whose marks on units are curse marks (compared exactly).
inline constexpr char FEEDBACK_CURSE_CLASS[] = "Curse";
// The engine class a script class names ("cpp_class") for feedback marks.
inline constexpr char FEEDBACK_CPP_CLASS[] = "CVXFeedback";

// Where a mark over an object stands: the object's current position raised
// by the "radius" of its script class (a class that leaves it unset counts 0).
TPoint FeedbackHeadPoint(const CVXMapObj& object);
// Whether the object is off the map (its stored position is g_NoPoint).
bool FeedbackIsOffMap(const CVXMapObj& object);
// The manager marks run on: the given one, or the running game's
// asynchronous manager (null without a game).
ThreadManager* FeedbackThreadManager(ThreadManager* timerManager);

// A small animated mark that gives the player visual feedback: it plays its
// animation once, or again and again until time_end, standing at a point or
// following an object over its head. A local object (local handle, on the
// game's asynchronous manager); its end clears the mark and curse flags of
// the unit it followed. Class number 37, factory row "CVXFeedback".
class CVXFeedback : public CVXMapObj {
  ZV_CLASS(CVXFeedback, CVXMapObj)

 public:
  // The blank object of a load.
  CVXFeedback() = default;
  // A mark of the class with a local handle. manager null: the running
  // game's asynchronous manager.
  explicit CVXFeedback(CVXScriptClass* scriptClass, ThreadManager* timerManager = nullptr);
  // A mark of the class "Feedback" (none when the registry lacks it) placed
  // at the point with redraw and resync: the mark of an order to a point.
  CVXFeedback(TPoint point, ThreadManager* timerManager);

  // Section "Feedback": the map object's part, "following_unit" (u16),
  // "Offset" (point), "time_end". The curse flag is not saved: a load takes
  // it from the class ("Curse") and the followed object (a unit).
  void Persist(CVXPersistStream& stream) override;
  // Thread 18: a run of animation 0. Thread 19: the following step. Others
  // go to the map object.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 3; }
  // The map object's set-up, then thread 18 at once.
  void InitMaxScripts() override;
  // The map object's; a mark without a visible makes one when its point (or
  // its screen rectangle shifted by Offset) lies in the view; with resync
  // the animation is handed over again.
  void SetPosition(TPoint pos, bool redraw, bool animUpdate) override;
  // Another run while time_end lies after the game time (unsigned compare);
  // otherwise the mark ends (End).
  void OnAnimFinished() override;
  // The map object's, then every layer of the visible's entity shifted by Offset.
  void UpdateVisibleAnim() override;

  // Follows the object: an object off the map ends the mark at once (it is
  // deleted: do not use it after a false answer). A unit gets the mark
  // flag, and the curse flag for a curse mark. Placed at the head point;
  // thread 19 at once. Answers whether the mark lives on.
  bool AttachTo(CVXMapObj& object);
  // Sets Offset and hands the animation to the visible again.
  void SetOffset(i32 x, i32 y);
  // Repeats the animation until the game time passes time (-1: once).
  void SetTimeEnd(i32 time) { time_end = time; }
  // Marks it as a curse mark (the script function for the class "Curse").
  void SetCurse(bool on) { curse = on ? 1 : 0; }

  THandle GetFollowing() const { return following_unit; }
  TPoint GetOffset() const { return Offset; }
  i32 GetTimeEnd() const { return time_end; }
  bool IsCurse() const { return curse != 0; }

  // The mark ends: threads killed, visible hidden, the followed unit's mark
  // flag (and curse flag for a curse mark) cleared, the mark deleted.
  void End();

 private:
  // The followed object when it still exists as a map object.
  CVXMapObj* FollowedObject() const;
  // Clears the mark flag (and curse flag of a curse mark) of the followed unit.
  void ReleaseFollowed();
  // One following step (thread 19).
  void FollowStep(TVXThread& thread);

  THandle following_unit = HANDLE_NONE;
  TPoint Offset{0, 0};
  i32 time_end = -1;
  u8 curse = 0;
};

// The factory row "CVXFeedback".
CVXMapObj* MakeFeedback(CVXScriptClass& scriptClass);

// Makes an object of the named class; a feedback mark follows the object.
// Answers the mark, or null (unknown class, not a mark, object off the map).
CVXFeedback* AttachFeedback(const char* markClass, CVXMapObj& object);

// The marks script objects show: combat's effect marks and the show and
// hide marks. Held by the buildings' services for the program's life.
class CVXObjectMarksService : public IVXObjectMarks {
 public:
  void AttachMark(const char* markClass, CVXScriptObj& object) override;
};

// "CreateFeedback" (the game's registrar slot "feedback function").
i32 RegisterFeedbackBindings(CScriptVM& vm);

// Registers CVXFeedback (37), CVXConvFeedback (76) and CVXCFBMan (83).
void RegisterFeedbackClasses(CVXClassRegistry& registry);

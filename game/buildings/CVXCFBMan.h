#pragma once

#include "engine/core/ThreadManager.h"
#include "engine/world/CVXMapObj.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SeamServices.h"

class CHashIni;

// Thread ids of a conversation mark: following its object, and its removal.
inline constexpr u32 CONVMARK_FOLLOW_THREAD_ID = 22;
inline constexpr u32 CONVMARK_REMOVE_THREAD_ID = 23;
// The manager's update.
inline constexpr u32 CFBMAN_UPDATE_THREAD_ID = 24;
// The script class of conversation marks.
inline constexpr char CONVMARK_CLASS_NAME[] = "Exclamation_Mark";

// The timing of conversation marks, keys of "GamePlay".
struct TVXConvMarkConstants {
  // "CFStayLitIvl": how long a mark stays after its object stopped being a
  // talk target; below 1 it goes at once. A present key is taken as it stands.
  i32 stayLit = 666;
  // "CFRefreshIvl": the manager's update period; taken only above 0.
  i32 refresh = 666;
  // "CFUpdateIvl": how often a mark follows its object; taken only above 0.
  i32 update = 50;
};
// The values every mark and the manager use; read by the manager's constructor.
extern TVXConvMarkConstants g_ConvMarkConstants;
// Reads the three keys over the defaults (constants null: the defaults).
TVXConvMarkConstants ReadConvMarkConstants(const CHashIni* constants);

// What the conversation marks ask of the user interface and the talk wait
// list. Defaults: no selection, nobody waits to talk.
class IVXTalkMarkSources {
 public:
  virtual ~IVXTalkMarkSources() = default;
  // The local player's current selection into out; false without one.
  virtual bool GetSelection(ObjList& out) {
    (void)out;
    return false;
  }
  // The objects waiting to talk (each source query's objects, or the source object).
  virtual void GetTalkSources(ObjList& out) { (void)out; }
  // The objects the waiting object may talk to, in order.
  virtual void GetTalkTargets(THandle source, ObjList& out) {
    (void)source;
    (void)out;
  }
};
extern TService<IVXTalkMarkSources> g_TalkMarkSources;

// An exclamation mark over an object a selected object waits to talk to. A
// local object on the game's asynchronous manager, of the class
// "Exclamation_Mark". Class number 76.
class CVXConvFeedback : public CVXMapObj {
  ZV_CLASS(CVXConvFeedback, CVXMapObj)

 public:
  // The blank object of a load.
  CVXConvFeedback() = default;
  // A mark of the class with a local handle. manager null: the running
  // game's asynchronous manager.
  explicit CVXConvFeedback(CVXScriptClass* scriptClass, ThreadManager* timerManager = nullptr);

  // Section "ConvFeedback": "following_unit" (u16), then the map object's part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 22: the following step (every "CFUpdateIvl"). Thread 23: the mark
  // deletes itself. Others go to the map object.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 3; }

  // Follows the object: off the map the mark is deleted at once (false
  // answered; do not use it then); else placed at the head point, thread 22 at once.
  bool AttachTo(CVXMapObj& object);

  THandle GetFollowing() const { return following_unit; }

 private:
  // Thread 22: the mark follows its unit, again after the update interval;
  // a unit gone ends the following, a unit off the map ends the mark.
  void FollowStep(TVXThread& thread);
  THandle following_unit = HANDLE_NONE;
};

// The manager of conversation marks: every "CFRefreshIvl" it marks the
// objects that the selected objects waiting to talk may talk to, keeps the
// marks of objects that are still targets and lets the others go after
// "CFStayLitIvl". The game makes one per played game, starts it and saves
// it. Class number 83.
class CVXCFBMan : public CVXThreadable {
  ZV_CLASS(CVXCFBMan, CVXThreadable)

 public:
  // The blank object of a load (it reads the keys too).
  CVXCFBMan();
  // Reads the keys into g_ConvMarkConstants (constants null: the defaults).
  // manager null: the running game's asynchronous manager; the marks run there.
  CVXCFBMan(ThreadManager* timerManager, THandleKind handleKind, const CHashIni* constants);
  // Deletes every mark of its list that still exists.
  ~CVXCFBMan() override;

  // The mark list's own part, then the threadable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 24: Update, again after "CFRefreshIvl"; the id 0x12345678 logs
  // "Invalid thread ID: %d"; other ids do nothing.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // Called once right after construction: the thread table, then thread 24
  // after "CFRefreshIvl".
  virtual void Start();

  // One update from the selection and the talk wait list (see the class).
  void Update();

  // The handles of its marks, in order.
  const ObjList& GetMarks() const { return marks; }

 private:
  ObjList marks;
};

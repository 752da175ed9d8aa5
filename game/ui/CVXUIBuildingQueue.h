#pragma once

#include <memory>

#include "game/ui/CVXUIIconList.h"
#include "game/ui/TVXDisplayCondition.h"

class CVXImage;
class CVXScriptObj;
struct TVXCmdInfo;

// Where the building queue keeps a queued command in its entries' words.
inline constexpr size_t QUEUE_WORD_CMD_ID = 0;
inline constexpr size_t QUEUE_WORD_CMD_INFO = 1;  // the description's registry index
// Game ticks the queue waits after a cancel before it rebuilds from the
// object: the cancel has run by then on every machine.
inline constexpr u32 QUEUE_CANCEL_TICKS = 2;

// The command queue of the first selected object as a row of its commands'
// icons: the running one first with its progress and the train frame, the
// waiting ones with the wait frame. A click cancels a command through the
// game's command road, Ctrl+click it and every one behind it (last first);
// a right click opens the command's help topic.
class CVXUIBuildingQueue : public CVXUIIconList {
  ZV_CLASS(CVXUIBuildingQueue, CVXUIIconList)

 public:
  CVXUIBuildingQueue(CWindow* parent, const TWinRect* rect, u32 style);
  ~CVXUIBuildingQueue() override;

  i32 OnMessage(TMessage* msg) override;
  void DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x) override;
  void OnItemEvent(i32 index, i32 kind) override;

  // Brings the entries in line with the object's queue (the overlay on each
  // new entry); true when the list changed.
  bool SyncEntries(const CVXScriptObj& object, const CBitmap* overlay);
  // Posts the cancel of entry index for the local player and drops the
  // entry at once.
  void CancelEntry(i32 index);
  // The rebuild of the panel's refresh, at game tick now.
  void Refresh(const CVXScriptObj& object, u32 now);
  // The description of an entry (null: gone from the registry).
  static const TVXCmdInfo* EntryInfo(const TVXIconEntry& entry);

  // [[nodiscard]]: the image loader's error.
  [[nodiscard]] TErrorId SetBackImage(const char* name);
  u32 GetNextRefreshTick() const { return nextRefreshTick; }

  TVXDisplayCondition condition;
  const CBitmap* waitFrame{nullptr};   // "WaitFrameImage", held by the control
  const CBitmap* trainFrame{nullptr};  // "TrainFrameImage", held by the control

 private:
  std::unique_ptr<CVXImage> back;
  u32 nextRefreshTick{0};
};

// The reader of "BuildingQueue": "TrainFrameImage", "WaitFrameImage",
// "BackImage", the display condition, the icon-list keys, then the "Control"
// keys.
[[nodiscard]] TErrorId UIReadBuildingQueue(CWindow** window, CWindow* parent, CUIIniReader* reader);

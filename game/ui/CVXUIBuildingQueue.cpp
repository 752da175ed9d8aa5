/*
 * Shows the selected object's command queue as icons and turns clicks on them into cancel
 * commands. Panel messages lead to Refresh, which rebuilds the entries from the object through
 * SyncEntries and repaints only if they differ from the previous ones. Each entry carries its
 * command's id and its description's registry index, which is all that cancelling and help need
 * later. CancelEntry changes the row ahead of the game, so it also holds back Refresh for a few
 * ticks to keep the old entry from reappearing.
 */
#include "game/ui/CVXUIBuildingQueue.h"

#include <algorithm>

#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXImage.h"
#include "engine/render/TVXDrawEffects.h"
#include "game/buildings/CVXBuilding.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/InfobarControls.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

// The queue shows nothing while the object stands idle or broken.
bool Resting(const std::string& method) { return method == "idle" || method == "broken"; }

u32 CurrentTick() { return g_Game ? g_Game->GetGameTime().tickCount : 0; }

// The queue's picture of a command: the picture made for the queue, else
// its button.
const CBitmap* QueuePicture(const TVXCmdInfo& info) {
  // A queue icon may exist without a bitmap, so both are tested before falling back to the button.
  // The result is borrowed and may be null.
  if (info.queueIcon && info.queueIcon->GetBitmap()) return info.queueIcon->GetBitmap();
  return info.buttonImage ? info.buttonImage->GetBitmap() : nullptr;
}

bool SameEntries(const std::vector<TVXIconEntry>& a, const std::vector<TVXIconEntry>& b) {
  // Passing both end iterators makes lists of different lengths unequal. Pictures are compared by
  // pointer, not by content.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TVXIconEntry& x, const TVXIconEntry& y) {
    return x.icon == y.icon && x.transparentIcon == y.transparentIcon && x.overlay == y.overlay &&
           x.barValue == y.barValue && x.barMax == y.barMax && x.number == y.number && x.words == y.words;
  });
}

}  // namespace

CVXUIBuildingQueue::CVXUIBuildingQueue(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CVXUIIconList(newParent, newRect, newStyle) {}

CVXUIBuildingQueue::~CVXUIBuildingQueue() = default;

TErrorId CVXUIBuildingQueue::ReadBackImage(CUIIniReader* reader) { return LoadBackImage(reader, back); }

const TVXCmdInfo* CVXUIBuildingQueue::EntryInfo(const TVXIconEntry& entry) {
  return g_CmdRegistry ? g_CmdRegistry->GetUICmd(static_cast<i32>(entry.words[QUEUE_WORD_CMD_INFO])) : nullptr;
}

bool CVXUIBuildingQueue::SyncEntries(const CVXScriptObj& object, const CBitmap* overlay) {
  const std::deque<CVXCmd*>& queue = object.GetCommands();
  i32 n = static_cast<i32>(queue.size());
  // A resting command at the front makes the whole queue count as empty, whatever stands behind
  // it.
  if (n > 0 && Resting(queue.front()->method)) n = 0;
  bool changed = false;
  // A shorter queue can't be matched by appending, so the row starts over; so does a queue of one
  // or none. With 3 entries shown and 5 queued, only 3 and 4 are added below; with 2 queued, all
  // are made anew. Entries that stay are not compared with the queue, which is why Refresh empties
  // the list first.
  if (n < GetCount() || n <= 1) {
    RemoveAllEntries();
    changed = true;
  }
  if (n == GetCount() && !changed) return false;
  for (i32 i = GetCount(); i < n; ++i) {
    const CVXCmd* command = queue[static_cast<size_t>(i)];
    const TVXCmdInfo* info = command->cmd;
    // A command of no description has no picture: the queue shows nothing
    // rather than a row with a gap.
    if (!info || info->index < 0) {
      RemoveAllEntries();
      return true;
    }
    TVXIconEntry entry;
    entry.icon = QueuePicture(*info);
    entry.transparentIcon = info->transparentIcon != 0;
    entry.overlay = overlay;
    entry.words[QUEUE_WORD_CMD_ID] = static_cast<u32>(command->id);
    entry.words[QUEUE_WORD_CMD_INFO] = static_cast<u32>(info->index);
    AddEntry(entry);
  }
  return true;
}

void CVXUIBuildingQueue::Refresh(const CVXScriptObj& object, u32 now) {
  // Refreshes are skipped until the tick set by the last cancel is reached.
  if (now < nextRefreshTick) return;
  // The old entries are copied before the rebuild, so the comparison at the end can tell whether a
  // repaint is needed.
  const std::vector<TVXIconEntry> before = entries;
  RemoveAllEntries();
  const auto* building = ObjectCast<CVXBuilding>(const_cast<CVXScriptObj*>(&object));
  // A broken building keeps the queue shown even when the display condition fails.
  const bool shown = condition.IsShown() || (building && building->GetDamageState() == BUILDING_BROKEN);
  if (shown) {
    ModifyStyle(0, UIS_INACTIVE, 0);
    (void)SyncEntries(object, waitFrame);
    if (GetCount() > 0) {
      TVXIconEntry& running = EntryAt(0);
      // SyncEntries gave every entry the wait frame; the first one is running and gets the train
      // frame instead.
      running.overlay = trainFrame;
      running.barMax = iconWidth;
      const i64 start = object.progressstarttime;
      const i64 end = object.progressfinishtime;
      // An unset or empty time span shows no bar, which also keeps the division below from
      // dividing by zero.
      if (end == PROGRESS_NONE || end <= start) {
        running.barMax = ICON_NO_BAR;
      } else {
        // Progress is counted in parts of the icon's width and in 64 bits. With width 40, start
        // 1000 and finish 5000, time 2000 gives 1000 * 40 / 4000 = 10. Times outside the span are
        // clamped to an empty or a full bar.
        const i64 done = (i64{SyncGameTime()} - start) * iconWidth / (end - start);
        running.barValue = static_cast<i32>(std::clamp<i64>(done, 0, std::max(iconWidth, 0)));
      }
    }
  } else {
    ModifyStyle(UIS_INACTIVE, 0, 0);
  }
  if (!SameEntries(before, entries)) Invalidate(nullptr, 1);
}

i32 CVXUIBuildingQueue::OnMessage(TMessage* msg) {
  const CVXScriptObj* object = FirstSelectedObject();
  if (!object) {
    if (GetCount() > 0) {
      RemoveAllEntries();
      Invalidate(nullptr, 1);
    }
  } else if (msg->id == UIM_SELECTION_CHANGED || msg->id == UIM_PANEL_REFRESH) {
    // A cancel's waiting time belongs to the object selected before; a new selection must show its
    // queue at once.
    if (msg->id == UIM_SELECTION_CHANGED) nextRefreshTick = 0;
    Refresh(*object, CurrentTick());
  }
  return CUIControl::OnMessage(msg);
}

void CVXUIBuildingQueue::DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x) {
  // The selection is looked up only when there is a back image to draw in the owner's colours, and
  // the icon then goes on top of it.
  const CVXScriptObj* object = back ? FirstSelectedObject() : nullptr;
  if (object) {
    TVXDrawEffects effects;
    effects.Add(EFFECT_PLAYER, object->GetPlayerIndex() + 1);
    back->DrawEffects(*dc, x, rect.top, &effects);
  }
  CVXUIIconList::DrawItem(dc, entry, x);
}

void CVXUIBuildingQueue::OnItemEvent(i32 index, i32 kind) {
  // These checks also cover the right click below, so help doesn't open during a replay or for a
  // player who is no longer playing.
  if (kind == ICON_EVENT_HOVER || IsReplayPlayback() || !g_Game) return;
  const CVXPlayer* local = g_Game->GetLocalPlayer();
  if (!local || local->status != PLAYER_STATUS_PLAYING) return;
  const CVXScriptObj* object = FirstSelectedObject();
  if (!object || index < 0 || index >= GetCount() || Resting(object->method)) return;
  if (kind == ICON_EVENT_RIGHT_CLICK) {
    ShowControlHelp(this, HelpTopic(index));
    return;
  }
  if (kind == ICON_EVENT_CTRL_CLICK) {
    // Going from the last entry down keeps the remaining indexes valid while CancelEntry removes
    // entries. With four entries, Ctrl+click on 1 cancels 3, 2, 1.
    for (i32 i = GetCount() - 1; i >= index; --i) CancelEntry(i);
    return;
  }
  CancelEntry(index);
}

std::string CVXUIBuildingQueue::HelpTopic(i32 index) const {
  const TVXCmdInfo* info = index >= 0 && index < GetCount() ? EntryInfo(EntryAt(index)) : nullptr;
  // A command without its own topic falls back to the general one from the game's constants, and
  // to an empty string without that.
  if (info && !info->help.empty()) return info->help;
  const CHashIni* constants = g_GameShell->Constants();
  const char* upperBar = constants ? constants->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
  return upperBar ? upperBar : "";
}

void CVXUIBuildingQueue::CancelEntry(i32 index) {
  if (index < 0 || index >= GetCount() || !g_Game) return;
  const CVXPlayer* local = g_Game->GetLocalPlayer();
  const CVXScriptObj* object = FirstSelectedObject();
  if (!local || !object) return;
  auto cancel = std::make_unique<CVXCmdCancelCmd>();
  cancel->Init(local->ID);
  cancel->target = object->handle;
  // The command is named by its id, not its place in the row, because the object's queue may have
  // moved on when the cancel runs. It is read before RemoveEntry drops the entry.
  cancel->cmdId = static_cast<i32>(EntryAt(index).words[QUEUE_WORD_CMD_ID]);
  (void)g_Game->PostCommand(std::move(cancel));
  RemoveEntry(index);
  // A cancel at tick 100 skips refreshes at 100 and 101; from 102 the row is rebuilt from the
  // object, so a command that is still queued appears again.
  nextRefreshTick = CurrentTick() + QUEUE_CANCEL_TICKS;
  Invalidate(nullptr, 1);
}

// --- Reader --------------------------------------------------------------------------

TErrorId UIReadBuildingQueue(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // The control must exist before the images are loaded, since it is what holds them.
  auto* queue = MakeGameControl<CVXUIBuildingQueue>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!queue) return ERR_BADPARAMS;
  TWinPoint point{-1, -1};
  queue->trainFrame = UIHoldImage(reader, queue, "TrainFrameImage", &point);
  // Both frames are required: Refresh uses them as overlays, so a missing one refuses the control.
  if (!queue->trainFrame) {
    return UIRefuseControl(window, reader, "TrainFrameImage",
                           "'TrainFrameImage' key not found or has invalid value while loading a 'BuildingQueue' "
                           "control!");
  }
  queue->waitFrame = UIHoldImage(reader, queue, "WaitFrameImage", &point);
  if (!queue->waitFrame) {
    return UIRefuseControl(window, reader, "WaitFrameImage",
                           "'WaitFrameImage' key not found or has invalid value while loading a 'BuildingQueue' "
                           "control!");
  }
  if (queue->ReadBackImage(reader)) return UIRefuseControl(window, reader, "BackImage", nullptr);
  queue->condition.Read(reader);
  if (UIReadIconListKeys(queue, reader)) return UIRefuseControl(window, reader, nullptr, nullptr);
  return UIReadControl(window, parent, reader);
}

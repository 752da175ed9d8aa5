/*
 * Keeps the player's selection and carries it to the object marks, the bars and the game. Changes
 * go into pendingSel and hovered; ComposeSelection joins the two into current, marks only what
 * differs and refreshes the bars at once or through a posted message. SyncSelection compares the
 * same two sets with sent, the selection last posted to the game, and posts commands for the
 * difference. The sets hold handles, which are resolved to objects at each use. The view and
 * cursor timers and the merged refresh are messages the controller posts to itself, and
 * ForgetObject takes destroyed objects out.
 */
#include "game/ui/CVXUserInput.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapCellFlags.h"
#include "engine/world/WorldMessages.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/UserInputParts.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXUnit.h"
#include "engine/world/WorldServices.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"

namespace user_input {

// Reads the owner's relations entry for the player, not the player's entry for the owner. Without
// a game, or for an object that is not a script object, the answer is no.
bool OwnerGrantsControl(const CVXMapObj& object, const CVXPlayer& player) {
  const auto* scriptObj = ObjectCast<CVXScriptObj>(const_cast<CVXMapObj*>(&object));
  if (!scriptObj || !g_Game) return false;
  const i32 index = scriptObj->GetPlayerIndex();
  // Both numbers are used as indices below, the object's for the player lookup and the player's
  // for the relations, so both are checked against PLAYER_COUNT first.
  if (index < 0 || index >= PLAYER_COUNT || player.ID < 0 || player.ID >= PLAYER_COUNT) return false;
  const CVXPlayer* owner = g_Game->GetPlayer(static_cast<u32>(index));
  return owner && (owner->relations[player.ID] & 0x20) != 0;
}

bool IsPickableObject(CVXMapObj& object) {
  auto* scriptObj = ObjectCast<CVXScriptObj>(&object);
  if (CVXScriptObj::IsDeadOrNull(scriptObj)) return false;
  if (object.dwFlags & MAPOBJ_UNIT) {
    // Units a scenario keeps out of reach are never picked.
    const auto* unit = ObjectCast<CVXUnit>(&object);
    // An object with the unit flag that is not a CVXUnit has no such flag to ask for and can be
    // picked.
    return !unit || !unit->HasFlag(UNITFLAG_NOSELECT);
  }
  return (object.dwFlags & MAPOBJ_BUILDING) != 0 || ObjectCast<CVXItemHolder>(&object) != nullptr;
}

// Takes the text before the first comma or semicolon and trims it: " a.wav ; b.wav" gives "a.wav".
// A list that starts with a separator gives an empty string, which PlaySelectSound treats as no
// sound.
std::string FirstSoundOf(const std::string& list) {
  if (list == CLASS_TEXT_UNSET) return {};
  const size_t end = list.find_first_of(",;");
  std::string first = list.substr(0, end);
  const size_t from = first.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  first.erase(0, from);
  first.erase(first.find_last_not_of(" \t") + 1);
  return first;
}

// The due time is dueBase + delay, not the current clock plus delay, so a repeating timer can
// count on from its last due time. False means nothing was queued, and callers use it to reset
// their flags or do the work at once.
bool PostToObject(CMessageReceiver& receiver, u32 id, u32 delay, u32 dueBase) {
  CMessageHeap* heap = g_Desktop ? g_Desktop->GetMessageHeap() : nullptr;
  if (!heap) return false;
  TMessage msg;
  msg.receiverKind = RECEIVER_OBJECT;
  msg.receiver = MessageAddress(&receiver);
  msg.senderKind = RECEIVER_OBJECT;
  msg.sender = msg.receiver;
  msg.id = id;
  msg.serial = g_MessageSerial++;
  msg.postTime = dueBase;
  msg.dueTime = dueBase + delay;
  return heap->Post(msg) == nullptr;
}

}  // namespace user_input

using user_input::ScriptObjOf;

namespace {

// The application's clock (ms); 0 without a desktop.
u32 AppClock() { return g_Desktop && g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0; }

// Words of one bit per handle value.
constexpr std::size_t HANDLE_BIT_WORDS = (std::size_t{HANDLE_NONE} + 1) / 64;

// The priority and category of a selection's sound.
constexpr i32 SELECT_SOUND_PRIORITY = 4500;
constexpr i32 SELECT_SOUND_CATEGORY = 7;

// A hero's army units take the mark of its selection with it.
void RefreshArmyVisibles(CVXMapObj& object) {
  // Only a hero's army is redrawn here; the army units do not get the selected flag themselves.
  if (!(object.dwFlags & MAPOBJ_HERO)) return;
  auto* hero = ObjectCast<CVXHero>(&object);
  if (!hero) return;
  for (THandle handle : hero->army.handles) {
    if (CVXScriptObj* unit = ScriptObjOf(handle)) unit->RefreshVisible();
  }
}

}  // namespace

TUserInputConstants ReadUserInputConstants(const CHashIni* constants) {
  TUserInputConstants out;
  // A value that was read is held within low and high, while a missing key gives the default
  // unchanged. For TrainMultipleCount a 0 becomes 1 and 300 becomes 255.
  const auto read = [&](const char* key, i32 fallback, i32 low, i32 high) {
    i32 value = fallback;
    if (!constants || constants->GetInt("GamePlay", key, value) != nullptr) {
      // A missing key would leave the value unset: the default stands.
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n [GamePlay] %s missing, %d taken", key, fallback);
      return fallback;
    }
    return std::clamp(value, low, high);
  };
  // The lower limit of 0 matters for the cast: a negative number would turn into a huge unsigned
  // wait.
  out.centerSelectionWaitTime =
      static_cast<u32>(read("UserInputCenterSelectionWaitTime", static_cast<i32>(out.centerSelectionWaitTime), 0,
                            std::numeric_limits<i32>::max()));
  out.viewDontChangeLimit = read("UserInputViewDontChangeLimit", out.viewDontChangeLimit, 0, 1 << 20);
  out.catapultBuildDistance = read("CatapultBuildDistance", out.catapultBuildDistance, 0, 1 << 20);
  out.trainMultipleCount = read("TrainMultipleCount", out.trainMultipleCount, 1, 255);
  return out;
}

// The game shell must exist before the controller, since the constants are read through it. All
// four sets are tied to the local player, which is null when there is no game.
CVXUserInput::CVXUserInput()
    : constants(ReadUserInputConstants(g_GameShell->Constants())),
      objectGone(g_ObjectDestroyed, ObjectLifeOrder::USER_INPUT, [this](CVXMapObj& object) { ForgetObject(object); }) {
  CVXPlayer* local = LocalPlayer();
  pendingSel.SetPlayer(local);
  hovered.SetPlayer(local);
  sent.SetPlayer(local);
  current.SetPlayer(local);
}

CVXUserInput::~CVXUserInput() {
  // Nothing the queue holds may reach the controller once it is gone.
  if (g_Desktop && g_Desktop->GetMessageHeap()) {
    (void)g_Desktop->GetMessageHeap()->CancelForObject(MessageAddress(static_cast<CMessageReceiver*>(this)));
  }
  RemoveCatapultGhost();
  ReleaseBars();
  // The objects keep no mark of a selection that is gone.
  for (THandle handle : current.GetHandles()) {
    if (CVXScriptObj* object = ScriptObjOf(handle)) MarkObject(*object, false);
  }
}

CVXPlayer* CVXUserInput::LocalPlayer() const { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

bool CVXUserInput::Playing() const {
  const CVXPlayer* local = LocalPlayer();
  return local && local->status == PLAYER_STATUS_PLAYING;
}

bool CVXUserInput::KeyHeld(u16 virtualKey) const {
  // The OS's key state when there is one; else what the key events said.
  if (g_Desktop && g_Desktop->GetOSApp()) return g_Desktop->GetOSApp()->IsKeyDown(virtualKey) != 0;
  if (virtualKey == VKEY_SHIFT) return shiftDown;
  if (virtualKey == VKEY_CONTROL) return ctrlDown;
  return false;
}

// --------------------------------------------------------- own messages

bool CVXUserInput::PostToSelf(u32 id, u32 delay, u32 dueBase) {
  return user_input::PostToObject(*this, id, delay, dueBase);
}

// The flag is set only when both messages were queued. While it is set, a further call adds no
// second pair.
void CVXUserInput::StartTimers() {
  if (timersStarted) return;
  const u32 now = AppClock();
  timersStarted = PostToSelf(UIM_USERINPUT_VIEW_TIMER, USERINPUT_TIMER_PERIOD, now) &&
                  PostToSelf(UIM_USERINPUT_CURSOR_TIMER, USERINPUT_TIMER_PERIOD, now);
}

i32 CVXUserInput::ReceiveMessage(TMessage* msg) {
  // The map editor's own input rules; the timers stop with it.
  if (!msg || (g_WorldMode.IsRegistered() && g_WorldMode->IsEditor())) {
    // The timer message is not posted again on this path, so the flag has to drop or StartTimers
    // would do nothing later.
    if (msg && (msg->id == UIM_USERINPUT_VIEW_TIMER || msg->id == UIM_USERINPUT_CURSOR_TIMER)) timersStarted = false;
    return 0;
  }
  switch (msg->id) {
    case UIM_USERINPUT_VIEW_TIMER:
    case UIM_USERINPUT_CURSOR_TIMER:
      (void)OnViewMouse(msg->id, 0, 0);
      // Again from this one's due time: the timer never piles up.
      if (!PostToSelf(msg->id, USERINPUT_TIMER_PERIOD, msg->dueTime)) timersStarted = false;
      break;
    case UIM_USERINPUT_SHOW_BARS:
      if (infoBar) infoBar->Show();
      if (cmdBar) cmdBar->Show();
      break;
    case UIM_USERINPUT_HIDE_BARS:
      if (infoBar) infoBar->Hide();
      if (cmdBar) cmdBar->Hide();
      break;
    case UIM_USERINPUT_REFRESH:
      // Cleared before the work, so a selection change from here on can post a refresh of its own.
      refreshPosted = false;
      RebuildCmdList();
      UpdateBars();
      break;
    case UIM_USERINPUT_REVALIDATE:
      if (g_VisibleManager) g_VisibleManager->InvalidateRectOutline(g_VisibleManager->selRect);
      pendingSel.Rebuild();
      hovered.Rebuild();
      // pendingSel has just been rebuilt, so it can be copied as it stands. The bars do not wait
      // for the refresh that the 0 asks for: they are brought up to date right below.
      ApplyCheckedSelection(0);
      selectionChanged = true;
      RebuildCmdList();
      UpdateBars();
      // This pass serves every revalidate request still waiting, so the others are withdrawn.
      if (g_Desktop && g_Desktop->GetMessageHeap()) {
        (void)g_Desktop->GetMessageHeap()->CancelMessages(MessageAddress(static_cast<CMessageReceiver*>(this)),
                                                          UIM_USERINPUT_REVALIDATE);
      }
      break;
    default:
      break;
  }
  return 0;
}

// Does nothing unless the local player is still playing. The bars argument counts only together
// with block: SetBlocked(0, 1) leaves barsHidden false.
void CVXUserInput::SetBlocked(int block, int bars) {
  if (!Playing()) return;
  blocked = block != 0;
  barsHidden = blocked && bars != 0;
  if (cmdBar) cmdBar->SetBlocked(blocked ? 1 : 0);
  if (infoBar) infoBar->SetBlocked(blocked ? 1 : 0);
  BoxReset();
  if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
  // Gives up the mouse capture, whether the input is being blocked or released.
  if (g_Desktop) g_Desktop->SetCapture(nullptr);
  UpdateBars();
  // The quick-info icons go while a script holds the input.
  if (blocked) {
    DestroyQuickInfoIcons();
  } else {
    RestoreQuickInfoIcons();
  }
}

// ------------------------------------------------------------- selection

void CVXUserInput::ClearPendingAndHovered() {
  // Here current keeps its objects and their marks; callers follow with ApplySelection, which
  // works out what has left.
  pendingSel.Clear();
  hovered.Clear();
  cmdList.clear();
}

// The flag changes before the redraw, so the refreshed visual is made from the new state.
void CVXUserInput::MarkObject(CVXMapObj& object, bool selected) {
  if (selected) {
    object.AddFlags(MAPOBJ_SELECTED);
  } else {
    object.ClearFlags(MAPOBJ_SELECTED);
  }
  ShowMark(object, selected);
}

// Leaves the flag alone, which lets ComposeSelection clear the flags of many objects together and
// redraw them afterwards.
void CVXUserInput::ShowMark(CVXMapObj& object, bool selected) {
  if (clickSelectDebug) {
    if (auto* scriptObj = ObjectCast<CVXScriptObj>(&object)) scriptObj->SetDebug(selected);
  }
  object.RefreshVisible();
  RefreshArmyVisibles(object);
}

void CVXUserInput::PlaySelectSound(THandle handle) const {
  const CVXScriptObj* object = ScriptObjOf(handle);
  const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
  if (!scriptClass || !g_WorldObjects.IsRegistered()) return;
  const std::string sound = user_input::FirstSoundOf(scriptClass->selectSound);
  if (sound.empty()) return;
  TPoint at;
  object->GetMapPos(at);
  g_WorldObjects->PlaySoundFile(sound.c_str(), SELECT_SOUND_PRIORITY, SELECT_SOUND_CATEGORY, at, 0, 100);
}

// Only the first object speaks, so selecting a whole group plays one sound.
void CVXUserInput::PlayFirstSelectSound(const CVXSelection& selection) const {
  if (!selection.GetHandles().empty()) PlaySelectSound(selection.GetHandles().front());
}

// The object must be visible to the local player and not hidden. One whose owner grants no control
// is still selected, but without a sound. With apply the bars follow at once, otherwise through
// the posted refresh.
void CVXUserInput::AddToSelection(CVXMapObj* object, bool apply) {
  if (!object) return;
  const CVXPlayer* local = LocalPlayer();
  if (!local || !object->IsVisibleToPlayer(local->ID) || (object->dwFlags & MAPOBJ_HIDDEN)) return;
  auto* handled = ObjectCast<CVXScriptObj>(object);
  if (!handled) return;
  if (user_input::OwnerGrantsControl(*object, *local)) PlaySelectSound(handled->handle);
  pendingSel.Add(handled->handle);
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::RemoveFromSelection(CVXMapObj* object, bool apply) {
  auto* handled = ObjectCast<CVXScriptObj>(object);
  if (!handled) return;
  // Taken out of both sets, because current is made from their union and either one would bring
  // the object back.
  pendingSel.RemoveHandle(handled->handle);
  hovered.RemoveHandle(handled->handle);
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::ForgetObject(CVXMapObj& object) {
  auto* handled = ObjectCast<CVXScriptObj>(&object);
  if (!handled) return;
  const THandle handle = handled->handle;
  if (handle == hover) hover = HANDLE_NONE;
  if (handle == ghost) ghost = HANDLE_NONE;
  // An object in none of the three sets ends here, so its destruction costs no new selection and
  // no bar refresh.
  if (!current.Contains(handle) && !pendingSel.Contains(handle) && !hovered.Contains(handle)) return;
  // Must be done here: the handle leaves current next, so ComposeSelection no longer sees it among
  // the former ones and would not unmark it.
  MarkObject(object, false);
  current.RemoveHandle(handle);
  pendingSel.RemoveHandle(handle);
  hovered.RemoveHandle(handle);
  ApplySelection(1);
}

// Does what the revalidate message does to the sets, but leaves the command list and bars to the
// flag: at once when it is not 0, else by a posted refresh.
void CVXUserInput::RevalidateSelection(i32 flag) {
  if (g_VisibleManager) g_VisibleManager->InvalidateRectOutline(g_VisibleManager->selRect);
  pendingSel.Rebuild();
  hovered.Rebuild();
  ApplyCheckedSelection(flag);
}

void CVXUserInput::ClearSelection(bool apply) {
  ClearPendingAndHovered();
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::ApplySelection(i32 flag) { ComposeSelection(flag, false); }

void CVXUserInput::ApplyCheckedSelection(i32 flag) { ComposeSelection(flag, true); }

// Makes current from pendingSel and hovered and brings marks, blinking and bars in line with it.
// pendingChecked says the caller has just rebuilt pendingSel, so it is copied whole instead of
// added object by object.
void CVXUserInput::ComposeSelection(i32 flag, bool pendingChecked) {
  std::vector<THandle>& former = scratch.former;
  std::vector<u64>& formerBits = scratch.formerBits;
  former.assign(current.GetHandles().begin(), current.GetHandles().end());
  // The bit table is allocated once and is all zero between calls; the end of this method puts it
  // back to that state.
  if (formerBits.empty()) formerBits.assign(HANDLE_BIT_WORDS, 0);
  // Handle 130 sets bit 2 of word 2, as 130 >> 6 is 2 and 130 & 63 is 2. This makes the membership
  // test below one lookup instead of a search through the former handles.
  for (THandle handle : former) formerBits[handle >> 6] |= u64{1} << (handle & 63);
  const auto wasSelected = [&](THandle handle) { return (formerBits[handle >> 6] >> (handle & 63)) & 1; };
  if (pendingChecked) {
    // Adding its objects anew would give the same selection.
    current.Assign(pendingSel);
  } else {
    current.Clear();
    current.AddAll(pendingSel);
  }
  current.AddAll(hovered);
  // Only the objects whose mark changes are marked and drawn anew: one that
  // stays selected keeps its mark (halving 500 selected units redraws the
  // 250 that leave, not all 500 and the 250 again). The leaving marks go
  // together, each map cell under them counted once.
  std::vector<CVXMapObj*>& unmarked = scratch.unmarked;
  unmarked.clear();
  for (THandle handle : former) {
    if (current.Contains(handle)) continue;
    if (CVXScriptObj* object = ScriptObjOf(handle)) unmarked.push_back(object);
  }
  // All flags are cleared before the first redraw, so no object is redrawn while another leaving
  // one still counts as selected.
  ClearObjectFlagsOfAll(unmarked, MAPOBJ_SELECTED);
  for (CVXMapObj* object : unmarked) ShowMark(*object, false);
  for (THandle handle : current.GetHandles()) {
    CVXScriptObj* object = ScriptObjOf(handle);
    if (!object) continue;
    // Having been selected is not enough to skip: an object that has lost its flag since then is
    // marked again.
    if (wasSelected(handle) && (object->dwFlags & MAPOBJ_SELECTED)) continue;
    MarkObject(*object, true);
  }
  // The first newcomer blinks when it is a building or an item holder.
  const auto newcomer = std::find_if(current.GetHandles().begin(), current.GetHandles().end(),
                                     [&](THandle handle) { return !wasSelected(handle); });
  if (newcomer != current.GetHandles().end()) {
    CVXScriptObj* object = ScriptObjOf(*newcomer);
    if (object && (object->dwFlags & MAPOBJ_SELECTED) &&
        ((object->dwFlags & MAPOBJ_BUILDING) || ObjectCast<CVXItemHolder>(object))) {
      BlinkMapObj(*object);
    }
  }
  // Zeroing only the words that former handles touched restores the empty table without walking
  // all of it. Two handles in one word just clear it twice.
  for (THandle handle : former) formerBits[handle >> 6] = 0;
  selectionChanged = true;
  // The icons' frames show whether their group is what is selected now.
  if (CVXQuickInfoIcons* icons = GetQuickInfoIcons()) icons->RefreshAll();
  // A flag other than 0 is for callers that need the bars right now; 0 lets several changes share
  // one refresh.
  if (flag) {
    RefreshBars();
    return;
  }
  // Many changes in one frame cost one rebuild; without a queue (a run with
  // no desktop) the rebuild happens at once.
  if (refreshPosted) return;
  refreshPosted = PostToSelf(UIM_USERINPUT_REFRESH, 0, AppClock());
  if (!refreshPosted) RefreshBars();
}

// Posts only the difference between what the game was told and what is chosen now. With sent {1,
// 2, 3} and pendingSel {2, 3, 4} the remove command carries 1 and the add command 4, and sent ends
// as {2, 3, 4}. The hovered objects become part of pendingSel on the way.
void CVXUserInput::SyncSelection() {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return;
  sent.Rebuild();
  pendingSel.Rebuild();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  // The filter command is posted on each call, ahead of the two others, even when the selection
  // did not change.
  auto filter = std::make_unique<CVXCmdSelFilter>();
  filter->Init(local->ID);
  (void)g_Game->PostCommand(std::move(filter));

  auto remove = std::make_unique<CVXCmdSelRemove>();
  // Walks a copy, because the loop removes handles from sent itself.
  for (THandle handle : std::vector<THandle>(sent.GetHandles())) {
    if (pendingSel.Contains(handle)) continue;
    remove->handles.push_back(handle);
    sent.RemoveHandle(handle);
  }
  if (!remove->handles.empty()) {
    remove->Init(local->ID);
    (void)g_Game->PostCommand(std::move(remove));
  }

  auto add = std::make_unique<CVXCmdSelAdd>();
  // No copy is needed here: the loop walks pendingSel and changes only sent.
  for (THandle handle : pendingSel.GetHandles()) {
    if (sent.Contains(handle)) continue;
    add->handles.push_back(handle);
    sent.Add(handle);
  }
  if (!add->handles.empty()) {
    add->Init(local->ID);
    (void)g_Game->PostCommand(std::move(add));
  }
}

void CVXUserInput::AssignSelectionGroup(i32 number) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return;
  pendingSel.Rebuild();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  selectionChanged = true;
  ApplyCheckedSelection(0);
  // The command below is given a group number but no handles, so the game's selection has to be up
  // to date before it is posted.
  SyncSelection();
  auto assign = std::make_unique<CVXCmdSelSetNum>();
  // Sent as one byte, so a number has to lie between 0 and 255 to arrive unchanged.
  assign->number = static_cast<u8>(number);
  assign->Init(local->ID);
  (void)g_Game->PostCommand(std::move(assign));
}

// False means the group is missing or not controllable, not that nothing changed: without add the
// old selection has been cleared and the game told by then.
bool CVXUserInput::RecallSelectionGroup(i32 number, bool add) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return false;
  BoxReset();
  if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
  if (!add) {
    ClearPendingAndHovered();
    ApplySelection(1);
  }
  // Posted before the shortcut, so the game applies the group to the same starting selection as
  // here: empty without add, the present one with it.
  SyncSelection();
  CVXSelection* group = local->GetControlGroup(number);
  if (!group || !group->IsControllable()) return false;
  pendingSel.AddAll(*group);
  // pendingSel may already hold objects when adding, so the sound is that of its first object, not
  // always one from the group.
  PlayFirstSelectSound(pendingSel);
  selectionChanged = true;
  ApplySelection(1);
  auto shortcut = std::make_unique<CVXCmdSelShortcut>();
  shortcut->number = static_cast<u8>(number);
  shortcut->add = add ? 1 : 0;
  shortcut->Init(local->ID);
  (void)g_Game->PostCommand(std::move(shortcut));
  // The game holds exactly this once the command ran.
  sent.Assign(current);
  return true;
}

// -------------------------------------------------------------- persist

void CVXUserInput::Persist(CVXPersistStream& stream) {
  // Saving and loading run through the same calls, so their order is the stored format: the three
  // sets, the blocked word, then the one-time commands.
  CVXPersistSection section(stream, "UserInput");
  if (stream.loading) {
    if (pending) StartCmd(nullptr);
    ClearPendingAndHovered();
    // Must come before the sets are read: it unmarks the objects selected so far, whose handles
    // are lost once current is overwritten.
    ApplySelection(1);
  }
  pendingSel.Persist(stream);
  current.Persist(stream);
  sent.Persist(stream);
  i32 blockedWord = blocked ? 1 : 0;
  stream.PersistInt(blockedWord, nullptr);
  if (stream.loading) {
    // The hovered set is not stored; what it held when saving is still in current if it had been
    // applied.
    hovered.Clear();
    zoomMapActive = false;
    mouseInView = false;
    selectionChanged = true;
    // Without a playing local player the stored word is read but not used, and blocked keeps its
    // value. As only one word is stored, barsHidden takes the same value as blocked.
    if (Playing()) {
      blocked = blockedWord != 0;
      barsHidden = blocked;
      BoxReset();
    }
    // The current selection stands as saved (a box in the making included):
    // its objects show it, and the bars follow once.
    for (THandle handle : current.GetHandles()) {
      if (CVXScriptObj* object = ScriptObjOf(handle)) MarkObject(*object, true);
    }
  }
  PersistOneTimeCmdMap(stream, oneTimeCmds);
  // A refresh already waiting will show the loaded state too, so a second one is not posted. If
  // posting fails, the bars are refreshed directly.
  if (stream.loading && !refreshPosted) {
    refreshPosted = PostToSelf(UIM_USERINPUT_REFRESH, 0, AppClock());
    if (!refreshPosted) RefreshBars();
  }
}

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/render/ZoomMapServices.h"
#include "engine/world/Geometry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/UserInput.h"
#include "game/services/CVXSelection.h"
#include "zovm/base/Seams.h"

class CVXCmdBar;
class CVXMapObj;
class CVXPlayer;
class CVXScriptObj;
struct TVXCmdInfo;

// The in-game user input: the local player's selection (a click or a dragged
// box on the map view), the default command of a right click, the command
// bar of the selection, the pending command that waits for its target, and
// pause. Every choice reaches the game as a command of the local player, so
// that replays and saves see it. Made with the game's data, registered as
// g_UserInput while it lives. Main thread only.
class CVXUserInput final : public IVXUserInput, public IVXCmdUserInput, public IVXZoomMapHost {
 public:
  CVXUserInput();
  ~CVXUserInput() override;
  CVXUserInput(const CVXUserInput&) = delete;
  CVXUserInput& operator=(const CVXUserInput&) = delete;

  // A key or a mouse event of the map view (window coordinates); true when
  // the input used it.
  bool OnKey(u32 event, std::uintptr_t key, std::uintptr_t flags);
  bool OnMouse(u32 event, TPoint windowPoint);
  // A message of the map view (its OnMessage): the wheel steps through the
  // own heroes. True when the input used it.
  bool OnMessage(u32 id, std::uintptr_t first, std::uintptr_t second);

  [[nodiscard]] TErrorId CreateBars() override;
  void ReleaseBars() override;
  void RefreshBars() override;
  bool IsBlocked() override { return blocked; }
  bool AreBarsHidden() const { return barsHidden; }
  void SetBlocked(int block, int bars) override;
  // The "UserInput" block: the pending, current and sent selections, the
  // blocked flag (unnamed), the one-time commands.
  void Persist(CVXPersistStream& stream) override;

  // --- The selection.
  const CVXSelection& GetSelection() const { return current; }
  const CVXSelection& GetSentSelection() const { return sent; }
  bool IsSelected(THandle handle) override { return current.Contains(handle); }
  void AddToSelection(CVXMapObj* object, bool apply) override;
  void RemoveFromSelection(CVXMapObj* object, bool apply);
  void ClearSelection(bool apply) override;
  void ClearCurrentSelection() override { current.Clear(); }
  // An object leaves the map (it died or was erased): it leaves every
  // selection of the input, so that its handle, once reused, selects nothing.
  void ForgetObject(CVXMapObj& object);
  // Makes pending plus hovered the current selection and marks the objects
  // that joined or left it; apply: the command list and bars at once.
  void ApplySelection(i32 flag) override;
  // After a diplomacy change: the pending and hovered selections are
  // rebuilt, then ApplySelection(flag).
  void RevalidateSelection(i32 flag) override;
  // Sends the selection to the game: filter, then remove and add when they
  // hold a handle.
  void SyncSelection();
  // Ctrl with a digit: the current selection becomes control group number.
  void AssignSelectionGroup(i32 number);
  // A digit: selects control group number (added with add); false when the
  // group may not be commanded.
  bool RecallSelectionGroup(i32 number, bool add);
  // Fills target with the local player's units whose ground point (or a
  // point up their picture) lies inside the screen rectangle.
  void BoxSelect(const TRect& screenRect, CVXSelection& target);
  // A double click (or Ctrl with a click) on a unit: the own units of its
  // class in the view become the hovered selection.
  void SelectSameType();
  // The wheel (and comma): the next (direction > 0) or previous own living
  // hero by handle after the one selected alone, else the one nearest to
  // the pointer, selected and centred.
  void CycleHeroes(i32 direction);
  // A double tap of a group's digit: the view goes to the group's centre
  // unless it lies within "UserInputViewDontChangeLimit" of the view's.
  void CenterOnGroup();
  // Home: the view centres on the selection (a group on its unit nearest
  // to the group's centre).
  void CenterOnSelection();

  // --- Commands.
  // A command-bar or item command of the local player: posted at once when it
  // needs no target, else it waits for a left click on the map. Null cancels
  // the pending command. Answers 1 when a command was posted.
  i32 StartCmd(std::unique_ptr<CVXCmdBase> command);
  // StartCmd of a command-bar command of that description.
  i32 StartUICmd(TVXCmdInfo* info);
  // Gives the pending command its target and posts it.
  i32 TargetPendingCmd(TPoint mapPoint, THandle handle);
  // The selection's default command towards the object or point.
  i32 IssueDefaultCmd(TPoint mapPoint, THandle handle);
  i32 IssueDefaultCmdAtCursor();
  bool HasPendingCmd() const { return pending != nullptr; }
  const TVXCmdInfo* GetPendingInfo() const;
  // The descriptions the command bar shows for the current selection.
  const std::vector<TVXCmdInfo*>& GetCmdList() const { return cmdList; }
  void RebuildCmdList();
  void UpdateBars();
  bool IsOneTimeCmdAvailable(const TVXCmdInfo& info) const;
  void ReleaseOneTimeCmd(const TVXCmdInfo& info);
  void ClearPendingMark(i32 cmdIndex) override;

  // --- The zoom map: while it shows, the map view hears only the wheel and
  // the zoom map's clicks select and order.
  bool InputBlocked() override { return blocked; }
  THandle FirstSelected() override;
  EZoomPendingCmd PendingCommand() override { return pending ? EZoomPendingCmd::OTHER : EZoomPendingCmd::NONE; }
  void MapClick(u32 kind, TPoint mapPoint, THandle handle) override;
  void CancelCommand() override { StartCmd(nullptr); }
  void ResetPointerState() override;
  void ClearPointerFlags() override;
  bool FogVisible() override;
  bool IsZoomMapActive() const { return zoomMapActive; }

  // The pointer's last points (screen and map).
  TPoint GetMouseMapPoint() const { return mouseMap; }
  bool IsDragging() const { return dragging; }
  CVXCmdBar* GetCmdBar() const { return cmdBar.get(); }
  // The bar is going (its desktop deletes its children): it is no longer
  // the input's.
  void OnCmdBarGone(CVXCmdBar& bar);

 private:
  CVXPlayer* LocalPlayer() const;
  bool Playing() const;
  bool KeyHeld(u16 virtualKey) const;
  void EnsureBound();
  void ClearPendingAndHovered();
  void BoxReset();
  void ApplyCmdModifiers();
  void PostPending();
  void MarkObject(CVXMapObj& object, bool selected);
  CVXScriptObj* PickTarget(TPoint screenPoint);
  CVXScriptObj* PickHover(TPoint screenPoint);
  void OnViewMouse(u32 event, TPoint windowPoint);
  bool OnHotKey(u32 event, u16 key);

  CVXSelection pendingSel;
  CVXSelection hovered;
  CVXSelection sent;
  CVXSelection current;
  std::map<i32, u8> oneTimeCmds;
  std::unique_ptr<CVXCmdBase> pending;
  CVXCmdUI* pendingUI = nullptr;
  std::vector<TVXCmdInfo*> cmdList;
  std::unique_ptr<CVXCmdBar> cmdBar;
  // The object a press picked (a handle: it may be gone by the release).
  THandle hover = HANDLE_NONE;
  TPoint mouseScreen{0, 0};
  TPoint mouseMap{0, 0};
  TPoint dragScreen{0, 0};
  bool mouseInView = false;
  bool zoomMapActive = false;
  bool dragging = false;
  bool blocked = false;
  bool barsHidden = false;
  bool selectionChanged = true;
  // Shift and Ctrl as the map view's key events left them, for runs
  // without an OS key state.
  bool shiftDown = false;
  bool ctrlDown = false;
  TServiceRegistration<IVXUserInput> registration{g_UserInput, *this};
  TSubscription<CVXMapObj&> objectGone;
  TServiceRegistration<IVXCmdUserInput> cmdRegistration{g_CmdUserInput, *this};
  TServiceRegistration<IVXZoomMapHost> zoomRegistration{g_ZoomMapHost, *this};
};

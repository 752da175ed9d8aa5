#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/ZoomMapServices.h"
#include "engine/world/Geometry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/UserInput.h"
#include "game/services/CVXSelection.h"
#include "zovm/base/Seams.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWindow.h"

class CHashIni;
class CVXCmdInterface;
class CVXInterfaceWnd;
class CVXUIEmptySelectionMenu;
class CVXMapObj;
class CVXPlayer;
class CVXScriptClass;
class CVXScriptObj;
class CVXUnit;
struct TVXCmdInfo;

// The controller's own timers and requests, posted to itself.
inline constexpr u32 UIM_USERINPUT_VIEW_TIMER = 0x17050012;
inline constexpr u32 UIM_USERINPUT_REFRESH = 0x17050013;
inline constexpr u32 UIM_USERINPUT_CURSOR_TIMER = 0x17050014;
inline constexpr u32 UIM_USERINPUT_REVALIDATE = 0x17050015;
// The bars shown and hidden after their delays (PostShowBars, PostHideBars).
inline constexpr u32 UIM_USERINPUT_SHOW_BARS = 0x17050002;
inline constexpr u32 UIM_USERINPUT_HIDE_BARS = 0x17050003;
// Told to the information bar when the selection's kind or control changed.
inline constexpr u32 UIM_INFOBAR_SELECTION_KIND = 0x17050012;
// The view moved under a still pointer (edge or key scrolling).
inline constexpr u32 UIM_VIEW_SCROLL_TICK = 0x19a87453;
// How often the view and cursor timers run (application ms).
inline constexpr u32 USERINPUT_TIMER_PERIOD = 400;

// The [GamePlay] values of "data/Const.ini" the input reads once when it is
// made; a missing key takes the default written here (and is logged).
struct TUserInputConstants {
  u32 centerSelectionWaitTime = 500;  // "UserInputCenterSelectionWaitTime", ms
  i32 viewDontChangeLimit = 100;      // "UserInputViewDontChangeLimit", screen pixels
  i32 catapultBuildDistance = 1500;   // "CatapultBuildDistance", map units
  i32 trainMultipleCount = 5;         // "TrainMultipleCount", 1..255
};
// Reads them from the constants (null: none, every key missing).
TUserInputConstants ReadUserInputConstants(const CHashIni* constants);

// A people's bar templates and the folder of its command buttons' pictures.
struct TPeopleBarFiles {
  const char* emptyBar;
  const char* cmdBar;
  const char* infoBar;
  const char* buttonFolder;
};
// By the player record's "race": 1 Rome, 2 Carthage, 3 Iberia, else Gaul.
const TPeopleBarFiles& PeopleBarFiles(i32 race);

// Where the information bar (the top 80 rows) and the command bar (the
// bottom 54) lie on a screen.
struct TBarLayout {
  TWinRect infoBar;
  TWinRect cmdBar;
};
TBarLayout BarLayoutFor(const TWinRect& screen);

// The in-game user input: the local player's selection (a click or a dragged
// box on the map view), the default command of a right click, the command
// bar of the selection, the pending command that waits for its target, and
// pause. Every choice reaches the game as a command of the local player, so
// that replays and saves see it. Made with the game's data, registered as
// g_UserInput while it lives. Main thread only.
class CVXUserInput final : public IVXUserInput,
                           public IVXCmdUserInput,
                           public IVXZoomMapHost,
                           public CMessageReceiver {
 public:
  CVXUserInput();
  ~CVXUserInput() override;
  CVXUserInput(const CVXUserInput&) = delete;
  CVXUserInput& operator=(const CVXUserInput&) = delete;

  // A key event of the map view (after the zoom map saw it): the hot keys,
  // the selection keys, the groups, the command bar's hot keys, then the
  // information bar. True when one of the first four used it.
  bool OnInput(u32 event, std::uintptr_t key, std::uintptr_t flags);
  // A mouse event of the map view (window coordinates); true when the input
  // used it.
  bool OnMouse(u32 event, TPoint windowPoint);
  // A message of the map view (its OnMessage): the wheel steps through the
  // own heroes, the view's scroll tick re-collects a dragged box. True when
  // the input used it.
  bool OnMessage(u32 id, std::uintptr_t first, std::uintptr_t second);
  // The mouse events of the map view by the desktop's ids (first: the window
  // point, x low and y high 16 bits; second: the wheel's notches), and the
  // two timers' and the scroll tick's ids with 0, 0.
  i32 OnViewMouse(u32 id, std::uintptr_t first, std::uintptr_t second);
  // The controller's own messages (its timers and the deferred refresh).
  i32 ReceiveMessage(TMessage* msg) override;

  // The three bars of the local player's people on the desktop (the empty
  // bar centred over the command bar), then the timers.
  [[nodiscard]] TErrorId CreateBars() override;
  // Starts over for the player: no one-time command, no selection but what
  // the player's record holds, and that people's information and command
  // bars with its buttons' pictures.
  void BindPlayer(CVXPlayer* player);
  void CreateInterfaceBars(const TBarLayout& layout, const char* cmdBarFile, const char* infoBarFile);
  void DestroyBars();
  void ReleaseBars() override { DestroyBars(); }
  void RefreshBars() override;
  void NoteArmyChanged(u32 message, THandle unit) override;
  // The bars show after "UIShowDelay" and hide after "UIHideDelay" (hiding
  // reaches only auto-hiding bars); each cancels the other's wait.
  void PostShowBars() override;
  void PostHideBars() override;
  bool AreBarsShown() const { return barsShown; }
  bool IsBlocked() override { return blocked; }
  bool AreBarsHidden() const { return barsHidden; }
  void SetBlocked(int block, int bars) override;
  // The "UserInput" block: the pending, current and sent selections, the
  // blocked flag (unnamed), the one-time commands.
  void Persist(CVXPersistStream& stream) override;
  // Config.ini's "ClickSelectDebug": selected objects run their scripts
  // with debugging on.
  void SetClickSelectDebug(bool on) { clickSelectDebug = on; }
  const TUserInputConstants& GetConstants() const { return constants; }

  // --- The selection.
  const CVXSelection& GetSelection() const { return current; }
  const CVXSelection& GetSentSelection() const { return sent; }
  const CVXSelection& GetPendingSelection() const { return pendingSel; }
  const CVXSelection& GetHoveredSelection() const { return hovered; }
  // The class whose info-bar layout the current selection shows ("Empty",
  // "Unit" for a hero without army, "WagonFood"/"WagonGold", the object's
  // own, "Wagons" or "Multi"); null when the registry lacks it.
  const CVXScriptClass* GetSelectionClass() const;
  bool IsSelected(THandle handle) override { return current.Contains(handle); }
  void AddToSelection(CVXMapObj* object, bool apply) override;
  void RemoveFromSelection(CVXMapObj* object, bool apply);
  void ClearSelection(bool apply) override;
  void ClearCurrentSelection() override { current.Clear(); }
  // An object leaves the map (it died or was erased): it leaves every
  // selection of the input, so that its handle, once reused, selects nothing.
  void ForgetObject(CVXMapObj& object);
  // After a diplomacy change: what may no longer be selected drops out of the
  // pending and hovered selections, then ApplySelection(flag).
  void RevalidateSelection(i32 flag) override;
  // Makes pending plus hovered the current selection and marks the objects
  // that joined or left it; flag: the command list and bars at once, else
  // once for all the changes of a frame (the deferred refresh).
  void ApplySelection(i32 flag) override;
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
  // A double click (or Ctrl with a click) on a unit: its hero's army, or the
  // own units of its class in the view, become the hovered selection.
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
  // Page Up, Page Down, Insert, Delete: the healthier, weaker, higher- or
  // lower-level half of the selected group (of a lone hero's army); with
  // Ctrl the units past a threshold instead (in the key tables).
  void SelectGroupPart(u16 key, bool ctrl);

  // --- The game menu (Escape, F10): opened or closed through the program.
  void PostOpenGameMenu();
  void PostCloseGameMenu();
  void ToggleGameMenu();
  // How many Escapes reached the game menu's step (the developer's map
  // scene ends at the first).
  u32 GetMenuEscapes() const { return menuEscapes; }
  // The object under the screen point that a click may pick and the local
  // player sees; kept (by handle) as the hovered object.
  CVXScriptObj* UpdateHover(TPoint screenPoint);
  CVXScriptObj* GetHovered() const;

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
  const CVXCmdBase* GetPendingCmd() const { return pending.get(); }
  const TVXCmdInfo* GetPendingInfo() const;
  // The command numbers the command bar shows for the current selection.
  const std::vector<i32>& GetCmdList() const { return cmdList; }
  void RebuildCmdList();
  void UpdateBars();
  bool IsOneTimeCmdAvailable(const TVXCmdInfo& info) const;
  void ReleaseOneTimeCmd(const TVXCmdInfo& info);
  void ClearPendingMark(i32 cmdIndex) override;
  const std::map<i32, u8>& GetOneTimeCmds() const { return oneTimeCmds; }

  // --- The cursor and the help line: what a click would do.
  void UpdateViewCursor(bool ctrl);
  void UpdateZoomMapCursor(TPoint mapPoint, CVXMapObj* target, bool ctrl);
  const std::string& GetCursorName() const { return cursorName; }
  // The help line's text as the input last set it; a new text for it.
  const std::string& GetHelpLineText() const { return helpLine; }
  void SetHelpLine(const std::string& text) { SetHelpText(text); }

  // --- The catapult's ghost while a "build_catapult" command waits.
  void UpdateCatapultFeedback();
  bool IsCatapultCmdPending() const;
  bool IsPlacingCatapult() const { return GetCatapultGhost() != nullptr; }
  CVXMapObj* GetCatapultGhost() const;
  void SetOverQuickInfoIcon(bool over);

  // --- The zoom map: while it shows, the map view hears only the wheel and
  // the zoom map's clicks select and order.
  bool InputBlocked() override { return blocked; }
  THandle FirstSelected() override;
  EZoomPendingCmd PendingCommand() override;
  void MapClick(u32 kind, TPoint mapPoint, THandle handle) override;
  void CancelCommand() override { StartCmd(nullptr); }
  void UpdateHover(TPoint mapPoint, CVXMapObj* object, bool ctrl) override;
  void ResetPointerState() override;
  void ClearPointerFlags() override;
  bool FogVisible() override;
  bool IsZoomMapActive() const { return zoomMapActive; }

  // The pointer's last points (screen and map).
  TPoint GetMouseMapPoint() const { return mouseMap; }
  bool IsMouseInView() const { return mouseInView; }
  bool IsDragging() const { return dragging; }
  CVXCmdInterface* GetCmdBar() const { return cmdBar; }
  CVXInterfaceWnd* GetInfoBar() const { return infoBar; }
  CVXUIEmptySelectionMenu* GetEmptyBar() const { return emptyBar; }
  u32 GetShowDelay() const { return showDelay; }
  u32 GetHideDelay() const { return hideDelay; }
  // Whether the key is held (the OS's state, else what the view's key
  // events said).
  bool IsKeyHeld(u16 virtualKey) const { return KeyHeld(virtualKey); }

 private:
  CVXPlayer* LocalPlayer() const;
  bool Playing() const;
  bool KeyHeld(u16 virtualKey) const;
  void EnsureBound();
  void ClearPendingAndHovered();
  void BoxReset();
  void BoxUpdate();
  void ApplyCmdModifiers();
  void PostPending();
  // ApplySelection when the pending selection was checked just now (emptied
  // and filled by Add, or rebuilt, with nothing run since): the current
  // selection copies it instead of checking each object again.
  void ApplyCheckedSelection(i32 flag);
  // Both: the current selection composed (copied from a checked pending
  // selection, else pending and hovered added anew) and the changed marks
  // shown.
  void ComposeSelection(i32 flag, bool pendingChecked);
  void MarkObject(CVXMapObj& object, bool selected);
  // The rest of MarkObject once the object's flag is set or cleared: the
  // debug mark and the object (and a hero's army) drawn anew.
  void ShowMark(CVXMapObj& object, bool selected);
  void PlaySelectSound(THandle handle) const;
  void PlayFirstSelectSound(const CVXSelection& selection) const;
  void PlayAcknowledgeSound();
  void MarkPointOrObject(TPoint mapPoint, THandle handle, bool pointMark);
  CVXScriptObj* PickTarget(TPoint screenPoint);
  void ViewTimer();
  void StartTimers();
  bool PostToSelf(u32 id, u32 delay, u32 dueBase);
  void SetCursor(const char* name);
  void SetHelpText(const std::string& text);
  void UpdateCursorFor(CVXMapObj* target, TPoint mapPoint, bool ctrl);
  void RemoveCatapultGhost();
  bool OnHotKey(u32 event, u16 key);
  bool OnSelectionKey(u16 key);
  bool OnGroupKey(u32 event, u16 key);
  void MenuEscape();
  // The pending selection becomes each unit the local player sees (the
  // hovered one is emptied), applied once.
  void SelectOnly(const std::vector<CVXUnit*>& units);

  // Lists every change of the selection fills anew and keeps for the next
  // (choosing and showing hundreds of units allocates nothing per unit).
  // Each is done with before anything that may run a script.
  struct TSelectionScratch {
    // SelectGroupPart: what was chosen, its units, their order keys and the
    // part taken.
    std::vector<THandle> group;
    std::vector<CVXUnit*> units;
    std::vector<std::pair<i64, u32>> keys;
    std::vector<CVXUnit*> chosen;
    // ApplySelection: the former selection, as a list and one bit per
    // handle value, and the objects whose mark goes.
    std::vector<THandle> former;
    std::vector<u64> formerBits;
    std::vector<CVXMapObj*> unmarked;
    // RebuildCmdList: each selected class with whether some object of it
    // has every command enabled; the objects with some switched off.
    std::vector<std::pair<const CVXScriptClass*, bool>> classes;
    std::vector<const CVXScriptObj*> limited;
  };

  TUserInputConstants constants;
  CVXSelection pendingSel;
  CVXSelection hovered;
  CVXSelection sent;
  CVXSelection current;
  std::map<i32, u8> oneTimeCmds;
  std::unique_ptr<CVXCmdBase> pending;
  CVXCmdUI* pendingUI = nullptr;
  std::vector<i32> cmdList;
  TSelectionScratch scratch;
  // The bars are the desktop's children: each tells the input when it goes.
  CVXCmdInterface* cmdBar = nullptr;
  CVXInterfaceWnd* infoBar = nullptr;
  CVXUIEmptySelectionMenu* emptyBar = nullptr;
  // [UIBars] "UIShowDelay", "UIHideDelay" (ms).
  u32 showDelay = 0;
  u32 hideDelay = 0;
  // The selection's kind and control the bars were last told of.
  i32 barsKind = 0;
  bool barsControllable = true;
  // The object under the pointer and the catapult's ghost, by handle: either
  // may be erased by a script between two events.
  THandle hover = HANDLE_NONE;
  THandle ghost = HANDLE_NONE;
  TPoint mouseScreen{0, 0};
  TPoint mouseMap{0, 0};
  TPoint dragScreen{0, 0};
  TPoint dragMap{0, 0};
  std::string cursorName = "default";
  std::string helpLine;
  // The acknowledgement's draws: the interface's own, never the game's
  // random source (the other machines draw nothing).
  u32 ackRandom = 0x9E3779B9u;
  bool mouseInView = false;
  bool zoomMapActive = false;
  bool overQuickInfoIcon = false;
  bool dragging = false;
  bool blocked = false;
  bool barsHidden = false;
  bool barsShown = false;
  bool selectionChanged = true;
  bool refreshPosted = false;
  bool timersStarted = false;
  bool clickSelectDebug = false;
  u32 menuEscapes = 0;
  // Shift and Ctrl as the map view's key events left them, for runs
  // without an OS key state.
  bool shiftDown = false;
  bool ctrlDown = false;
  TServiceRegistration<IVXUserInput> registration{g_UserInput, *this};
  TSubscription<CVXMapObj&> objectGone;
  TServiceRegistration<IVXCmdUserInput> cmdRegistration{g_CmdUserInput, *this};
  TServiceRegistration<IVXZoomMapHost> zoomRegistration{g_ZoomMapHost, *this};
};

// Whether some selected class has a default command at the point (the
// first selected object of each class asked, with or without Ctrl).
bool HasDefaultCmdAt(const CVXSelection& selection, TPoint point, bool modifier);
// The smallest squared distance from the point to the existing objects of
// the list; 0x7FFFFFFF for none.
i64 NearestSquaredDistance(TPoint point, const std::vector<THandle>& handles);
// How the group keys order units: by health in thousandths of the maximum
// (integer), or by level. True when a goes before b.
class CVXUnit;
bool CompareHealthAscending(const CVXUnit* a, const CVXUnit* b);
bool CompareHealthDescending(const CVXUnit* a, const CVXUnit* b);
bool CompareLevelAscending(const CVXUnit* a, const CVXUnit* b);
bool CompareLevelDescending(const CVXUnit* a, const CVXUnit* b);
// The character a key code gives the command bar's hot keys: letters as
// they are, the OEM keys their US characters; 0 for every other key.
u32 HotKeyCharacter(u16 virtualKey);
// Set while the see-through key is held.
bool SeeThroughHeld();

// The catapult placing class of the people that most of the ten listed
// objects nearest to the point belong to (the lower people on a tie; the
// Gauls' for none).
const char* PlacingClassFor(const std::vector<THandle>& handles, TPoint point);

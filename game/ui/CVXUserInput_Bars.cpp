// The bars of the user input: the information bar on top, the command bar at
// the bottom and the empty bar over it, each of the local player's people;
// the command list of the selection that the command bar shows; showing,
// hiding and blocking the bars.

#include <algorithm>

#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/UserInputParts.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"

using user_input::ScriptObjOf;

namespace {

constexpr TPeopleBarFiles GAUL_BARS{"gameini/cmdbar/empty_gaul.ini", "gameini/cmdbar/cmdbar.ini",
                                    "gameini/infobar/infobar_gaul.ini", "gameres/cmdbar/"};
constexpr TPeopleBarFiles PEOPLE_BARS[] = {
    {"gameini/cmdbar/empty_rome.ini", "gameini/cmdbar/cmdbarrome.ini", "gameini/infobar/infobar_rome.ini",
     "gameres/cmdbarRome/"},
    {"gameini/cmdbar/empty_carthage.ini", "gameini/cmdbar/cmdbarCarthage.ini", "gameini/infobar/infobar_carthage.ini",
     "gameres/cmdbarCarthage/"},
    {"gameini/cmdbar/empty_iberia.ini", "gameini/cmdbar/cmdbarIberia.ini", "gameini/infobar/infobar_iberia.ini",
     "gameres/cmdbarIberia/"},
};
// Rows of the information bar and of the command bar.
constexpr i32 INFOBAR_ROWS = 80;
constexpr i32 CMDBAR_ROWS = 54;
// Style of the bars that hide themselves until needed.
constexpr u32 BAR_AUTOHIDE = PANEL_AUTOHIDE;

u32 AppClock() { return g_Desktop && g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0; }

// A [UIBars] key of the constants: value stays as it was when the key is
// missing (the log says which).
bool ReadBarKey(const char* key, i32& value) {
  const CHashIni* constants = g_GameShell->Constants();
  i32 read = 0;
  if (constants && constants->GetInt("UIBars", key, read) == nullptr) {
    value = read;
    return true;
  }
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n Can't read %s key from const ini", key);
  return false;
}

// The bar and every control on it shown or hidden at once.
void SetBarVisible(CWindow& bar, bool visible) {
  for (CWindow* child = bar.GetFirstChild(); child; child = child->GetNextSibling()) {
    child->ModifyStyle(visible ? WS_VISIBLE : 0, visible ? 0 : WS_VISIBLE, 1);
  }
  bar.ModifyStyle(visible ? WS_VISIBLE : 0, visible ? 0 : WS_VISIBLE, 1);
}

void ShowWindow(CWindow* window, bool visible) {
  if (window) window->ModifyStyle(visible ? WS_VISIBLE : 0, visible ? 0 : WS_VISIBLE, 1);
}

// Every command of the object enabled (none switched off by a script).
bool AllCommandsEnabled(const CVXScriptObj& object) {
  return object.cmdenabled && object.GetDisabledCommands().empty();
}

}  // namespace

const TPeopleBarFiles& PeopleBarFiles(i32 race) {
  return race >= 1 && race <= 3 ? PEOPLE_BARS[race - 1] : GAUL_BARS;
}

TBarLayout BarLayoutFor(const TWinRect& screen) {
  TBarLayout out;
  out.infoBar.Set(screen.left, screen.top, screen.right, screen.top + INFOBAR_ROWS - 1);
  out.cmdBar.Set(screen.left, screen.bottom - (CMDBAR_ROWS - 1), screen.right, screen.bottom);
  return out;
}

TErrorId CVXUserInput::CreateBars() {
  CVXPlayer* local = LocalPlayer();
  delete emptyBar;
  if (g_Desktop) {
    emptyBar = MakeWindow<CVXUIEmptySelectionMenu>(g_Desktop, PeopleBarFiles(local ? local->race : 0).emptyBar);
    emptyBar->SetGoneHook([this] { emptyBar = nullptr; });
    emptyBar->Open();
  }
  BindPlayer(local);
  if (emptyBar && cmdBar) {
    TWinRect own;
    emptyBar->GetRect(&own);
    TWinRect under;
    cmdBar->GetRect(&under);
    const i32 left = (under.Width() - own.Width()) / 2;
    emptyBar->SetRect(TWinRect{static_cast<i16>(left), under.top, static_cast<i16>(left + own.Width() - 1),
                               static_cast<i16>(under.top + own.Height() - 1)},
                      1, 1);
    (void)g_Desktop->BringChildToFront(emptyBar, 1);
  }
  constants = ReadUserInputConstants(g_GameShell->Constants());
  StartTimers();
  return nullptr;
}

void CVXUserInput::BindPlayer(CVXPlayer* player) {
  oneTimeCmds.clear();
  if (pending) StartCmd(nullptr);
  ClearPendingAndHovered();
  ApplySelection(1);
  sent.Clear();
  for (CVXSelection* selection : {&pendingSel, &hovered, &sent, &current}) selection->SetPlayer(player);
  if (player) {
    // What the player's record holds as selected, as far as it may be seen.
    for (THandle handle : player->selection.GetHandles()) {
      CVXScriptObj* object = ScriptObjOf(handle);
      if (!object || !object->IsVisibleToPlayer(player->ID) || (object->dwFlags & MAPOBJ_HIDDEN)) continue;
      pendingSel.Add(handle);
    }
    ApplySelection(1);
  }
  sent.Assign(pendingSel);
  // The icons' back and frames are the people's: the player's may differ.
  if (CVXQuickInfoIcons* icons = GetQuickInfoIcons()) icons->LoadResources();
  if (!g_Desktop) return;
  TWinRect screen;
  g_Desktop->GetRect(&screen);
  const TPeopleBarFiles& files = PeopleBarFiles(player ? player->race : 0);
  if (g_CmdRegistry) g_CmdRegistry->LoadButton(files.buttonFolder);
  CreateInterfaceBars(BarLayoutFor(screen), files.cmdBar, files.infoBar);
  if (infoBar && cmdBar) UpdateBars();
}

void CVXUserInput::CreateInterfaceBars(const TBarLayout& layout, const char* cmdBarFile, const char* infoBarFile) {
  delete infoBar;
  delete cmdBar;
  infoBar = MakeWindow<CVXInterfaceWnd>(g_Desktop, infoBarFile);
  infoBar->SetGoneHook([this] { infoBar = nullptr; });
  cmdBar = MakeWindow<CVXCmdInterface>(g_Desktop, &cmdList, cmdBarFile);
  cmdBar->SetGoneHook([this] { cmdBar = nullptr; });
  i32 value = static_cast<i32>(showDelay);
  if (ReadBarKey("UIShowDelay", value)) showDelay = static_cast<u32>(std::max(0, value));
  value = static_cast<i32>(hideDelay);
  if (ReadBarKey("UIHideDelay", value)) hideDelay = static_cast<u32>(std::max(0, value));
  value = static_cast<i32>(infoBar->GetRefreshInterval());
  if (ReadBarKey("UIRefreshTime", value)) {
    infoBar->SetRefreshInterval(static_cast<u32>(std::max(1, value)));
    cmdBar->SetRefreshInterval(static_cast<u32>(std::max(1, value)));
  }
  infoBar->Open();
  cmdBar->Open();
  value = static_cast<i32>(cmdBar->GetMaxButtons());
  // More buttons than ids would run into the cancel button's.
  if (ReadBarKey("CmdBarMaxButtons", value)) {
    cmdBar->SetMaxButtons(static_cast<u32>(std::clamp<i32>(value, 0, CMDBAR_CANCEL_ID - CMDBAR_BUTTON_FIRST)));
  }
  infoBar->SetRect(layout.infoBar, 1, 1);
  cmdBar->SetRect(layout.cmdBar, 1, 1);
  value = 0;
  if (ReadBarKey("UIAutohide", value)) {
    const bool autoHide = value != 0;
    for (CVXInterfaceWnd* bar : {infoBar, static_cast<CVXInterfaceWnd*>(cmdBar)}) {
      bar->ModifyStyle(autoHide ? BAR_AUTOHIDE : 0, autoHide ? 0 : BAR_AUTOHIDE, 0);
      SetBarVisible(*bar, !autoHide);
      bar->SetShownState(!autoHide);
    }
    barsShown = !autoHide;
  }
  (void)infoBar->SendMessage(infoBar, UIM_BARS_UPDATE, 0, 0, 0);
  (void)cmdBar->SendMessage(cmdBar, UIM_BARS_UPDATE, 0, 0, 0);
}

void CVXUserInput::DestroyBars() {
  if (g_Desktop && g_Desktop->GetMessageHeap()) {
    (void)g_Desktop->GetMessageHeap()->CancelForObject(MessageAddress(static_cast<CMessageReceiver*>(this)));
    timersStarted = false;
    refreshPosted = false;
  }
  delete infoBar;
  delete cmdBar;
  delete emptyBar;
}

void CVXUserInput::RefreshBars() {
  RebuildCmdList();
  UpdateBars();
}

void CVXUserInput::NoteArmyChanged(u32 message, THandle unit) {
  if (infoBar) (void)infoBar->SendMessage(infoBar, message, unit, 0, 0);
}

void CVXUserInput::RebuildCmdList() {
  cmdList.clear();
  if (g_CmdRegistry && current.Count() != 0 && current.IsControllable()) {
    // One walk of the selection finds its classes and the few objects with
    // some command switched off; the commands are then asked of each class
    // and of those objects, not of every selected object.
    auto& classes = scratch.classes;
    auto& limited = scratch.limited;
    classes.clear();
    limited.clear();
    // An object or class missing: nothing is offered to all.
    bool everyClassed = true;
    for (THandle handle : current.GetHandles()) {
      const CVXScriptObj* object = ScriptObjOf(handle);
      const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
      if (!scriptClass) {
        everyClassed = false;
        continue;
      }
      const bool full = AllCommandsEnabled(*object);
      if (!full) limited.push_back(object);
      auto entry = std::find_if(classes.begin(), classes.end(),
                                [&](const auto& known) { return known.first == scriptClass; });
      if (entry == classes.end()) {
        classes.emplace_back(scriptClass, full);
      } else {
        entry->second = entry->second || full;
      }
    }
    // Offered by any: each class's own list, when some selected object of
    // exactly that class has the command enabled (a script may switch an
    // object's commands off or on).
    for (const CVXScriptClass* scriptClass : current.GetClasses()) {
      const auto entry = std::find_if(classes.begin(), classes.end(),
                                      [&](const auto& known) { return known.first == scriptClass; });
      if (entry == classes.end()) continue;
      for (i32 index : scriptClass->stickyBarCmds) {
        if (std::find(cmdList.begin(), cmdList.end(), index) != cmdList.end()) continue;
        const bool enabled = entry->second || std::any_of(limited.begin(), limited.end(), [&](const CVXScriptObj* o) {
                               return o->GetScriptClass() == scriptClass && o->IsCommandEnabled(index);
                             });
        if (enabled) cmdList.push_back(index);
      }
    }
    // Offered by all: the first class's list, where every selected class
    // offers it and every selected object has it enabled.
    const std::vector<const CVXScriptClass*>& listed = current.GetClasses();
    if (!listed.empty() && everyClassed) {
      for (i32 index : listed.front()->barCmds) {
        const bool offered = std::all_of(classes.begin(), classes.end(), [&](const auto& known) {
          const std::vector<i32>& own = known.first->barCmds;
          return std::find(own.begin(), own.end(), index) != own.end();
        });
        if (offered && std::all_of(limited.begin(), limited.end(),
                                   [&](const CVXScriptObj* o) { return o->IsCommandEnabled(index); })) {
          cmdList.push_back(index);
        }
      }
    }
    // By priority, equals in the order listed (a few commands: an insertion
    // sort needs no buffer).
    const auto priority = [](i32 index) {
      const TVXCmdInfo* info = g_CmdRegistry->GetUICmd(index);
      return info ? info->priority : 0;
    };
    for (std::size_t i = 1; i < cmdList.size(); ++i) {
      const i32 moved = cmdList[i];
      std::size_t at = i;
      for (; at > 0 && priority(moved) < priority(cmdList[at - 1]); --at) cmdList[at] = cmdList[at - 1];
      cmdList[at] = moved;
    }
  }
  if (cmdBar) (void)cmdBar->SendMessage(cmdBar, UIM_BARS_UPDATE, 0, 0, 0);
}

void CVXUserInput::UpdateBars() {
  if (!infoBar || !cmdBar || !emptyBar) return;
  if (barsHidden) {
    ShowWindow(infoBar, false);
    ShowWindow(cmdBar, false);
    ShowWindow(emptyBar, false);
    return;
  }
  ShowWindow(infoBar, true);
  ShowWindow(cmdBar, true);
  if (current.kind == SELECTION_KIND_NONE) {
    emptyBar->Open();
    ShowWindow(emptyBar, true);
    cmdBar->SetShownState(false);
  } else {
    ShowWindow(emptyBar, false);
    cmdBar->SetShownState(true);
  }
  const bool controllable = current.IsControllable();
  if (current.kind != barsKind || controllable != barsControllable) {
    (void)infoBar->SendMessage(infoBar, UIM_INFOBAR_SELECTION_KIND, 0, 0, 0);
  }
  const i32 disable = !Playing() || blocked ? 1 : 0;
  infoBar->SetBlocked(disable);
  cmdBar->SetBlocked(disable);
  const std::uintptr_t same = selectionChanged ? 0 : 1;
  (void)infoBar->SendMessage(infoBar, UIM_BARS_UPDATE, same, 0, 0);
  (void)cmdBar->SendMessage(cmdBar, UIM_BARS_UPDATE, same, 0, 0);
  selectionChanged = false;
  barsKind = current.kind;
  barsControllable = controllable;
}

void CVXUserInput::PostShowBars() {
  if (barsShown) return;
  if (g_Desktop && g_Desktop->GetMessageHeap()) {
    (void)g_Desktop->GetMessageHeap()->CancelMessages(MessageAddress(static_cast<CMessageReceiver*>(this)),
                                                      UIM_USERINPUT_HIDE_BARS);
  }
  (void)PostToSelf(UIM_USERINPUT_SHOW_BARS, showDelay, AppClock());
  barsShown = true;
}

void CVXUserInput::PostHideBars() {
  if (!barsShown) return;
  if (g_Desktop && g_Desktop->GetMessageHeap()) {
    (void)g_Desktop->GetMessageHeap()->CancelMessages(MessageAddress(static_cast<CMessageReceiver*>(this)),
                                                      UIM_USERINPUT_SHOW_BARS);
  }
  (void)PostToSelf(UIM_USERINPUT_HIDE_BARS, hideDelay, AppClock());
  barsShown = false;
}

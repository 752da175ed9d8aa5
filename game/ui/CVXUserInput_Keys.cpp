// The keys of the map view: the fixed hot keys (Escape, the F-keys, the
// team status's keys, see-through), the selection keys (halves of a group,
// Home, comma), the group digits and the command bar's hot keys, then the
// information bar. Keys change the game only through the selection commands
// the orders carry; see-through, the score modes and the menus stay local.

#include <algorithm>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/ViewLocalState.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUINotesDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "game/ui/UserInputParts.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"

using user_input::IsEditorRunning;
using user_input::ScriptObjOf;

namespace {

// Set when F2 or F3 opened its page: the next Escape (or F10) is the
// page's and only clears it.
bool g_EscapeConsumed = false;
// The digit and application time of the last group recalled by a single
// tap (for the double tap), kept from game to game.
i32 g_LastGroupDigit = -1;
u32 g_LastGroupTime = 0;

constexpr u16 KEY_F2 = VKEY_F1 + 1, KEY_F3 = VKEY_F1 + 2, KEY_F5 = VKEY_F1 + 4, KEY_F6 = VKEY_F1 + 5,
              KEY_F7 = VKEY_F1 + 6, KEY_F8 = VKEY_F1 + 7, KEY_F9 = VKEY_F1 + 8, KEY_F10 = VKEY_F1 + 9;

u32 AppClock() { return g_Desktop && g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0; }

IVXGameViewHost* Host() { return g_GameViewHost.IsRegistered() ? &g_GameViewHost.Get() : nullptr; }

bool NetworkGame() { return IsNetworkGame(); }
bool ConversationRunning() { return g_GameParts.IsRegistered() && g_GameParts->ConversationOpen(); }
bool ChatOpen() { return g_EmptyBarDialogs.IsRegistered() && g_EmptyBarDialogs->ChatOpen(); }
// The notes dialog or the options dialog holds the player.
bool DialogOpen() { return g_GameDialogOpen > 0; }
bool SaveAllowed() {
  return !NetworkGame() && !IsReplayPlayback() && !ConversationRunning() && g_Game && !g_Game->gameOver;
}

// Health in thousandths of the maximum; a unit without a maximum has none.
i64 HealthPermille(const CVXUnit* unit) {
  return unit->maxhealth > 0 ? i64{unit->health} * 1000 / unit->maxhealth : 0;
}

}  // namespace

bool CompareHealthAscending(const CVXUnit* a, const CVXUnit* b) { return HealthPermille(a) < HealthPermille(b); }
bool CompareHealthDescending(const CVXUnit* a, const CVXUnit* b) { return HealthPermille(a) > HealthPermille(b); }
bool CompareLevelAscending(const CVXUnit* a, const CVXUnit* b) { return a->GetLevel() < b->GetLevel(); }
bool CompareLevelDescending(const CVXUnit* a, const CVXUnit* b) { return a->GetLevel() > b->GetLevel(); }

u32 HotKeyCharacter(u16 virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return virtualKey;
  switch (virtualKey) {
    case VKEY_OEM_1: return ';';
    case VKEY_OEM_PLUS: return '=';
    case VKEY_OEM_COMMA: return ',';
    case VKEY_OEM_MINUS: return '-';
    case VKEY_OEM_PERIOD: return '.';
    case VKEY_OEM_2: return '/';
    case VKEY_OEM_3: return '`';
    case VKEY_OEM_4: return '[';
    case VKEY_OEM_5: return '\\';
    case VKEY_OEM_6: return ']';
    case VKEY_OEM_7: return '\'';
    default: return 0;
  }
}

bool SeeThroughHeld() { return g_ViewLocal.xRayView != 0; }

// ------------------------------------------------------------- the menu

void CVXUserInput::PostOpenGameMenu() {
  if (IVXGameViewHost* host = Host()) host->OpenGameMenu();
}

void CVXUserInput::PostCloseGameMenu() {
  if (IVXGameViewHost* host = Host()) host->CloseGameMenu();
}

void CVXUserInput::ToggleGameMenu() {
  g_EscapeConsumed = false;
  IVXGameViewHost* host = Host();
  if (host && host->GameMenuOpen()) {
    PostCloseGameMenu();
  } else {
    PostOpenGameMenu();
  }
}

void CVXUserInput::MenuEscape() {
  ++menuEscapes;
  if (g_EscapeConsumed) {
    g_EscapeConsumed = false;
    return;
  }
  ToggleGameMenu();
}

// ------------------------------------------------------------- the keys

bool CVXUserInput::OnInput(u32 event, std::uintptr_t key, std::uintptr_t flags) {
  const u16 code = static_cast<u16>(key);
  if (code == VKEY_SHIFT) shiftDown = event == UIM_KEYDOWN;
  if (code == VKEY_CONTROL) ctrlDown = event == UIM_KEYDOWN;
  if (!g_Game) return false;
  EnsureBound();
  if (OnHotKey(event, code)) return true;
  if (event == UIM_KEYDOWN && OnSelectionKey(code)) return true;
  if (blocked || IsEditorRunning() || !Playing()) return false;
  if (OnGroupKey(event, code)) return true;
  if (infoBar) infoBar->OnKey(event, key, flags);
  return false;
}

bool CVXUserInput::OnHotKey(u32 event, u16 key) {
  if (IsEditorRunning() || ChatOpen()) return false;
  if (event == UIM_KEYUP) {
    if (key == VKEY_ESCAPE) {
      // The pending command first, then the selection, then the menu.
      if (pending) {
        StartCmd(nullptr);
        return true;
      }
      if (current.Count() != 0) {
        ClearSelection(true);
        return true;
      }
      if (DialogOpen()) return false;
      MenuEscape();
      return true;
    }
    if (key == VKEY_OEM_5 && SeeThroughHeld()) {
      g_ViewLocal.xRayView = 0;
      if (g_VisibleManager) g_VisibleManager->InvalidateAll();
      return true;
    }
    return false;
  }
  if (event != UIM_KEYDOWN) return false;
  IVXGameViewHost* host = Host();
  switch (key) {
    case VKEY_OEM_2:
      if (!g_TeamStatus) return false;
      if (KeyHeld(VKEY_SHIFT)) {
        g_TeamStatus->PrevScoreMode();
      } else {
        g_TeamStatus->NextScoreMode();
      }
      return true;
    case VKEY_OEM_PERIOD:
      if (!g_TeamStatus) return false;
      g_TeamStatus->ToggleStatusOnly();
      return true;
    case VKEY_OEM_5:
      if (SeeThroughHeld()) return true;
      g_ViewLocal.xRayView = 1;
      if (g_VisibleManager) g_VisibleManager->InvalidateAll();
      return true;
    case VKEY_F1:
      (void)ShowHelpTopic("", nullptr);
      return true;
    case KEY_F2:
    case KEY_F3:
      // The pages close the game menu first; the next Escape is theirs.
      if (NetworkGame() || (key == KEY_F2 && !SaveAllowed())) return true;
      if (host && host->OpenPageByKey(key)) g_EscapeConsumed = true;
      return true;
    case VKEY_F4:
      if (g_TeamStatus) g_TeamStatus->NextScoreMode();
      return true;
    case KEY_F5:
      if (NetworkGame() && !IsReplayPlayback() && g_EmptyBarDialogs.IsRegistered()) {
        g_EmptyBarDialogs->OpenDiplomacy();
      }
      return true;
    case KEY_F6:
      if (SaveAllowed()) CVXUIEmptySelectionMenu::QuickSave();
      return true;
    case KEY_F7:
      if ((g_Game->gameData.adventure != 0)) CVXUIEmptySelectionMenu::SelectParty();
      return true;
    case KEY_F8:
      if ((g_Game->gameData.adventure != 0) && !IsReplayPlayback()) (void)OpenNotesDialog("");
      return true;
    case KEY_F9:
      if (NetworkGame()) return true;
      if (host && host->GameMenuOpen()) PostCloseGameMenu();
      CVXUIEmptySelectionMenu::QuickLoad();
      return true;
    case KEY_F10:
      if (DialogOpen()) return false;
      MenuEscape();
      return true;
    case VKEY_PAUSE:
      // The pause key stays the game's toggle (the menu's own key again).
      g_Game->TogglePause(0);
      return true;
    case VKEY_ESCAPE:
      // Escape acts when released; its press is the input's too while
      // there is something to cancel or clear, so that nobody else takes it.
      return pending || current.Count() != 0;
    default:
      return false;
  }
}

bool CVXUserInput::OnSelectionKey(u16 key) {
  switch (key) {
    case VKEY_HOME:
      if (current.kind >= SELECTION_KIND_UNIT && current.kind <= SELECTION_KIND_ITEM_HOLDER) CenterOnSelection();
      return true;
    case VKEY_PRIOR:
    case VKEY_NEXT:
    case VKEY_INSERT:
    case VKEY_DELETE:
      if (!current.IsControllable() ||
          (current.kind != SELECTION_KIND_HERO && current.kind != SELECTION_KIND_UNITS)) {
        return false;
      }
      SelectGroupPart(key, KeyHeld(VKEY_CONTROL));
      return true;
    case VKEY_OEM_COMMA:
      if (IsEditorRunning() || ChatOpen() || ConversationRunning()) return false;
      // Shift: the next hero, else the previous one.
      CycleHeroes(KeyHeld(VKEY_SHIFT) ? 1 : -1);
      return true;
    default:
      return false;
  }
}

void CVXUserInput::SelectGroupPart(u16 key, bool ctrl) {
  // What was chosen before the keys: the units of a lone hero's army, else
  // the chosen objects themselves.
  std::vector<THandle>& group = scratch.group;
  group.assign(pendingSel.GetHandles().begin(), pendingSel.GetHandles().end());
  if (group.size() == 1) {
    const CVXScriptObj* alone = ScriptObjOf(group.front());
    const auto* hero = alone && (alone->dwFlags & MAPOBJ_HERO) ? ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(alone))
                                                                 : nullptr;
    if (hero) group.assign(hero->army.handles.begin(), hero->army.handles.end());
  }
  std::vector<CVXUnit*>& units = scratch.units;
  units.clear();
  for (THandle handle : group) {
    if (auto* unit = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle))) units.push_back(unit);
  }
  std::vector<CVXUnit*>& chosen = scratch.chosen;
  chosen.clear();
  if (ctrl) {
    i32 highest = 0, lowest = 999999;
    for (const CVXUnit* unit : units) {
      highest = std::max(highest, unit->GetLevel());
      lowest = std::min(lowest, unit->GetLevel());
    }
    for (CVXUnit* unit : units) {
      const i64 health = unit->health, maximum = unit->maxhealth;
      const bool take = key == VKEY_PRIOR  ? health * 3 >= 2 * maximum
                        : key == VKEY_NEXT ? health * 3 <= maximum
                        : key == VKEY_INSERT ? unit->GetLevel() >= highest
                                             : unit->GetLevel() <= lowest;
      if (take) chosen.push_back(unit);
    }
  } else {
    // The keys are computed once per unit; equals keep the selection's
    // order: the unit's place breaks their tie, so the order is total and
    // the half is found without sorting the other half.
    const bool byHealth = key == VKEY_PRIOR || key == VKEY_NEXT;
    const bool descending = key == VKEY_PRIOR || key == VKEY_INSERT;
    std::vector<std::pair<i64, u32>>& keys = scratch.keys;
    keys.clear();
    for (u32 i = 0; i < units.size(); ++i) {
      const i64 value = byHealth ? HealthPermille(units[i]) : units[i]->GetLevel();
      keys.emplace_back(descending ? -value : value, i);
    }
    const auto half = keys.begin() + static_cast<std::ptrdiff_t>(std::min(group.size() / 2, keys.size()));
    std::nth_element(keys.begin(), half, keys.end());
    std::sort(keys.begin(), half);
    for (auto at = keys.begin(); at != half; ++at) chosen.push_back(units[at->second]);
  }
  SelectOnly(chosen);
}

void CVXUserInput::SelectOnly(const std::vector<CVXUnit*>& units) {
  const CVXPlayer* local = LocalPlayer();
  if (!local) return;
  // The old selection's marks go with the one apply at the end.
  ClearPendingAndHovered();
  bool sounded = false;
  for (CVXUnit* unit : units) {
    if (!unit->IsVisibleToPlayer(local->ID) || (unit->dwFlags & MAPOBJ_HIDDEN)) continue;
    // One selection sound for the lot, the first commandable unit's.
    if (!sounded && user_input::OwnerGrantsControl(*unit, *local)) {
      PlaySelectSound(unit->handle);
      sounded = true;
    }
    pendingSel.Add(unit->handle);
  }
  // Each unit was checked as it joined the emptied pending selection.
  ApplyCheckedSelection(1);
}

bool CVXUserInput::OnGroupKey(u32 event, u16 code) {
  if (code == VKEY_CONTROL) {
    if (cmdBar) cmdBar->Rebuild();
    return false;
  }
  if (event != UIM_KEYDOWN) return false;
  if (code >= '0' && code <= '9') {
    const i32 number = code - '0';
    if (KeyHeld(VKEY_CONTROL)) {
      if (current.IsControllable()) AssignSelectionGroup(number);
      return false;
    }
    const u32 now = AppClock();
    if (number == g_LastGroupDigit && now - g_LastGroupTime < constants.centerSelectionWaitTime && current.Count() != 0) {
      // A double tap: the group again, and the view goes to it when it
      // stands far enough from the view's centre. The digit and time stay,
      // so a third quick tap is a double tap again.
      if (RecallSelectionGroup(number, KeyHeld(VKEY_SHIFT))) CenterOnGroup();
      return true;
    }
    if (RecallSelectionGroup(number, KeyHeld(VKEY_SHIFT))) {
      g_LastGroupTime = now;
      g_LastGroupDigit = number;
    }
    return false;
  }
  // Letters and punctuation start the command of the bar's button whose hot
  // key they are.
  const u32 character = HotKeyCharacter(code);
  if (character && cmdBar) return cmdBar->HandleHotKey(character);
  return false;
}

/*
 * Hides, shows, cycles and restores the editor's floating windows. A key message enters through
 * EditorKeyFilter, which turns it into a shortcut action; EditorKeyAction then toggles or cycles
 * windows or hands the action to the map tools. Windows are found through the g_EditorWindows
 * registry, except the minimap, which is taken from g_MiniMap. g_HiddenBits remembers which kinds
 * the held toggle hid. Around a test play EditorSaveViewState has to run first, as
 * EditorRestoreViewState does nothing without a saved state.
 */
#include "editor/EditorWindows.h"

#include <algorithm>
#include <utility>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/render/CVXMiniMap.h"
#include "game/modes/ActionShortcuts.h"
#include "game/shell/OSApp.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

struct TEditorWindow {
  CWindow* window = nullptr;
  u32 kind = 0;
};

// Main thread only, none persisted.
std::vector<TEditorWindow> g_EditorWindows;
// Kinds hidden by the held toggle; while this is not zero, ToggleEditorWindows with hold shows
// windows instead of hiding them.
u32 g_HiddenBits = 0;
// Set by a release of the toggle key and used up by the next key-down, so repeated key-downs of a
// key kept pressed toggle only once.
bool g_ToggleArmed = false;
u32 g_LastReshow = 0;

// What a test play keeps of the windows.
struct TViewState {
  bool saved = false;
  std::vector<TExplorerView> explorers;
  bool miniMap = false;
  TWinRect miniMapRect;
  bool mapTools = false;
  TMapToolsDialogState mapToolsState;
};
TViewState g_ViewState;

constexpr i32 KEY_FILTER_PRIORITY = 100;
// The left and right modifier keys (VirtualKeys.h names the plain ones).
constexpr u16 VK_LSHIFT = 0xA0;
constexpr u16 VK_RSHIFT = 0xA1;
constexpr u16 VK_LCONTROL = 0xA2;
constexpr u16 VK_RCONTROL = 0xA3;
constexpr u16 VK_LMENU = 0xA4;
constexpr u16 VK_RMENU = 0xA5;
constexpr TWinPoint CASCADE_FULL{1600, 1600};

bool Shown(const CWindow& window) { return window.HasStyle(WS_VISIBLE) != 0; }

void SetShown(CWindow& window, bool shown) {
  if (Shown(window) != shown) window.ModifyStyle(shown ? WS_VISIBLE : 0, shown ? 0 : WS_VISIBLE, 1);
}

// Every window of the bit's kind: the registered ones, the minimap for its bit.
std::vector<CWindow*> WindowsOf(u32 bit) {
  // A copy of the pointers, so callers loop over it and not over the registry while they change
  // windows.
  std::vector<CWindow*> out;
  if (bit == EDITOR_WND_MINIMAP) {
    if (g_MiniMap) out.push_back(g_MiniMap);
    return out;
  }
  for (const TEditorWindow& entry : g_EditorWindows) {
    if (entry.kind == bit) out.push_back(entry.window);
  }
  return out;
}

void ShowKind(u32 bit) {
  // A minimap that is gone is made again first, so that WindowsOf finds it below.
  if (bit == EDITOR_WND_MINIMAP && !g_MiniMap && g_Desktop) ToggleMiniMap(g_Desktop, false);
  for (CWindow* window : WindowsOf(bit)) SetShown(*window, true);
}

// Hides the kind's visible windows; whether any was visible.
bool HideKind(u32 bit) {
  bool any = false;
  for (CWindow* window : WindowsOf(bit)) {
    // Visibility is read before the window is hidden; a kind with nothing visible gives false and
    // so gets no bit in g_HiddenBits.
    any = any || Shown(*window);
    SetShown(*window, false);
  }
  return any;
}

constexpr u32 KINDS[] = {EDITOR_WND_MAP_TOOLS, EDITOR_WND_MINIMAP, EDITOR_WND_EXPLORERS};

bool IsTextFocus() {
  CWindow* focus = g_Desktop ? g_Desktop->GetFocus() : nullptr;
  if (!focus) return false;
  const std::string kind = focus->GetClassId();
  return kind == "CUIText" || kind == "CUITextW" || kind == "CUISList";
}

// The modifier keys as the key messages told them: the OS application's key
// state does not see keys that were posted rather than typed.
u32 g_HeldModifiers = 0;

void NoteModifier(u32 message, u16 virtualKey) {
  // Stays 0 for a key that is no modifier, and the mask operations below then change nothing.
  u32 bit = 0;
  if (virtualKey == VKEY_SHIFT || virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT) bit = ACTION_MOD_SHIFT;
  if (virtualKey == VKEY_CONTROL || virtualKey == VK_LCONTROL || virtualKey == VK_RCONTROL) bit = ACTION_MOD_CTRL;
  if (virtualKey == VKEY_MENU || virtualKey == VK_LMENU || virtualKey == VK_RMENU) bit = ACTION_MOD_ALT;
  if (message == UIM_KEYDOWN) {
    g_HeldModifiers |= bit;
  } else {
    g_HeldModifiers &= ~bit;
  }
}

i32 EditorKeyFilter(TMessage* msg, i32* result) {
  if (msg->id != UIM_KEYDOWN && msg->id != UIM_KEYUP) return 1;
  // Runs before the modal test, so a modifier pressed or released during a modal box is still
  // tracked.
  NoteModifier(msg->id, static_cast<u16>((msg->param1 >> 16) & 0xFFFF));
  // A modal box takes every key.
  if (g_Desktop && g_Desktop->GetModal()) return 1;
  // Key-down and key-up are both looked up as UIM_KEYUP, so a press and its release give the same
  // action; EditorKeyAction tells them apart by the message.
  const i32 action = FindAction(UIM_KEYUP, msg->param1, msg->param2, ActionModifiers(g_OSApp) | g_HeldModifiers);
  const u32 now = g_OSApp ? g_OSApp->GetTime() : 0;
  const i32 pass = EditorKeyAction(msg->id, action, now, IsTextFocus());
  if (!pass && result) *result = 1;
  return pass;
}

}  // namespace

void RegisterEditorWindow(CWindow* window, u32 kind) {
  if (!window) return;
  // An earlier entry is dropped first, so a window is listed once, under its newest kind, at the
  // end of the cycle order. The registry keeps the bare pointer: a window must unregister before
  // it is destroyed.
  UnregisterEditorWindow(window);
  g_EditorWindows.push_back(TEditorWindow{window, kind});
}

void UnregisterEditorWindow(CWindow* window) {
  std::erase_if(g_EditorWindows, [&](const TEditorWindow& entry) { return entry.window == window; });
}

void ToggleEditorWindows(u32 bits, bool hold) {
  if (hold) {
    if (g_HiddenBits) {
      for (u32 bit : KINDS) {
        if ((bits & bit) && (g_HiddenBits & bit)) ShowKind(bit);
      }
      g_HiddenBits &= ~bits;
      return;
    }
    for (u32 bit : KINDS) {
      if ((bits & bit) && HideKind(bit)) g_HiddenBits |= bit;
    }
    return;
  }
  for (u32 bit : {EDITOR_WND_MAP_TOOLS, EDITOR_WND_MINIMAP}) {
    if (!(bits & bit)) continue;
    const std::vector<CWindow*> windows = WindowsOf(bit);
    const bool anyShown = std::any_of(windows.begin(), windows.end(), [](CWindow* w) { return Shown(*w); });
    if (anyShown) {
      (void)HideKind(bit);
    } else {
      ShowKind(bit);
    }
    // The explicit flip replaces what the held toggle remembered of this kind, so a later re-show
    // leaves it alone.
    g_HiddenBits &= ~bit;
  }
}

void ShowHiddenEditorWindows(u32 bits, bool onlyHidden) {
  for (u32 bit : KINDS) {
    if ((bits & bit) && (!onlyHidden || (g_HiddenBits & bit))) ShowKind(bit);
  }
  g_HiddenBits &= ~bits;
}

void CycleEditorWindows() {
  ShowHiddenEditorWindows(EDITOR_WND_EXPLORERS, true);
  std::vector<CWindow*> order = WindowsOf(EDITOR_WND_EXPLORERS);
  if (order.empty() || !g_Desktop) return;
  CWindow* top = g_Desktop->GetFirstChild();
  auto at = std::find(order.begin(), order.end(), top);
  // With A, B, C registered and B on top, C comes next; after C, or when the top window is not in
  // the list, it starts again at A.
  CWindow* next = at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
  if (CWindow* parent = next->GetParent()) parent->BringChildToFront(next, 1);
}

u32 GetHiddenEditorWindows() { return g_HiddenBits; }

// Leaves g_ViewState alone, so what EditorSaveViewState noted survives the close.
void CloseEditorWindows() {
  g_EditorWindows.clear();
  g_HiddenBits = 0;
  g_ToggleArmed = false;
  g_LastReshow = 0;
}

TWinPoint FirstFreeCascadePlace(const std::vector<TWinPoint>& openCorners) {
  for (i32 i = 0; i < EXPLORER_CASCADE_PLACES; ++i) {
    const bool taken = std::any_of(openCorners.begin(), openCorners.end(), [&](TWinPoint corner) {
      // Integer division gives a place its whole 25 pixel cell: a corner at (30, 40) yields 1 and
      // 1 and takes place 1, while (30, 60) yields 1 and 2 and takes none.
      return corner.x / EXPLORER_CASCADE_STEP == i && corner.y / EXPLORER_CASCADE_STEP == i;
    });
    if (!taken) {
      const i16 place = static_cast<i16>(i * EXPLORER_CASCADE_STEP);
      return TWinPoint{place, place};
    }
  }
  return CASCADE_FULL;
}

void InstallEditorKeyFilter() {
  g_ToggleArmed = false;
  // Modifier releases are not seen while the filter is off, so an old mask could leave a modifier
  // stuck.
  g_HeldModifiers = 0;
  if (g_MessageHeap) (void)g_MessageHeap->AddFilter(&EditorKeyFilter, KEY_FILTER_PRIORITY);
}

void RemoveEditorKeyFilter() {
  if (g_MessageHeap) (void)g_MessageHeap->RemoveFilter(&EditorKeyFilter);
}

i32 EditorKeyAction(u32 message, i32 action, u32 now, bool textFocus) {
  if (textFocus) return 1;
  switch (action) {
    case ACTION_TOGGLE_WND:
      if (message == UIM_KEYUP) {
        // A re-show at 3000 followed by a release at 3200 gives 200, not above 500, so the windows
        // stay; a release at 4000 hides them again. The key is armed either way.
        if (!g_ToggleArmed && now - g_LastReshow > TOGGLE_HOLD_MS) ToggleEditorWindows(EDITOR_WND_ALL, true);
        g_ToggleArmed = true;
      } else if (g_ToggleArmed) {
        ToggleEditorWindows(EDITOR_WND_ALL, true);
        g_LastReshow = now;
        g_ToggleArmed = false;
      }
      return 0;
    case ACTION_NEXT_WND:
      if (message == UIM_KEYDOWN) CycleEditorWindows();
      return 0;
    default:
      // The tool keys move through the map tools' tree on their release.
      if (message == UIM_KEYUP && RunMapToolAction(action)) return 0;
      return 1;
  }
}

void EditorSaveViewState() {
  // Comes before the notes are taken, so the toggle's hidden windows are back and a minimap it hid
  // counts as present.
  ShowHiddenEditorWindows(EDITOR_WND_ALL, true);
  g_ViewState = TViewState{};
  g_ViewState.explorers = NoteExplorerViews();
  g_ViewState.saved = true;
  g_ViewState.miniMap = g_MiniMap != nullptr;
  if (g_MiniMap) g_MiniMap->GetRect(&g_ViewState.miniMapRect);
  g_ViewState.mapTools = g_MapToolsDialog != nullptr;
  if (g_MapToolsDialog) g_ViewState.mapToolsState = g_MapToolsDialog->GetState();
}

void EditorRestoreViewState() {
  if (!g_ViewState.saved) return;
  // The noted views are moved out and saved is cleared at the end, so one save serves one restore.
  ReopenExplorerViews(std::exchange(g_ViewState.explorers, {}));
  if (!g_ViewState.miniMap && g_MiniMap) {
    delete g_MiniMap;
  } else if (g_ViewState.miniMap && g_MiniMap) {
    g_MiniMap->SetRect(g_ViewState.miniMapRect, 1, 1);
  }
  // The new session's map tools dialog as the old one stood.
  if (g_ViewState.mapTools && g_MapToolsDialog) g_MapToolsDialog->SetState(g_ViewState.mapToolsState);
  g_ViewState.saved = false;
}

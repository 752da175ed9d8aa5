#pragma once

#include <functional>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"

class CWindow;

// The kinds of editor windows the toggle hides and shows, as bits.
inline constexpr u32 EDITOR_WND_MAP_TOOLS = 1;
inline constexpr u32 EDITOR_WND_MINIMAP = 2;
inline constexpr u32 EDITOR_WND_EXPLORERS = 4;  // explorers and object property dialogs
inline constexpr u32 EDITOR_WND_ALL = 7;

// The togglewnd key held down: the release of the first press hides, the
// next press (key-down) shows again; a release within this time of a
// re-show does nothing.
inline constexpr u32 TOGGLE_HOLD_MS = 500;
// Cascade places of new explorers: 25 pixels apart, 64 of them.
inline constexpr i32 EXPLORER_CASCADE_STEP = 25;
inline constexpr i32 EXPLORER_CASCADE_PLACES = 64;

// A window of the editor that the toggle and the window cycle handle: the
// map tools dialog, explorers and object property dialogs register while
// they live (the minimap is the game's g_MiniMap).
void RegisterEditorWindow(CWindow* window, u32 kind);
void UnregisterEditorWindow(CWindow* window);

// With hold: when anything is hidden, shows the asked windows that are
// hidden (the minimap made again if gone), else hides the asked visible
// ones. Without: flips the map tools dialog and the minimap as asked.
void ToggleEditorWindows(u32 bits, bool hold);
// Shows the asked windows (with onlyHidden, only those the toggle hid).
void ShowHiddenEditorWindows(u32 bits, bool onlyHidden);
// Shows what the toggle hid, then brings the next explorer or property
// dialog after the desktop's top window to the front.
void CycleEditorWindows();
u32 GetHiddenEditorWindows();
// Forgets the hidden state and the registered windows (the session closes).
void CloseEditorWindows();

// The first free cascade place of a new explorer given the top-left corners
// of the open ones: (25 i, 25 i) for the first i no corner takes; (1600,
// 1600) when all 64 are taken.
TWinPoint FirstFreeCascadePlace(const std::vector<TWinPoint>& openCorners);

// The editor's key filter on the message heap (installed while its game
// data are loaded): Ctrl+Tab held hides and shows the windows, F6 cycles
// them; text fields and modal boxes get their keys.
void InstallEditorKeyFilter();
void RemoveEditorKeyFilter();
// The filter's decision for one key message: 0 handled, 1 pass on. now is
// the application's clock, action the shortcut's action, textFocus whether
// the focus is a text field.
i32 EditorKeyAction(u32 message, i32 action, u32 now, bool textFocus);

// The windows' places around a test play.
void EditorSaveViewState();
void EditorRestoreViewState();

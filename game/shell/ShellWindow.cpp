/*
 * Chooses 16-bit display modes, places the game screen on the display, and turns queued window
 * messages into shell actions. SetVideoMode goes through SwitchDisplayMode, which calls
 * ChangeDisplayMode with up to three refresh limits, and then leaves the result in g_ScreenLayout.
 * ShellMessageFilter gathers the program's state, lets RouteWindowClose and ShellKeyAction decide
 * without touching globals, and carries the decision out through g_ShellParts, g_OSApp or the
 * focused text control. SetVideoMode only returns the previous mode's index, so its caller must
 * keep that in g_SavedDisplayMode for RestoreSavedDisplayMode to work.
 */
#include "game/shell/ShellWindow.h"

#include <cstdio>

#include "engine/render/CVXMapWnd.h"
#include "game/shell/OSApp.h"
#include "zovm/base/OsServices.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

TVXScreenLayout g_ScreenLayout;
// While this is all zeros, SwitchDisplayMode skips its first try for any real screen size.
TVXDisplayMode g_DesktopMode;
u16 g_SavedDisplayMode = NO_DISPLAY_MODE;
u32 g_EditorMode = 0;
TService<IVXShellParts> g_ShellParts;

namespace {

constexpr i32 NO_REFRESH_LIMIT = 999;
constexpr i32 SPLASH_AREA = 640 * 480;
constexpr i32 SPLASH_REFRESH_LIMIT = 75;
constexpr i16 PIXEL_TYPE_555 = 3;
constexpr u32 MODS_CTRL_ONLY = KEYMOD_CTRL;
constexpr u32 MODS_SHIFT_ONLY = KEYMOD_SHIFT;

}  // namespace

std::vector<TVXDisplayMode> COSAppDisplayModes::GetModes() {
  std::vector<TVXDisplayMode> modes;
  // Without an application the list is empty, and ChangeDisplayMode then fails with ERR_WHATAMESS.
  if (!app) return modes;
  for (const TDisplayMode& mode : app->GetDisplayModes()) {
    modes.push_back({mode.width, mode.height, 16, mode.refreshRate});
  }
  return modes;
}

u16 COSAppDisplayModes::GetCurrentIndex() { return app ? static_cast<u16>(app->GetDisplayMode()) : 0; }

TVXDisplayMode COSAppDisplayModes::GetCurrent() {
  if (!app) return {};
  return {app->GetScreenWidth(), app->GetScreenHeight(), 16, 0};
}

bool COSAppDisplayModes::ChangeTo(u32 index) {
  // The list counts from 0 and the application from 1: modes[4] is its mode 5.
  return app && app->SetDisplayMode(static_cast<i16>(index + 1)) != 0;
}

bool RestoreSavedDisplayMode(CDisplayModeList& list) {
  // Index 0 means that no listed mode matched, so there is nothing to go back to either. A saved 5
  // becomes list entry 4 below.
  if (g_SavedDisplayMode == NO_DISPLAY_MODE || !g_SavedDisplayMode || g_SavedDisplayMode == list.GetCurrentIndex()) {
    return true;
  }
  return list.ChangeTo(g_SavedDisplayMode - 1u);
}

TErrorId ChangeDisplayMode(CDisplayModeList& list, i32 width, i32 height, i32 limit) {
  const i32 ceiling = limit ? limit : NO_REFRESH_LIMIT;
  const std::vector<TVXDisplayMode> modes = list.GetModes();
  i32 best = -1;
  for (u32 i = 0; i < modes.size(); ++i) {
    const TVXDisplayMode& mode = modes[i];
    if (mode.bitsPerPixel != 16 || mode.width != width || mode.height != height || mode.refresh > ceiling) continue;
    // The strict comparison keeps the first of equal rates. With rates 60, 75 and 85 and a limit
    // of 75, the 75 Hz entry wins. best indexes the unfiltered list, as ChangeTo expects.
    if (best < 0 || mode.refresh > modes[static_cast<u32>(best)].refresh) best = static_cast<i32>(i);
  }
  if (best < 0) return ERR_WHATAMESS;
  return list.ChangeTo(static_cast<u32>(best)) ? nullptr : ERR_WHATAMESS;
}

TErrorId SwitchDisplayMode(CDisplayModeList& list, const TVXDisplayMode& desktop, i32 width, i32 height) {
  const i64 area = static_cast<i64>(width) * height;
  // Sizes are compared by pixel count, in 64 bits so that the product cannot overflow. A null
  // error means success, hence the negation. A desktop rate of 0 sets no limit, which makes this
  // try the same as the last one.
  if (static_cast<i64>(desktop.width) * desktop.height >= area &&
      !ChangeDisplayMode(list, width, height, desktop.refresh)) {
    return nullptr;
  }
  if (area == SPLASH_AREA && !ChangeDisplayMode(list, width, height, SPLASH_REFRESH_LIMIT)) return nullptr;
  return ChangeDisplayMode(list, width, height, 0);
}

u16 SetVideoMode(CDisplayModeList& list, bool doSwitch, i32 width, i32 height) {
  // Read before the switch, since afterwards the index would be that of the new mode.
  const u16 previous = list.GetCurrentIndex();
  if (doSwitch && SwitchDisplayMode(list, g_DesktopMode, width, height)) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Cannot switch to %d x %d video mode with 65536 colors. Try setting your Windows desktop "
                  "resolution to this mode and launch the application again.",
                  width, height);
    (void)MessageBoxUtf8("Video Mode Unavailable", text, MSGBOX_OK | MSGBOX_ICONERROR);
    // Leaves before the layout is touched, so g_ScreenLayout keeps its former values.
    return NO_DISPLAY_MODE;
  }
  const TVXDisplayMode display = list.GetCurrent();
  TVXScreenLayout& layout = g_ScreenLayout;
  // Edges are inclusive: 1024 x 768 on a 1920 x 1080 display gives right 1023, bottom 767 and
  // offsets 448 and 156. A screen wider or higher than the display is cut to it below, with offset
  // 0 on that axis.
  layout.rect = {0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
  layout.displayWidth = display.width;
  layout.displayHeight = display.height;
  if (width > display.width) layout.rect.right = static_cast<i16>(display.width - 1);
  if (height > display.height) layout.rect.bottom = static_cast<i16>(display.height - 1);
  const i32 screenWidth = layout.rect.right - layout.rect.left + 1;
  const i32 screenHeight = layout.rect.bottom - layout.rect.top + 1;
  layout.offsetX = (display.width - screenWidth) / 2;
  layout.offsetY = (display.height - screenHeight) / 2;
  if (g_OSWindow) {
    // Our windows have no border to hide: the window is the screen itself.
    (void)g_OSWindow->SetRect({0, 0, static_cast<i16>(screenWidth - 1), static_cast<i16>(screenHeight - 1)}, 1);
    if (!g_OSWindow->GetSurface()) (void)g_OSWindow->SetSurfaceType(PIXEL_TYPE_555);
  }
  return doSwitch ? previous : NO_DISPLAY_MODE;
}

TCloseRoute RouteWindowClose(const TCloseState& state) {
  // Must come first: with a modal window open the filter leaves the other fields at their
  // defaults.
  if (state.modalOpen) return CLOSE_NOT_HANDLED;
  if (state.saveAnswer == 2) return CLOSE_CANCELLED;
  // In the editor a game skips both special routes and takes CLOSE_GAME_QUIT. Test play outranks
  // network players.
  if (state.game && !state.editorMode) {
    if (state.testPlay) return CLOSE_EDITOR_SWITCH;
    if (state.networkPlayers) return CLOSE_END_MULTIPLAYER;
  }
  if (state.game) return CLOSE_GAME_QUIT;
  return CLOSE_APP_QUIT;
}

TShellKeyAction ShellKeyAction(u16 virtualKey, u32 modifiers) {
  // Modifiers must match exactly, so Ctrl+Shift+C is no copy.
  if (modifiers == MODS_CTRL_ONLY) {
    switch (virtualKey) {
      case VKEY_INSERT:
      case 'C':
        return SHELL_KEY_COPY;
      case 'A':
        return SHELL_KEY_SELECT_ALL;
      case 'V':
        return SHELL_KEY_PASTE;
      case 'X':
        return SHELL_KEY_CUT;
      default:
        return SHELL_KEY_NONE;
    }
  }
  if (modifiers == MODS_SHIFT_ONLY) {
    if (virtualKey == VKEY_INSERT) return SHELL_KEY_PASTE;
    if (virtualKey == VKEY_DELETE) return SHELL_KEY_CUT;
    return SHELL_KEY_NONE;
  }
  return virtualKey == VKEY_ESCAPE ? SHELL_KEY_CHAT_ESCAPE : SHELL_KEY_NONE;
}

i32 ShellMessageFilter(TMessage* message, i32* handled) {
  if (!message) return 1;
  // The mouse stays in the window while the program is the active one.
  if (message->id == OSWND_APPACTIVATED && g_OSWindow) g_OSWindow->ConfineMouse(true);
  if (message->id == OSWND_APPDEACTIVATED && g_OSWindow) g_OSWindow->ConfineMouse(false);
  if (message->id == OSWND_CLOSEQUERY && message->senderKind == RECEIVER_OSWINDOW) {
    TCloseState state;
    state.modalOpen = g_Desktop && g_Desktop->GetModal();
    if (!state.modalOpen) {
      IVXShellParts& parts = *g_ShellParts;
      // Asked before the rest is read, so the route follows the state after the answer.
      state.saveAnswer = parts.AskSaveChanges();
      state.game = parts.HasGame();
      state.editorMode = g_EditorMode != 0;
      state.testPlay = parts.IsTestPlay();
      state.networkPlayers = parts.NetworkHasPlayers();
    }
    switch (RouteWindowClose(state)) {
      case CLOSE_NOT_HANDLED:
        break;
      case CLOSE_CANCELLED:
        return 1;
      case CLOSE_EDITOR_SWITCH:
        g_ShellParts->RequestEditorSwitch();
        return 1;
      case CLOSE_END_MULTIPLAYER:
        g_ShellParts->OpenEndMultiplayer();
        return 1;
      case CLOSE_GAME_QUIT:
        g_ShellParts->QuitGame();
        return 1;
      case CLOSE_APP_QUIT:
        // The only route that sets *handled; the others leave the caller's value.
        if (handled) *handled = 1;
        if (g_OSApp) g_OSApp->Quit();
        return 1;
    }
  }
  // The focus window went away and nothing took its place: the map view
  // takes the keys.
  if (message->id == UIM_FOCUS_DESTROYED && g_Desktop && message->sender == WindowAddress(g_Desktop) &&
      !g_Desktop->GetFocus() && !g_Desktop->GetModal()) {
    // The message is consumed even when there is no map view to focus.
    if (g_MapWnd) g_Desktop->SetFocus(g_MapWnd);
    return 0;
  }
  if (message->id == UIM_KEYDOWN && message->senderKind == RECEIVER_OSWINDOW) {
    // The virtual key sits in the upper 16 bits: 0x00410000 gives 0x41, "A".
    const u16 key = static_cast<u16>(message->param1 >> 16);
    const TShellKeyAction action = ShellKeyAction(key, static_cast<u32>(message->param2));
    if (action == SHELL_KEY_CHAT_ESCAPE) {
      // Decided before the focus is looked at, so Esc needs no text control; if the chat does not
      // take it, it passes on.
      return g_ShellParts->ChatEscape() ? 0 : 1;
    }
    CUITextW* text = g_Desktop ? ObjectCast<CUITextW>(g_Desktop->GetFocus()) : nullptr;
    if (!text) return 1;
    switch (action) {
      case SHELL_KEY_SELECT_ALL:
        text->SelectAll();
        break;
      case SHELL_KEY_COPY:
        (void)text->CopyToClipboard();
        break;
      case SHELL_KEY_CUT:
        (void)text->CutToClipboard();
        break;
      case SHELL_KEY_PASTE:
        (void)text->PasteFromClipboard();
        break;
      default:
        // Keys without a clipboard action go on to the control, so typing still works.
        return 1;
    }
    // Our text controls know these keys too: consumed here, they act once.
    return 0;
  }
  return 1;
}

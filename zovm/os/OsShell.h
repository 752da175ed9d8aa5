#pragma once

#include <string>

#include "zovm/base/Types.h"

// The desktop shell services: a modal message box, the text clipboard and the
// kernel's version. Texts are UTF-8.

enum TOsBoxIcon : u8 {
  OS_BOX_PLAIN = 0,
  OS_BOX_ERROR = 1,
  OS_BOX_WARNING = 2,
  OS_BOX_INFORMATION = 3,
};

// A button of a message box. Return picks the button marked default, Escape
// the one marked cancel.
struct TOsBoxButton {
  i32 id = 0;
  const char* text = "";
  bool isDefault = false;
  bool isCancel = false;
};

// Shows a modal message box without owner window and waits. True when it was
// shown: *pressed is then the id of the pressed button, or -1 when the box was
// closed without one. False (nothing shown) when no display can show it,
// including the headless video drivers.
bool OsShowMessageBox(const char* title, const char* text, TOsBoxIcon icon, const TOsBoxButton* buttons,
                      i32 count, i32* pressed);

// The clipboard needs the video subsystem (a CSdlVideo). False on failure.
bool OsSetClipboardText(const char* text);
// False when the clipboard holds no text (or an empty one); *text is then
// empty.
bool OsGetClipboardText(std::string* text);

// The kernel's release numbers ("6.5.0-...": 6, 5, 0) and its version text.
struct TOsKernelVersion {
  i32 major = 0;
  i32 minor = 0;
  i32 build = 0;
  std::string text;
};
bool OsGetKernelVersion(TOsKernelVersion* version);

// The user's configuration folder: $XDG_CONFIG_HOME when set to an absolute
// path, else $HOME/.config. False when neither gives one.
bool OsUserConfigFolder(std::string* folder);

// True when the video driver shows nothing ("offscreen" or "dummy"): no one
// sees the program's windows.
bool OsDisplayShowsNothing();

#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The message box, the OS version record and the text clipboard.

// Message-box styles: the button set in the low four bits, the icon in bits
// 4-7, the default button in bits 8-9. The values are part of data files and
// callers' constants.
inline constexpr u32 MSGBOX_OK = 0x0;
inline constexpr u32 MSGBOX_OKCANCEL = 0x1;
inline constexpr u32 MSGBOX_ABORTRETRYIGNORE = 0x2;
inline constexpr u32 MSGBOX_YESNOCANCEL = 0x3;
inline constexpr u32 MSGBOX_YESNO = 0x4;
inline constexpr u32 MSGBOX_RETRYCANCEL = 0x5;
inline constexpr u32 MSGBOX_ICONERROR = 0x10;
inline constexpr u32 MSGBOX_ICONQUESTION = 0x20;
inline constexpr u32 MSGBOX_ICONWARNING = 0x30;
inline constexpr u32 MSGBOX_ICONINFORMATION = 0x40;
inline constexpr u32 MSGBOX_DEFBUTTON2 = 0x100;
inline constexpr u32 MSGBOX_DEFBUTTON3 = 0x200;
inline constexpr u32 MSGBOX_TASKMODAL = 0x2000;

// Message-box results: the id of the pressed button.
inline constexpr i32 MSGBOX_IDOK = 1;
inline constexpr i32 MSGBOX_IDCANCEL = 2;
inline constexpr i32 MSGBOX_IDABORT = 3;
inline constexpr i32 MSGBOX_IDRETRY = 4;
inline constexpr i32 MSGBOX_IDIGNORE = 5;
inline constexpr i32 MSGBOX_IDYES = 6;
inline constexpr i32 MSGBOX_IDNO = 7;

// Room of the converted title and text, in 16-bit characters with the
// terminator.
inline constexpr u32 MSGBOX_TITLE_CHARS = 1024;
inline constexpr u32 MSGBOX_TEXT_CHARS = 8192;

// Shows a modal message box from UTF-8 texts (cut to 1,023 and 8,191
// characters) and answers the id of the pressed button. Without a display
// (headless video drivers, no desktop) the box is written to stderr and the
// default button's id is the answer; closing the box without a button answers
// the cancelling button (Cancel, else No, else OK) or, without one, the
// default button.
i32 MessageBoxUtf8(const char* title, const char* text, u32 style);

// The OS version. Callers pass a zeroed record: fields the query does not
// set keep their values.
struct TOsVersion {
  u32 family = 0;  // 2: the 8-bit-text family, 3: the Unicode family
  u32 major = 0;
  u32 minor = 0;
  u32 build = 0;
  char servicePack[128] = {};
  u32 code = 0;  // release code, for the systems that have one
};
// Fills the record: family 3 (Unicode text everywhere), the kernel's release
// numbers and version text. The release code is left as the caller set it:
// no release of this system has one.
void GetOsVersion(TOsVersion* version);
// True on the 8-bit-text family; never here.
i32 OsIsWin9x();

// Puts the 16-bit text on the clipboard; 1 on success, else 0 (also without
// a running video subsystem).
i32 ClipboardCopyText(const char16_t* text);
// Reads the clipboard's text into buffer, at most capacity characters with
// the terminator. The buffer starts empty; non-zero when text was read.
i32 ClipboardPasteText(char16_t* buffer, u32 capacity);

// The folder of the user's settings records (the stand-in of the system
// registry): $XDG_CONFIG_HOME, else $HOME/.config. False when there is none.
bool GetUserConfigFolder(std::string& folder);

// True when no one sees the program's windows (a video driver that shows
// nothing: "offscreen" or "dummy").
bool DisplayShowsNothing();

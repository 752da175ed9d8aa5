/*
 * Puts the message box, clipboard, kernel version and configuration folder behind plain functions
 * that keep no state between calls. The box and headless test rest on SDL, the others on SDL's
 * clipboard, uname and the environment. Results go out through pointers, and the returned bool
 * tells whether they may be used.
 */
#include "zovm/os/OsShell.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "zovm/os/SdlVideo.h"

bool OsDisplayShowsNothing() { return SdlVideoIsHeadless(); }

bool OsShowMessageBox(const char* title, const char* text, TOsBoxIcon icon, const TOsBoxButton* buttons,
                      i32 count, i32* pressed) {
  if (SdlVideoIsHeadless() || count <= 0) return false;
  std::vector<SDL_MessageBoxButtonData> data;
  data.reserve(static_cast<size_t>(count));
  for (i32 i = 0; i < count; ++i) {
    Uint32 flags = 0;
    if (buttons[i].isDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // One button may carry both flags, so a lone button can answer to Return and Escape alike.
    if (buttons[i].isCancel) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].text});
  }
  Uint32 flags = 0;
  switch (icon) {
    case OS_BOX_ERROR: flags = SDL_MESSAGEBOX_ERROR; break;
    case OS_BOX_WARNING: flags = SDL_MESSAGEBOX_WARNING; break;
    case OS_BOX_INFORMATION: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case OS_BOX_PLAIN: break;
  }
  // Buttons in the order given, left to right.
  flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  const SDL_MessageBoxData box{flags, nullptr, title, text, count, data.data(), nullptr};
  int id = -1;
  // On failure *pressed keeps the caller's value.
  if (SDL_ShowMessageBox(&box, &id) != 0) return false;
  *pressed = id;
  return true;
}

bool OsSetClipboardText(const char* text) { return SDL_SetClipboardText(text) == 0; }

bool OsGetClipboardText(std::string* text) {
  text->clear();
  if (!SDL_HasClipboardText()) return false;
  // SDL hands over a copy that must go back through SDL_free, hence the copy into text first.
  char* got = SDL_GetClipboardText();
  if (!got) return false;
  text->assign(got);
  SDL_free(got);
  return !text->empty();
}

bool OsGetKernelVersion(TOsKernelVersion* version) {
  utsname name{};
  if (uname(&name) != 0) return false;
  // Release "major.minor.build[-suffix]": read the leading numbers.
  i32* parts[3] = {&version->major, &version->minor, &version->build};
  const char* p = name.release;
  // "6.5.0-14" gives 6, 5, 0 and stops at the dash. "6.5-rc1" gives 6 and 5, then finds no digits
  // at "-rc1" and breaks, leaving build as the caller had it.
  for (i32* part : parts) {
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) break;
    *part = static_cast<i32>(value);
    p = *end == '.' ? end + 1 : end;
  }
  version->text = name.version;
  return true;
}

bool OsUserConfigFolder(std::string* folder) {
  if (!folder) return false;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    *folder = config;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return false;
  *folder = std::string(home) + "/.config";
  return true;
}

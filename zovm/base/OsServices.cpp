/*
 * Translates between the callers' style bits and texts and the OS layer's message box, version
 * query, clipboard and folder calls. A message box has its texts cut and its buttons laid out
 * first, then passes the unattended check, and only after that reaches the display, so a scripted
 * run gets its answer without a box. Failures come back as ordinary values: the default button for
 * a box that could not be shown, 0 from the clipboard, an untouched version record.
 */
#include "zovm/base/OsServices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zovm/base/Strings.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/os/OsShell.h"

namespace {

// The text as UTF-16 cut to capacity - 1 characters, back in UTF-8. Malformed
// sequences come out as U+FFFD.
std::string CutToUtf16Chars(const char* text, u32 capacity) {
  if (!text) return {};
  // The capacity must be at least 1, or the subtraction wraps around and nothing is cut.
  const u32 take = std::min(Utf8DecodedLength(text), capacity - 1);
  std::vector<char16_t> wide(take + 1, 0);
  if (!Utf8ToUtf16(wide.data(), take + 1, text, static_cast<i32>(take))) return {};
  wide[take] = 0;
  // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two units),
  // so 1,023 units fit in 3,070 bytes with the terminator.
  std::string out(3 * size_t{take} + 1, '\0');
  if (!Utf16ToUtf8(out.data(), static_cast<u32>(out.size()), wide.data(), -1)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

struct TBoxLayout {
  TOsBoxButton buttons[3];
  i32 count = 0;
};

TBoxLayout ButtonsForStyle(u32 style) {
  TBoxLayout layout;
  auto add = [&layout](i32 id, const char* text) { layout.buttons[layout.count++] = TOsBoxButton{id, text}; };
  switch (style & 0xF) {
    case MSGBOX_OKCANCEL: add(MSGBOX_IDOK, "OK"); add(MSGBOX_IDCANCEL, "Cancel"); break;
    case MSGBOX_ABORTRETRYIGNORE:
      add(MSGBOX_IDABORT, "Abort");
      add(MSGBOX_IDRETRY, "Retry");
      add(MSGBOX_IDIGNORE, "Ignore");
      break;
    case MSGBOX_YESNOCANCEL:
      add(MSGBOX_IDYES, "Yes");
      add(MSGBOX_IDNO, "No");
      add(MSGBOX_IDCANCEL, "Cancel");
      break;
    case MSGBOX_YESNO: add(MSGBOX_IDYES, "Yes"); add(MSGBOX_IDNO, "No"); break;
    case MSGBOX_RETRYCANCEL: add(MSGBOX_IDRETRY, "Retry"); add(MSGBOX_IDCANCEL, "Cancel"); break;
    default: add(MSGBOX_IDOK, "OK"); break;
  }
  // A default beyond the last button falls back to the last one: style 0x204 asks for index 2 of
  // Yes and No, is clamped to 1 and so marks No.
  const i32 defaultIndex = std::min(static_cast<i32>((style >> 8) & 0x3), layout.count - 1);
  layout.buttons[defaultIndex].isDefault = true;
  // The first id present wins, so Yes/No/Cancel marks Cancel and Yes/No marks No;
  // Abort/Retry/Ignore holds none of the three and gets no cancelling button.
  for (const i32 id : {MSGBOX_IDCANCEL, MSGBOX_IDNO, MSGBOX_IDOK}) {
    auto* found = std::find_if(layout.buttons, layout.buttons + layout.count,
                               [id](const TOsBoxButton& b) { return b.id == id; });
    if (found != layout.buttons + layout.count) {
      found->isCancel = true;
      break;
    }
  }
  return layout;
}

TOsBoxIcon IconForStyle(u32 style) {
  switch (style & 0xF0) {
    case MSGBOX_ICONERROR: return OS_BOX_ERROR;
    case MSGBOX_ICONWARNING: return OS_BOX_WARNING;
    case MSGBOX_ICONQUESTION:
    case MSGBOX_ICONINFORMATION: return OS_BOX_INFORMATION;
    default: return OS_BOX_PLAIN;
  }
}

}  // namespace

i32 MessageBoxUtf8(const char* title, const char* text, u32 style) {
  const std::string shownTitle = CutToUtf16Chars(title, MSGBOX_TITLE_CHARS);
  const std::string shownText = CutToUtf16Chars(text, MSGBOX_TEXT_CHARS);
  // The added bit lies outside the ones ButtonsForStyle reads, so it does not alter the layout.
  const TBoxLayout layout = ButtonsForStyle(style | MSGBOX_TASKMODAL);
  i32 defaultId = layout.buttons[0].id;
  // Button ids start at 1, which leaves 0 free to mean that no button cancels.
  i32 cancelId = 0;
  for (i32 i = 0; i < layout.count; ++i) {
    if (layout.buttons[i].isDefault) defaultId = layout.buttons[i].id;
    if (layout.buttons[i].isCancel) cancelId = layout.buttons[i].id;
  }
  // Nobody would press a button of a scripted run's box.
  if (NoteUnattended((shownTitle + ": " + shownText).c_str())) return defaultId;
  i32 pressed = -1;
  if (!OsShowMessageBox(shownTitle.c_str(), shownText.c_str(), IconForStyle(style), layout.buttons, layout.count,
                        &pressed)) {
    std::fprintf(stderr, "%s: %s\n", shownTitle.c_str(), shownText.c_str());
    return defaultId;
  }
  if (pressed < 0) return cancelId ? cancelId : defaultId;
  return pressed;
}

void GetOsVersion(TOsVersion* version) {
  TOsKernelVersion kernel;
  if (!OsGetKernelVersion(&kernel)) return;
  version->family = 3;
  version->major = static_cast<u32>(kernel.major);
  version->minor = static_cast<u32>(kernel.minor);
  version->build = static_cast<u32>(kernel.build);
  Utf8CopyTruncated(version->servicePack, kernel.text.c_str(), sizeof version->servicePack);
}

i32 OsIsWin9x() { return 0; }

i32 ClipboardCopyText(const char16_t* text) {
  if (!text) return 0;
  const u32 length = WStrLen(text);
  std::string utf8(3 * size_t{length} + 1, '\0');
  if (!Utf16ToUtf8(utf8.data(), static_cast<u32>(utf8.size()), text, -1)) return 0;
  return OsSetClipboardText(utf8.c_str()) ? 1 : 0;
}

i32 ClipboardPasteText(char16_t* buffer, u32 capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = 0;
  std::string utf8;
  if (!OsGetClipboardText(&utf8)) return 0;
  // One place is kept for the terminator: with a capacity of 4 and "hello" on the clipboard, take
  // is 3 and the buffer ends up as "hel".
  const u32 take = std::min(Utf8DecodedLength(utf8.c_str()), capacity - 1);
  if (!Utf8ToUtf16(buffer, capacity, utf8.c_str(), static_cast<i32>(take))) return 0;
  buffer[take] = 0;
  return 1;
}

bool GetUserConfigFolder(std::string& folder) { return OsUserConfigFolder(&folder); }

bool DisplayShowsNothing() { return OsDisplayShowsNothing(); }

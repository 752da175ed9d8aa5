/*
 * Builds dialogs from INI files, switches their pages and radio groups by child id, and runs a
 * modal message box on top of that. LoadFromIni opens the file, points a CUIIniReader at the
 * dialog's section and lets CreateControls make the children; OnControlMade is called back on the
 * way and turns failures into entries of loadErrors. Later the children reach the dialog through
 * UIM_COMMAND, whose id decides between closing, checking a radio button and showing a page.
 * UIMessageBox pumps messages until a result exists, so its dialog stores the answer and leaves
 * the deletion to that function.
 */
#include "zovm/ui/CUIIniDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr u32 INI_SECTION_BUCKETS = 100;
constexpr u32 INI_KEY_BUCKETS = 1000;
constexpr u32 DIALOG_NAME_CHARS = 40;
constexpr u32 TITLE_SIZE = 256;

// Set while a message box runs.
bool g_MessageBoxOpen = false;

u32 IdByte2(u32 id) { return (id >> 16) & 0xFF; }

// Ids that differ at most in the low byte form one radio group: 0x020105 and 0x020107 belong
// together, 0x020205 does not.
bool SameGroup(u32 a, u32 b) { return (a & ~0xFFu) == (b & ~0xFFu); }

// Works on the half-open range from start to end. A carriage return is cut at the end only, which
// lets lines ending in CR LF compare like plain ones.
std::string Trimmed(const char* start, const char* end) {
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
  while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return std::string(start, static_cast<size_t>(end - start));
}

}  // namespace

std::string TUIIniLoadError::Text() const {
  std::string text = file;
  if (line > 0) text += ":" + std::to_string(line);
  text += ": [" + section + "]";
  if (!key.empty()) text += " " + key;
  text += ": ";
  text += error ? error : "";
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Walks the raw text line by line and compares names without regard to case. The walk goes on
// through later sections of the same name until the key turns up, while sectionLine keeps the
// first header as the fallback.
i32 UIIniFindLine(const char* path, const char* section, const char* key) {
  if (!path || !section) return 0;
  u32 size = 0;
  char* text = FileReadAll(path, nullptr, &size);
  if (!text) return 0;
  i32 sectionLine = 0;
  i32 keyLine = 0;
  bool inSection = false;
  i32 line = 1;
  for (const char* p = text; *p && !keyLine; ++line) {
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    const std::string content = Trimmed(p, end);
    if (!content.empty() && content[0] == '[') {
      const size_t close = content.find(']');
      const std::string name = Trimmed(content.c_str() + 1, content.c_str() + (close == std::string::npos ? content.size() : close));
      inSection = StrICmp(name.c_str(), section) == 0;
      if (inSection && !sectionLine) sectionLine = line;
    } else if (inSection && key && *key) {
      const size_t equals = content.find('=');
      if (equals != std::string::npos) {
        const std::string name = Trimmed(content.c_str(), content.c_str() + equals);
        if (StrICmp(name.c_str(), key) == 0) keyLine = line;
      }
    }
    // Steps over the line feed but stays on the terminating zero, where the loop ends; one step
    // more would read past the text.
    p = *end ? end + 1 : end;
  }
  GetDefaultPtrPool()->Free(text);
  return keyLine ? keyLine : sectionLine;
}

// --- The INI dialog ----------------------------------------------------------

CUIIniDialog::CUIIniDialog(CWindow* newParent) : CUIDialog(newParent, nullptr, WS_VISIBLE) {}

CUIIniDialog::~CUIIniDialog() = default;

// Called after each control, made or not, with the dialog as context, and adds at most one entry
// per call. The reader must still stand on the section in question, because the fault and the
// section name are read from it here.
void CUIIniDialog::OnControlMade(CWindow* control, CUIIniReader* reader, TErrorId error, void* context) {
  (void)control;
  const TUIIniFault& fault = reader->GetFault();
  // A value that failed is reported even when its control could do without.
  if (!error && !fault.error) return;
  auto* dialog = static_cast<CUIIniDialog*>(context);
  TUIIniLoadError entry;
  // The reader's fault is the more exact one: for a Type value that is too long it holds
  // ERR_BUFFERTOOSMALL and the key, while UICreateControl returns just ERR_NOTFOUND.
  entry.error = fault.error ? fault.error : error;
  entry.file = dialog->loadingPath;
  entry.section = !fault.section.empty() ? fault.section : (reader->section ? reader->section : "");
  entry.key = fault.key;
  entry.detail = fault.detail;
  // Without a key the search settles for the section's header line.
  entry.line = UIIniFindLine(dialog->loadingPath.c_str(), entry.section.c_str(), entry.key.c_str());
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Dialog %s", entry.Text().c_str());
  dialog->loadErrors.push_back(std::move(entry));
}

// Missing names are derived into local buffers: the path ui/login.de.ini loads [login] with [login
// Params]. The reader keeps pointers into ini and is therefore declared after it, so that it is
// destroyed first.
TErrorId CUIIniDialog::LoadFromIni(const char* path, const char* name, const char* params,
                                   const TUIControlType* table) {
  ModifyStyle(0, DLG_OPEN, 1);
  if (!path || !*path) return ERR_BADPARAMS;
  char dialogName[DIALOG_NAME_CHARS + 1];
  if (!name) {
    const char* slash = std::strrchr(path, '/');
    Utf8CopyTruncated(dialogName, slash ? slash + 1 : path, sizeof dialogName);
    if (char* dot = std::strchr(dialogName, '.')) *dot = 0;
    name = dialogName;
  }
  char paramsName[UI_INI_PARAMS_NAME + 8];
  if (!params) {
    std::snprintf(paramsName, sizeof paramsName, "%.32s Params", name);
    params = paramsName;
  }
  CHashIni ini(INI_SECTION_BUCKETS, INI_KEY_BUCKETS);
  loadingPath = path;
  loadErrors.clear();
  if (TErrorId err = ini.Load(path)) {
    TUIIniLoadError entry;
    entry.error = err;
    entry.file = path;
    entry.section = name;
    entry.detail = "the dialog file cannot be read";
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Dialog %s", entry.Text().c_str());
    loadErrors.push_back(std::move(entry));
    return err;
  }
  CUIIniRecord record;
  CUIIniReader reader(&ini, params, nullptr, &record);
  TErrorId err = reader.SetSection(name);
  if (err) {
    // Fail keeps an earlier fault, so when SetSection has already noted a bad template, that text
    // stays and this one is dropped.
    reader.Fail(nullptr, err, "the dialog's section is missing or its template cannot be found");
    OnControlMade(nullptr, &reader, err, this);
  } else {
    err = CreateControls(&reader, table);
  }
  reader.Close();
  return err;
}

TErrorId CUIIniDialog::CreateControls(CUIIniReader* reader, const TUIControlType* table) {
  return UICreateDialogControls(this, reader, OnControlMade, this, table);
}

// A control's top id byte is its page; with 0 it is left alone here. Leaving a page swaps
// WS_VISIBLE for INIDLG_PAGE_HIDDEN and coming back swaps them again, so a control that was
// already hidden for another reason carries no mark and is not revealed by a page change.
void CUIIniDialog::ShowPage(u32 page) {
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    const u32 onPage = child->GetId() >> 24;
    if (!onPage) continue;
    if (onPage == page && (child->GetStyle() & INIDLG_PAGE_HIDDEN)) {
      child->ModifyStyle(WS_VISIBLE, INIDLG_PAGE_HIDDEN, 0);
    } else if (onPage != page && (child->GetStyle() & WS_VISIBLE)) {
      child->ModifyStyle(INIDLG_PAGE_HIDDEN, WS_VISIBLE, 0);
    }
  }
  CWindow* shown = nullptr;
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    auto* button = ObjectCast<CUIButton>(child);
    if (!button || IdByte2(button->GetId()) != INIDLG_PAGE_BUTTON) continue;
    const bool current = (button->GetId() & 0xFFFF) == page;
    // Page buttons carry the opposite of a radio button's check: 0 for the page shown, 1 for the
    // others. For page 2 the button 0x030002 gets 0 and 0x030001 gets 1.
    button->SetCheck(current ? 0 : 1, 1);
    if (current) shown = button;
  }
  if (shown) BringChildToFront(shown, 1);
  Invalidate(nullptr, 1);
  currentPage = page;
}

void CUIIniDialog::CheckRadio(u32 id) {
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    auto* button = ObjectCast<CUIButton>(child);
    if (button && SameGroup(button->GetId(), id)) button->SetCheck(button->GetId() == id ? 1 : 0, 1);
  }
}

i32 CUIIniDialog::GetRadioSelection(u32 id) {
  for (CWindow* child = lastChild; child; child = child->GetPrevSibling()) {
    auto* button = ObjectCast<CUIButton>(child);
    if (button && SameGroup(button->GetId(), id) && button->GetCheck()) return static_cast<i32>(button->GetId() & 0xFF);
  }
  return -1;
}

// With id 0x020105 an index of 3 checks 0x020103, while index 0 keeps the low byte and checks
// 0x020105 itself.
void CUIIniDialog::SetRadioSelection(u32 id, i32 index) {
  if (index) id = (id & ~0xFFu) | (static_cast<u32>(index) & 0xFF);
  CheckRadio(id);
}

i16 CUIIniDialog::GetSizingArea(TWinPoint point, CCursor** cursorOut) {
  (void)cursorOut;
  CWindow* child = ChildFromPoint(point);
  const u32 id = child ? child->GetId() : 0;
  if (id >= INIDLG_SIZING_FIRST && id <= INIDLG_SIZING_LAST) return static_cast<i16>(id - 0x10000);
  return 0;
}

// GetText returns an error code, so a caption that cannot be read leaves the window's title as it
// was.
void CUIIniDialog::UpdateTitle() {
  if (!(style & DLG_OSWINDOW) || !desktop || !desktop->GetOSWindow()) return;
  auto* caption = static_cast<CUITextW*>(GetControl(INIDLG_CAPTION, CUITextW::CLASS_ID));
  char title[TITLE_SIZE];
  if (caption && !caption->GetText(title, sizeof title)) (void)desktop->GetOSWindow()->SetTitle(title);
}

// The page is chosen before the base class opens the dialog, so controls of other pages are
// already hidden by then.
void CUIIniDialog::Open() {
  ShowPage(1);
  CUIDialog::Open();
  UpdateTitle();
}

i32 CUIIniDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    const auto id = static_cast<u32>(msg->param1);
    if (id >= INIDLG_CLOSE_FIRST && id <= INIDLG_CLOSE_LAST) {
      // The dialog is gone after an accepted close.
      (void)Close(static_cast<i32>(id - INIDLG_CLOSE_FIRST));
      return 0;
    }
    if (IdByte2(id) == INIDLG_RADIO) {
      CheckRadio(id);
      return 0;
    }
    if (IdByte2(id) == INIDLG_PAGE_BUTTON) {
      ShowPage(id & 0xFFFF);
      return 0;
    }
  }
  if (msg->id == UIM_TEXT_CHANGED && msg->sender == WindowAddress(FindChild(INIDLG_CAPTION))) UpdateTitle();
  return CUIDialog::OnMessage(msg);
}

void CUIIniDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) { CUIDialog::OnKey(event, key, code); }

// --- The message box ---------------------------------------------------------

CUIMessageBoxDlg::CUIMessageBoxDlg(CWindow* newParent, TUIMessageBoxKeyFn newKeyCallback)
    : CUIIniDialog(newParent), keyCallback(std::move(newKeyCallback)) {}

// The first command stores its whole id as the result, and later ones cannot replace it.
i32 CUIMessageBoxDlg::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    if (result == -1) result = static_cast<i32>(msg->param1);
    // A close button ends the box through the result, never by deleting it.
    const auto id = static_cast<u32>(msg->param1);
    if (id >= INIDLG_CLOSE_FIRST && id <= INIDLG_CLOSE_LAST) return 0;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CUIMessageBoxDlg::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Masking UI_PASSED_UP accepts the key-up with or without that flag. An answer of -1 from the
  // callback hands the key on to the dialog.
  if ((event & ~UI_PASSED_UP) == UIM_KEYUP && keyCallback && result == -1) {
    const i32 answer = keyCallback(key, code);
    if (answer != -1) {
      result = answer;
      return;
    }
  }
  CUIIniDialog::OnKey(event, key, code);
}

void CUIMessageBoxDlg::Open() {
  ModifyStyle(DLG_MODAL, 0, 1);
  CUIIniDialog::Open();
}

// The object must stay alive here: UIMessageBox still reads its result and owns it through a
// unique_ptr, so deleting it would free it twice.
i32 CUIMessageBoxDlg::Close(i32 closeResult) {
  if (result == -1) result = closeResult;
  return 0;
}

bool UIMessageBoxOpen() { return g_MessageBoxOpen; }

i32 UIMessageBox(COSApp* app, const char* path, const char* text, u32 textId, const std::function<void()>& idle,
                 const TUIControlType* table, TUIMessageBoxKeyFn keyCallback) {
  CDesktop* desktop = g_Desktop;
  if (!desktop) return -1;
  std::unique_ptr<CUIMessageBoxDlg> box(MakeWindow<CUIMessageBoxDlg>(desktop, std::move(keyCallback)));
  // A template that fails still gives a box; its errors are in the log.
  (void)box->LoadFromIni(path, nullptr, nullptr, table);
  (void)PlaceTitleImages(box.get(), INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT);
  box->Open();
  TWinRect screen;
  desktop->GetRect(&screen);
  TWinRect r;
  box->GetRect(&r);
  // Moves the box by the distance between the two centres. With a screen from 0 to 799 and a box
  // from 0 to 299 that is 399 - 149 = 250, giving 250 to 549; the size is unchanged.
  const i32 dx = (screen.left + screen.right) / 2 - (r.left + r.right) / 2;
  const i32 dy = (screen.top + screen.bottom) / 2 - (r.top + r.bottom) / 2;
  box->SetRect(TWinRect{static_cast<i16>(r.left + dx), static_cast<i16>(r.top + dy), static_cast<i16>(r.right + dx),
                        static_cast<i16>(r.bottom + dy)},
               1, 1);
  if (auto* field = static_cast<CUITextW*>(box->GetControl(textId, CUITextW::CLASS_ID)); field && text) {
    (void)field->SetText(TranslateText(text, nullptr), 1);
  }
  // Saved and put back at the end, so a box opened during another's wait leaves the flag set for
  // the outer one.
  const bool wasOpen = g_MessageBoxOpen;
  g_MessageBoxOpen = true;
  box->ModifyStyle(WS_VISIBLE | DLG_MODAL, 0, 1);
  desktop->BringChildToFront(box.get(), 1);
  desktop->SetFocus(box.get());
  desktop->ModifyStyle(0, DS_SUSPENDED, 0);
  // Without an app, or once the pump reports false, the wait ends and the result may still be -1.
  // The result is tested before each idle call.
  if (app && app->PumpMessages()) {
    while (box->GetResult() == -1) {
      if (idle) idle();
      if (!app->PumpMessages()) break;
    }
  }
  const i32 result = box->GetResult();
  box->ModifyStyle(0, WS_VISIBLE, 1);
  box->Invalidate(nullptr, 1);
  box.reset();
  g_MessageBoxOpen = wasOpen;
  return result;
}

// --- Caption images ----------------------------------------------------------

bool PlaceTitleImages(CUIDialog* dialog, u32 captionId, u32 leftId, u32 rightId) {
  if (!dialog) return false;
  auto* caption = static_cast<CUITextW*>(dialog->GetControl(captionId, CUITextW::CLASS_ID));
  auto* left = static_cast<CUIControl*>(dialog->GetControl(leftId, CUIControl::CLASS_ID));
  if (!caption || !left) return false;
  auto* right = static_cast<CUIControl*>(dialog->GetControl(rightId, CUIControl::CLASS_ID));
  TWinRect c;
  caption->GetRect(&c);
  // Half of the drawn text, at most half of the control: a caption wider
  // than its control keeps the images beside the control's own half width.
  i32 half = (i32{c.right} - c.left + 1) / 2;
  const i32 centre = c.left + half;
  i32 x0 = 0;
  i32 x1 = 0;
  caption->GetCharPos(0, &x0, nullptr, nullptr, nullptr, nullptr);
  caption->GetCharPos(caption->GetLength(), &x1, nullptr, nullptr, nullptr, nullptr);
  half = std::min(half, (x1 - x0) / 2);
  const i32 lineHeight = caption->GetLineHeight();
  TWinRect dialogRect;
  dialog->GetRect(&dialogRect);
  const TWinRect& dialogLayout = dialog->GetLayoutRect();
  // newRight is the image's right edge on the left, newLeft its left edge on
  // the right; edges are inclusive, hence 21 on one side and 20 on the other.
  auto place = [&](CUIControl* image, i32 edge, bool onLeft) {
    TWinRect r;
    image->GetRect(&r);
    const i32 spanX = i32{r.right} - r.left;
    const i32 spanY = i32{r.bottom} - r.top;
    const i32 newLeft = onLeft ? edge - spanX : edge;
    // Spans are one less than the pixel size, hence spanY + 1. An image 16 high beside a line of
    // 20 starts 2 pixels below the caption's top.
    const i32 newTop = c.top + (lineHeight - (spanY + 1)) / 2;
    TWinRect moved;
    moved.Set(newLeft, newTop, newLeft + spanX, newTop + spanY);
    image->SetRect(moved, 1, 1);
    // The layout reference keeps the place relative to the dialog as its own
    // reference holds it, so a later resize starts from here.
    TWinRect reference;
    reference.Set(moved.left - dialogRect.left + dialogLayout.left, moved.top - dialogRect.top + dialogLayout.top,
                  moved.right - dialogRect.left + dialogLayout.left, moved.bottom - dialogRect.top + dialogLayout.top);
    image->SetLayoutRect(reference);
  };
  // A caption control from 100 to 299 has its centre at 200; with text 80 wide the left image ends
  // at 139 and the right one starts at 260.
  place(left, centre - half - 21, true);
  if (right) place(right, centre + half + 20, false);
  return true;
}

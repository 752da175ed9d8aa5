/*
 * Shows a window with a list of text lines and keeps the user's choice until the caller fetches
 * it. ShowChooseDialog creates the dialog, registers it under an id and returns at once; messages
 * later record an answer through Decide. The caller asks ChooseDialogResult with the id and ends
 * the dialog with CloseChooseDialog, since an answer alone does not close the window.
 */
#include "game/ui/CVXChooseDialog.h"

#include <map>
#include <utility>

#include "game/modes/CVXPauseMenu.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWindow.h"

namespace {

// The open choose dialogs by id, and the id the next one takes.
struct TChooseDialogs {
  std::map<u32, CVXChooseDialog*> open;
  u32 nextId = 1;
};
TChooseDialogs g_ChooseDialogs;

// Empty lines inside the text are kept, but a final line break adds none: "a\r\n\r\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    at = end + 1;
  }
  return out;
}

}  // namespace

CVXChooseDialog::CVXChooseDialog(CWindow* owner, u32 dialogId) : CUIIniDialog(owner), id(dialogId) {}

// The registry holds plain pointers, so a dialog destroyed by another route than CloseChooseDialog
// must take itself out; an entry that points to a different dialog is left alone.
CVXChooseDialog::~CVXChooseDialog() {
  const auto found = g_ChooseDialogs.open.find(id);
  if (found != g_ChooseDialogs.open.end() && found->second == this) g_ChooseDialogs.open.erase(found);
}

// Row numbers of the list are later used as indexes into lines, so both are filled in the same
// order.
void CVXChooseDialog::Fill(const std::string& title, const std::string& text) {
  lines = SplitLines(text);
  if (auto* caption = ObjectCast<CUITextW>(FindChild(CHOOSE_DIALOG_CAPTION))) (void)caption->SetText(title.c_str(), 1);
  auto* list = ObjectCast<CUISList>(FindChild(CHOOSE_DIALOG_LIST));
  if (!list) return;
  // The list keeps copies of its texts.
  list->SetFreeItem(UIListFreeItemText);
  (void)list->RemoveItems(0, list->GetCount(), 1);
  for (const std::string& line : lines) {
    char* row = StrDup(line.c_str());
    // A non-null result means the list did not take the row, so the copy is freed here; otherwise
    // UIListFreeItemText frees it.
    if (row && list->AddItem(row, nullptr, 0, 0, -1, 1)) GetDefaultPtrPool()->Free(row);
  }
}

// The first answer stands: a click after it changes nothing, even if the caller has not fetched
// the result yet.
void CVXChooseDialog::Decide(std::string text) {
  if (decided) return;
  result = std::move(text);
  decided = true;
}

i32 CVXChooseDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_LIST_DBLCLICK) {
    const auto row = static_cast<size_t>(msg->param1);
    // A negative row turns into a huge size_t, so this one comparison rejects both ends.
    if (row < lines.size()) Decide(lines[row]);
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    const auto control = static_cast<u32>(msg->param1);
    if (control == CHOOSE_DIALOG_CLOSE) {
      Decide({});
      return 0;
    }
    if (control == CHOOSE_DIALOG_CHOOSE) {
      const auto* list = ObjectCast<CUISList>(FindChild(CHOOSE_DIALOG_LIST));
      const i32 row = list ? list->GetFirstSelected() : -1;
      // A button without a chosen row answers as the close button does.
      Decide(row >= 0 && static_cast<size_t>(row) < lines.size() ? lines[static_cast<size_t>(row)] : std::string());
      return 0;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

u32 ShowChooseDialog(CWindow& parent, const std::string& title, const std::string& text) {
  // Id 0 and ids still open are passed over, which matters once the counter wraps.
  u32 id = g_ChooseDialogs.nextId;
  while (id == 0 || g_ChooseDialogs.open.count(id)) ++id;
  g_ChooseDialogs.nextId = id + 1;
  auto* dialog = MakeWindow<CVXChooseDialog>(&parent, id);
  if (TErrorId err = dialog->LoadFromIni(CHOOSE_DIALOG_FILE, nullptr, nullptr, g_UIControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Choose dialog: %s", err);
  }
  // Esc closes, Return chooses the selected row.
  dialog->SetIds(CHOOSE_DIALOG_LIST, CHOOSE_DIALOG_CLOSE, CHOOSE_DIALOG_CHOOSE);
  CentreOnDesktop(parent, *dialog);
  g_ChooseDialogs.open[id] = dialog;
  dialog->Fill(title, text);
  dialog->Open();
  return id;
}

CVXChooseDialog* FindChooseDialog(u32 id) {
  const auto found = g_ChooseDialogs.open.find(id);
  return found == g_ChooseDialogs.open.end() ? nullptr : found->second;
}

// False for an unknown id as well as an undecided dialog, with result left untouched. Reading does
// not use the answer up.
bool ChooseDialogResult(u32 id, std::string& result) {
  const CVXChooseDialog* dialog = FindChooseDialog(id);
  if (!dialog || !dialog->IsDecided()) return false;
  result = dialog->Result();
  return true;
}

void CloseChooseDialog(u32 id) {
  CVXChooseDialog* dialog = FindChooseDialog(id);
  if (!dialog) return;
  // Erased before the deletion, so the id no longer leads to a dialog that is going away, and the
  // loop in CloseAllChooseDialogs gets shorter each time.
  g_ChooseDialogs.open.erase(id);
  HideAndDelete(dialog);
}

void CloseAllChooseDialogs() {
  while (!g_ChooseDialogs.open.empty()) CloseChooseDialog(g_ChooseDialogs.open.begin()->first);
}

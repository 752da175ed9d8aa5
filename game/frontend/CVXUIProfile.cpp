#include "game/frontend/CVXUIProfile.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/ProfileSummaryLines.h"
#include "game/modes/GameShell.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The name field refuses only ";" (the INI comment mark).
constexpr char16_t NAME_FILTER[] = u"-;";
// The name field stands this far in from its entry's left edge.
constexpr i32 EDIT_INSET = 4;
// The title background reaches this far past the name on either side.
constexpr i32 TITLE_BACK_MARGIN = 32;
constexpr i32 TITLE_BACK_MIN_WIDTH = 160;

void EnablePageControl(CUIDialog& page, u32 id, bool enable) {
  if (CWindow* control = page.FindChild(id)) {
    control->ModifyStyle(enable ? 0 : UIS_DISABLED, enable ? UIS_DISABLED : 0, 1);
  }
}

void ShowPageControl(CUIDialog& page, u32 id, bool show) {
  if (CWindow* control = page.FindChild(id)) control->ModifyStyle(show ? WS_VISIBLE : 0, show ? 0 : WS_VISIBLE, 1);
}

std::string TrimSpaces(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsInside(const CWindow* window, const CWindow* ancestor) {
  for (const CWindow* w = window; w; w = w->GetParent()) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace

CVXUIProfile::~CVXUIProfile() {
  CDesktop* desk = GetDesktop();
  if (desk && desk->GetCapture()) desk->SetCapture(nullptr);
  // The summary list's items point into summaryLines, which go first.
  if (auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_SUMMARY, CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
  profiles.Clear();
  ForgetQuestionsTo(this);
  // Only a window outside the page can take the focus back.
  if (desk && savedFocus && !IsInside(savedFocus, this)) desk->SetFocus(savedFocus);
  (void)SaveDefaultProfile(g_GameShell->CurrentProfile());
}

TErrorId CVXUIProfile::LoadMenuIni() {
  // Profiles that do not load stay out of the list (logged by the scan).
  (void)profiles.Scan();
  if (TErrorId err = LoadMenuFile(PROFILE_MENU_INI)) return err;
  if (auto* name = static_cast<CUITextW*>(GetControl(PROFILEPAGE_NAME, CUITextW::CLASS_ID))) (void)name->SetText("", 1);
  FillList();
  const TVXProfile* current = g_GameShell->CurrentProfile();
  const i32 index = current ? profiles.IndexOfName(current->name) : -1;
  Select(index >= 0 ? index : 0);
  RefreshInfo();
  return nullptr;
}

void CVXUIProfile::Open() {
  CUIIniDialog::Open();
  CDesktop* desk = GetDesktop();
  if (desk) savedFocus = desk->GetFocus();
  if (auto* field = static_cast<CUITextW*>(GetControl(PROFILEPAGE_EDIT, CUITextW::CLASS_ID))) {
    (void)field->Attach(nameBuffer, PROFILE_NAME_LIMIT + 1, field->GetFont(), NAME_FILTER, 0);
  }
  if (auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID))) {
    if (desk) desk->SetFocus(list);
  }
  if (g_FrontEndActive) ShowPageControl(*this, PROFILEPAGE_CLOSE, false);
}

void CVXUIProfile::Select(i32 index) {
  auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  if (!list) return;
  const TQuietFill quiet;
  list->SelectOnly(index, 0, 1);
  if (index >= 0 && index < list->GetCount()) list->EnsureVisible(index, 0, 1);
}

void CVXUIProfile::FillList() {
  if (auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID))) {
    const TQuietFill quiet;
    list->SetFreeItem(UIListFreeItemText);
    (void)list->RemoveItems(0, list->GetCount(), 1);
    for (i32 i = 0; i < profiles.Count(); ++i) {
      if (char* copy = StrDup(profiles.GetAt(i)->name.c_str())) {
        if (list->AddItem(copy, nullptr, static_cast<u32>(i), 0, list->GetCount(), 1)) {
          TListItem item{copy};
          UIListFreeItemText(list, &item);
        }
      }
    }
  }
  RefreshInfo();
}

void CVXUIProfile::RefreshInfo() {
  const auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  selected = list ? list->GetFirstSelected() : -1;
  // The name stays inside its banner's tails.
  FillProfileSummary(*this, PROFILEPAGE_SUMMARY, PROFILEPAGE_NAME, profiles.GetAt(selected), summaryLines,
                     TITLE_BACK_MARGIN);
  PlaceTitleBack();
  // Rename and choose act on a selected profile; delete also needs another
  // one to remain, so that the page always has a profile to choose.
  const bool profile = profiles.GetAt(selected) != nullptr;
  EnablePageControl(*this, PROFILEPAGE_RENAME, profile && !editOpen);
  EnablePageControl(*this, PROFILEPAGE_CHOOSE, profile);
  EnablePageControl(*this, PROFILEPAGE_DELETE, profile && !editOpen && profiles.Count() > 1);
}

void CVXUIProfile::PlaceTitleBack() {
  auto* name = static_cast<CUITextW*>(GetControl(PROFILEPAGE_NAME, CUITextW::CLASS_ID));
  CWindow* back = FindChild(PROFILEPAGE_TITLE_BACK);
  if (!name || !back) return;
  TWinRect r;
  name->GetRect(&r);
  const i32 width = std::min(r.Width(), std::max(TITLE_BACK_MIN_WIDTH, name->GetMaxLineWidth() + 2 * TITLE_BACK_MARGIN));
  TWinRect b;
  back->GetRect(&b);
  const i32 left = r.left + (r.Width() - width) / 2;
  TWinRect placed;
  placed.Set(left, b.top, left + width - 1, b.bottom);
  if (placed == b) return;
  back->SetRect(placed, 1, 0);
  back->Invalidate(nullptr, 1);
}

void CVXUIProfile::BeginEdit() {
  auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  auto* field = static_cast<CUITextW*>(GetControl(PROFILEPAGE_EDIT, CUITextW::CLASS_ID));
  const i32 index = list ? list->GetFirstSelected() : -1;
  const TListItem* item = list ? list->GetItem(index) : nullptr;
  TWinRect entry;
  if (!item || !field || list->GetItemRect(index, &entry)) return;
  const std::string name = item->text ? item->text : "";
  TWinRect r;
  r.Set(entry.left + EDIT_INSET, entry.top, entry.right, entry.bottom);
  field->SetRect(r, 1, 0);
  field->SetLayoutWidth(r.Width());
  (void)field->SetText(name.c_str(), 1);
  field->ModifyStyle(WS_VISIBLE, 0, 1);
  field->SelectAll();
  if (CWindow* frameWindow = FindChild(PROFILEPAGE_EDIT_FRAME)) {
    TWinRect f;
    f.Set(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
    frameWindow->SetRect(f, 1, 0);
    frameWindow->ModifyStyle(WS_VISIBLE, 0, 1);
  }
  {
    // The entry shows no text while its name is edited over it.
    const TQuietFill quiet;
    char* empty = StrDup("");
    if (empty && !list->RemoveItems(index, 1, 1)) {
      if (list->AddItem(empty, nullptr, static_cast<u32>(index), 0, index, 1)) {
        TListItem dropped{empty};
        UIListFreeItemText(list, &dropped);
      }
      list->SelectOnly(index, 0, 1);
    } else if (empty) {
      TListItem dropped{empty};
      UIListFreeItemText(list, &dropped);
    }
  }
  editOpen = true;
  EnablePageControl(*this, PROFILEPAGE_DELETE, false);
  EnablePageControl(*this, PROFILEPAGE_RENAME, false);
  if (CDesktop* desk = GetDesktop()) desk->SetFocus(field);
}

bool CVXUIProfile::EndEdit(std::string* text) {
  if (!editOpen) return false;
  editOpen = false;
  auto* field = static_cast<CUITextW*>(GetControl(PROFILEPAGE_EDIT, CUITextW::CLASS_ID));
  if (text) {
    text->clear();
    // Up to 256 characters of UTF-8.
    char buffer[PROFILE_NAME_LIMIT * 4 + 1] = {};
    if (field && !field->GetText(buffer, sizeof buffer)) *text = TrimSpaces(buffer);
  }
  ShowPageControl(*this, PROFILEPAGE_EDIT, false);
  ShowPageControl(*this, PROFILEPAGE_EDIT_FRAME, false);
  EnablePageControl(*this, PROFILEPAGE_DELETE, true);
  if (CDesktop* desk = GetDesktop()) {
    if (CWindow* list = FindChild(PROFILEPAGE_LIST)) desk->SetFocus(list);
  }
  return true;
}

bool CVXUIProfile::CommitEdit() {
  std::string name;
  if (!EndEdit(&name)) return false;
  i32 chosen = profiles.Count() - 1;
  if (!name.empty()) {
    if (selected >= 0 && selected < profiles.Count()) {
      // A refused name or a failed write renames nothing; the list shows
      // what the profiles hold.
      (void)profiles.Rename(selected, name);
      chosen = selected;
    } else if (!profiles.Create(name)) {
      chosen = profiles.Count() - 1;
    }
  }
  FillList();
  Select(chosen);
  RefreshInfo();
  return true;
}

void CVXUIProfile::DropEdit() {
  const i32 was = selected;
  (void)EndEdit(nullptr);
  FillList();
  // The edited profile stays selected; a new entry that was dropped leaves
  // the last profile selected.
  Select(std::min(was, profiles.Count() - 1));
  RefreshInfo();
}

void CVXUIProfile::NewProfile() {
  (void)CommitEdit();
  auto* list = static_cast<CUISList*>(GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  if (!list) return;
  {
    const TQuietFill quiet;
    char* empty = StrDup("");
    if (!empty) return;
    if (list->AddItem(empty, nullptr, static_cast<u32>(list->GetCount()), 0, list->GetCount(), 1)) {
      TListItem dropped{empty};
      UIListFreeItemText(list, &dropped);
      return;
    }
  }
  Select(list->GetCount() - 1);
  RefreshInfo();
  BeginEdit();
}

void CVXUIProfile::DeleteSelected() {
  (void)CommitEdit();
  // Without a selected profile nothing is deleted.
  if (!profiles.GetAt(selected)) return;
  const i32 index = selected;
  const bool wasLast = index == profiles.Count() - 1;
  // A folder that could not be removed whole is logged by the deletion.
  (void)profiles.Delete(index);
  FillList();
  Select(wasLast ? index - 1 : index);
  RefreshInfo();
}

void CVXUIProfile::AskDelete() {
  (void)CommitEdit();
  if (!profiles.GetAt(selected)) return;
  ModifyStyle(0, WS_VISIBLE, 1);
  AskQuestion(*this, question, static_cast<i32>(PROFILEPAGE_DELETE), "Delete this profile and all its saved games?");
}

void CVXUIProfile::Choose() {
  (void)CommitEdit();
  if (!profiles.GetAt(selected)) return;
  std::unique_ptr<TVXProfile> chosen = profiles.TakeAt(selected);
  g_GameShell->MakeCurrentProfile(std::move(chosen));
  FillList();
  if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
}

i32 CVXUIProfile::OnMessage(TMessage* msg) {
  CWindow* field = FindChild(PROFILEPAGE_EDIT);
  CWindow* list = FindChild(PROFILEPAGE_LIST);
  const bool fromField = field && msg->sender == WindowAddress(field);
  const bool fromList = list && msg->sender == WindowAddress(list);
  if (fromField && msg->id == UIM_TEXT_ENTER) {
    (void)CommitEdit();
  } else if (fromField && msg->id == UIM_TEXT_KILLFOCUS) {
    // The notice is posted: one that arrives after a new edit gave the field
    // the focus again is old.
    CDesktop* desk = GetDesktop();
    if (!desk || desk->GetFocus() != field) (void)CommitEdit();
  } else if (fromField && msg->id == UIM_TEXT_ESCAPE) {
    if (editOpen) DropEdit();
  } else if (fromList && msg->id == UIM_LIST_SELECT) {
    (void)CommitEdit();
    RefreshInfo();
  } else if (msg->id == UIM_COMMAND) {
    switch (static_cast<u32>(msg->param1)) {
      case PROFILEPAGE_NEW:
        NewProfile();
        break;
      case PROFILEPAGE_RENAME:
        (void)CommitEdit();
        BeginEdit();
        break;
      case PROFILEPAGE_DELETE:
        AskDelete();
        break;
      case PROFILEPAGE_CHOOSE:
        Choose();
        break;
      default:
        break;
    }
  } else if (fromList && msg->id == UIM_LIST_DBLCLICK) {
    Choose();
  } else if (msg->id == UIM_DIALOG_CLOSING && question != 0) {
    // The answer: 0 is yes. The page comes back and takes the keys either way.
    const bool yes = msg->param1 == 0 && question == static_cast<i32>(PROFILEPAGE_DELETE);
    question = 0;
    if (yes) DeleteSelected();
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (CDesktop* desk = GetDesktop()) desk->SetFocus(this);
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIProfile::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if ((event & ~UI_PASSED_UP) == UIM_KEYDOWN && (key == VKEY_RETURN || key == VKEY_ESCAPE)) {
    // Escape in the name field drops the edit; otherwise Enter or Escape
    // ends an edit, and without one chooses the selected profile.
    if (key == VKEY_ESCAPE && editOpen) {
      DropEdit();
    } else if (!CommitEdit()) {
      Choose();
    }
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

void CVXUIProfile::OnMouse(u32 event, const TWinPoint* point) {
  if ((event & ~UI_PASSED_UP) == UIM_LBUTTONDOWN && editOpen && point) {
    TWinRect r{};
    if (CWindow* field = FindChild(PROFILEPAGE_EDIT)) field->GetRect(&r);
    if (!r.Contains(point->x, point->y)) (void)CommitEdit();
  }
  CUIDialog::OnMouse(event, point);
}

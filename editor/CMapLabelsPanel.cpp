/*
 * Keeps the label list of the current map and ties it to the controls of an explorer page.
 * OnMessage finds which control a message came from and selects, applies, adds, deletes or opens
 * the placing dialog. Edits change the labels vector first, refill the list where its rows are
 * affected, and then go through WriteAndTell, which saves the file and informs the page. The
 * selected index is shared by the list, the fields and the buttons, and -1 means no selection.
 */
#include "editor/CMapLabelsPanel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "engine/render/CVXConsole.h"
#include "engine/world/CVXMap.h"
#include "game/modes/GameStatusLine.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

// The constructor adds each panel and the destructor removes it. Holders of a plain panel pointer
// check it here before use. There is no lock, so all of this has to happen on one thread.
std::vector<const CMapLabelsPanel*> g_LivePanels;

// The longest label text the field gives (the reader keeps no more).
constexpr u32 LABEL_FIELD_BYTES = MAP_LABEL_TEXT_LIMIT + 1;

CUITextW* TextField(CUIAdvPropertyPage* page, u32 id) { return page ? ObjectCast<CUITextW>(page->FindChild(id)) : nullptr; }

void EnableControl(CUIAdvPropertyPage* page, u32 id, bool enabled) {
  if (CWindow* control = page ? page->FindChild(id) : nullptr) {
    // The first argument sets style bits and the second clears them, so enabling a control means
    // clearing UIS_DISABLED.
    control->ModifyStyle(enabled ? 0 : UIS_DISABLED, enabled ? UIS_DISABLED : 0, 1);
  }
}

}  // namespace

bool IsLabelText(const std::string& text) {
  for (const char c : text) {
    // The cast matters where char is signed: byte 0xE9 would compare as -23 and be refused as a
    // control byte, though it is 233. An empty text passes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

CMapLabelsPanel::CMapLabelsPanel(CUIAdvPropertyPage* owningPage, u32 baseId) : page(owningPage), base(baseId) {
  g_LivePanels.push_back(this);
}

CMapLabelsPanel::~CMapLabelsPanel() { std::erase(g_LivePanels, this); }

bool IsLiveLabelsPanel(const CMapLabelsPanel* panel) {
  return panel && std::find(g_LivePanels.begin(), g_LivePanels.end(), panel) != g_LivePanels.end();
}

CUISList* CMapLabelsPanel::List() const {
  return page ? static_cast<CUISList*>(page->GetControl(ControlId(LABELS_LIST), CUISList::CLASS_ID)) : nullptr;
}

void CMapLabelsPanel::FillList() {
  CUISList* list = List();
  if (!list) return;
  // The rows point at the labels' texts: they are made again after every
  // change of the list.
  (void)list->RemoveItems(0, list->GetCount(), 0);
  for (size_t i = 0; i < labels.size(); ++i) {
    // A non-zero result ends the filling early, so the list can hold fewer rows than there are
    // labels. That is why the selection below is checked against the list's count. Rows are added
    // in label order, which lets OnMessage use a row number as a label index.
    if (list->AddItem(labels[i].text.c_str(), nullptr, 0, 0, static_cast<i32>(i), 1)) break;
  }
  if (selected >= 0 && selected < list->GetCount()) {
    list->SelectOnly(selected, 0, 0);
    list->EnsureVisible(selected, 0, 0);
  }
  list->Invalidate(nullptr, 1);
}

void CMapLabelsPanel::OnTopicChanged(const char* topic) {
  if (topic && std::strcmp(topic, MAP_LABELS_TOPIC) == 0) Reload();
}

void CMapLabelsPanel::Reload() {
  // A missing file is a map without labels.
  (void)LoadMapLabels(MAP_LABELS_PATH, labels);
  // Cleared before the list is filled, because an index into the old labels could point at a
  // different label now.
  selected = -1;
  FillList();
  UpdateControls();
}

TErrorId CMapLabelsPanel::Save() {
  saveError = SaveMapLabels(MAP_LABELS_PATH, labels);
  ReportApplyError(saveError);
  return saveError;
}

void CMapLabelsPanel::WriteAndTell() {
  // A failed write keeps the labels shown and the page dirty: its next
  // apply writes them again.
  (void)Save();
  if (page) (void)page->Changed(MAP_LABELS_TOPIC);
}

void CMapLabelsPanel::Select(i32 index) {
  // An index outside the labels becomes -1, which empties the fields and disables the buttons in
  // UpdateControls.
  selected = index >= 0 && static_cast<size_t>(index) < labels.size() ? index : -1;
  if (CUISList* list = List()) list->SelectOnly(selected, 0, 1);
  UpdateControls();
}

void CMapLabelsPanel::AddLabel(const std::string& text, i32 x, i32 y) {
  // At the limit the call does nothing and reports nothing.
  if (labels.size() >= MAP_LABEL_COUNT_LIMIT) return;
  labels.push_back(TMapLabel{x, y, text.substr(0, MAP_LABEL_TEXT_LIMIT)});
  // Set before FillList, which selects this row and scrolls it into view.
  selected = static_cast<i32>(labels.size()) - 1;
  FillList();
  WriteAndTell();
}

void CMapLabelsPanel::DeleteLabel(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= labels.size()) return;
  labels.erase(labels.begin() + index);
  // The index stays as it is while a label remains there: deleting label 1 of three leaves the
  // former label 2 selected. Deleting the last one while it is selected leaves no selection.
  if (selected >= static_cast<i32>(labels.size())) selected = -1;
  FillList();
  WriteAndTell();
}

bool CMapLabelsPanel::ApplyText() {
  CUITextW* field = TextField(page, ControlId(LABELS_TEXT));
  if (selected < 0 || static_cast<size_t>(selected) >= labels.size() || !field) return false;
  char buffer[LABEL_FIELD_BYTES] = {};
  // A non-zero result is a failure to read the field, and the label then keeps its text.
  if (field->GetText(buffer, sizeof buffer)) return false;
  const std::string text = buffer;
  // Applying an unchanged text ends here, without writing the file or telling the page.
  if (text == labels[static_cast<size_t>(selected)].text) return false;
  if (!IsLabelText(text)) {
    // Control bytes would not read back from the file.
    if (g_StatusLine) g_StatusLine->SetText(TranslateText("A label cannot hold control characters", "editor"));
    return false;
  }
  labels[static_cast<size_t>(selected)].text = text;
  // Assigning the text can move its characters in memory, so the rows need fresh pointers.
  FillList();
  WriteAndTell();
  return true;
}

void CMapLabelsPanel::MoveLabel(i32 index, i32 x, i32 y) {
  if (index < 0 || static_cast<size_t>(index) >= labels.size()) return;
  TMapLabel& label = labels[static_cast<size_t>(index)];
  // A drag calls this for every mouse move, and this test saves a file write whenever the point is
  // the same. The list needs no refill afterwards, as its rows show only the texts.
  if (label.x == x && label.y == y) return;
  label.x = x;
  label.y = y;
  WriteAndTell();
  if (index == selected) UpdateControls();
}

void CMapLabelsPanel::UpdateControls() {
  const bool chosen = selected >= 0 && static_cast<size_t>(selected) < labels.size();
  EnableControl(page, ControlId(LABELS_DELETE), chosen);
  EnableControl(page, ControlId(LABELS_PLACE), chosen);
  CUITextW* text = TextField(page, ControlId(LABELS_TEXT));
  CUITextW* position = TextField(page, ControlId(LABELS_POSITION));
  if (!chosen) {
    if (text) (void)text->SetText("", 1);
    if (position) (void)position->SetText("", 1);
  } else {
    const TMapLabel& label = labels[static_cast<size_t>(selected)];
    if (text) (void)text->SetText(label.text.c_str(), 1);
    // The point 1500, 800 is shown as "<1500>,<800>".
    const std::string point = "<" + std::to_string(label.x) + ">,<" + std::to_string(label.y) + ">";
    if (position) (void)position->SetText(point.c_str(), 1);
  }
  // Filling the fields is no edit of the page.
  if (page) page->DiscardControlNotices();
}

bool CMapLabelsPanel::OnMessage(TMessage* msg) {
  if (!page) return false;
  if (msg->id == UIM_DIALOG_OPEN) {
    UpdateControls();
    // Returning false lets the page go on with its own handling of the opening.
    return false;
  }
  const bool command = msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP);
  u32 id = 0;
  if (command) {
    // Commands carry the control's id in param1. Other messages carry the sender's address, which
    // is looked up among the page's direct children; a sender that is not one of them leaves id at
    // 0.
    id = static_cast<u32>(msg->param1);
  } else {
    for (CWindow* child = page->GetFirstChild(); child && !id; child = child->GetNextSibling()) {
      if (WindowAddress(child) == msg->sender) id = child->GetId();
    }
  }
  // The upper half of the id names the tab. With base 0x01000000 the New button is 0x01007028,
  // while 0x02007028 belongs to another tab and is left alone.
  if (!id || (id & 0xFFFF0000u) != (base & 0xFFFF0000u)) return false;
  switch (id & 0xFFFFu) {
    case LABELS_LIST:
      if (msg->id != UIM_LIST_SELECT && msg->id != UIM_LIST_CURRENT) return msg->id == UIM_LIST_LAYOUT;
      if (CUISList* list = List()) selected = list->GetFirstSelected();
      if (selected >= 0) UpdateControls();
      if (CUITextW* text = TextField(page, ControlId(LABELS_TEXT))) {
        // The whole text is selected and focused, so typing right after choosing a label replaces
        // its text.
        text->SelectAll();
        if (page->GetDesktop()) page->GetDesktop()->SetFocus(text);
      }
      return true;
    case LABELS_TEXT:
      if (msg->id == UIM_TEXT_ENTER) {
        (void)ApplyText();
        // Shows the stored text again, which also puts back the old one when ApplyText refused the
        // new.
        UpdateControls();
      }
      // Typing changes nothing until it is applied.
      return true;
    case LABELS_POSITION:
      return true;
    case LABELS_APPLY:
      if (!command) return false;
      (void)ApplyText();
      UpdateControls();
      return true;
    case LABELS_NEW:
      if (!command) return false;
      if (g_CurrentMap) {
        const TRect& bounds = g_CurrentMap->GetBounds();
        const i64 width = i64{bounds.right} - bounds.left + 1;
        const i64 height = i64{bounds.bottom} - bounds.top + 1;
        // A new label starts in the middle of the map: a width of 4000 gives x = 2000. Label
        // points count from the map's edge, so bounds.left is not added.
        AddLabel(TranslateText(NEW_LABEL_TEXT, ""), static_cast<i32>(width / 2), static_cast<i32>(height / 2));
      } else {
        AddLabel(TranslateText(NEW_LABEL_TEXT, ""), 0, 0);
      }
      UpdateControls();
      return true;
    case LABELS_DELETE:
      if (!command) return false;
      // Without a selection this passes -1, which DeleteLabel ignores.
      DeleteLabel(selected);
      UpdateControls();
      return true;
    case LABELS_PLACE:
      if (!command) return false;
      // Text typed but not yet applied is stored first, so the dialog opens with the label as the
      // user sees it.
      if (selected >= 0) {
        (void)ApplyText();
        OpenLabelPlaceDialog(*this, selected);
      }
      return true;
    default:
      return false;
  }
}

/*
 * Moves values between a tool page's controls and the tools, and passes on the notice that a tool
 * edited something. Each access looks its control up on the panel again, so with a null panel or a
 * missing control reads answer the fallback and writes do nothing. The size control may be a combo
 * box or a list; the combo box is tried first.
 */
#include "editor/tools/ToolOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

CUIListBase* SizeList(CUIDialog* panel) {
  return panel ? static_cast<CUIListBase*>(panel->GetControl(TOOL_PAGE_SIZE_LIST, CUIListBase::CLASS_ID)) : nullptr;
}

CUIComboBox* SizeCombo(CUIDialog* panel) {
  return panel ? static_cast<CUIComboBox*>(panel->GetControl(TOOL_PAGE_SIZE_LIST, CUIComboBox::CLASS_ID)) : nullptr;
}

CUITextW* TextControl(CUIDialog* panel, u32 id) {
  return panel ? static_cast<CUITextW*>(panel->GetControl(id, CUITextW::CLASS_ID)) : nullptr;
}

}  // namespace

i32 ReadSizeList(CUIDialog* panel, i32 fallback) {
  // A combo box settles the answer even with nothing selected; the list is not tried after it.
  if (CUIComboBox* combo = SizeCombo(panel)) return combo->GetCurSel() < 0 ? fallback : combo->GetCurSel();
  CUIListBase* list = SizeList(panel);
  if (!list || list->GetCurrent() < 0) return fallback;
  return list->GetCurrent();
}

void WriteSizeList(CUIDialog* panel, i32 step) {
  if (CUIComboBox* combo = SizeCombo(panel)) {
    // The pages' size lists hold the brush's five steps.
    const i32 index = std::clamp(step, 0, CVXBrushToolWnd::MAX_SIZE_STEP);
    if (combo->GetCurSel() != index) combo->SetCurSel(index, 0);
    return;
  }
  CUIListBase* list = SizeList(panel);
  // An empty list would give std::clamp an upper bound of -1, below its lower bound, which it does
  // not allow.
  if (!list || list->GetCount() <= 0) return;
  list->SetCurrent(std::clamp(step, 0, list->GetCount() - 1), 0, 1);
}

i32 ReadNumberText(CUIDialog* panel, u32 id, i32 fallback, i32 minimum, i32 maximum) {
  CUITextW* text = TextControl(panel, id);
  char digits[32];
  if (!text || text->GetText(digits, sizeof digits)) return fallback;
  char* end = nullptr;
  errno = 0;
  // Reads the leading number, so "12ab" gives 12.
  const long long value = std::strtoll(digits, &end, 10);
  if (end == digits) return fallback;
  // Clamped while still wide, so that the cast cannot change the value: "5000000000" in the range
  // 0 to 100 gives 100. The minimum must not exceed the maximum.
  return static_cast<i32>(std::clamp<long long>(value, minimum, maximum));
}

void WriteNumberText(CUIDialog* panel, u32 id, i32 value) {
  CUITextW* text = TextControl(panel, id);
  if (!text) return;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  (void)text->SetText(digits, 1);
}

void SetNumberTextRange(CUIDialog* panel, u32 id, i32 minimum, i32 maximum) {
  if (CUITextW* text = TextControl(panel, id)) text->SetNumberRange(minimum, maximum);
}

namespace {

// Set by the editor session while it runs (main thread).
TToolEditHandler g_ToolEditHandler = nullptr;

}  // namespace

// Replaces the former handler; null turns the notices off.
void SetToolEditHandler(TToolEditHandler handler) { g_ToolEditHandler = handler; }

void NoteToolEdit() {
  if (g_ToolEditHandler) g_ToolEditHandler();
}

/*
 * Gives a property page its place and keeps it there as the surrounding dialog changes size.
 * Loading only notes the template path. Opening reads the layout record from that template, works
 * out a rectangle against the dialog's present size and stores the error for later asking. From
 * then on the stored record is the base for answering each parent resize. The page and its tree
 * item point at each other, so the destructor clears the item's side.
 */
#include "editor/tools/CUITreePage.h"

#include <cstdio>

#include "editor/tools/CBrowser.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CDesktop.h"

namespace {

constexpr char LAYOUT_SECTION[] = "Layouts";

// A press carrying the UI_PASSED_UP bit counts as well; with any other extra bit the comparisons
// fail.
bool IsButtonPress(u32 event) {
  return event == UIM_LBUTTONDOWN || event == UIM_RBUTTONDOWN || event == (UIM_LBUTTONDOWN | UI_PASSED_UP) ||
         event == (UIM_RBUTTONDOWN | UI_PASSED_UP);
}

}  // namespace

TErrorId ReadTreePageLayout(const char* templatePath, u32 layoutId, TTreePageLayout& out) {
  CHashIni ini(4, 16);
  if (TErrorId err = ini.Load(templatePath ? templatePath : "")) return err;
  char key[16];
  std::snprintf(key, sizeof(key), "0x%x", layoutId);
  const char* value = ini.GetString(LAYOUT_SECTION, key);
  if (!value) return ERR_NOTFOUND;
  i32 n[10] = {};
  char tail = 0;
  // The last %c catches text after the tenth number: ten numbers and an "x" give 11 conversions
  // and are refused, while trailing blanks still give 10.
  if (std::sscanf(value, " %d , %d , %d , %d , %d , %d , %d , %d , %d , %d %c", &n[0], &n[1], &n[2], &n[3], &n[4],
                  &n[5], &n[6], &n[7], &n[8], &n[9], &tail) != 10) {
    return ERR_INVALIDFORMAT;
  }
  // Checked before narrowing to i16, where 40000 would wrap to -25536.
  for (i32 v : n) {
    if (v < -32768 || v > 32767) return ERR_INVALIDFORMAT;
  }
  auto s16 = [](i32 v) { return static_cast<i16>(v); };
  out.rect = TWinRect{s16(n[0]), s16(n[1]), s16(n[2]), s16(n[3])};
  out.across = TUIAlign{s16(n[4]), s16(n[5]), s16(n[6])};
  out.down = TUIAlign{s16(n[7]), s16(n[8]), s16(n[9])};
  return nullptr;
}

CUITreePage::CUITreePage(CWindow* dialog, CUIPageBrowseable* pageOwner, u32 id, u32 pageWord)
    : CUIIniDialog(dialog), layoutId(id), owner(pageOwner), word(pageWord) {
  // A page paints nothing of its own: where a control hides (another tab,
  // another layout) its dialog's backdrop must paint again.
  ModifyStyle(WS_TRANSPARENT, 0, 0);
}

CUITreePage::~CUITreePage() {
  Invalidate(nullptr, 1);
  if (owner && owner->page == this) owner->page = nullptr;
}

TErrorId CUITreePage::LoadFromIni(const char* path, const char* name, const char* params,
                                  const TUIControlType* table) {
  templatePath = path ? path : "";
  return CUIIniDialog::LoadFromIni(path, name, params, table);
}

void CUITreePage::Open() {
  CUIIniDialog::Open();
  // A page paints only its controls: what lies under it (its dialog's
  // backdrop) is drawn first, so a page that goes or comes leaves no pixels of
  // the one before.
  ModifyStyle(WS_TRANSPARENT, 0, 0);
  openError = LoadLayout(layoutId);
}

TErrorId CUITreePage::LoadLayout(u32 id) {
  TTreePageLayout read;
  // Read into a local, so a failure leaves layout and layoutId as they were.
  if (ReadTreePageLayout(templatePath.c_str(), id, read)) return ERR_UNKNOWN;
  layout = read;
  layoutId = id;
  // The record is in the dialog's own coordinates: a dialog that already
  // stands somewhere takes the page along.
  auto* dialog = ObjectCast<CUIDialog>(GetParent());
  if (dialog && dialog != this) {
    TWinRect now;
    dialog->GetRect(&now);
    SetRect(UILayoutRect(layout.rect, layout.across, layout.down, now, dialog->GetLayoutRect()), 1, 1);
  } else {
    SetRect(layout.rect, 1, 1);
  }
  return nullptr;
}

i32 CUITreePage::OnMessage(TMessage* msg) {
  if (hook) {
    hook(*msg);
    if (msg->receiver == 0) return 1;
  }
  switch (msg->id) {
    case UIM_PARENT_MOVING: {
      const auto* newRect = reinterpret_cast<const TWinRect*>(msg->param1);
      const auto* parentLayout = reinterpret_cast<const TWinRect*>(msg->param2);
      if (!newRect || !parentLayout) return 1;
      // Computed from the stored record and not from the page's present rectangle, so rounding
      // can't add up over many resizes.
      SetRect(UILayoutRect(layout.rect, layout.across, layout.down, *newRect, *parentLayout), 1, 1);
      return 1;
    }
    case UIM_DIALOG_OPEN:
    case UIM_STORE_LAYOUT:
      for (CWindow* child = GetFirstChild(); child;) {
        // Fetched before the message goes out, because the child may leave the list while handling
        // it.
        CWindow* next = child->GetNextSibling();
        (void)SendMessage(child, msg->id, msg->param1, msg->param2, 0);
        child = next;
      }
      // The present rectangle becomes the base for later parent resizes; the weights stay.
      GetRect(&layout.rect);
      return 1;
    default:
      return CUIIniDialog::OnMessage(msg);
  }
}

void CUITreePage::OnMouse(u32 event, const TWinPoint* point) {
  CWindow* dialog = GetParent();
  if (IsButtonPress(event) && dialog && dialog->GetParent() && dialog->GetPrevSibling()) {
    dialog->GetParent()->BringChildToFront(dialog, 1);
  }
  CUIDialog::OnMouse(event, point);
}

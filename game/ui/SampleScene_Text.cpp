/*
 * Cuts a strip of icons into square cells, then fills a list and a combo box with translated texts
 * and picks the starting entries. The cells are stored in the caller's art before any row is
 * added, because the rows take plain pointers to them. Each text is a fresh copy that passes to
 * the control when it is added.
 */
#include "game/ui/SampleScene_Text.h"

#include <iterator>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIList.h"

namespace {

constexpr char LIST_ICONS[] = "data/ui/controls/list_icons.bmp";
constexpr i32 ICON_SIZE = 16;

}  // namespace

void FillGalleryTextControls(CWindow* dialog, TGalleryTextArt* art) {
  if (!dialog || !art) return;
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> strip = LoadBmp(LIST_ICONS, &err);
  // Cell i starts at x = i * 16, so at 0, 16, 32 and 48. If a cell cannot be made the loop stops,
  // and the remaining icons stay null.
  for (size_t i = 0; strip && i < art->icons.size(); ++i) {
    auto cell = std::make_unique<CBitmap>();
    if (cell->Create(ICON_SIZE, ICON_SIZE, strip->GetType(), nullptr, ROW_TOP_DOWN, 0)) break;
    CMemoryDC dc(cell.get());
    dc.CopyBitmap(strip.get(), 0, 0, ICON_SIZE, ICON_SIZE, static_cast<i16>(i * ICON_SIZE), 0);
    art->icons[i] = std::move(cell);
  }
  if (auto* list = ObjectCast<CUISList>(dialog->FindChild(GALLERY_TEXT_LIST))) {
    static const char* const ITEMS[] = {"Swordsmen", "Shield wall", "Scouts", "Paymaster", "Archers", "Riders"};
    // Translations are copied: the list keeps its texts.
    list->SetFreeItem(UIListFreeItemText);
    for (size_t i = 0; i < std::size(ITEMS); ++i) {
      char* text = StrDup(TranslateText(ITEMS[i], nullptr));
      // Six rows share four icons: row 4, "Archers", takes icon 0 again. A nonzero result means
      // the row was refused, so the copy is freed here.
      if (list->AddItem(text, art->icons[i % art->icons.size()].get(), 0, 0, -1, 1)) GetDefaultPtrPool()->Free(text);
    }
    list->Select(1, 1, 0, 1);
    list->Select(3, 1, 0, 1);
  }
  auto* combo = ObjectCast<CUIComboBox>(dialog->FindChild(GALLERY_TEXT_COMBO));
  if (combo && combo->GetList()) {
    combo->GetList()->SetFreeItem(UIListFreeItemText);
    for (const char* size : {"Small map", "Medium map", "Large map", "Huge map"}) {
      char* text = StrDup(TranslateText(size, nullptr));
      if (combo->AddItem(text, 0)) GetDefaultPtrPool()->Free(text);
    }
    combo->SetCurSel(1, 0);
  }
}

/*
 * Builds three sample text controls, an editor, a list and a combo box, inside one background
 * window. AddGalleryTextControls loads the pictures, makes the CTextWell under the parent and then
 * makes the controls as the well's children. The well owns the bitmaps and the editor's buffer,
 * and the controls get plain pointers to them. Each control's outer rectangle also goes into the
 * well's fields, which Paint fills and frames. A failed Attach, icon cell or CreateParts ends the
 * build there and leaves what was already made.
 */
#include "game/shell/SampleScene_Text.h"

#include <array>
#include <iterator>
#include <memory>

#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char COMBO_STRIP[] = "data/ui/controls/combo_button.bmp";
constexpr char LIST_ICONS[] = "data/ui/controls/list_icons.bmp";
constexpr i32 ICON_SIZE = 16;

// A picture already in PIXEL_555 is returned as loaded; another is drawn into a new bitmap of the
// same size. Null means that the load or the new bitmap's creation failed.
std::unique_ptr<CBitmap> LoadAs555(const char* path) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> loaded = LoadBmp(path, &err);
  if (!loaded || loaded->GetType() == PIXEL_555) return loaded;
  auto converted = std::make_unique<CBitmap>();
  if (converted->Create(loaded->GetWidth(), loaded->GetHeight(), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return nullptr;
  CMemoryDC dc(converted.get());
  dc.DrawBitmap(loaded.get(), 0, 0, loaded->GetWidth(), loaded->GetHeight(), 0, 0, TRANSPARENT_NONE, nullptr);
  return converted;
}

// Right and bottom are the last pixels inside, hence the - 1: Box(16, 40, 176, 80) gives right 191
// and bottom 119.
TWinRect Box(i32 left, i32 top, i32 width, i32 height) {
  return TWinRect{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(left + width - 1),
                  static_cast<i16>(top + height - 1)};
}

// The well's ground: dark fields behind the text field and the list. It
// holds the pictures and the text buffer its controls use.
class CTextWell : public CUIControl {
 public:
  CTextWell(CWindow* newParent, const TWinRect& newRect) : CUIControl(newParent, &newRect, WS_VISIBLE | WS_TRANSPARENT, 0, 0) {}

  void Paint(CDC* dc, const TWinRect& clip) override {
    const u8 light[3] = {0x90, 0xB0, 0xC8};
    const u8 dark[3] = {0x10, 0x14, 0x18};
    for (const TWinRect& field : fields) {
      // The fill covers the whole field, so it has to come before the frame.
      dc->FillRect(field, Pixel555(18, 22, 30));
      dc->DrawFrame(field, dark, light);
    }
    (void)clip;
  }

  std::unique_ptr<CBitmap> strip;
  std::unique_ptr<CBitmap> icons;
  std::array<std::unique_ptr<CBitmap>, 4> iconCells;
  std::array<char16_t, 256> buffer{};
  std::array<TWinRect, 3> fields{};
};

}  // namespace

void AddGalleryTextControls(CWindow* parent, const TWinRect& well, CGlyphFont* font) {
  auto strip = LoadAs555(COMBO_STRIP);
  auto icons = LoadAs555(LIST_ICONS);
  // Checked before any window is made, so a missing picture leaves the parent as it was.
  if (!parent || !strip || !icons || !font) return;
  auto* ground = MakeWindow<CTextWell>(parent, well);
  ground->strip = std::move(strip);
  ground->icons = std::move(icons);
  const u8 text[3] = {0xE8, 0xE8, 0xE8};
  const u8 selText[3] = {0x20, 0x20, 0x20};
  const u8 selBack[3] = {0x70, 0xC8, 0xE0};

  // A multi-line editor on the left.
  const TWinRect editField = Box(well.left + 16, well.top + 40, 176, 80);
  ground->fields[0] = editField;
  const TWinRect editRect = Box(editField.left + 4, editField.top + 3, editField.Width() - 8, editField.Height() - 6);
  auto* edit = MakeWindow<CUITextW>(ground, &editRect,
                                    WS_VISIBLE | TEXTW_EDIT | TEXTW_MULTILINE | TEXTW_UNDO | UIS_TABSTOP,
                                    GALLERY_TEXT_FIELD, 0);
  if (edit->Attach(ground->buffer.data(), static_cast<u32>(ground->buffer.size()), font, nullptr, 2048)) return;
  edit->SetLayoutWidth(editRect.Width());
  edit->SetColors(text, selText, selBack);
  (void)edit->SetText("Orders for the legion:\nhold the ford until the\nsecond watch.", 1);

  // A multi-select list with icons below it.
  const TWinRect listField = Box(well.left + 16, well.top + 128, 176, 90);
  ground->fields[1] = listField;
  const TWinRect listRect = Box(listField.left + 2, listField.top + 2, listField.Width() - 4, listField.Height() - 4);
  auto* list = MakeWindow<CUISList>(ground, &listRect,
                                    WS_VISIBLE | WS_TRANSPARENT | LS_ROWS | LS_SINGLE | LS_MULTISEL | LS_ICONS |
                                        LS_TEXT,
                                    GALLERY_TEXT_LIST, 0, 0, static_cast<i16>(listRect.Width() - 2), 18);
  list->SetFonts(font, nullptr);
  list->SetCallbacks(UIListDrawItemIconLeft, UIListMeasureItemIconLeft);
  for (i32 state = 0; state < LIST_STATES; ++state) {
    // The state number is a set of flags, and selected wins over hot. 0xE0C870 holds the bytes of
    // selBack (70 C8 E0) with the first one lowest.
    const bool selected = state & LIST_STATE_SELECTED;
    list->SetStateColors(state, selected ? 0x202020 : 0xE8E8E8,
                         selected ? 0xE0C870 : (state & LIST_STATE_HOT) ? 0x34404C : LIST_NO_BACKGROUND);
  }
  for (size_t i = 0; i < ground->iconCells.size(); ++i) {
    auto cell = std::make_unique<CBitmap>();
    if (cell->Create(ICON_SIZE, ICON_SIZE, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return;
    CMemoryDC dc(cell.get());
    // Cell i is cut at x = i * 16, so the four cells start at 0, 16, 32 and 48 in the sheet's top
    // row.
    dc.CopyBitmap(ground->icons.get(), 0, 0, ICON_SIZE, ICON_SIZE, static_cast<i16>(i * ICON_SIZE), 0);
    ground->iconCells[i] = std::move(cell);
  }
  static const char* const ITEMS[] = {"Swordsmen", "Shield wall", "Scouts", "Paymaster", "Archers", "Riders"};
  // Six items share four cells: indexes 4 and 5 wrap round to cells 0 and 1, so Archers gets the
  // icon of Swordsmen.
  for (size_t i = 0; i < std::size(ITEMS); ++i) {
    (void)list->AddItem(ITEMS[i], ground->iconCells[i % ground->iconCells.size()].get(), 0, 0, -1, 1);
  }
  list->Select(1, 1, 0, 1);
  list->Select(3, 1, 0, 1);

  // A combo box on the right.
  const TWinRect comboRect = Box(well.left + 208, well.top + 40, 168, 22);
  ground->fields[2] = comboRect;
  auto* combo = MakeWindow<CUIComboBox>(ground, &comboRect, WS_VISIBLE, GALLERY_TEXT_COMBO, 0);
  // The parts have to exist before the sizes are added, and the sizes before one of them is
  // selected.
  if (combo->CreateParts(font, ground->strip.get(), 96)) return;
  for (const char* size : {"Small map", "Medium map", "Large map", "Huge map"}) (void)combo->AddItem(size, 0);
  combo->SetCurSel(1, 0);
}

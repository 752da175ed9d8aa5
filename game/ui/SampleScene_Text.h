#pragma once

#include <array>
#include <memory>

#include "zovm/base/Types.h"

class CBitmap;
class CWindow;

// Ids of the gallery's text field, list and combo box.
enum TGalleryTextId : u32 {
  GALLERY_TEXT_FIELD = 1100,  // a multi-line editor with undo
  GALLERY_TEXT_LIST,          // a multi-select list with icons
  GALLERY_TEXT_COMBO,         // a combo box of the map sizes
};

// The list's icons: cells cut from data/ui/controls/list_icons.bmp. They
// must outlive the list.
struct TGalleryTextArt {
  std::array<std::unique_ptr<CBitmap>, 4> icons;
};

// Fills the gallery's list (troops with icons, two chosen) and combo box
// (map sizes, the second chosen). Without the icon picture the list shows
// its texts alone; a missing control is left alone.
void FillGalleryTextControls(CWindow* dialog, TGalleryTextArt* art);

#pragma once

#include "zovm/gfx/TWinRect.h"

class CGlyphFont;
class CWindow;

// Ids of the gallery's text field, list and combo box.
enum TGalleryTextId : u32 {
  GALLERY_TEXT_FIELD = 1100,  // a multi-line editor with undo
  GALLERY_TEXT_LIST,          // a multi-select list with icons
  GALLERY_TEXT_COMBO,         // a combo box of the map sizes
};

// Puts a text field, a list and a combo box into the well (desktop
// coordinates) as children of parent, with their pictures from
// data/ui/controls/. The font is not owned; null draws no text. Does nothing
// when the pictures cannot be read.
void AddGalleryTextControls(CWindow* parent, const TWinRect& well, CGlyphFont* font);

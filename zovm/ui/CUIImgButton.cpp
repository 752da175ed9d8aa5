/*
 * Draws a button from one frame of an image it owns. SetImage checks the letters and the image
 * before it changes a member, so a refused call leaves the button as it was; Paint then picks the
 * frame by state and check state and draws it at the control's top left corner.
 */
#include "zovm/ui/CUIImgButton.h"

#include <cstring>
#include <utility>

#include "zovm/gfx/CDC.h"

CUIImgButton::CUIImgButton(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIButton(newParent, newRect, newStyle, newId, newTargetId) {}

CUIImgButton::~CUIImgButton() = default;

TErrorId CUIImgButton::SetImage(std::unique_ptr<CImage> newImage, const char* frameLetters) {
  u8 frames[5];
  i16 columns = 1;
  if (TErrorId err = ParseFrameLetters(frameLetters, frames, &columns)) return err;
  if (newImage && newImage->GetRows() < 1) return ERR_BADPARAMS;
  std::memcpy(frameOfState, frames, sizeof frameOfState);
  if (newImage) {
    checkStates = static_cast<i16>(newImage->GetRows());
    frameWidth = newImage->GetWidth();
    frameHeight = newImage->GetHeight();
    image = std::move(newImage);
    // Set or cleared with each new image, so an opaque picture does not inherit the flag from a
    // see-through one.
    if (image->HasTransparency()) {
      style |= WS_TRANSPARENT;
    } else {
      style &= ~WS_TRANSPARENT;
    }
    MarkTreeChanged();
  }
  ResetButtonState();
  return nullptr;
}

void CUIImgButton::Paint(CDC* dc, const TWinRect& clip) {
  if (style & BS_AUTOTEXTOFFSET) {
    if (auto* text = ObjectCast<CTextImage>(image.get())) text->CenterText();
    // Painting now anyway: no further redraw is needed.
    style &= ~BS_AUTOTEXTOFFSET;
  }
  if (!image) return;
  (void)image->SetFrame(CurrentColumn(), check);
  image->Draw(dc, rect.left, rect.top, 32000, 32000, 0, 0);
}

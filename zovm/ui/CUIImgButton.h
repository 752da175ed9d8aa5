#pragma once

#include <memory>

#include "zovm/gfx/CImage.h"
#include "zovm/ui/CUIControl.h"

// A button drawn from an image (a bitmap image cut into frames, a bevelled
// button image or a text over either) instead of a strip: the column is the
// state's frame, the row the check state. Behaves as CUIButton in all else.
class CUIImgButton : public CUIButton {
  ZV_CLASS(CUIImgButton, CUIButton)

 public:
  CUIImgButton(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIImgButton() override;

  void Paint(CDC* dc, const TWinRect& clip) override;

  // Takes the image (owned; null: nothing drawn) and the frame letters; the
  // image's rows become the check states and its frame size the button's
  // frame. The rect is left as it is. BADPARAMS for bad letters or an image
  // without rows; the button then keeps its old image.
  [[nodiscard]] TErrorId SetImage(std::unique_ptr<CImage> image, const char* frameLetters);
  CImage* GetImage() const { return image.get(); }

 private:
  std::unique_ptr<CImage> image;
};

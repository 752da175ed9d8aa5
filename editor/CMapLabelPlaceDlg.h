#pragma once

#include <memory>

#include "editor/CMapLabelsPanel.h"
#include "zovm/ui/CUIIniDialog.h"

class CBitmap;

// The dialog that places one map label: the map's zoom picture with the
// other labels drawn on it, and the label's text, dragged with the mouse.
// Every move is written to the labels file at once.

inline constexpr char LABEL_PLACE_DIALOG[] = "EditorIni/MapPlace.ini";
inline constexpr char LABEL_PLACE_SECTION[] = "PlaceDlg";
enum TLabelPlaceControl : u32 {
  LABEL_PLACE_TEXT = 4097,
  LABEL_PLACE_MAP = 4098,
  LABEL_PLACE_MESSAGE = 4099,
  LABEL_PLACE_FRAME = 4100,
  LABEL_PLACE_CLOSE = 0x10080,
};

class CMapLabelPlaceDlg final : public CUIIniDialog {
  ZV_CLASS(CMapLabelPlaceDlg, CUIIniDialog)

 public:
  // With the current map's zoom picture unless the panel's is out of date.
  CMapLabelPlaceDlg(CWindow* owner, i32 labelIndex, CMapLabelsPanel* labelsPanel);
  // The panel's controls follow the label.
  ~CMapLabelPlaceDlg() override;

  // Modal and centred; builds the zoom picture when there is none, then
  // puts the label's text on its point.
  void Open() override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The label's text control is centred on point (desktop coordinates),
  // kept on the map; the label takes the map point under its centre.
  void MoveTextTo(TWinPoint point);
  // Keeps a copy of the zoom picture with the other labels on it and sizes
  // the dialog and the map button to it.
  void SetMinimap(const CBitmap& zoom);
  bool IsReady() const { return ready; }
  const CBitmap* GetPicture() const { return picture.get(); }

 private:
  CWindow* MapButton();
  CWindow* TextControl();
  // The panel while it lives.
  CMapLabelsPanel* Panel() const;

  i32 index = -1;
  CMapLabelsPanel* panel = nullptr;
  std::unique_ptr<CBitmap> picture;
  bool ready = false;
  bool dragging = false;
  TWinPoint grab{0, 0};
};

#pragma once

#include <string>

#include "engine/render/MapLabels.h"
#include "zovm/ui/CWindow.h"

class CUIAdvPropertyPage;
class CUISList;

// The map labels part of an explorer page: the labels of
// "CurrentMap/labels.xml" in a list, the selected one's text and position,
// new, delete and apply. Every change is written to the file at once and
// told to the pages as "minimap labels". The controls come from the page's
// template, at the page's base id plus the offsets below.

inline constexpr char MAP_LABELS_TOPIC[] = "minimap labels";
// The text a new label starts with (translated).
inline constexpr char NEW_LABEL_TEXT[] = "<New label>";
enum TMapLabelsControl : u32 {
  LABELS_LIST = 0x701A,
  LABELS_TEXT = 0x7024,
  LABELS_POSITION = 0x7025,
  LABELS_APPLY = 0x7026,
  LABELS_PLACE = 0x7027,
  LABELS_NEW = 0x7028,
  LABELS_DELETE = 0x7029,
};

// Whether a label text can be kept: no control bytes (they would not read
// back from the file).
bool IsLabelText(const std::string& text);

class CMapLabelsPanel {
 public:
  // baseId: the tab's byte in the top byte of the control ids.
  CMapLabelsPanel(CUIAdvPropertyPage* owningPage, u32 baseId);
  ~CMapLabelsPanel();
  CMapLabelsPanel(const CMapLabelsPanel&) = delete;
  CMapLabelsPanel& operator=(const CMapLabelsPanel&) = delete;

  // "minimap labels" reloads; other topics are none of the panel's.
  void OnTopicChanged(const char* topic);
  // Reads the file again, refills the list, no selection.
  void Reload();
  // Writes the labels to the file; the error (shown) or null.
  [[nodiscard]] TErrorId Save();
  // A label at the point, selected; written and told.
  void AddLabel(const std::string& text, i32 x, i32 y);
  // The label at index goes; the selection stays while in range.
  void DeleteLabel(i32 index);
  // The selected label takes the text field's text when it differs and
  // reads back; written and told. False when nothing changed.
  bool ApplyText();
  // The selected label moves to the point; written and told when it moved.
  void MoveLabel(i32 index, i32 x, i32 y);
  // A message from one of the panel's controls: true when it was handled.
  bool OnMessage(TMessage* msg);
  // Buttons and fields follow the selection.
  void UpdateControls();

  u32 ControlId(u32 offset) const { return base | offset; }
  const TMapLabelList& GetLabels() const { return labels; }
  i32 GetSelected() const { return selected; }
  void Select(i32 index);
  TErrorId GetSaveError() const { return saveError; }
  bool IsZoomMapStale() const { return zoomMapStale; }
  void SetZoomMapStale(bool stale) { zoomMapStale = stale; }

 private:
  CUISList* List() const;
  void FillList();
  void WriteAndTell();

  CUIAdvPropertyPage* page = nullptr;
  u32 base = 0;
  TMapLabelList labels;
  i32 selected = -1;
  bool zoomMapStale = true;
  TErrorId saveError = nullptr;
};

// Whether the panel still lives (a placing dialog outlives no page, but
// checks).
bool IsLiveLabelsPanel(const CMapLabelsPanel* panel);

// The placing dialog of the label at index: the label is dragged on the
// zoom map ("EditorIni/MapPlace.ini", "PlaceDlg"). Nothing when the
// template does not load.
void OpenLabelPlaceDialog(CMapLabelsPanel& panel, i32 index);

#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/CVXToolWnd.h"

class CVXSettlement;

// What the selection tool reaches beyond the map tools: the delete
// questions and the explorer's items and pages. An empty hook does nothing
// (an unanswered question is a no).
struct TDefaultToolHooks {
  // A modal yes/no question (the text already translated); true for yes.
  std::function<bool(const char* text)> askYesNo;
  // The object properties dialog over the selection.
  std::function<void(const std::vector<THandle>& selection)> openProperties;
  // The explorer item of an item holder shown, added for a holder just
  // placed, or removed with the holder.
  std::function<void(CVXMapObj& holder)> showItemHolder;
  std::function<void(CVXMapObj& holder)> itemHolderCreated;
  std::function<void(CVXMapObj& holder)> itemHolderRemoved;
  // Every open explorer page told a topic ("Selection", "ItemsLocator").
  std::function<void(const char* topic)> notifyPages;
};
extern TDefaultToolHooks g_DefaultToolHooks;

// Object handles in order, with a bit per handle that answers membership at
// once (a band picks hundreds of objects a drag step). No handle twice.
class THandleList {
 public:
  void push_back(THandle h) {
    if (h == HANDLE_NONE || contains(h)) return;
    order.push_back(h);
    Mark(h, true);
  }
  bool contains(THandle h) const { return h < bits.size() * 64 && (bits[h / 64] >> (h % 64) & 1) != 0; }
  void erase(THandle h);
  void clear();
  void assign(const std::vector<THandle>& handles);
  // Drops the handles the predicate answers true for.
  template <class TPred>
  void remove_if(TPred pred) {
    std::vector<THandle> kept;
    for (THandle h : order) {
      if (!pred(h)) kept.push_back(h);
    }
    assign(kept);
  }
  std::vector<THandle>::const_iterator begin() const { return order.begin(); }
  std::vector<THandle>::const_iterator end() const { return order.end(); }
  size_t size() const { return order.size(); }
  bool empty() const { return order.empty(); }
  THandle front() const { return order.front(); }
  const std::vector<THandle>& Handles() const { return order; }

 private:
  void Mark(THandle h, bool on) {
    if (bits.empty()) bits.assign(HANDLE_COUNT / 64, 0);
    const u64 bit = u64{1} << (h % 64);
    bits[h / 64] = on ? bits[h / 64] | bit : bits[h / 64] & ~bit;
  }
  std::vector<THandle> order;
  std::vector<u64> bits;
};

// "Edit objects": selects map objects by click, Shift-click, rubber band
// and double click (a building or an item holder always alone), drags the
// selection with placement feedback (copies of it with Ctrl), turns it with
// the right button (away with Shift) and deletes it with "delobjects" (town
// halls and caves ask first). Selected objects carry MAPOBJ_SELECTED. The
// lists keep handles, resolved at each use: objects deleted meanwhile (also
// by whatever runs during a modal question) drop out.
class CVXDefaultToolWnd : public CVXToolWnd {
  ZV_CLASS(CVXDefaultToolWnd, CVXToolWnd)

 public:
  CVXDefaultToolWnd();
  // A drag under way goes back; the editor is left with nothing selected.
  ~CVXDefaultToolWnd() override;

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void DrawFeedback(CDC& surface) override {}
  void UpdateStatus() override;
  void ReadOptions(CUIDialog* panel) override {}
  void WriteOptions(CUIDialog* panel) override {}
  void OnMouseMove(i32 x, i32 y) override { UpdateStatus(); }
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnLeftUp(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override {}
  void OnLeftDoubleClick(i32 x, i32 y) override;
  void OnRightDoubleClick(i32 x, i32 y) override {}

  // The selection rule of one object (see the source).
  void ToggleSelect(CVXMapObj& object);
  // Appends the pending objects the selection lacks.
  void MergeSelection();
  // Centres the view on the selection's mean position.
  void CenterOnSelection();
  // Clears the selected flag of the listed objects and empties the list.
  static void ClearSelectionFlags(THandleList& list);
  static void SetSelectionFlags(const THandleList& list);
  // Deletes the selected objects; central buildings ask first and take
  // their settlements along.
  void DeleteSelection();
  // Replaces the selection (the explorer's locator and dialogs).
  void SelectObjects(const std::vector<THandle>& handles);

  // The live objects of the lists, in list order.
  std::vector<CVXMapObj*> GetSelection() const;
  std::vector<CVXMapObj*> GetPending() const;
  size_t GetPendingCount() const { return pending.size(); }
  bool IsMoving() const { return moving != 0; }
  bool IsSelecting() const { return selecting != 0; }
  CVXObjectFeedback& GetFeedback() { return feedback; }
  // The band's screen rect; empty when no band is drawn.
  const TRect& GetBand() const { return band; }

  // The map object under a screen point: the view's pick, else the object
  // nearest to the ground point within its radius (at least 24).
  static CVXMapObj* PickAt(i32 x, i32 y);

 private:
  void MoveSelection(i32 x, i32 y);
  void StartMove(CVXMapObj& object, i32 x, i32 y, bool copy);
  void SetBand(const TRect& frame);
  void OpenProperties();
  bool ShiftHeld() const { return shiftHeld != 0; }
  // Drops the handles of objects that are gone.
  static void Prune(THandleList& list);

  i32 grabX = 0;
  i32 grabY = 0;
  i32 bandStartX = -1;
  i32 bandStartY = -1;
  i32 pressX = 0;
  i32 pressY = 0;
  THandleList selection;
  THandleList pending;
  // The band's next pick, kept between drag steps (its storage reused).
  THandleList bandPick;
  std::vector<CVXMapObj*> bandCovered;
  i32 pendingKind = 0;
  i32 shiftHeld = 0;
  i32 selecting = 0;
  i32 moving = 0;
  i32 copying = 0;
  THandle grabbed = HANDLE_NONE;
  // Where each dragged object stood when the move started.
  std::vector<std::pair<THandle, TPoint>> startPositions;
  TRect band{0, 0, -1, -1};
  CVXObjectFeedback feedback;
};

// Deletes the settlement's buildings, then its slot on the map.
void DeleteSettlementAndBuildings(CVXSettlement& settlement);
// Fills the map tools dialog's "Edit objects" slot with this tool.
void RegisterDefaultToolFactory();

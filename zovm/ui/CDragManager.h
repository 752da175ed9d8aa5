#pragma once

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"

class CCursor;
class CDragSource;
class CDropTarget;
class CMessageHeap;
struct TMessage;

// The record of one drag, made by its source.
class CDDObject : public CObject {
  ZV_CLASS(CDDObject, CObject)

 public:
  CDDObject(const char* newKind, uintptr_t newValue3, uintptr_t newValue1, uintptr_t newValue2)
      : kind(newKind), value1(newValue1), value2(newValue2), value3(newValue3) {}

  // What is dragged ("Item" for inventory items) and two values of the source's choice.
  virtual const char* GetKind() const { return kind; }
  virtual uintptr_t GetValue1() const { return value1; }
  virtual uintptr_t GetValue2() const { return value2; }

  const char* kind = nullptr;
  uintptr_t value1 = 0;
  uintptr_t value2 = 0;
  CDragSource* source = nullptr;
  CDropTarget* target = nullptr;  // under the mouse, null when none
  i32 accepted = 0;
  TWinPoint startPos{0, 0};
  TWinPoint currentPos{0, 0};
  // Cursors without a target, over an accepting and over a refusing one
  // (null: the manager's default).
  CCursor* cursorNoTarget = nullptr;
  CCursor* cursorAccept = nullptr;
  CCursor* cursorRefuse = nullptr;
  CCursor* targetCursor = nullptr;  // the target's; cleared on each target update
  uintptr_t value3 = 0;
  // The picture that follows the mouse while dragging (not owned; null: none).
  CCursor* image = nullptr;
};

// What a window offers to drag. Destroying a source ends its drag.
class CDragSource {
 public:
  virtual ~CDragSource();
  // The record of a drag starting at the press position; null: nothing to drag.
  virtual CDDObject* CreateDragRecord(const TWinPoint* position) { return nullptr; }
  virtual void OnDropAccepted(CDDObject* record) {}
  virtual void OnDropRefused(CDDObject* record) {}
};

// What a window accepts. Destroying a target only forgets it.
class CDropTarget {
 public:
  virtual ~CDropTarget();
  // Non-zero when the drop is taken.
  virtual i32 Drop(CDDObject* record) { return 0; }
  virtual void OnDragEnter(CDDObject* record) {}
  virtual i32 CanDrop(CDDObject* record) { return 0; }
  virtual void OnDragLeave(CDDObject* record) {}
};

inline constexpr u32 DRAG_TIME_THRESHOLD = 2000;
inline constexpr i16 DRAG_X_THRESHOLD = 5;
inline constexpr i16 DRAG_Y_THRESHOLD = 5;

// Turns a press and a move into a drag: watches the mouse notices OS windows
// send to their desktops (DragFilter), asks the window tree for the drag
// source and the drop target, and tells them what happens. A drag starts only
// with the left button, after a move of 5 pixels in one direction or 2
// seconds after the press. Main thread only.
class CDragManager {
 public:
  enum TButton : i16 { BUTTON_NONE = 0, BUTTON_LEFT = 1, BUTTON_RIGHT = 2 };

  CDragManager() = default;
  virtual ~CDragManager();
  CDragManager(const CDragManager&) = delete;
  CDragManager& operator=(const CDragManager&) = delete;

  // Takes the record when no drag is active and the button is the left one.
  virtual i32 SetDrag(CDDObject* newRecord, i16 newButton);
  virtual CDDObject* BeginDrag(CDragSource* source, TWinPoint position, i16 newButton);
  virtual i32 UpdateTarget(CDDObject* current, CDropTarget* target, TWinPoint position);
  // The cursor of the drag's state; cursor unchanged without a drag.
  virtual void GetCursor(CCursor** cursor);
  virtual void OnMouse(CDragSource* source, CDropTarget* target, u32 event, TWinPoint position, u32 time);

  // Ends a drag without a drop (its source is going away).
  void Cancel();
  // The filter's view of the press window.
  void OnFilterMessage(const TMessage& msg);

  CDDObject* record = nullptr;
  // The record whose drop is being reported (already detached from record);
  // null outside a drop.
  CDDObject* dropping = nullptr;
  i16 button = BUTTON_NONE;
  CCursor* defaultNoTarget = nullptr;
  CCursor* defaultAccept = nullptr;
  CCursor* defaultRefuse = nullptr;
  u32 pressTime = 0;
  TWinPoint pressPos{0, 0};
  u32 timeThreshold = DRAG_TIME_THRESHOLD;
  i16 xThreshold = DRAG_X_THRESHOLD;
  i16 yThreshold = DRAG_Y_THRESHOLD;
  const void* pressWindow = nullptr;  // the OS window where the left button went down
};

// The process-wide manager, null when there is none. A named singleton.
extern CDragManager* g_DragManager;
// Creates the manager and adds DragFilter to the queue (priority 0).
[[nodiscard]] TErrorId DragDropInit(CMessageHeap& queue);
void DragDropShutdown();
// Never consumes a message: answers 1.
i32 DragFilter(TMessage* msg, i32* result);

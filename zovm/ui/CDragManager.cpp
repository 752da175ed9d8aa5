/*
 * Turns mouse messages from OS windows into drag and drop. DragFilter watches the queue and passes
 * mouse traffic to OnFilterMessage, which converts the point, looks up a source or target and
 * calls OnMouse, where a press grows into a drag and a release into a drop. The manager owns the
 * record, kept in record during the drag and in dropping while the drop is reported. Destructors
 * of sources and targets reach both through g_DragManager, so no record keeps a pointer to a dead
 * one.
 */
#include "zovm/ui/CDragManager.h"

#include <new>

#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"

CDragManager* g_DragManager = nullptr;

namespace {

constexpr u32 UIM_MOUSELEFT = 0xC00;  // the mouse left the OS window

i16 Distance(i16 a, i16 b) { return static_cast<i16>(a > b ? a - b : b - a); }

}  // namespace

CDragSource::~CDragSource() {
  if (!g_DragManager) return;
  if (g_DragManager->record && g_DragManager->record->source == this) g_DragManager->Cancel();
  // A drop target may close the source's window while the drop is reported.
  if (g_DragManager->dropping && g_DragManager->dropping->source == this) g_DragManager->dropping->source = nullptr;
}

CDropTarget::~CDropTarget() {
  if (!g_DragManager) return;
  if (g_DragManager->record && g_DragManager->record->target == this) g_DragManager->record->target = nullptr;
  if (g_DragManager->dropping && g_DragManager->dropping->target == this) g_DragManager->dropping->target = nullptr;
}

CDragManager::~CDragManager() {
  delete record;
  delete dropping;
}

// Tells neither source nor target. A record in dropping is left alone, so cancelling from a drop
// callback does not free it.
void CDragManager::Cancel() {
  delete record;
  record = nullptr;
  button = BUTTON_NONE;
}

// Owns newRecord only once stored; the answer reports the button's low bit alone.
i32 CDragManager::SetDrag(CDDObject* newRecord, i16 newButton) {
  if (!record && newRecord && (newButton & 1)) {
    record = newRecord;
    button = BUTTON_LEFT;
  }
  return newButton & 1;
}

CDDObject* CDragManager::BeginDrag(CDragSource* source, TWinPoint position, i16 newButton) {
  if (record || !source) return record;
  CDDObject* made = source->CreateDragRecord(&position);
  if (!made) return nullptr;
  made->source = source;
  made->target = nullptr;
  made->startPos = made->currentPos = position;
  pressPos = position;
  if (!SetDrag(made, newButton)) {
    // Only the left button drags.
    delete made;
    return nullptr;
  }
  return record;
}

// The old target gets its leave call while the record still names it. CanDrop is asked on every
// call, so acceptance can change within one target.
i32 CDragManager::UpdateTarget(CDDObject* current, CDropTarget* target, TWinPoint position) {
  if (!current) return 0;
  if (target != current->target) {
    if (current->target) current->target->OnDragLeave(current);
    current->target = target;
    if (target) target->OnDragEnter(current);
  }
  current->currentPos = position;
  current->targetCursor = nullptr;
  current->accepted = target && target->CanDrop(current) ? 1 : 0;
  return current->accepted;
}

void CDragManager::GetCursor(CCursor** cursor) {
  if (!record || !cursor) return;
  if (!record->target) {
    *cursor = record->cursorNoTarget ? record->cursorNoTarget : defaultNoTarget;
  } else if (record->accepted) {
    *cursor = record->cursorAccept ? record->cursorAccept : defaultAccept;
  } else {
    *cursor = record->cursorRefuse ? record->cursorRefuse : defaultRefuse;
  }
}

void CDragManager::OnMouse(CDragSource* source, CDropTarget* target, u32 event, TWinPoint position, u32 time) {
  switch (event) {
    case UIM_LBUTTONDOWN:
    case UIM_RBUTTONDOWN:
      if (button == BUTTON_NONE) {
        button = event == UIM_LBUTTONDOWN ? BUTTON_LEFT : BUTTON_RIGHT;
        pressPos = position;
        pressTime = time;
      }
      return;
    case UIM_MOUSEMOVE:
      if (button == BUTTON_NONE) return;
      if (record) {
        UpdateTarget(record, target, position);
        return;
      }
      // Staying below all three limits keeps this a click. With xThreshold 4, a press at x 100 and
      // a move to 104 gives 4, which is not below 4, so the drag begins.
      if (Distance(position.x, pressPos.x) < xThreshold && Distance(position.y, pressPos.y) < yThreshold &&
          time - pressTime < timeThreshold) {
        return;
      }
      // The drag starts from the press point, not the current one. A source that declines ends the
      // attempt until the next press.
      if (source && !BeginDrag(source, pressPos, button)) button = BUTTON_NONE;
      return;
    case UIM_LBUTTONUP:
    case UIM_RBUTTONUP: {
      if (button == BUTTON_NONE) return;
      // The drop goes to the target set by the last move; the one passed with the release is not
      // used.
      const i16 released = event == UIM_LBUTTONUP ? BUTTON_LEFT : BUTTON_RIGHT;
      if (released != button) return;
      button = BUTTON_NONE;
      if (!record) return;
      // Detached, yet still known as the dropped record: the target or the
      // source may destroy windows on the way, and their destructors clear
      // what they were in it.
      dropping = record;
      record = nullptr;
      if (dropping->target && dropping->target->Drop(dropping)) {
        if (dropping->source) dropping->source->OnDropAccepted(dropping);
      } else if (dropping->source) {
        dropping->source->OnDropRefused(dropping);
      }
      // The callbacks only borrow the record; it dies here.
      delete dropping;
      dropping = nullptr;
      return;
    }
    default:
      return;
  }
}

void CDragManager::OnFilterMessage(const TMessage& msg) {
  u32 event = msg.id;
  // Mapped before the range check, which would otherwise reject 0xC00.
  if (event == UIM_MOUSELEFT) event = UIM_MOUSEMOVE;
  if (event < 0x100 || event > 0x1FF) return;
  CWindow* receiver = reinterpret_cast<CWindow*>(msg.receiver);
  CDesktop* desktop = receiver->GetDesktop() ? receiver->GetDesktop() : ObjectCast<CDesktop>(receiver);
  const TWinPoint origin = desktop ? desktop->GetScrollOrigin() : TWinPoint{0, 0};
  // Each half is sign-extended: 0x0014FFFB is (-5, 20), and a scroll origin of (10, 100) makes it
  // (5, 120).
  const TWinPoint position{static_cast<i16>(static_cast<i16>(msg.param1 & 0xFFFF) + origin.x),
                           static_cast<i16>(static_cast<i16>(msg.param1 >> 16 & 0xFFFF) + origin.y)};
  const void* sender = reinterpret_cast<const void*>(msg.sender);
  if (event == UIM_LBUTTONUP) {
    pressWindow = nullptr;
    // Without a drag the release stops at the sender check below and never reaches OnMouse, so the
    // button is cleared here.
    if (!record) button = BUTTON_NONE;
  } else if (event == UIM_LBUTTONDOWN) {
    pressWindow = sender;
  }
  if (pressWindow) {
    const COSApp* app = reinterpret_cast<const COSWindow*>(msg.sender)->GetApp();
    if (app && app->GetModalWindow() && app->GetModalWindow() != pressWindow) pressWindow = nullptr;
  }
  // Before a drag only the pressed OS window counts; a running drag follows the mouse across
  // windows.
  if (sender != pressWindow && !record) return;
  CWindow* root = desktop && desktop->GetModal() ? desktop->GetModal() : static_cast<CWindow*>(desktop);
  if (!root) root = receiver;
  CDragSource* source = nullptr;
  CDropTarget* target = nullptr;
  if (record) {
    target = root->GetDropTarget(position);
  } else {
    source = root->GetDragSource(pressPos);
  }
  OnMouse(source, target, event, position, msg.dueTime);
}

TErrorId DragDropInit(CMessageHeap& queue) {
  // If allocation fails the pointer stays null and DragFilter ignores messages.
  if (!g_DragManager) g_DragManager = new (std::nothrow) CDragManager();
  return queue.AddFilter(DragFilter, 0);
}

void DragDropShutdown() {
  delete g_DragManager;
  g_DragManager = nullptr;
}

i32 DragFilter(TMessage* msg, i32* result) {
  if (!g_DragManager || !msg) return 1;
  // OnFilterMessage casts sender and receiver unchecked and relies on this test.
  if (msg->senderKind != RECEIVER_OSWINDOW || !msg->sender || msg->receiverKind != RECEIVER_WINDOW || !msg->receiver) {
    return 1;
  }
  g_DragManager->OnFilterMessage(*msg);
  return 1;
}

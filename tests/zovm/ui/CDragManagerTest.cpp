/*
 * Plays drags with the mouse on a headless desktop and checks when a drag starts, which target is
 * told and how the source learns the outcome. The mouse events pass DragFilter, which DragDropInit
 * hooks into the message heap and which feeds the global g_DragManager. The windows act as source
 * and target at once and write each callback into one shared list, so its order shows the course
 * of a drag. Each scene needs its own init and shutdown because the manager is global.
 */
#include "zovm/ui/CDragManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"

namespace {

// A window that offers a drag and takes drops, recording what happens.
class CDragWindow : public CProbeWindow, public CDragSource, public CDropTarget {
 public:
  // The probe gets no log, so plain mouse events stay out of the list and only the drag callbacks
  // appear in it.
  CDragWindow(CWindow* newParent, TWinRect newRect, std::vector<std::string>* newEvents, const char* newName)
      : CProbeWindow(newParent, newRect, nullptr, newName), events(newEvents) {}

  CDragSource* GetDragSource(TWinPoint) override { return offersDrag ? this : nullptr; }
  // Offers itself even when it refuses drops, so a refusal shows up in CanDrop and Drop and not as
  // a missing target.
  CDropTarget* GetDropTarget(TWinPoint) override { return this; }
  CDDObject* CreateDragRecord(const TWinPoint* at) override {
    Note("create " + std::to_string(at->x) + "," + std::to_string(at->y));
    return new CDDObject("Item", 3, 1, 2);
  }
  void OnDropAccepted(CDDObject*) override { Note("accepted"); }
  void OnDropRefused(CDDObject*) override { Note("refused"); }
  i32 Drop(CDDObject* record) override {
    Note(std::string("drop ") + record->GetKind());
    // A drop may close the window the drag came from (the inventory closes
    // its page when an item lands elsewhere), or this window itself.
    const i32 taken = takesDrop;
    // May delete this very window, so no member may be touched afterwards; that is why the answer
    // was copied first.
    if (destroysOnDrop) delete destroysOnDrop;
    return taken;
  }
  i32 CanDrop(CDDObject*) override { return takesDrop; }
  void OnDragEnter(CDDObject*) override { Note("enter"); }
  void OnDragLeave(CDDObject*) override { Note("leave"); }

  void Note(const std::string& what) { events->push_back(name + " " + what); }

  std::vector<std::string>* events;
  bool offersDrag = true;
  i32 takesDrop = 1;
  CWindow* destroysOnDrop = nullptr;
};

// A desktop 200 x 100 with source s (10..49, 10..49), and targets t
// (100..139, 10..49) that takes drops and r (150..189, 10..49) that refuses.
struct TDragScene {
  TDragScene() {
    // EXPECT and not ASSERT, as the latter returns from the function, which a constructor does not
    // allow.
    EXPECT_EQ(DragDropInit(d.heap), nullptr);
    s = MakeWindow<CDragWindow>(d.desktop, TWinRect{10, 10, 49, 49}, &events, "s");
    t = MakeWindow<CDragWindow>(d.desktop, TWinRect{100, 10, 139, 49}, &events, "t");
    r = MakeWindow<CDragWindow>(d.desktop, TWinRect{150, 10, 189, 49}, &events, "r");
    r->takesDrop = 0;
  }
  ~TDragScene() {
    // The body runs before the members are destroyed, so the manager and its filter are gone while
    // the desktop and the heap still exist.
    DragDropShutdown();
    EXPECT_EQ(d.heap.RemoveFilter(DragFilter), nullptr);
  }
  void Mouse(u32 id, i16 x, i16 y) { d.Mouse(id, x, y); }

  THeadlessDesktop d;
  std::vector<std::string> events;
  CDragWindow* s = nullptr;
  CDragWindow* t = nullptr;
  CDragWindow* r = nullptr;
};

using TEvents = std::vector<std::string>;

TEST(CDragManager, StartsAtItsDistanceOrDelay) {
  struct Case {
    const char* name;
    i16 dx, dy;
    u32 wait;
    bool starts;
  };
  // Each axis is measured by itself: 4 right and 4 down does not start a drag, 5 along one axis
  // does. Once 2000 ms have passed since the press, a move of a single pixel is enough.
  const Case cases[] = {
      {"4 right and 4 down", 4, 4, 0, false},
      {"5 right", 5, 0, 0, true},
      {"5 up", 0, -5, 0, true},
      {"4 left after 1999 ms", -4, 0, 1999, false},
      {"1 right after 2 seconds", 1, 0, 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDragScene scene;
    scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
    // The time passes between press and move, because the delay is judged when a move arrives.
    scene.d.clock.Advance(c.wait);
    scene.Mouse(UIM_MOUSEMOVE, static_cast<i16>(20 + c.dx), static_cast<i16>(20 + c.dy));
    EXPECT_EQ(g_DragManager->record != nullptr, c.starts);
    // The record is made with the point of the press, 20,20, and not with the one where the
    // distance was reached.
    EXPECT_EQ(scene.events, c.starts ? TEvents{"s create 20,20"} : TEvents{});
  }
}

TEST(CDragManager, DropsAreAcceptedOrRefused) {
  struct Case {
    const char* name;
    i16 x;
    TEvents want;
  };
  const Case cases[] = {
      {"taking target", 120, {"s create 20,20", "t enter", "t drop Item", "s accepted"}},
      {"refusing target", 170, {"s create 20,20", "r enter", "r drop Item", "s refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDragScene scene;
    scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
    // 10 pixels from the press, so the drag starts here, still over the source, which logs no
    // enter of its own.
    scene.Mouse(UIM_MOUSEMOVE, 30, 20);
    scene.Mouse(UIM_MOUSEMOVE, c.x, 20);
    scene.Mouse(UIM_LBUTTONUP, c.x, 20);
    // Drop is called on the refusing target too; its return value decides between accepted and
    // refused. A drop is not followed by a leave.
    EXPECT_EQ(scene.events, c.want);
    EXPECT_EQ(g_DragManager->record, nullptr);
    EXPECT_EQ(g_DragManager->button, CDragManager::BUTTON_NONE);
  }
}

TEST(CDragManager, DropThatDestroysAWindowReportsOnlyToLiveOnes) {
  struct Case {
    const char* name;
    i16 x;
    bool destroyTarget;  // else the source
    TEvents want;
  };
  // The source hears the outcome only if it survived the drop. A target that deletes itself has
  // still given its answer, so the source is told that the drop was accepted.
  const Case cases[] = {
      {"taking target destroys the source", 120, false, {"s create 20,20", "t enter", "t drop Item"}},
      {"refusing target destroys the source", 170, false, {"s create 20,20", "r enter", "r drop Item"}},
      {"taking target destroys itself", 120, true, {"s create 20,20", "t enter", "t drop Item", "s accepted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDragScene scene;
    CDragWindow* target = c.x == 120 ? scene.t : scene.r;
    target->destroysOnDrop = c.destroyTarget ? static_cast<CWindow*>(target) : static_cast<CWindow*>(scene.s);
    scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
    scene.Mouse(UIM_MOUSEMOVE, 30, 20);
    scene.Mouse(UIM_MOUSEMOVE, c.x, 20);
    scene.Mouse(UIM_LBUTTONUP, c.x, 20);
    EXPECT_EQ(scene.events, c.want);
    EXPECT_EQ(g_DragManager->record, nullptr);
    EXPECT_EQ(g_DragManager->button, CDragManager::BUTTON_NONE);
  }
}

TEST(CDragManager, RightButtonNeverDrags) {
  TDragScene scene;
  scene.Mouse(UIM_RBUTTONDOWN, 20, 20);
  scene.Mouse(UIM_MOUSEMOVE, 80, 20);
  scene.Mouse(UIM_MOUSEMOVE, 120, 20);
  scene.Mouse(UIM_RBUTTONUP, 120, 20);
  EXPECT_EQ(scene.events, TEvents{});
  EXPECT_EQ(g_DragManager->record, nullptr);
}

TEST(CDragManager, TargetsFollowTheMouseAndCursors) {
  TDragScene scene;
  // Made-up addresses that are compared and not dereferenced; they only have to differ from one
  // another and from null.
  CCursor* none = reinterpret_cast<CCursor*>(0x10);
  CCursor* yes = reinterpret_cast<CCursor*>(0x20);
  CCursor* no = reinterpret_cast<CCursor*>(0x30);
  g_DragManager->defaultNoTarget = none;
  g_DragManager->defaultAccept = yes;
  g_DragManager->defaultRefuse = no;
  CCursor* cursor = nullptr;
  g_DragManager->GetCursor(&cursor);
  EXPECT_EQ(cursor, nullptr);  // no drag: unchanged
  scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
  scene.Mouse(UIM_MOUSEMOVE, 30, 20);
  // GetCursor answers for the target found by the last move, so each move comes before its query.
  scene.Mouse(UIM_MOUSEMOVE, 120, 20);
  g_DragManager->GetCursor(&cursor);
  EXPECT_EQ(cursor, yes);
  scene.Mouse(UIM_MOUSEMOVE, 170, 20);
  g_DragManager->GetCursor(&cursor);
  EXPECT_EQ(cursor, no);
  EXPECT_EQ(g_DragManager->record->currentPos.x, 170);
  scene.Mouse(UIM_MOUSEMOVE, 195, 90);  // over the desktop only
  g_DragManager->GetCursor(&cursor);
  EXPECT_EQ(cursor, none);
  EXPECT_EQ(scene.events, (TEvents{"s create 20,20", "t enter", "t leave", "r enter", "r leave"}));
  // A source that goes away ends its drag.
  delete scene.s;
  EXPECT_EQ(g_DragManager->record, nullptr);
  EXPECT_EQ(g_DragManager->button, CDragManager::BUTTON_NONE);
}

TEST(CDragManager, SourceWithoutRecordLeavesTheManagerArmed) {
  TDragScene scene;
  scene.s->offersDrag = false;
  scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
  // 40 pixels are far enough for a drag, but the source offers nothing. The button stays noted
  // until its release, so a later move could still ask again.
  scene.Mouse(UIM_MOUSEMOVE, 60, 20);
  EXPECT_EQ(g_DragManager->record, nullptr);
  EXPECT_EQ(g_DragManager->button, CDragManager::BUTTON_LEFT);
  scene.Mouse(UIM_LBUTTONUP, 60, 20);
  EXPECT_EQ(g_DragManager->button, CDragManager::BUTTON_NONE);
}

TEST(CDragManager, ModalDialogHoldsTheDropTargets) {
  TDragScene scene;
  CDragWindow* dialog = MakeWindow<CDragWindow>(scene.d.desktop, TWinRect{60, 60, 99, 99}, &scene.events, "dialog");
  scene.Mouse(UIM_LBUTTONDOWN, 20, 20);
  scene.Mouse(UIM_MOUSEMOVE, 30, 20);
  // Set while the drag is already running, so the next move has to look for its target from the
  // dialog.
  scene.d.desktop->SetModal(dialog);
  scene.Mouse(UIM_MOUSEMOVE, 120, 20);
  scene.Mouse(UIM_LBUTTONUP, 120, 20);
  // The search starts at the dialog: it is the only target there is.
  EXPECT_EQ(scene.events, (TEvents{"s create 20,20", "dialog enter", "dialog drop Item", "s accepted"}));
  scene.d.desktop->SetModal(nullptr);
}

TEST(CDragManager, FilterPassesEveryMessage) {
  TDragScene scene;
  TMessage msg;
  i32 result = 0;
  // A message left as constructed, without the sender and receiver filled in below, passes as
  // well.
  EXPECT_EQ(DragFilter(&msg, &result), 1);
  msg.senderKind = RECEIVER_OSWINDOW;
  msg.sender = MessageAddress(&scene.d.osWindow);
  msg.receiverKind = RECEIVER_WINDOW;
  msg.receiver = WindowAddress(scene.d.desktop);
  msg.id = UIM_KEYDOWN;
  EXPECT_EQ(DragFilter(&msg, &result), 1);
  // The scene's destructor shuts down once more, so a repeated shutdown has to be harmless, and
  // the filter, still hooked in, has to cope without a manager.
  DragDropShutdown();
  msg.id = UIM_LBUTTONDOWN;
  EXPECT_EQ(DragFilter(&msg, &result), 1);
}

}  // namespace

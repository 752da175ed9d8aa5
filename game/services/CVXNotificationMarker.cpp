/*
 * Animates the marks that shown notifications have on the zoom map. MakeNotificationMarker creates
 * a marker, posts its first frame message and lists it; from then on each handled frame message
 * posts the next one, until the notification has expired and the marker deletes itself. The marker
 * looks its notification up by id at each step and holds no pointer to it. The global list serves
 * the lookup by id and the overlap test, and the destructor takes the marker out, whoever deletes
 * it.
 */
#include "game/services/CVXNotificationMarker.h"

#include <algorithm>

#include "engine/render/CVXImage.h"
#include "engine/render/CVXZoomMap.h"
#include "game/services/CVXNotifications.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

std::vector<CVXNotificationMarker*> g_NotificationMarkers;

CVXNotificationMarker::CVXNotificationMarker(CVXZoomMap& owner, u32 entry, CVXImage* picture, TPoint at,
                                             i32 frameTime, u32 markerPriority)
    : CVXMapMarker(owner, at.x, at.y, picture),
      entryId(entry),
      markerImage(picture),
      frameChangeTime(frameTime),
      priority(markerPriority) {}

CVXNotificationMarker::~CVXNotificationMarker() {
  std::erase(g_NotificationMarkers, this);
}

bool CVXNotificationMarker::Covered() const {
  for (const CVXNotificationMarker* other : g_NotificationMarkers) {
    // Priority must be strictly higher, so overlapping markers of equal priority are both painted.
    // The edge tests below include touching: a right edge of 10 meets a left edge of 10.
    if (other == this || other->priority <= priority) continue;
    const TWinRect& o = other->rect;
    if (rect.left <= o.right && rect.right >= o.left && rect.top <= o.bottom && rect.bottom >= o.top) return true;
  }
  return false;
}

void CVXNotificationMarker::Paint(CDC* dc, const TWinRect& clip) {
  if (!Covered()) CVXMapMarker::Paint(dc, clip);
}

i32 CVXNotificationMarker::OnMessage(TMessage* msg) {
  if (msg && msg->id == UIM_NOTIFICATION_MARKER_FRAME) {
    CVXNotifications* service = GetNotifications();
    TVXActiveNotification* entry = service ? service->FindActive(entryId) : nullptr;
    const i64 now = g_NotificationParts->Now();
    // An entry already dropped (by a posting or the end of the game) counts
    // as expired.
    if (!entry || now > entry->expiry) {
      if (entry) entry->marked = false;
      // Asks for the repaint while the marker still has its area. After the delete no member may
      // be touched, hence the immediate return.
      Invalidate(nullptr, 1);
      delete this;
      return 0;
    }
    const TPoint at = entry->GetPosition(false, now);
    // While the notification has no place, the marker stays where it last was.
    if (at.x != -1 && at.y != -1) SetMapPos(at);
    (void)PostMessage(this, UIM_NOTIFICATION_MARKER_FRAME, 0, 0, static_cast<u32>(std::max(frameChangeTime, 0)));
    // At least one row, so the modulo never divides by zero. With 4 rows the cell runs 0, 1, 2, 3
    // and back to 0.
    const i32 rows = markerImage ? std::max(markerImage->GetRows(), 1) : 1;
    SetCell(GetCellColumn(), (GetCellRow() + 1) % rows);
    Invalidate(nullptr, 1);
  }
  return CVXMapMarker::OnMessage(msg);
}

void CVXNotificationMarker::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_LBUTTONDOWN) {
    CenterViewOnMapPoint(GetMapPoint());
    if (g_ZoomMapInterface) g_ZoomMapInterface->Hide();
  }
  CUIControl::OnMouse(event, point);
}

// The caller gets a borrowed pointer that dies with the marker, so later access should go through
// FindNotificationMarker.
CVXNotificationMarker* MakeNotificationMarker(u32 entryId, CVXImage* image, TPoint at, i32 frameChangeTime,
                                              u32 priority) {
  if (!g_ZoomMap || !image) return nullptr;
  auto* marker = MakeWindow<CVXNotificationMarker>(*g_ZoomMap, entryId, image, at, frameChangeTime, priority);
  (void)marker->PostMessage(marker, UIM_NOTIFICATION_MARKER_FRAME, 0, 0,
                            static_cast<u32>(std::max(frameChangeTime, 0)));
  g_NotificationMarkers.push_back(marker);
  return marker;
}

CVXNotificationMarker* FindNotificationMarker(u32 entryId) {
  for (CVXNotificationMarker* marker : g_NotificationMarkers) {
    if (marker->EntryId() == entryId) return marker;
  }
  return nullptr;
}

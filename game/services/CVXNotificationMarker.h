#pragma once

#include <vector>

#include "engine/render/ZoomMapMarkers.h"

class CVXZoomMap;
struct TMessage;

// A shown notification's animated mark on the zoom map: it follows the
// notification's place, steps one image row every framechangetime, yields
// to an overlapping marker of higher priority, and ends on its first step
// after the notification has expired. A left click centres the main view on
// the place it was made at and closes the zoom map. The zoom map owns it;
// it knows its notification only by id, so either may go first.
class CVXNotificationMarker : public CVXMapMarker {
 public:
  // A child of the zoom map at the map point; image is the definition's
  // (borrowed). The creator posts the first step and lists the marker.
  CVXNotificationMarker(CVXZoomMap& zoomMap, u32 entryId, CVXImage* image, TPoint at, i32 frameChangeTime,
                        u32 priority);
  // Leaves the list of live markers.
  ~CVXNotificationMarker() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Whether another live marker of higher priority overlaps this one (then
  // this one is not painted).
  bool Covered() const;
  u32 EntryId() const { return entryId; }
  u32 Priority() const { return priority; }
  i32 FrameChangeTime() const { return frameChangeTime; }
  CVXImage* Image() const { return markerImage; }

 private:
  u32 entryId = 0;
  CVXImage* markerImage = nullptr;
  i32 frameChangeTime = 100;
  u32 priority = 0;
};

// Every live notification marker, in the order they were made.
extern std::vector<CVXNotificationMarker*> g_NotificationMarkers;

// A marker for the entry at the map point on the running zoom map, its
// first step posted; null without a zoom map or image.
CVXNotificationMarker* MakeNotificationMarker(u32 entryId, CVXImage* image, TPoint at, i32 frameChangeTime,
                                              u32 priority);
// The live marker of an entry, or null.
CVXNotificationMarker* FindNotificationMarker(u32 entryId);

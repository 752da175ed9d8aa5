#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXImage;
class CVXMapObj;
class CVXNotificationMarker;

// The notifications file: how each key is told to the local player.
inline constexpr const char* NOTIFICATIONS_FILE = "data/vxNotifications.xml";
// The marker's animation step to itself.
inline constexpr u32 UIM_NOTIFICATION_MARKER_FRAME = 0x29007600;
// Where no place is.
inline constexpr TPoint NOTIFY_NO_PLACE{-1, -1};

// One key's presentation, as the notifications file defines it.
struct TVXNotificationDef {
  std::string anim;                 // the marker animation's path
  std::unique_ptr<CVXImage> image;  // its rows are the animation's frames; null: no marker
  std::string sound;                // played when a new notification of the key appears
  std::string text;                 // default console text, translated
  i32 suspendRadius = 500;          // postings this close merge into a shown one
  i32 activeTime = 2500;            // how long a notification stays after its last posting
  i32 changePositionTime = -1;      // least time between moves of a shown one; -1: never
  i32 frameChangeTime = 100;        // marker animation step (interface clock)
  i32 objNotifyTime = 2000;         // how long an object counts for the position
  i32 priority = 0;                 // marker priority where markers overlap

  TVXNotificationDef();
  ~TVXNotificationDef();
  TVXNotificationDef(TVXNotificationDef&&) noexcept;
  TVXNotificationDef& operator=(TVXNotificationDef&&) noexcept;
};

// What the notifications ask of the running game: its time and its
// console. The defaults answer while no game runs.
class IVXNotificationParts {
 public:
  virtual ~IVXNotificationParts() = default;
  // The current game time. Default: 0.
  virtual u32 Now() { return 0; }
  // The newest line of the game's console. Default: "".
  virtual std::string LastConsoleLine() { return {}; }
  // Prints a line on the game's console. Default: nothing.
  virtual void PrintConsole(const std::string& text) { (void)text; }
};
extern TService<IVXNotificationParts> g_NotificationParts;

// An object that posted into a shown notification, counted for its place
// until its expiry.
struct TVXNotifiedObject {
  THandle handle = 0;
  i64 expiry = 0;
};

// One shown notification of a key. Its marker (on the zoom map, which owns
// it) is found by the entry's id, never by a pointer, so the marker and the
// entry may end in either order.
struct TVXActiveNotification {
  u32 id = 0;
  TPoint average = NOTIFY_NO_PLACE;  // cached average of its objects' places
  std::vector<TVXNotifiedObject> objects;
  TPoint fixed = NOTIFY_NO_PLACE;  // the place posted without an object
  const TVXNotificationDef* def = nullptr;
  i64 lastRecompute = 0;
  i64 expiry = 0;
  bool marked = false;  // a marker was made for it

  // The fixed place, else the objects' average: recomputed when forced or
  // when the definition lets it move again (changepositiontime), dropping
  // objects whose time is out.
  TPoint GetPosition(bool force, i64 now);
  // The object counts for objnotifytime more from now (appended when new).
  void TouchObject(THandle handle, i64 now);
  // The live marker of this entry, or null.
  CVXNotificationMarker* Marker() const;
};

// Everything shown now for one key.
struct TVXNotificationState {
  const TVXNotificationDef* def = nullptr;
  // By value, in one block: a posting walks them all. Nothing keeps a
  // pointer to an entry across a posting (markers find theirs by id).
  std::vector<TVXActiveNotification> shown;

  // A posting at a place or for an object (never both): merged into a shown
  // notification near it, else a new one with the key's sound, marker and
  // console line.
  void Post(const std::string& text, TPoint place, CVXMapObj* object, u32& nextId);
};

// The notification service of a running game: the definitions by key and
// the notifications shown now. A posting of a key near one of the same key
// still shown merges into it (no second sound or line; it lasts longer).
// Local to this machine: nothing of the simulation reads it. Main thread.
class CVXNotifications {
 public:
  CVXNotifications();
  ~CVXNotifications();

  // Reads the definitions of a notifications file's text ("notification"
  // elements, attribute names without regard to case, texts translated by
  // the game's table); a key read twice takes the later values and frees
  // the earlier image (its markers go with it). The definitions read before
  // an error stay.
  [[nodiscard]] TErrorId ReadText(std::string_view text);
  [[nodiscard]] TErrorId Read(const char* path);

  // The definition of a key, or null.
  const TVXNotificationDef* Find(const std::string& key) const;
  const std::map<std::string, TVXNotificationDef, std::less<>>& Definitions() const { return definitions; }
  // The key's state (made on first use for a defined key); null for an
  // undefined key, in the editor, or without a world.
  TVXNotificationState* GetState(const std::string& key);

  // Posts a key at a map position, or without one when x or y is -1. A new
  // notification plays the key's sound (priority 2000, the interface's
  // category 6, no place), puts a marker on the zoom map when the key has
  // an animation and the place lies on the map, and prints the text (the
  // key's own when empty) unless the console's newest line already says it.
  void Post(const std::string& key, const std::string& text, i32 x, i32 y);
  // Posts a key for an object; the notification's place follows its objects.
  void PostAtObject(const std::string& key, const std::string& text, CVXMapObj* object);

  // The position of the last posting that had one; (-1, -1) before any.
  i32 LastX() const { return last.x; }
  i32 LastY() const { return last.y; }
  // The shown notification of that id, or null once it is gone.
  TVXActiveNotification* FindActive(u32 id);
  // How many notifications of a key are shown (expired ones not yet
  // dropped count).
  size_t ShownCount(const std::string& key) const;

 private:
  std::map<std::string, TVXNotificationDef, std::less<>> definitions;
  std::map<std::string, TVXNotificationState, std::less<>> states;
  TPoint last = NOTIFY_NO_PLACE;
  u32 nextId = 1;
};

// The running game's service: made by LoadNotifications (which reads the
// notifications file; a missing or damaged one is logged and leaves the
// service without definitions) and destroyed by UnloadNotifications; null
// otherwise.
CVXNotifications* GetNotifications();
void LoadNotifications();
void UnloadNotifications();
// Posts through the running game's service; nothing without one.
void PostNotification(const char* key, const char* text, i32 x, i32 y);
void PostNotificationAtObject(const char* key, const char* text, CVXMapObj* object);

// Centres the main view on a map point's projection (its screen row lifted
// by the ground's height there).
void CenterViewOnMapPoint(TPoint at);

// "ShowLastNotificationPos" and "UserNotification" (key, text, place, player
// from 1: only the local player's are posted); 0 or the first error.
class CScriptVM;
i32 RegisterNotificationBindings(CScriptVM& vm);

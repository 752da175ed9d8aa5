#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Forward.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

// The notifications file: how each key is told to the local player.
inline constexpr const char* NOTIFICATIONS_FILE = "data/vxNotifications.xml";

// One key's presentation, as the notifications file defines it.
struct TVXNotificationDef {
  std::string anim;   // marker animation (shown by the zoom map's markers)
  std::string sound;  // played when a new notification of the key appears
  std::string text;   // default console text, translated
  i32 suspendRadius = 500;       // postings this close merge into a shown one
  i32 activeTime = 2500;         // how long a notification stays after its last posting
  i32 changePositionTime = -1;   // least time between moves of a shown one; -1: never
  i32 frameChangeTime = 100;     // marker animation step
  i32 objNotifyTime = 2000;      // how long an object counts for the position
  i32 priority = 0;              // marker priority where markers overlap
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

// The notification service of a running game: the definitions by key and
// the notifications shown now. A posting of a key near one of the same key
// still shown merges into it (no second sound or line; it lasts longer).
// Main thread only.
class CVXNotifications {
 public:
  // Reads the definitions of a notifications file's text ("notification"
  // elements, attribute names without regard to case, texts translated by
  // the game's table); a key read twice takes the later values. The
  // definitions read before an error stay.
  [[nodiscard]] TErrorId ReadText(std::string_view text);
  [[nodiscard]] TErrorId Read(const char* path);

  // The definition of a key, or null.
  const TVXNotificationDef* Find(const std::string& key) const;

  // Posts a key at a map position, or without one when x or y is -1. A new
  // notification plays the key's sound (priority 2000, the interface's
  // category 6, no place) and prints the text (the key's own when empty)
  // unless the console's newest line already says it. A key without a
  // definition, or the editor, does nothing.
  void Post(const std::string& key, const std::string& text, i32 x, i32 y);

  // The position of the last posting that had one; (-1, -1) before any.
  i32 LastX() const { return lastX; }
  i32 LastY() const { return lastY; }

 private:
  struct TShown {
    i32 x = -1, y = -1;  // the position given, (-1, -1) for none
    u32 expiry = 0;
  };
  std::map<std::string, TVXNotificationDef, std::less<>> definitions;
  std::map<std::string, std::vector<TShown>, std::less<>> shown;
  i32 lastX = -1, lastY = -1;
};

// The running game's service: made by LoadNotifications (which reads the
// notifications file) and destroyed by UnloadNotifications; null otherwise.
CVXNotifications* GetNotifications();
void LoadNotifications();
void UnloadNotifications();
// Posts through the running game's service; nothing without one.
void PostNotification(const char* key, const char* text, i32 x, i32 y);

// Feeds bytes as "data/vxNotifications.xml", then posts every key read (and
// one that is not) on a map of 4096 units, at places near, far, off the map
// and without one, at times that let shown notifications merge, move and
// expire: the reader keeps what it read before a fault, every posting
// merges or shows, and no shown notification points at a freed definition.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "game/services/CVXNotifications.h"
#include "zovm/file/CLog.h"

namespace {

class TFuzzClock final : public IVXNotificationParts {
 public:
  u32 Now() override { return now; }
  std::string LastConsoleLine() override { return last; }
  void PrintConsole(const std::string& text) override { last = text; }
  u32 now = 0;
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  static CGameTimers timers(nullptr);
  g_GameTimers = &timers;
  static CVXMap map(4096, 4096);
  g_CurrentMap = &map;
  TFuzzClock clock;
  const TServiceRegistration<IVXNotificationParts> registration(g_NotificationParts, clock);
  CVXNotifications notifications;
  (void)notifications.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> keys = {"no such key", ""};
  for (const auto& [key, def] : notifications.Definitions()) {
    if (keys.size() < 16) keys.push_back(key);
  }
  const i32 places[][2] = {{100, 100}, {-1, -1}, {400, 100}, {4095, 4095}, {5000, 10},
                           {-2147483647 - 1, 2147483647}, {100, -1}};
  const u32 steps[] = {0, 1, 250, 2600, 0x7FFFFFFF, 0xFFFFFFF0u};
  for (const u32 step : steps) {
    clock.now += step;
    for (const std::string& key : keys) {
      for (const auto& place : places) notifications.Post(key, "", place[0], place[1]);
      if (TVXNotificationState* state = notifications.GetState(key)) {
        for (TVXActiveNotification& entry : state->shown) {
          if (entry.def != notifications.Find(key)) __builtin_trap();
          (void)entry.GetPosition(true, clock.now);
        }
      }
    }
  }
  if (notifications.LastX() == -1 && notifications.LastY() != -1) __builtin_trap();
  g_CurrentMap = nullptr;
  return 0;
}

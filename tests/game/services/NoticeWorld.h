#pragma once
// What the notification tests post in: an 8192-unit map as the current one
// over a game's timers, and the game's clock and console as the
// notifications see them.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "game/services/CVXNotifications.h"

namespace notice_test {

class TNoticeWorld {
 public:
  explicit TNoticeWorld(u32 size = 8192) {
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(size, size);
    g_CurrentMap = map.get();
  }
  ~TNoticeWorld() {
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
  }
  TNoticeWorld(const TNoticeWorld&) = delete;
  TNoticeWorld& operator=(const TNoticeWorld&) = delete;
  CGameTimers timers{nullptr};
  std::unique_ptr<CVXMap> map;
};

class TNoticeGame final : public IVXNotificationParts {
 public:
  u32 Now() override { return now; }
  std::string LastConsoleLine() override { return lines.empty() ? std::string() : lines.back(); }
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  u32 now = 1000;
  std::vector<std::string> lines;
};

}  // namespace notice_test

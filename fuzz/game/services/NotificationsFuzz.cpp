// Feeds bytes as "data/vxNotifications.xml", then posts every key read (and
// one that is not) at places near and far, with and without a place: the
// reader keeps what it read before a fault, postings merge or show.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/services/CVXNotifications.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CVXNotifications notifications;
  (void)notifications.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
  const char* keys[] = {"gold lack", "building attacked", "unit attacked", "", "no such key"};
  const i32 places[][2] = {{100, 100}, {-1, -1}, {400, 100}, {-2147483647 - 1, 2147483647}, {100, -1}};
  for (const char* key : keys) {
    for (const auto& place : places) notifications.Post(key, "", place[0], place[1]);
  }
  if (notifications.LastX() == -1 && notifications.LastY() != -1) __builtin_trap();
  return 0;
}

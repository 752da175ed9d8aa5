// Feeds bytes as what scripts and command files hand the environment and the
// script library: the first line is a command's "param" list, the second its
// "method", the third a key, the rest a value. The list goes through both
// upgrade registrations; key and value through the key forms, the object
// and integer readings; the bytes as ints through the view's centring.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/CHandleObject.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/EnvNatives.h"
#include "game/services/ViewNatives.h"

namespace {

struct TFuzzGame : IVXEnvironmentGame {
  std::string MapName() override { return "M1"; }
  bool FindCommand(const std::string& name, std::string& outParam, std::string& outMethod) override {
    if (name != "Upgrade") return false;
    outParam = param;
    outMethod = method;
    return true;
  }
  std::string param;
  std::string method;
};

std::string Line(const std::string& text, size_t& at) {
  const size_t end = text.find('\n', at);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? text.size() : end + 1;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool tableReady = (HandleTableReset(), true);
  (void)tableReady;
  static TFuzzGame game;
  static const TServiceRegistration<IVXEnvironmentGame> registration(g_EnvironmentGame, game);
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  game.param = Line(text, at);
  game.method = Line(text, at);
  const std::string key = Line(text, at);
  const std::string value = text.substr(at);

  CVXEnvironment env;
  g_Environment = &env;
  EnvRegisterSettlementUpgrade(2, "Upgrade");
  const i32 player = size >= 4 ? static_cast<i32>(data[0] | data[1] << 8 | data[2] << 16 | u32(data[3]) << 24) : 3;
  EnvRegisterPlayerUpgrade(player, "Upgrade");
  // Every entry the lists make lies under the map's settlement or player.
  for (const auto& [full, stored] : env.values) {
    if (full.rfind("/M1/", 0) != 0) __builtin_trap();
  }
  env.WriteStringS(key, value);
  if (env.ReadStringS(key) != value) __builtin_trap();
  (void)env.ReadIntS(key);
  const TScriptObjRef ref = EnvObjectOf(value);
  if (ref.handle != HANDLE_NONE && !HandleGet(ref.handle)) __builtin_trap();
  (void)EnvMakeKey(key.c_str(), value.c_str());
  g_Environment = nullptr;

  if (size >= 24) {
    i32 v[6];
    std::memcpy(v, data, sizeof v);
    // The view rectangle and the point the centring works with are on-screen
    // sizes; extreme ones must not overflow (the sanitizer watches).
    const TRect view{v[0] / 4, v[1] / 4, v[0] / 4 + (v[2] & 0xFFFF), v[1] / 4 + (v[3] & 0xFFFF)};
    const TRect moved = CenteredViewRect(view, {v[4] / 4, v[5] / 4});
    if (moved.left % 4 != 0 || moved.right - moved.left != view.right - view.left) __builtin_trap();
  }
  return 0;
}

// Feeds bytes as a peer's tick packet to the transport's reader. What reads
// must write and read back to the same header and commands, and a packet
// cut short at an unreadable command keeps only whole commands before it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/net/CVXTransport.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // The registry does not depend on the input: made once per process.
  static const bool ready = [] {
    GetLog().enabled = 0;
    static CCmdRegistry registry;
    // Without a script VM only the prototype check fails; the classes stand.
    (void)registry.RegisterCmds("");
    for (int i = 0; i < 3; ++i) registry.AddDescription(std::make_unique<TVXCmdInfo>());
    g_CmdRegistry = &registry;
    return true;
  }();
  (void)ready;
  const std::vector<u8> datagram(data, data + size);
  TVXTickPacket packet;
  if (ReadTickPacket(datagram, packet)) return 0;
  for (const TCmdPtr& command : packet.commands) {
    if (!command) __builtin_trap();
  }
  // Written again, the packet reads back the same.
  const Bytes commands = PersistSave([&](CVXPersistStream& stream) {
    for (TCmdPtr& command : packet.commands) {
      if (g_CmdRegistry->PersistCmd(stream, command)) __builtin_trap();
    }
  });
  const std::vector<u8> again =
      WriteTickPacket(packet, static_cast<u32>(packet.commands.size()), commands);
  TVXTickPacket back;
  bool cut = true;
  if (ReadTickPacket(again, back, &cut) || cut) __builtin_trap();
  if (back.tick != packet.tick || back.player != packet.player || !(back.hashes == packet.hashes) ||
      back.commands.size() != packet.commands.size()) {
    __builtin_trap();
  }
  return 0;
}

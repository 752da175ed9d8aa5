// Feeds bytes as a peer's tick record (checksum included) to the reader the
// transport's advance uses. Every command it hands on is whole and belongs
// to the sender; written again, the record reads back to the same fields
// and commands.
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
  if (size < 1 || size > TRANSPORT_RECORD_MAX + 1) return 0;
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
  // The first byte names the sender.
  const i32 sender = data[0] % TRANSPORT_PEER_COUNT;
  const std::vector<u8> record(data + 1, data + size);
  TVXTickRecordFields fields;
  std::vector<TCmdPtr> commands;
  const TVXTickRecordRead read = ReadTickRecord(record, sender, fields, commands);
  if (!read.fieldsRead) {
    if (!commands.empty()) __builtin_trap();
    return 0;
  }
  for (const TCmdPtr& command : commands) {
    if (!command || command->player != sender) __builtin_trap();
  }
  const Bytes bytes = PersistSave([&](CVXPersistStream& stream) {
    for (TCmdPtr& command : commands) {
      if (g_CmdRegistry->PersistCmd(stream, command)) __builtin_trap();
    }
  });
  std::vector<u8> again;
  if (WriteTickRecord(fields, bytes, again)) return 0;
  TVXTickRecordFields back;
  std::vector<TCmdPtr> backCommands;
  const TVXTickRecordRead reread = ReadTickRecord(again, sender, back, backCommands);
  if (!reread.fieldsRead || reread.badCommand || reread.foreign || back.hash != fields.hash ||
      back.lateness != fields.lateness || back.flags != fields.flags || back.delay != fields.delay ||
      backCommands.size() != commands.size()) {
    __builtin_trap();
  }
  if (TransportChecksum(again.data(), static_cast<u32>(again.size() - 2)) !=
      static_cast<u16>(again[again.size() - 2] | again[again.size() - 1] << 8)) {
    __builtin_trap();
  }
  return 0;
}

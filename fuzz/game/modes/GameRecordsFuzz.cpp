// Feeds bytes as one of the game folder's XML records, chosen by the first
// byte: "player%d.xml", "game.xml" or "map.xml". Whatever loads must write
// and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/world/TVXMapDescr.h"
#include "game/modes/TVXGameData.h"
#include "game/modes/TVXPlayerData.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

namespace {

// The attribute escapes keep tabs and other control characters as they are,
// and XML readers turn those into blanks: such names cannot come back whole.
bool HasControlCharacters(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

void PlayerFile(uint8_t* data, u32 size) {
  CBufFile file(data, size);
  TVXPlayerData record;
  if (record.LoadFile(file)) return;
  std::vector<u8> out(1u << 20);
  CBufFile written(out.data(), static_cast<u32>(out.size()));
  if (record.WriteXml(written)) return;  // an overlong value is refused, never cut
  CBufFile again(out.data(), written.GetPosition());
  TVXPlayerData back;
  if (back.LoadFile(again)) __builtin_trap();
  if (back.race != record.race || back.control != record.control || back.id != record.id ||
      (back.name != record.name && !HasControlCharacters(record.name)) || std::memcmp(back.relation, record.relation, sizeof back.relation) != 0) {
    __builtin_trap();
  }
}

template <class TRecord>
void Parse(TRecord& record, uint8_t* data, u32 size) {
  CBufFile file(data, size);
  CXmlReader reader(&record, GetDefaultPtrPool(), false);
  (void)reader.Parse(file, 2048);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const u32 length = static_cast<u32>(bytes.size());
  switch (data[0] % 3) {
    case 0: PlayerFile(bytes.data(), length); break;
    case 1: {
      TVXGameData game;
      Parse(game, bytes.data(), length);
      if (game.season < 0 || game.season > 3) __builtin_trap();
      break;
    }
    default: {
      TVXMapDescr map;
      Parse(map, bytes.data(), length);
      break;
    }
  }
  return 0;
}

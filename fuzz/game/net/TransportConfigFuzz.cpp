// Feeds bytes as "Config.ini" to the transport's configuration reader.
#include <cstddef>
#include <cstdint>

#include "game/net/CVXTransport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  // Indexed as the transport reads its configuration file.
  CHashIni ini(32, 128);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  TVXTransportConfig transport;
  ReadTransportConfig(ini, transport);
  return 0;
}

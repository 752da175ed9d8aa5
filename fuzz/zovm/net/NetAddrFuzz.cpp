// Feeds arbitrary text to the address reader (addresses come from settings
// files and the command line): it must stay inside the text, and whatever it
// accepts must write back to text that reads to the same address.
#include <cstdint>
#include <cstring>
#include <vector>

#include "zovm/net/CNetAddr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  CTCPAddr address;
  u8 bytes[NET_SOCKADDR_SIZE];
  address.GetSockAddr(bytes);
  if (NetStringToAddr(bytes, text.data()) != nullptr) return 0;
  char written[32];
  u32 length = 3;
  if (NetAddrToString(bytes, written, length) == nullptr) __builtin_trap();  // 3 bytes never fit
  if (length > sizeof(written)) __builtin_trap();
  if (NetAddrToString(bytes, written, length) != nullptr) __builtin_trap();
  if (std::strlen(written) + 1 != length) __builtin_trap();
  CTCPAddr again;
  u8 reread[NET_SOCKADDR_SIZE];
  again.GetSockAddr(reread);
  if (NetStringToAddr(reread, written) != nullptr) __builtin_trap();
  if (std::memcmp(bytes, reread, NET_SOCKADDR_SIZE) != 0) __builtin_trap();
  return 0;
}

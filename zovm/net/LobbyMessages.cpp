/*
 * Converts lobby headers, game descriptions and player records to and from little-endian bytes at
 * fixed offsets, and builds and checks the password handshake. A joiner passes the host's
 * challenge to NetLobbyBuildJoinRequest, the host tests the returned proof with
 * NetLobbyCheckProof, and the joiner reads its slot from the answer with NetLobbyAcceptedSlot. The
 * functions keep no state between calls, and output buffers must be large enough beforehand, as no
 * write function is told their size.
 */
#include "zovm/net/LobbyMessages.h"

#include <sodium.h>

#include <cstring>

#include "zovm/base/LittleEndian.h"

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;

namespace {

// Copies a text into a fixed field: at most size - 1 characters, zero-padded.
void CopyLobbyText(char* field, u32 size, const char* text) {
  std::memset(field, 0, size);
  if (!text) return;
  const size_t length = ::strnlen(text, size - 1);
  std::memcpy(field, text, length);
}

}  // namespace

void NetLobbyWriteHeader(u8* out, const TNLobbyHeader& header) {
  // A join request's header, type 9 with player 0xFFFF and length 32, becomes 09 00 00 00 FF FF 20
  // 00.
  PutU32(out, header.type);
  PutU16(out + 4, header.player);
  PutU16(out + 6, header.length);
}

TNLobbyHeader NetLobbyReadHeader(const u8* bytes) {
  TNLobbyHeader header;
  header.type = GetU32(bytes);
  header.player = GetU16(bytes + 4);
  header.length = GetU16(bytes + 6);
  return header;
}

void TNGameDesc::Write(u8* out) const {
  std::memcpy(out, name, 64);
  out[63] = 0;
  PutU16(out + 64, maxPlayers);
  PutU16(out + 66, curPlayers);
  PutU32(out + 68, gameId);
  out[72] = playerExtraSize;
  out[73] = gameExtraSize;
  std::memcpy(out + NET_LOBBY_GAME_BASE_SIZE, gameExtra, gameExtraSize);
}

bool TNGameDesc::Read(const u8* bytes, u32 length) {
  // The minimum length is tested first so that byte 73, the extra size, is there to be read. With
  // 10 extra bytes only a length of 84 passes.
  if (length < NET_LOBBY_GAME_BASE_SIZE || length != NET_LOBBY_GAME_BASE_SIZE + bytes[73]) return false;
  TNGameDesc read;
  // Copying 63 bytes leaves the last one at its initial zero, which terminates the name whatever
  // the sender wrote.
  std::memcpy(read.name, bytes, 63);
  read.maxPlayers = GetU16(bytes + 64);
  read.curPlayers = GetU16(bytes + 66);
  read.gameId = GetU32(bytes + 68);
  read.playerExtraSize = bytes[72];
  read.gameExtraSize = bytes[73];
  std::memcpy(read.gameExtra, bytes + NET_LOBBY_GAME_BASE_SIZE, read.gameExtraSize);
  *this = read;
  return true;
}

void TNGameDesc::SetName(const char* text) { CopyLobbyText(name, sizeof(name), text); }

void TNPlayerRecord::Write(u8* out, u8 extraSize) const {
  std::memcpy(out, name, 64);
  out[63] = 0;
  PutU32(out + 64, flags);
  PutU32(out + 68, ping);
  std::memcpy(out + 72, address, 16);
  std::memcpy(out + NET_LOBBY_PLAYER_BASE_SIZE, extra, extraSize);
}

// The record does not carry the size of its extra data, so reader and writer must use the same
// extraSize.
bool TNPlayerRecord::Read(const u8* bytes, u32 length, u8 extraSize) {
  if (length != WireSize(extraSize)) return false;
  TNPlayerRecord read;
  std::memcpy(read.name, bytes, 63);
  read.flags = GetU32(bytes + 64);
  read.ping = GetU32(bytes + 68);
  std::memcpy(read.address, bytes + 72, 16);
  std::memcpy(read.extra, bytes + NET_LOBBY_PLAYER_BASE_SIZE, extraSize);
  *this = read;
  return true;
}

void TNPlayerRecord::SetName(const char* text) { CopyLobbyText(name, sizeof(name), text); }

// A null password gives the same proof as an empty one, and characters past the fifteenth do not
// count.
void NetLobbyJoinProof(const u8* nonce, const char* password, u8* proof) {
  const char* key = password ? password : "";
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key),
                              ::strnlen(key, NET_LOBBY_PASSWORD_MAX));
  crypto_auth_hmacsha256_update(&state, nonce, NET_LOBBY_NONCE_SIZE);
  crypto_auth_hmacsha256_final(&state, proof);
  sodium_memzero(&state, sizeof(state));
}

bool NetLobbyCheckProof(const u8* nonce, const char* password, const u8* proof) {
  u8 expected[NET_LOBBY_PROOF_SIZE];
  NetLobbyJoinProof(nonce, password, expected);
  const bool same = crypto_verify_32(expected, proof) == 0;
  sodium_memzero(expected, sizeof(expected));
  return same;
}

bool NetLobbyBuildJoinRequest(const u8* challenge, u32 challengeLength, const char* password, u8* request) {
  // Both the real length and the header's fields are checked before the request is touched, so it
  // stays unwritten on failure.
  if (!challenge || challengeLength != NET_LOBBY_CHALLENGE_SIZE) return false;
  const TNLobbyHeader header = NetLobbyReadHeader(challenge);
  if (header.type != NET_LOBBY_CHALLENGE || header.length != NET_LOBBY_NONCE_SIZE) return false;
  NetLobbyWriteHeader(request, {NET_LOBBY_JOIN, NET_LOBBY_NO_PLAYER, static_cast<u16>(NET_LOBBY_PROOF_SIZE)});
  NetLobbyJoinProof(challenge + NET_LOBBY_HEADER_SIZE, password, request + NET_LOBBY_HEADER_SIZE);
  return true;
}

i32 NetLobbyAcceptedSlot(const u8* answer, u32 length, u16 maxPlayers) {
  if (!answer || length != NET_LOBBY_HEADER_SIZE) return -1;
  const TNLobbyHeader header = NetLobbyReadHeader(answer);
  if (header.type != NET_LOBBY_JOIN || header.length != 0) return -1;
  // With maxPlayers 4, slots 1 to 3 pass. Slot 0 is the host's, and 0xFFFF fails for any
  // maxPlayers.
  if (header.player == 0 || header.player >= maxPlayers) return -1;
  return header.player;
}

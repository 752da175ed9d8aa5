#pragma once

#include "zovm/base/Types.h"

// The lobby's wire format: every stream message and datagram of a lobby starts
// with an 8-byte header (type, player index, data length; little-endian)
// followed by the data. Datagrams use port 40444, stream connections 40445.

inline constexpr u16 NET_LOBBY_DATAGRAM_PORT = 40444;
inline constexpr u16 NET_LOBBY_STREAM_PORT = 40445;

inline constexpr u32 NET_LOBBY_HEADER_SIZE = 8;
// Search datagrams and their answers are always this long; larger datagrams
// are never read.
inline constexpr u32 NET_LOBBY_DATAGRAM_SIZE = 351;
// Slots of one game (slot 0 is the host).
inline constexpr u16 NET_LOBBY_MAX_PLAYERS = 16;
// The longest chat message, its terminating zero included.
inline constexpr u32 NET_LOBBY_CHAT_MAX = 1024;
// The join challenge's random bytes and the proof answering it.
inline constexpr u32 NET_LOBBY_NONCE_SIZE = 32;
inline constexpr u32 NET_LOBBY_PROOF_SIZE = 32;
// The longest password (characters, without the terminating zero).
inline constexpr u32 NET_LOBBY_PASSWORD_MAX = 15;
// A connection that has not sent a valid join this long after it was
// accepted is closed (a joiner answers the challenge as soon as it comes).
inline constexpr u32 NET_LOBBY_JOIN_TIMEOUT_MS = 3000;
// Connections still to join from one address: more are refused, so one
// machine renewing silent connections cannot keep every joiner out.
inline constexpr u32 NET_LOBBY_PENDING_PER_ADDRESS = 2;
// The pace of status datagrams.
inline constexpr u32 NET_LOBBY_STATUS_INTERVAL_MS = 200;

// Message types.
enum : u32 {
  NET_LOBBY_START = 1,          // host to every player; no data
  NET_LOBBY_CHAT = 2,           // the text with its terminating zero
  NET_LOBBY_KICK = 3,           // host: you are kicked; joiner: I leave
  NET_LOBBY_EMPTY_SLOT = 4,     // host: the slot is empty
  NET_LOBBY_PLAYER = 5,         // a player record
  NET_LOBBY_GET_PLAYERS = 6,    // joiner asks for every record
  NET_LOBBY_GET_GAME = 7,       // joiner asks for the game description
  NET_LOBBY_GAME = 8,           // the game description (also the answer to a search)
  NET_LOBBY_JOIN = 9,           // join request (data: the proof) / join accepted / search datagram
  NET_LOBBY_RESERVED_SLOT = 10, // host: the slot's player joined but sent no record yet
  NET_LOBBY_STATUS = 11,        // datagram: 32-bit send time (ms), echoed by its target
  NET_LOBBY_CHALLENGE = 12,     // host to a new connection: the nonce the join proof is made over
};

// The player field of a message that names no player.
inline constexpr u16 NET_LOBBY_NO_PLAYER = 0xFFFF;

struct TNLobbyHeader {
  u32 type = 0;
  u16 player = 0;
  u16 length = 0;
};

void NetLobbyWriteHeader(u8* out, const TNLobbyHeader& header);
TNLobbyHeader NetLobbyReadHeader(const u8* bytes);

// The game description: 74 bytes plus the game extra data.
inline constexpr u32 NET_LOBBY_GAME_BASE_SIZE = 74;
inline constexpr u32 NET_LOBBY_GAME_MAX_SIZE = NET_LOBBY_GAME_BASE_SIZE + 255;
struct TNGameDesc {
  char name[64] = {};  // at most 63 characters, zero-padded
  u16 maxPlayers = 0;
  u16 curPlayers = 0;  // players with a valid record
  u32 gameId = 0;
  u8 playerExtraSize = 0;
  u8 gameExtraSize = 0;
  u8 gameExtra[255] = {};

  u32 WireSize() const { return NET_LOBBY_GAME_BASE_SIZE + gameExtraSize; }
  // Writes WireSize() bytes.
  void Write(u8* out) const;
  // False (and nothing changed) unless length is exactly the size the bytes
  // declare; the name comes out terminated.
  bool Read(const u8* bytes, u32 length);
  void SetName(const char* text);
};

// A player record: 88 bytes plus the per-player extra data.
inline constexpr u32 NET_LOBBY_PLAYER_BASE_SIZE = 88;
inline constexpr u32 NET_LOBBY_PLAYER_HOST = 0x01;       // the host's own record
inline constexpr u32 NET_LOBBY_PLAYER_NO_STATUS = 0x02;  // gets no status datagrams
struct TNPlayerRecord {
  char name[64] = {};
  u32 flags = 0;
  u32 ping = 0;          // the largest average round trip this player measured (ms)
  u8 address[16] = {};   // a socket address in the sockaddr layout, family 0 while empty
  u8 extra[255] = {};

  static u32 WireSize(u8 extraSize) { return NET_LOBBY_PLAYER_BASE_SIZE + extraSize; }
  void Write(u8* out, u8 extraSize) const;
  // False unless length is exactly WireSize(extraSize); the name comes out terminated.
  bool Read(const u8* bytes, u32 length, u8 extraSize);
  void SetName(const char* text);
  void Clear() { *this = TNPlayerRecord(); }
};

// The proof a joiner sends in its join request: HMAC-SHA-256 keyed by the
// password over the host's nonce. The password itself never travels.
void NetLobbyJoinProof(const u8* nonce, const char* password, u8* proof);
// True when the proof matches (compared in constant time).
bool NetLobbyCheckProof(const u8* nonce, const char* password, const u8* proof);

// The joiner's side of the handshake, for the locator: the challenge the host
// sends first is NET_LOBBY_HEADER_SIZE + NET_LOBBY_NONCE_SIZE bytes; from it
// the join request (NET_LOBBY_JOIN_REQUEST_SIZE bytes) is built. False when
// the challenge is malformed.
inline constexpr u32 NET_LOBBY_CHALLENGE_SIZE = NET_LOBBY_HEADER_SIZE + NET_LOBBY_NONCE_SIZE;
inline constexpr u32 NET_LOBBY_JOIN_REQUEST_SIZE = NET_LOBBY_HEADER_SIZE + NET_LOBBY_PROOF_SIZE;
bool NetLobbyBuildJoinRequest(const u8* challenge, u32 challengeLength, const char* password, u8* request);
// The slot the host's answer to a join request gives, or -1 when the answer is
// anything but an acceptance (type 9, no data) of a joiner's slot (1 to
// maxPlayers - 1): such an answer ends the join as a refusal would.
i32 NetLobbyAcceptedSlot(const u8* answer, u32 length, u16 maxPlayers);

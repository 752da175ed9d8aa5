#pragma once

#include <array>
#include <memory>

#include "zovm/base/Types.h"

// The transport's datagrams travel sealed (wire layout 2): the datagram, then
// a trailer of the layout's number (1 byte), the game's id (4 bytes,
// little-endian) and the first 8 bytes of an HMAC-SHA-256 keyed by the
// game's session key over everything before it. A receiver opens a datagram
// before it parses a byte of it: another game's datagram, one of layout 1
// (no trailer) or one whose tag does not match is dropped, and no sender that
// lacks the key can make one that is taken.

inline constexpr u8 TRANSPORT_WIRE_LAYOUT = 2;
inline constexpr u32 TRANSPORT_SESSION_KEY_SIZE = 32;
inline constexpr u32 TRANSPORT_MAC_SIZE = 8;
inline constexpr u32 TRANSPORT_SEAL_SIZE = 1 + 4 + TRANSPORT_MAC_SIZE;

// One game's transport secret: its id and its random key. The lobby's host
// draws both when the game starts and hands them to every player over its
// connection.
struct TTransportSession {
  u32 gameId = 0;
  std::array<u8, TRANSPORT_SESSION_KEY_SIZE> key{};
  bool set = false;

  // A fresh id and key from the system's random source.
  static TTransportSession Random();
  // The id and key of a game started without a lobby (every machine from
  // the same settings): stretched from the shared password with Argon2id,
  // salted with the context (the peer table), so every machine of the game
  // comes to the same key and a copied datagram tells nothing cheap about
  // the password. Unset for an empty password or when the stretching fails.
  static TTransportSession FromPassword(const char* password, const u8* context, u32 contextLength);
  // The 36 bytes the lobby's start message carries (id, then key) and back;
  // Read is false for any other length.
  static constexpr u32 WIRE_SIZE = 4 + TRANSPORT_SESSION_KEY_SIZE;
  void Write(u8* out) const;
  bool Read(const u8* bytes, u32 length);
  // Forgets the key (overwrites it).
  void Clear();
};

// The keyed state of a session, made once: sealing and opening then cost one
// pass over the datagram.
class CTransportSealer {
 public:
  CTransportSealer();
  ~CTransportSealer();
  CTransportSealer(const CTransportSealer&) = delete;
  CTransportSealer& operator=(const CTransportSealer&) = delete;

  void SetSession(const TTransportSession& session);
  bool HasSession() const { return hasSession; }
  u32 GameId() const { return gameId; }

  // Writes the trailer after the length bytes of bytes (which must have room
  // for TRANSPORT_SEAL_SIZE more) and gives the length on the wire.
  u32 Seal(u8* bytes, u32 length) const;
  // The length of the datagram inside a sealed one of wireLength bytes, or
  // 0 when it is not this session's (too short, another layout or game, a
  // wrong MAC; compared in constant time).
  u32 Open(const u8* bytes, u32 wireLength) const;

 private:
  void Mac(const u8* bytes, u32 length, u8* out) const;

  struct TState;
  std::unique_ptr<TState> state;
  u32 gameId = 0;
  bool hasSession = false;
};

// The session of the game about to start, process-wide: the lobby sets it
// when its game starts (the host draws it, a joiner takes it from the
// host's start message) and the transport seals with it. Unset: a transport
// has no key and refuses to start.
void SetTransportSession(const TTransportSession& session);
const TTransportSession& CurrentTransportSession();

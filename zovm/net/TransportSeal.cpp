/*
 * Authenticates datagrams with a keyed tag; the datagram itself stays readable. A session comes
 * from random bytes, a password or its wire form, and SetSession turns its key into an HMAC state
 * that Mac copies for each datagram. Seal appends the trailer, and Open repeats the same
 * computation over the same bytes before it reports a length. A sealer takes its key when
 * SetSession is called, so a later change to the process-wide session does not reach it.
 */
#include "zovm/net/TransportSeal.h"

#include <sodium.h>

#include <cstring>

struct CTransportSealer::TState {
  crypto_auth_hmacsha256_state keyed;
};

TTransportSession TTransportSession::Random() {
  TTransportSession session;
  // sodium_init is idempotent and makes randombytes safe to call.
  if (sodium_init() < 0) return session;
  randombytes_buf(session.key.data(), session.key.size());
  session.gameId = randombytes_random();
  session.set = true;
  return session;
}

TTransportSession TTransportSession::FromPassword(const char* password, const u8* context, u32 contextLength) {
  TTransportSession session;
  if (!password || !*password || sodium_init() < 0) return session;
  u8 salt[crypto_pwhash_SALTBYTES];
  // The salt has a fixed size while the context may be longer or shorter, so it is hashed down to
  // fit. Equal contexts give equal salts.
  crypto_generichash(salt, sizeof salt, context, contextLength, nullptr, 0);
  u8 derived[WIRE_SIZE];
  if (crypto_pwhash(derived, sizeof derived, password, std::strlen(password), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return session;
  }
  (void)session.Read(derived, sizeof derived);
  sodium_memzero(derived, sizeof derived);
  return session;
}

void TTransportSession::Write(u8* out) const {
  for (u32 i = 0; i < 4; ++i) out[i] = static_cast<u8>(gameId >> (8 * i));
  std::memcpy(out + 4, key.data(), key.size());
}

bool TTransportSession::Read(const u8* bytes, u32 length) {
  if (!bytes || length != WIRE_SIZE) return false;
  // Byte 3 is widened before its shift, because as an int a value of 128 or more would reach the
  // sign bit. Bytes 01 02 00 80 give 0x80000201.
  gameId = static_cast<u32>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<u32>(bytes[3]) << 24;
  std::memcpy(key.data(), bytes + 4, key.size());
  set = true;
  return true;
}

void TTransportSession::Clear() {
  sodium_memzero(key.data(), key.size());
  gameId = 0;
  set = false;
}

CTransportSealer::CTransportSealer() : state(std::make_unique<TState>()) {}

CTransportSealer::~CTransportSealer() { sodium_memzero(state.get(), sizeof(TState)); }

void CTransportSealer::SetSession(const TTransportSession& session) {
  sodium_memzero(state.get(), sizeof(TState));
  hasSession = session.set;
  gameId = session.gameId;
  if (hasSession) crypto_auth_hmacsha256_init(&state->keyed, session.key.data(), session.key.size());
}

void CTransportSealer::Mac(const u8* bytes, u32 length, u8* out) const {
  // Finishing an HMAC uses up its state, so a copy is finished and the keyed original serves the
  // next datagram.
  crypto_auth_hmacsha256_state work = state->keyed;
  u8 full[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_update(&work, bytes, length);
  crypto_auth_hmacsha256_final(&work, full);
  std::memcpy(out, full, TRANSPORT_MAC_SIZE);
  sodium_memzero(&work, sizeof(work));
}

u32 CTransportSealer::Seal(u8* bytes, u32 length) const {
  u8* trailer = bytes + length;
  trailer[0] = TRANSPORT_WIRE_LAYOUT;
  for (u32 i = 0; i < 4; ++i) trailer[1 + i] = static_cast<u8>(gameId >> (8 * i));
  // The tag covers the layout byte and the id too: for a 100-byte datagram bytes 0 to 104 are
  // hashed and the tag fills 105 to 112.
  Mac(bytes, length + 5, trailer + 5);
  return length + TRANSPORT_SEAL_SIZE;
}

u32 CTransportSealer::Open(const u8* bytes, u32 wireLength) const {
  // An empty datagram is refused as well, since 0 is the failure answer: 13 wire bytes give 0,
  // while 14 can give 1.
  if (!hasSession || wireLength <= TRANSPORT_SEAL_SIZE) return 0;
  const u32 length = wireLength - TRANSPORT_SEAL_SIZE;
  const u8* trailer = bytes + length;
  if (trailer[0] != TRANSPORT_WIRE_LAYOUT) return 0;
  const u32 id = static_cast<u32>(trailer[1] | trailer[2] << 8 | trailer[3] << 16) | static_cast<u32>(trailer[4]) << 24;
  if (id != gameId) return 0;
  u8 expected[TRANSPORT_MAC_SIZE];
  Mac(bytes, length + 5, expected);
  return sodium_memcmp(expected, trailer + 5, TRANSPORT_MAC_SIZE) == 0 ? length : 0;
}

namespace {

TTransportSession g_transportSession;

}  // namespace

void SetTransportSession(const TTransportSession& session) {
  g_transportSession.Clear();
  g_transportSession = session;
}

const TTransportSession& CurrentTransportSession() { return g_transportSession; }

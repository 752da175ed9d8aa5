#pragma once

#include <atomic>
#include <string>

#include "zovm/base/Types.h"

// One GET over HTTPS with the peer's certificate and host name verified.
struct TOsHttpsRequest {
  const char* url = nullptr;  // "https://" only; any other scheme is refused
  const char* userAgent = nullptr;
  // PEM file of the authorities trusted in place of the system's; null or
  // empty: the system's.
  const char* caFile = nullptr;
  u32 limit = 0;  // the body is kept up to this many bytes, the rest dropped
  u32 connectTimeoutMs = 0;
  u32 totalTimeoutMs = 0;
  // Set by another thread to give up; the request ends within ~50 ms.
  const std::atomic<bool>* cancel = nullptr;
};

enum class TOsHttpsResult : u8 {
  ANSWERED,   // status holds the server's HTTP status, body its first bytes
  FAILED,     // no answer: no connection, refused certificate, timeout...
  REFUSED,    // the address is not an https address
  CANCELLED,
};

// Sends no cookies and asks every cache on the way for a fresh answer. Safe
// on any thread. status is 0 and body empty unless ANSWERED.
TOsHttpsResult OsHttpsGet(const TOsHttpsRequest& request, u32& status, std::string& body);

#pragma once

#include <atomic>
#include <string>

#include "zovm/base/CObject.h"

ZV_ERROR_WORD(ERR_NOANSWER, "NOANSWER");    // no connection, an untrusted peer, a timeout
ZV_ERROR_WORD(ERR_NOTHTTPS, "NOTHTTPS");    // the address is not an https address
ZV_ERROR_WORD(ERR_CANCELLED, "CANCELLED");  // the cancel flag was set

struct THttpsOptions {
  std::string userAgent;
  // PEM file of the authorities trusted in place of the system's (a test's
  // own); empty: the system's. Verification itself is never turned off.
  std::string caFile;
  u32 connectTimeoutMs = 15000;
  u32 totalTimeoutMs = 60000;
};

// GETs url over verified HTTPS, without cookies and past every cache. On
// success status is the HTTP status and body the answer's first limit bytes
// (the rest is not read). cancel (may be null), set by another thread, ends
// the request within a fraction of a second. Safe on any thread.
[[nodiscard]] TErrorId HttpsGet(const char* url, u32 limit, const THttpsOptions& options,
                                const std::atomic<bool>* cancel, u32& status, std::string& body);

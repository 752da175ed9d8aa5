/*
 * Packs the caller's options into one OS request, which borrows their strings by pointer for the
 * call, and turns its result into an error word.
 */
#include "zovm/base/HttpsGet.h"

#include "zovm/os/OsHttp.h"

TErrorId HttpsGet(const char* url, u32 limit, const THttpsOptions& options, const std::atomic<bool>* cancel,
                  u32& status, std::string& body) {
  TOsHttpsRequest request;
  request.url = url;
  request.userAgent = options.userAgent.c_str();
  request.caFile = options.caFile.c_str();
  request.limit = limit;
  request.connectTimeoutMs = options.connectTimeoutMs;
  request.totalTimeoutMs = options.totalTimeoutMs;
  request.cancel = cancel;
  switch (OsHttpsGet(request, status, body)) {
    case TOsHttpsResult::ANSWERED:
      return nullptr;
    case TOsHttpsResult::REFUSED:
      return ERR_NOTHTTPS;
    case TOsHttpsResult::CANCELLED:
      return ERR_CANCELLED;
    // Leaves the switch so that the last return answers for this result.
    case TOsHttpsResult::FAILED:
      break;
  }
  return ERR_NOANSWER;
}

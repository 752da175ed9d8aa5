#include "zovm/os/OsHttp.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <curl/curl.h>

namespace {

constexpr char HTTPS_SCHEME[] = "https://";
// How long one wait for the socket lasts before the cancel flag is read again.
constexpr int CANCEL_POLL_MS = 50;

// libcurl's process-wide state, counted: init and cleanup pair up on each
// request (both are thread-safe in the libcurl we build against).
class CCurlGlobal {
 public:
  CCurlGlobal() : ok(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CCurlGlobal() {
    if (ok) curl_global_cleanup();
  }
  CCurlGlobal(const CCurlGlobal&) = delete;
  CCurlGlobal& operator=(const CCurlGlobal&) = delete;
  bool ok;
};

struct TCurlEasy {
  TCurlEasy() : handle(curl_easy_init()) {}
  ~TCurlEasy() {
    if (handle) curl_easy_cleanup(handle);
  }
  TCurlEasy(const TCurlEasy&) = delete;
  TCurlEasy& operator=(const TCurlEasy&) = delete;
  CURL* handle;
};

struct TCurlMulti {
  TCurlMulti() : handle(curl_multi_init()) {}
  ~TCurlMulti() {
    if (handle) curl_multi_cleanup(handle);
  }
  TCurlMulti(const TCurlMulti&) = delete;
  TCurlMulti& operator=(const TCurlMulti&) = delete;
  CURLM* handle;
};

struct TCurlHeaders {
  ~TCurlHeaders() { curl_slist_free_all(list); }
  curl_slist* list = nullptr;
};

// A peer that hangs up while the request writes raises SIGPIPE on this
// thread, which would end the program: the signal is held back for the
// request and a pending one taken away after it.
class CSigpipeHold {
 public:
  CSigpipeHold() {
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    held = pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0;
  }
  ~CSigpipeHold() {
    if (!held) return;
    if (!pendingBefore) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  CSigpipeHold(const CSigpipeHold&) = delete;
  CSigpipeHold& operator=(const CSigpipeHold&) = delete;

 private:
  sigset_t pipe;
  sigset_t previous;
  bool pendingBefore = false;
  bool held = false;
};

struct TBodySink {
  std::string* body;
  u32 limit;
  bool full = false;
};

// Keeps the body up to the limit; at the limit the transfer is ended (the
// short return makes libcurl stop with a write error, which the caller takes
// for a complete, cut answer).
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  TBodySink& sink = *static_cast<TBodySink*>(user);
  const size_t bytes = size * count;
  const size_t room = sink.limit - sink.body->size();
  const size_t kept = std::min(bytes, room);
  sink.body->append(data, kept);
  if (sink.body->size() >= sink.limit) {
    sink.full = true;
    return kept == bytes ? kept : 0;
  }
  return kept;
}

// Also called during the connection and the TLS handshake.
int TransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool>* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

bool Cancelled(const TOsHttpsRequest& request) { return request.cancel && request.cancel->load(); }

}  // namespace

TOsHttpsResult OsHttpsGet(const TOsHttpsRequest& request, u32& status, std::string& body) {
  status = 0;
  body.clear();
  if (!request.url || std::strncmp(request.url, HTTPS_SCHEME, sizeof(HTTPS_SCHEME) - 1) != 0) {
    return TOsHttpsResult::REFUSED;
  }
  if (Cancelled(request)) return TOsHttpsResult::CANCELLED;
  CSigpipeHold sigpipe;
  CCurlGlobal global;
  if (!global.ok) return TOsHttpsResult::FAILED;
  TCurlEasy easy;
  TCurlMulti multi;
  TCurlHeaders headers;
  if (!easy.handle || !multi.handle) return TOsHttpsResult::FAILED;
  CURL* curl = easy.handle;
  headers.list = curl_slist_append(headers.list, "Cache-Control: no-cache");
  if (headers.list) headers.list = curl_slist_append(headers.list, "Pragma: no-cache");
  if (!headers.list) return TOsHttpsResult::FAILED;
  TBodySink sink{&body, request.limit};

  bool set = curl_easy_setopt(curl, CURLOPT_URL, request.url) == CURLE_OK;
  // No other scheme, also not through a redirect (none is followed anyway).
  set = set && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (set && request.caFile && *request.caFile) {
    set = curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile) == CURLE_OK &&
          curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (set && request.userAgent) set = curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK;
  // The cookie engine stays off: no cookie file, no cookie jar.
  set = set && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs)) ==
                   CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs)) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferProgress) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel) == CURLE_OK;
  if (!set || curl_multi_add_handle(multi.handle, curl) != CURLM_OK) return TOsHttpsResult::FAILED;

  // The multi loop waits in short steps, so a cancel is seen even while the
  // server sends nothing (the progress callback alone may wait a second).
  CURLcode done = CURLE_OK;
  bool finished = false;
  while (!finished) {
    if (Cancelled(request)) break;
    int running = 0;
    if (curl_multi_perform(multi.handle, &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.handle, &left)) {
        if (message->msg == CURLMSG_DONE) {
          done = message->data.result;
          finished = true;
        }
      }
      if (!finished) break;
      continue;
    }
    if (curl_multi_poll(multi.handle, nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) break;
  }
  (void)curl_multi_remove_handle(multi.handle, curl);
  if (Cancelled(request)) {
    body.clear();
    return TOsHttpsResult::CANCELLED;
  }
  const bool complete = finished && (done == CURLE_OK || (done == CURLE_WRITE_ERROR && sink.full));
  long code = 0;
  if (!complete || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) {
    body.clear();
    return TOsHttpsResult::FAILED;
  }
  status = static_cast<u32>(code);
  return TOsHttpsResult::ANSWERED;
}

/*
 * Serves prepared answers over TLS to one client at a time. Start makes the certificate and the
 * listening socket, then starts the thread; Serve accepts connections and hands each to ServeOne,
 * which reads a request, records it and answers from the route table. The test's thread and the
 * server's share routes and seen under the lock, while the atomic stop flag ends the waits. Routes
 * are looked up as each request arrives, so they may be set before or after Start.
 */
#include "tests/support/HttpsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The longest wait before stop is looked at again, and so about how long the destructor waits for
// an idle server.
constexpr int SERVER_POLL_MS = 20;
// Bounds each blocking read or write, so a client that goes silent cannot hold the thread, and the
// destructor's join, forever.
constexpr int SOCKET_TIMEOUT_S = 5;
// Compared before each read, so a request can pass it by less than one buffer: 16383 + 2048 =
// 18431 bytes at most.
constexpr std::size_t REQUEST_LIMIT = 16384;

struct TPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TX509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct TSslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A self-signed certificate for altName over a fresh P-256 key.
bool MakeCertificate(const char* altName, std::unique_ptr<EVP_PKEY, TPkeyFree>& key,
                     std::unique_ptr<X509, TX509Free>& cert) {
  key.reset(EVP_EC_gen("P-256"));
  cert.reset(X509_new());
  if (!key || !cert) return false;
  X509* x = cert.get();
  // X.509 counts versions from zero: 2 means version 3, which extensions need.
  if (!X509_set_version(x, 2) || !ASN1_INTEGER_set(X509_get_serialNumber(x), 1)) return false;
  // Valid from an hour ago, which tolerates a slightly slow clock, until a day from now.
  if (!X509_gmtime_adj(X509_getm_notBefore(x), -3600) || !X509_gmtime_adj(X509_getm_notAfter(x), 86400)) return false;
  if (!X509_set_pubkey(x, key.get())) return false;
  X509_NAME* name = X509_get_subject_name(x);
  const auto* common = reinterpret_cast<const unsigned char*>("update test server");
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common, -1, -1, 0)) return false;
  if (!X509_set_issuer_name(x, name)) return false;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altName);
  if (!extension) return false;
  const int added = X509_add_ext(x, extension, -1);
  // X509_add_ext stores a copy, so ours is freed whether or not it was added.
  X509_EXTENSION_free(extension);
  // Signing comes last because the signature covers all the fields set above. X509_sign returns
  // the signature's size, or 0 on failure.
  return added && X509_sign(x, key.get(), EVP_sha256()) > 0;
}

bool WritePem(const std::string& path, X509* cert) {
  BIO* file = BIO_new_file(path.c_str(), "w");
  if (!file) return false;
  const bool written = PEM_write_bio_X509(file, cert) == 1;
  BIO_free(file);
  return written;
}

}  // namespace

CHttpsTestServer::CHttpsTestServer(const char* name) : altName(name) {}

// The thread uses the listener and the TLS context, so it is joined before either is released.
// This also works after a failed Start: the thread is not joinable, listener may be -1, and
// SSL_CTX_free accepts null.
CHttpsTestServer::~CHttpsTestServer() {
  stop = true;
  if (thread.joinable()) thread.join();
  if (listener >= 0) close(listener);
  SSL_CTX_free(static_cast<SSL_CTX*>(sslContext));
}

std::string CHttpsTestServer::Start(const std::string& certificateFile) {
  std::unique_ptr<EVP_PKEY, TPkeyFree> key;
  std::unique_ptr<X509, TX509Free> cert;
  if (!MakeCertificate(altName.c_str(), key, cert)) return "certificate not made";
  if (!WritePem(certificateFile, cert.get())) return "certificate not written";
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // Stored before the checks, so that the destructor frees it when a later step fails.
  sslContext = context;
  if (!context || SSL_CTX_use_certificate(context, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
    return "TLS context not made";
  }
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return "no socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left 0, so the system picks a free one, and getsockname reads it back into
  // address.
  socklen_t length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "not listening";
  }
  port = ntohs(address.sin_port);
  // Started last, since the thread reads listener and sslContext without the lock.
  thread = std::thread([this] { Serve(); });
  return {};
}

std::string CHttpsTestServer::Origin() const { return "https://127.0.0.1:" + std::to_string(port); }

void CHttpsTestServer::Answer(const std::string& path, u32 status, const std::string& body) {
  std::lock_guard<std::mutex> guard(lock);
  // Replaces any earlier route of the path, a stall included.
  routes[path] = TRoute{status, body, false};
}

void CHttpsTestServer::Stall(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock);
  routes[path] = TRoute{0, {}, true};
}

std::vector<CHttpsTestServer::TRequest> CHttpsTestServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock);
  return seen;
}

void CHttpsTestServer::Serve() {
  // A client that hangs up early must not end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stop) {
    pollfd waiting{listener, POLLIN, 0};
    // Zero is a timeout and a negative value an error; both lead back to the stop test.
    if (poll(&waiting, 1, SERVER_POLL_MS) <= 0) continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{SOCKET_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    ServeOne(fd);
    close(fd);
  }
}

void CHttpsTestServer::ServeOne(int fd) {
  std::unique_ptr<SSL, TSslFree> ssl(SSL_new(static_cast<SSL_CTX*>(sslContext)));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();  // a client that refused the certificate
    return;
  }
  std::string request;
  char buffer[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < REQUEST_LIMIT) {
    const int got = SSL_read(ssl.get(), buffer, sizeof(buffer));
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t lineEnd = request.find("\r\n");
  const std::size_t pathStart = request.find(' ');
  // A missing first space is passed on as npos, because npos + 1 would wrap to 0 and search from
  // the start.
  const std::size_t pathEnd = pathStart == std::string::npos ? pathStart : request.find(' ', pathStart + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6 and lineEnd is 15, so the path is the 2
  // characters from 4. Both spaces must lie in the first line.
  if (lineEnd == std::string::npos || pathEnd == std::string::npos || pathEnd > lineEnd) return;
  TRequest seenRequest{request.substr(pathStart + 1, pathEnd - pathStart - 1), request.substr(lineEnd + 2)};
  TRoute route;
  {
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(seenRequest);
    const auto found = routes.find(seenRequest.path);
    // Copied, so the lock is not held while sending or stalling; an unlisted path keeps the
    // default 404 and an empty body.
    if (found != routes.end()) route = found->second;
  }
  // The connection stays open until the server stops, and since one thread serves everyone, no
  // later client is answered either.
  if (route.stall) {
    while (!stop) poll(nullptr, 0, SERVER_POLL_MS);
    return;
  }
  std::string answer = "HTTP/1.1 " + std::to_string(route.status) + " Answer\r\nContent-Type: text/xml\r\n" +
                       "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       route.body;
  std::size_t sent = 0;
  while (sent < answer.size()) {
    const int put = SSL_write(ssl.get(), answer.data() + sent, static_cast<int>(answer.size() - sent));
    if (put <= 0) break;  // the client stopped reading (a cut answer)
    sent += static_cast<std::size_t>(put);
  }
  // OpenSSL does not allow a shutdown after a fatal error, so only a fully sent answer gets one.
  if (sent == answer.size()) SSL_shutdown(ssl.get());
  // The error queue belongs to the thread; leftovers could be taken for errors of the next
  // connection.
  ERR_clear_error();
}

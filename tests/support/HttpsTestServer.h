#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zovm/base/Types.h"

// An HTTPS server of the test's own on 127.0.0.1 (an ephemeral port), with a
// self-signed certificate made at start-up. Each connection carries one GET;
// the answer comes from a table of paths (404 for the rest). A path may stall:
// the request is read and nothing is ever sent back.
class CHttpsTestServer {
 public:
  struct TRequest {
    std::string path;
    std::string headers;  // the request's header lines as sent
  };

  // altName: the certificate's subject alternative name in OpenSSL's
  // notation ("IP:127.0.0.1", "DNS:elsewhere.test").
  explicit CHttpsTestServer(const char* altName = "IP:127.0.0.1");
  ~CHttpsTestServer();
  CHttpsTestServer(const CHttpsTestServer&) = delete;
  CHttpsTestServer& operator=(const CHttpsTestServer&) = delete;

  // Makes the certificate (written as PEM to certificateFile), listens and
  // serves on a thread. Empty on success, else what failed.
  std::string Start(const std::string& certificateFile);
  // "https://127.0.0.1:<port>"
  std::string Origin() const;

  void Answer(const std::string& path, u32 status, const std::string& body);
  void Stall(const std::string& path);
  // The requests read so far, in order.
  std::vector<TRequest> Requests() const;

 private:
  struct TRoute {
    u32 status = 404;
    std::string body;
    bool stall = false;
  };
  void Serve();
  void ServeOne(int fd);

  std::string altName;
  int listener = -1;
  u16 port = 0;
  void* sslContext = nullptr;  // SSL_CTX, kept out of this header
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::map<std::string, TRoute> routes;  // under lock
  std::vector<TRequest> seen;            // under lock
  std::thread thread;
};

/*
 * Runs HttpsGet against a TLS server in the same process, started by the fixture for each test. A
 * test registers an answer or a stall for a path, makes the request, and then checks the returned
 * error id, the status and body outputs, and the server's own list of received requests. A null
 * return means that an answer arrived, whatever its status. The options name the server's
 * certificate file as the one to trust, so a test that needs a refusal swaps that file, the host
 * or the scheme.
 */
#include "zovm/base/HttpsGet.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/HttpsTestServer.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char NOTES_PATH[] = "/notes.xml";

class HttpsGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns an empty string on success. A fatal failure here makes GoogleTest skip the
    // test body, so no test runs without its server.
    ASSERT_EQ(server.Start(dir / "server.pem"), "");
    options.userAgent = "Test Agent 1.0";
    options.caFile = dir / "server.pem";
  }
  // Declared before the server: members are destroyed in reverse order, so the folder with the
  // certificate outlives the server that uses it.
  TempDir dir;
  CHttpsTestServer server;
  THttpsOptions options;
};

TEST_F(HttpsGetTest, AnswersWithStatusAndBodyWithoutCookiesOrCaches) {
  server.Answer(NOTES_PATH, 200, "<notes/>");
  u32 status = 0;
  std::string body;
  // The body is 8 bytes, well below the limit of 100. The null pointer stands where a cancel flag
  // could go.
  ASSERT_EQ(HttpsGet((server.Origin() + NOTES_PATH).c_str(), 100, options, nullptr, status, body), nullptr);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(body, "<notes/>");

  // A status other than 200 is an answer too; the caller decides.
  ASSERT_EQ(HttpsGet((server.Origin() + "/missing.xml").c_str(), 100, options, nullptr, status, body), nullptr);
  EXPECT_EQ(status, 404u);

  const std::vector<CHttpsTestServer::TRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, NOTES_PATH);
  // A reference into the local copy of the request list, which therefore has to stay alive as long
  // as the headers are read.
  const std::string& headers = requests[0].headers;
  EXPECT_NE(headers.find("User-Agent: Test Agent 1.0\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Cache-Control: no-cache\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Pragma: no-cache\r\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Cookie"), std::string::npos) << headers;
}

TEST_F(HttpsGetTest, KeepsTheBodyUpToTheLimit) {
  const std::string big(200000, 'b');
  server.Answer(NOTES_PATH, 200, big);
  struct Case {
    u32 limit;
    std::size_t want;
  };
  // A body longer than the limit is cut and still counts as a success: with limit 65520 the first
  // 65520 of 200000 bytes arrive. A limit above the length changes nothing, so 250000 gives all
  // 200000 bytes.
  const Case cases[] = {{65520, 65520}, {200000, 200000}, {250000, 200000}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    u32 status = 0;
    std::string body;
    ASSERT_EQ(HttpsGet((server.Origin() + NOTES_PATH).c_str(), c.limit, options, nullptr, status, body), nullptr);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(body, big.substr(0, c.want));
  }
}

TEST_F(HttpsGetTest, RefusesPeersItCannotVerifyAndPlainHttp) {
  server.Answer(NOTES_PATH, 200, "<notes/>");
  // A second server's certificate: valid, but not the one this server shows.
  CHttpsTestServer other;
  ASSERT_EQ(other.Start(dir / "other.pem"), "");
  // A server whose certificate names another host.
  CHttpsTestServer elsewhere("DNS:elsewhere.test");
  ASSERT_EQ(elsewhere.Start(dir / "elsewhere.pem"), "");
  // This server is asked with its own certificate file as the authority, so trust holds and only
  // the host name can fail.
  elsewhere.Answer(NOTES_PATH, 200, "<notes/>");

  struct Case {
    const char* name;
    std::string url;
    std::string caFile;
    TErrorId want;
  };
  // Drops the five characters "https" and keeps the rest, so the plain address names the same
  // server and differs in its scheme alone.
  const std::string plain = "http" + server.Origin().substr(5);
  // Failures of the certificate check report ERR_NOANSWER, like a server that gives no answer; a
  // scheme other than https has its own id.
  const Case cases[] = {
      {"untrusted certificate", server.Origin() + NOTES_PATH, dir / "other.pem", ERR_NOANSWER},
      {"system authorities only", server.Origin() + NOTES_PATH, "", ERR_NOANSWER},
      {"host not named", elsewhere.Origin() + NOTES_PATH, dir / "elsewhere.pem", ERR_NOANSWER},
      {"plain http", plain + NOTES_PATH, dir / "server.pem", ERR_NOTHTTPS},
      {"other scheme", "file:///etc/hostname", "", ERR_NOTHTTPS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpsOptions refused = options;
    refused.caFile = c.caFile;
    // Neither output starts out cleared, so the checks below prove that a refused request resets
    // both and leaves no stale values with the caller.
    u32 status = 7;
    std::string body = "old";
    EXPECT_EQ(HttpsGet(c.url.c_str(), 100, refused, nullptr, status, body), c.want);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(body, "");
  }
  // No request reached a server: the handshakes failed first.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(HttpsGetTest, CancelEndsARequestToAStalledServer) {
  server.Stall(NOTES_PATH);
  THttpsOptions patient = options;
  // Two minutes, far above the ten seconds allowed at the end, so a quick return can only come
  // from the cancel flag and not from this timeout.
  patient.totalTimeoutMs = 120000;
  std::atomic<bool> cancel{false};
  // A plain variable is enough: the request thread writes it, and this thread reads it only after
  // join.
  TErrorId result = nullptr;
  std::thread request([&] {
    u32 status = 0;
    std::string body;
    result = HttpsGet((server.Origin() + NOTES_PATH).c_str(), 100, patient, &cancel, status, body);
  });
  // The request reaches the server (a bound, so a fault fails instead of hanging).
  const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.Requests().empty() && std::chrono::steady_clock::now() < asked) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not an ASSERT: that would leave the test with the thread still joinable, and the destructor of
  // std::thread would then end the whole program.
  EXPECT_FALSE(server.Requests().empty());
  const auto cancelled = std::chrono::steady_clock::now();
  cancel = true;
  request.join();
  EXPECT_EQ(result, ERR_CANCELLED);
  // Long before the request's own timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
}

}  // namespace

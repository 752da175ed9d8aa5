/*
 * Checks how the updater fetches update notes, stores them in a file and raises the flag the menu
 * asks for. A check first looks at local state (unread notes, the age of the file, the
 * connection), then asks the language address and after it the fallback, and writes the file only
 * when the text differs. The first tests use a source that answers from a table, and the later
 * ones run the program's HTTPS source against a local server. Some call Check directly; others go
 * through the global updater, whose thread must be joined before its outcome is read.
 */
#include "game/services/Updater.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/HttpsTestServer.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"

namespace {

// Answers each address from a table (status and body); records the requests.
class CTableSource : public CUpdateSource {
 public:
  bool IsConnected() override { return connected; }
  // An address missing from the table returns false, which plays a server that gives no answer. A
  // known one returns true with whatever status it has, 404 included. The body is cut to limit +
  // extra, so with extra at 0 the source keeps to the limit itself.
  bool Fetch(const std::string& address, u32 limit, const std::atomic<bool>&, u32& status,
             std::string& body) override {
    requests.push_back(address);
    const auto found = answers.find(address);
    if (found == answers.end()) return false;
    status = found->second.first;
    body = found->second.second.substr(0, limit + extra);
    return true;
  }
  bool connected = true;
  u32 extra = 0;  // a source that sends more than asked
  std::map<std::string, std::pair<u32, std::string>> answers;
  std::vector<std::string> requests;
};

constexpr char BASE[] = "https://notes.test/update";
// Far enough past any file made now that the notes count as old.
constexpr u64 LATER = UPDATE_INTERVAL + 36000000000ull;

class UpdaterTest : public CurrentFolderTest {
 protected:
  // The tests move the updater's clock instead of ageing files. The offset counts ten million
  // ticks to the second, so LATER lies 3600 seconds past UPDATE_INTERVAL, and a file written just
  // now already counts as old.
  TUpdaterSettings Settings(u64 offset = LATER) {
    TUpdaterSettings settings;
    settings.language = "German";
    settings.baseAddress = BASE;
    settings.now = CurrentFileTime() + offset;
    return settings;
  }
  std::string Notes() {
    TErrorId err = nullptr;
    u32 size = 0;
    char* data = FileReadAll("./update.xml", &err, &size);
    if (!data) return "<none>";
    std::string text(data, size);
    GetDefaultPtrPool()->Free(data);
    return text;
  }
};

TEST_F(UpdaterTest, StoresChangedNotesFromTheLanguageOrTheFallbackAddress) {
  struct Case {
    const char* name;
    std::map<std::string, std::pair<u32, std::string>> answers;
    const char* stored;  // null: nothing stored
    TUpdateOutcome want;
    // The count shows when the fallback is asked: one request if the language file answers 200,
    // two if it gives another status or no answer.
    u32 requests;
  };
  // The language "German" from the settings appears in the address in lower case.
  const std::string localised = std::string(BASE) + ".german.xml";
  const std::string fallback = std::string(BASE) + ".xml";
  const Case cases[] = {
      {"language file", {{localised, {200, "<de/>"}}, {fallback, {200, "<en/>"}}}, "<de/>", TUpdateOutcome::STORED, 1},
      {"404 then fallback", {{localised, {404, "no"}}, {fallback, {200, "<en/>"}}}, "<en/>", TUpdateOutcome::STORED, 2},
      {"no answer then fallback", {{fallback, {200, "<en/>"}}}, "<en/>", TUpdateOutcome::STORED, 2},
      {"both fail", {{localised, {500, "x"}}, {fallback, {404, "y"}}}, nullptr, TUpdateOutcome::NO_ANSWER, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)FileDelete("./update.xml");
    auto source = std::make_unique<CTableSource>();
    // The updater takes over the source, so this plain pointer is how the test reaches the table
    // afterwards. It is good only while the updater lives.
    CTableSource* table = source.get();
    table->answers = c.answers;
    CUpdater updater(std::move(source), Settings());
    EXPECT_EQ(updater.Check(), c.want);
    EXPECT_EQ(table->requests.size(), c.requests);
    EXPECT_EQ(Notes(), c.stored ? c.stored : "<none>");
    // With no menu settings given, the answer comes from the updater's own flag, which goes up
    // only when notes were stored.
    EXPECT_EQ(updater.IsNewUpdateAvailable(nullptr), c.stored != nullptr);
  }
}

TEST_F(UpdaterTest, LocalStateDecidesBeforeAnyRequest) {
  const std::string fallback = std::string(BASE) + ".xml";
  struct Case {
    const char* name;
    const char* settingsIni;  // null: none
    const char* notes;        // null: none
    u64 offset;
    bool connected;
    TUpdateOutcome want;
  };
  // Each case leaves one reason to stop. The first has an old clock and a connection but unread
  // notes; the second has a file one hour old; the third lacks only the connection.
  const Case cases[] = {
      {"unread notes waiting", "[Update]\nNewUpdate=1\n", nullptr, LATER, true, TUpdateOutcome::NOTES_WAITING},
      {"notes younger than 72 hours", "[Update]\nNewUpdate=0\n", "<old/>", 3600 * 10000000ull, true,
       TUpdateOutcome::TOO_RECENT},
      {"no connection", nullptr, nullptr, LATER, false, TUpdateOutcome::NO_CONNECTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)FileDelete("settings.ini");
    (void)FileDelete("./update.xml");
    if (c.settingsIni) dir.Write("settings.ini", c.settingsIni);
    if (c.notes) dir.Write("update.xml", c.notes);
    auto source = std::make_unique<CTableSource>();
    CTableSource* table = source.get();
    table->connected = c.connected;
    // The fallback would answer with new notes, so an empty request list shows that local state
    // alone ended the check.
    table->answers[fallback] = {200, "<new/>"};
    CUpdater updater(std::move(source), Settings(c.offset));
    EXPECT_EQ(updater.Check(), c.want);
    EXPECT_TRUE(table->requests.empty());
    // This is false even in the case whose settings.ini says NewUpdate=1, because this updater
    // stored nothing itself.
    EXPECT_FALSE(updater.IsNewUpdateAvailable(nullptr));
  }
}

TEST_F(UpdaterTest, SameAnswerChangesNothingAndLongAnswersAreCut) {
  const std::string fallback = std::string(BASE) + ".xml";
  dir.Write("update.xml", "<same/>");
  auto source = std::make_unique<CTableSource>();
  // Only the fallback has an answer, so the comparison with the stored file is reached after the
  // language address has failed.
  source->answers[fallback] = {200, "<same/>"};
  CUpdater same(std::move(source), Settings());
  EXPECT_EQ(same.Check(), TUpdateOutcome::UNCHANGED);
  EXPECT_FALSE(same.IsNewUpdateAvailable(nullptr));

  const std::string big(UPDATE_ANSWER_LIMIT + 100, 'n');
  source = std::make_unique<CTableSource>();
  source->answers[fallback] = {200, big};
  // The source now hands over all UPDATE_ANSWER_LIMIT + 100 characters, so the cut has to happen
  // in the updater and not in the source.
  source->extra = 100;
  CUpdater cut(std::move(source), Settings());
  EXPECT_EQ(cut.Check(), TUpdateOutcome::STORED);
  EXPECT_EQ(Notes(), big.substr(0, UPDATE_ANSWER_LIMIT));
  EXPECT_TRUE(cut.IsNewUpdateAvailable(nullptr));
  cut.ClearNewUpdate(nullptr);
  EXPECT_FALSE(cut.IsNewUpdateAvailable(nullptr));
}

TEST_F(UpdaterTest, ProgramUpdaterRunsOnItsThreadAndAnswersTheMenu) {
  // A source without a network ends the check on its thread.
  TUpdaterSettings settings = Settings();
  StartUpdateCheck(std::make_unique<CNoNetworkSource>(), settings);
  ASSERT_NE(g_Updater, nullptr);
  // The check runs on its own thread; joining makes sure the outcome is final before it is read.
  g_Updater->Join();
  EXPECT_EQ(g_Updater->GetOutcome(), TUpdateOutcome::NO_CONNECTION);
  EXPECT_FALSE(IsNewUpdateAvailable(nullptr));
  // Stopping also sets g_Updater back to null, which leaves room for the second updater below.
  StopUpdateCheck();
  EXPECT_EQ(g_Updater, nullptr);

  // A store on the thread raises the flag the menu asks for; opening the
  // notes clears it and the menu's settings say so.
  CHashIni menu(32, 128);
  auto source = std::make_unique<CTableSource>();
  source->answers[std::string(BASE) + ".xml"] = {200, "<fresh/>"};
  StartUpdateCheck(std::move(source), settings);
  g_Updater->Join();
  EXPECT_EQ(g_Updater->GetOutcome(), TUpdateOutcome::STORED);
  // The menu's settings are still empty here, so the yes comes from the updater.
  EXPECT_TRUE(IsNewUpdateAvailable(&menu));
  EXPECT_TRUE(UpdateFileExists());
  EXPECT_TRUE(ShowUpdateNotes(&menu));
  EXPECT_STREQ(menu.GetString("Update", "NewUpdate"), "0");
  EXPECT_FALSE(IsNewUpdateAvailable(&menu));
  StopUpdateCheck();

  // Without an updater the menu's settings speak.
  ASSERT_EQ(menu.SetString("Update", "NewUpdate", "1"), nullptr);
  EXPECT_TRUE(IsNewUpdateAvailable(&menu));
  // There is no file to show, so the call returns false, but it still clears the flag in the
  // menu's settings, as the next line checks.
  EXPECT_FALSE(ShowUpdateNotes(&menu, "./none.xml"));
  EXPECT_FALSE(IsNewUpdateAvailable(&menu));
  EXPECT_FALSE(UpdateFileExists("./none.xml"));
}

TEST_F(UpdaterTest, StoredNotesFlagTheOpenMenusSettings) {
  CHashIni menu(32, 128);
  auto source = std::make_unique<CTableSource>();
  source->answers[std::string(BASE) + ".xml"] = {200, "<fresh/>"};
  CUpdater updater(std::move(source), Settings());
  // The menu has to be registered before Check, since storing the notes is the moment that writes
  // "1" into its settings.
  updater.SetMenuSettings(&menu);
  EXPECT_EQ(updater.Check(), TUpdateOutcome::STORED);
  EXPECT_STREQ(menu.GetString("Update", "NewUpdate"), "1");
  // The updater does not own the menu's settings, so they are taken away from it again before the
  // test ends.
  updater.SetMenuSettings(nullptr);
}

TEST_F(UpdaterTest, AFailedWriteKeepsTheOldNotesAndRaisesNoFlag) {
  CFailingFileService* service = CFailingFileService::Register(dir.Path());
  ASSERT_NE(service, nullptr);
  const std::string notes = dir.Path() + "/update.xml";
  dir.Write("update.xml", "<old/>");
  // The new notes are 19 bytes long, so neither a budget of 0 nor one of 3 can hold them. The
  // second lets the write begin and then fail.
  for (const u64 budget : {u64{0}, u64{3}}) {
    SCOPED_TRACE(budget);
    service->SetBudget(budget);
    auto source = std::make_unique<CTableSource>();
    source->answers[std::string(BASE) + ".xml"] = {200, "<much newer notes/>"};
    TUpdaterSettings settings = Settings();
    // The failing service is registered for this folder's full path, so the notes are named by
    // that path instead of the relative one.
    settings.notesPath = notes;
    CUpdater updater(std::move(source), settings);
    EXPECT_EQ(updater.Check(), TUpdateOutcome::WRITE_FAILED);
    EXPECT_EQ(dir.Read("update.xml"), "<old/>");
    // A failed store must not leave its temporary file beside the old notes.
    EXPECT_FALSE(std::filesystem::exists(notes + ".tmp"));
    EXPECT_FALSE(updater.IsNewUpdateAvailable(nullptr));
  }
}

TEST_F(UpdaterTest, ReadOnlyNotesAreReplaced) {
  dir.Write("update.xml", "<old/>");
  // Only the owner's read permission is left, so the store has to succeed on a file that may not
  // be written to.
  std::filesystem::permissions(dir / "update.xml", std::filesystem::perms::owner_read);
  auto source = std::make_unique<CTableSource>();
  source->answers[std::string(BASE) + ".xml"] = {200, "<new/>"};
  CUpdater updater(std::move(source), Settings());
  EXPECT_EQ(updater.Check(), TUpdateOutcome::STORED);
  EXPECT_EQ(Notes(), "<new/>");
}

TEST(UpdateBaseAddress, TakesOnlyHttpsServers) {
  struct Case {
    const char* server;
    const char* want;
  };
  // The port is kept, and a slash at the end does not become a double one. An empty result means
  // no usable address: the scheme must be https and a host must follow it.
  const Case cases[] = {
      {"https://notes.test", "https://notes.test/kelvane/update/update"},
      {"https://notes.test:8443/", "https://notes.test:8443/kelvane/update/update"},
      {"", ""},
      {"http://notes.test", ""},
      {"https://", ""},
      {"notes.test", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(UpdateBaseAddress(c.server), c.want);
  }
}

// The program's own source against an HTTPS server of the test's.
class UpdaterHttpsTest : public UpdaterTest {
 protected:
  // The base class goes first because the server's certificate file is placed in the test folder.
  // Start returns an empty text on success and an error otherwise.
  void SetUp() override {
    UpdaterTest::SetUp();
    ASSERT_EQ(server.Start(dir / "server.pem"), "");
    localised = std::string(UPDATE_PATH) + ".german.xml";
    fallback = std::string(UPDATE_PATH) + ".xml";
  }
  // The server's address is known only once it runs, so the base address is built from its origin
  // here. It must end in UPDATE_PATH for the requests to match localised and fallback.
  TUpdaterSettings HttpsSettings(u64 offset = LATER) {
    TUpdaterSettings settings = Settings(offset);
    settings.baseAddress = UpdateBaseAddress(server.Origin());
    return settings;
  }
  std::unique_ptr<CUpdateSource> Source() { return std::make_unique<CHttpsUpdateSource>(dir / "server.pem"); }
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const CHttpsTestServer::TRequest& request : server.Requests()) paths.push_back(request.path);
    return paths;
  }
  CHttpsTestServer server;
  std::string localised;
  std::string fallback;
};

TEST_F(UpdaterHttpsTest, AMissingLanguageFileFallsBackToTheBaseNotes) {
  server.Answer(localised, 404, "not here");
  server.Answer(fallback, 200, "<notes lang=\"any\"/>");
  CUpdater updater(Source(), HttpsSettings());
  EXPECT_EQ(updater.Check(), TUpdateOutcome::STORED);
  EXPECT_EQ(Notes(), "<notes lang=\"any\"/>");
  EXPECT_EQ(Paths(), (std::vector<std::string>{localised, fallback}));
  // The line end is part of the searched text, so nothing may follow the version in the header.
  EXPECT_NE(server.Requests()[0].headers.find("User-Agent: Dunmarrow KVN Updater 1.02\r\n"), std::string::npos);
  EXPECT_TRUE(updater.IsNewUpdateAvailable(nullptr));
}

TEST_F(UpdaterHttpsTest, AnUnchangedAnswerTouchesNothing) {
  server.Answer(localised, 200, "<same/>");
  dir.Write("update.xml", "<same/>");
  // The file is set back 30 days so that any rewrite would show in its time. The check runs either
  // way, because the updater's clock is already past the interval.
  const auto aged = std::filesystem::last_write_time(dir / "update.xml") - std::chrono::hours(24 * 30);
  std::filesystem::last_write_time(dir / "update.xml", aged);
  CHashIni menu(32, 128);
  CUpdater updater(Source(), HttpsSettings());
  updater.SetMenuSettings(&menu);
  EXPECT_EQ(updater.Check(), TUpdateOutcome::UNCHANGED);
  EXPECT_EQ(Paths(), std::vector<std::string>{localised});
  EXPECT_EQ(std::filesystem::last_write_time(dir / "update.xml"), aged);
  EXPECT_EQ(Notes(), "<same/>");
  EXPECT_FALSE(updater.IsNewUpdateAvailable(&menu));
  // Null means the key was not created at all, which is stricter than finding "0" there.
  EXPECT_EQ(menu.GetString("Update", "NewUpdate"), nullptr);
  updater.SetMenuSettings(nullptr);
}

TEST_F(UpdaterHttpsTest, NotesYoungerThan72HoursMeanNoRequest) {
  server.Answer(fallback, 200, "<new/>");
  dir.Write("update.xml", "<recent/>");
  // The real clock: the file was just written.
  StartUpdateCheck(Source(), HttpsSettings(0));
  ASSERT_NE(g_Updater, nullptr);
  g_Updater->Join();
  EXPECT_EQ(g_Updater->GetOutcome(), TUpdateOutcome::TOO_RECENT);
  StopUpdateCheck();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Notes(), "<recent/>");
}

TEST_F(UpdaterHttpsTest, AnAnswerPastTheLimitIsStoredCut) {
  std::string big;
  // Numbered lines make the text differ from place to place, so a lost or repeated block would
  // show, which a run of one letter would hide. The \r\n ends also show that line ends are stored
  // unchanged.
  for (u32 i = 0; big.size() < UPDATE_ANSWER_LIMIT + 5000; ++i) big += "<line n=\"" + std::to_string(i) + "\"/>\r\n";
  server.Answer(localised, 200, big);
  CUpdater updater(Source(), HttpsSettings());
  EXPECT_EQ(updater.Check(), TUpdateOutcome::STORED);
  EXPECT_EQ(Notes(), big.substr(0, UPDATE_ANSWER_LIMIT));
}

TEST_F(UpdaterHttpsTest, AnUntrustedServerIsRefused) {
  server.Answer(localised, 200, "<forged/>");
  server.Answer(fallback, 200, "<forged/>");
  dir.Write("update.xml", "<old/>");
  CHttpsTestServer other;
  // The second server is started only for its certificate file. The source checks against that
  // file but connects to the first server, so the connection fails before a request is made, for
  // both addresses.
  ASSERT_EQ(other.Start(dir / "other.pem"), "");
  CUpdater updater(std::make_unique<CHttpsUpdateSource>(dir / "other.pem"), HttpsSettings());
  EXPECT_EQ(updater.Check(), TUpdateOutcome::NO_ANSWER);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Notes(), "<old/>");
  EXPECT_FALSE(updater.IsNewUpdateAvailable(nullptr));
}

TEST_F(UpdaterHttpsTest, StopAtExitEndsACheckOnAStalledServer) {
  // Both addresses stall, so the check cannot end by itself through the fallback.
  server.Stall(localised);
  server.Stall(fallback);
  dir.Write("update.xml", "<old/>");
  StartUpdateCheck(Source(), HttpsSettings());
  ASSERT_NE(g_Updater, nullptr);
  // The request reaches the server (a bound, so a fault fails instead of hanging).
  const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The stop must come after the request has arrived; otherwise it could end the check before
  // anything was waiting on the server.
  while (server.Requests().empty() && std::chrono::steady_clock::now() < asked) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(server.Requests().empty());
  const auto stopping = std::chrono::steady_clock::now();
  StopUpdateCheck();
  // Well before the request's own timeout: the thread saw the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  EXPECT_EQ(g_Updater, nullptr);
  // Only the language address was asked: a cancelled request must not lead on to the fallback as a
  // failed one does.
  EXPECT_EQ(Paths(), std::vector<std::string>{localised});
  EXPECT_EQ(Notes(), "<old/>");
}

}  // namespace

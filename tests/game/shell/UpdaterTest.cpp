/*
 * Runs the updater against canned answers and checks four things: the outcome, the stored
 * "update.xml", the new-update flag and the addresses asked. The fixture supplies settings with a
 * shifted clock, and a table stands in for the network. The first three tests call Check directly
 * on their own updater. The last goes through the global one, which works on a thread and has to
 * be joined before its results are read. Files lie in the current folder, so loops that run
 * several cases delete them between rounds.
 */
#include "game/shell/Updater.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

namespace {

// Answers each address from a table (status and body); records the requests.
class CTableSource : public CUpdateSource {
 public:
  bool IsConnected() override { return connected; }
  // The address is noted before the lookup, so a failed request counts too. An address missing
  // from the table returns false and leaves status and body untouched, unlike a 404, which is an
  // answer with a status.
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
  // The file's own time is left alone; the updater's clock is moved ahead instead. Notes written
  // during a test therefore look offset old.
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
    u32 requests;
  };
  const std::string localised = std::string(BASE) + ".german.xml";
  const std::string fallback = std::string(BASE) + ".xml";
  const Case cases[] = {
      {"language file", {{localised, {200, "<de/>"}}, {fallback, {200, "<en/>"}}}, "<de/>", TUpdateOutcome::STORED, 1},
      {"404 then fallback", {{localised, {404, "no"}}, {fallback, {200, "<en/>"}}}, "<en/>", TUpdateOutcome::STORED, 2},
      {"no answer then fallback", {{fallback, {200, "<en/>"}}}, "<en/>", TUpdateOutcome::STORED, 2},
      {"both fail", {{localised, {500, "x"}}, {fallback, {404, "y"}}}, nullptr, TUpdateOutcome::NO_ANSWER, 2},
  };
  for (const Case& c : cases) {
    // Without the delete, the third case would find the second's "<en/>" and end as UNCHANGED
    // instead of STORED.
    SCOPED_TRACE(c.name);
    (void)FileDelete("./update.xml");
    auto source = std::make_unique<CTableSource>();
    // Taken before the move, since the updater then owns the source; the pointer is used only
    // while that updater lives.
    CTableSource* table = source.get();
    table->answers = c.answers;
    CUpdater updater(std::move(source), Settings());
    EXPECT_EQ(updater.Check(), c.want);
    EXPECT_EQ(table->requests.size(), c.requests);
    EXPECT_EQ(Notes(), c.stored ? c.stored : "<none>");
    EXPECT_EQ(updater.HasNewUpdate(), c.stored != nullptr);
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
  // Each row leaves one obstacle. The second sets the clock just 3600 * 10000000 ahead, far less
  // than LATER, with the flag at 0 and a connection present.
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
    // A good answer stands ready, so a request that slipped through would be stored and change the
    // outcome.
    table->answers[fallback] = {200, "<new/>"};
    CUpdater updater(std::move(source), Settings(c.offset));
    EXPECT_EQ(updater.Check(), c.want);
    EXPECT_TRUE(table->requests.empty());
    // Holds for the first row as well: NewUpdate=1 in the file doesn't raise this updater's own
    // flag.
    EXPECT_FALSE(updater.HasNewUpdate());
  }
}

TEST_F(UpdaterTest, SameAnswerChangesNothingAndLongAnswersAreCut) {
  const std::string fallback = std::string(BASE) + ".xml";
  dir.Write("update.xml", "<same/>");
  auto source = std::make_unique<CTableSource>();
  source->answers[fallback] = {200, "<same/>"};
  CUpdater same(std::move(source), Settings());
  EXPECT_EQ(same.Check(), TUpdateOutcome::UNCHANGED);
  EXPECT_FALSE(same.HasNewUpdate());

  const std::string big(UPDATE_ANSWER_LIMIT + 100, 'n');
  source = std::make_unique<CTableSource>();
  source->answers[fallback] = {200, big};
  // The source now hands over limit + 100 characters, the whole of big, so the cut to the limit
  // has to come from the updater.
  source->extra = 100;
  CUpdater cut(std::move(source), Settings());
  EXPECT_EQ(cut.Check(), TUpdateOutcome::STORED);
  EXPECT_EQ(Notes(), big.substr(0, UPDATE_ANSWER_LIMIT));
  EXPECT_TRUE(cut.HasNewUpdate());
  cut.ClearNewUpdate();
  EXPECT_FALSE(cut.HasNewUpdate());
}

TEST_F(UpdaterTest, ProgramUpdaterRunsOnItsThreadAndAnswersTheMenu) {
  // The program's source never reaches the network.
  TUpdaterSettings settings = Settings();
  StartUpdater(std::make_unique<CNoNetworkSource>(), settings);
  ASSERT_NE(g_Updater, nullptr);
  // The check runs on the updater's thread; joining first makes sure the outcome is final.
  g_Updater->Join();
  EXPECT_EQ(g_Updater->GetOutcome(), TUpdateOutcome::NO_CONNECTION);
  EXPECT_FALSE(IsNewUpdateAvailable("settings.ini"));
  StopUpdater();
  EXPECT_EQ(g_Updater, nullptr);

  // A store on the thread raises the flag the menu asks for.
  static bool told = false;
  // The lambda captures nothing and can name told only because it is static. It is read after
  // Join, once the thread has finished writing.
  settings.onNewUpdate = [] { told = true; };
  auto source = std::make_unique<CTableSource>();
  source->answers[std::string(BASE) + ".xml"] = {200, "<fresh/>"};
  StartUpdater(std::move(source), settings);
  g_Updater->Join();
  EXPECT_EQ(g_Updater->GetOutcome(), TUpdateOutcome::STORED);
  EXPECT_TRUE(IsNewUpdateAvailable(nullptr));
  EXPECT_TRUE(told);
  EXPECT_TRUE(UpdateFileExists("./update.xml"));
  StopUpdater();

  // Without an updater the settings file speaks.
  dir.Write("settings.ini", "[Update]\nNewUpdate=1\n");
  // Depends on the StopUpdater above: with the global updater gone, the answer comes from the path
  // given.
  EXPECT_TRUE(IsNewUpdateAvailable("settings.ini"));
  EXPECT_FALSE(UpdateFileExists("./none.xml"));
}

}  // namespace

/*
 * Finds out whether new update notes are due, fetches them and stores them when they differ from
 * the file on disk. A check has two halves: CheckLocal looks at the settings flag and the age of
 * the notes, and CheckNetwork asks the source, compares and stores. Start runs the first half on
 * the caller's thread and the second on a worker; Check runs both in place. RUNNING means "not
 * decided yet", both as the initial outcome and as CheckLocal's word to go on. The worker and its
 * owner share the atomics cancel and outcome, and newUpdate under the mutex.
 */
#include "game/shell/Updater.h"

#include <chrono>
#include <cstring>

#include "game/shell/ShellTrace.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CrashReport.h"

CUpdater* g_Updater = nullptr;

namespace {

constexpr char UPDATE_SECTION[] = "Update";
constexpr char NEW_UPDATE_KEY[] = "NewUpdate";
// 11644473600 seconds lie between the two epochs, times 10000000 steps a second.
constexpr u64 FILE_TIME_UNIX_EPOCH = 116444736000000000ull;  // 1970 in 100 ns steps since 1601

bool NewUpdateFlagged(const std::string& settingsPath) {
  CHashIni ini(32, 128);
  // Settings that do not load count as unflagged, so the check goes on to the age of the notes.
  if (ini.Load(settingsPath.c_str())) return false;
  i32 flag = 0;
  (void)ini.GetInt(UPDATE_SECTION, NEW_UPDATE_KEY, flag);
  return flag != 0;
}

enum class TCompare : u8 { CHANGED, SAME, UNREADABLE };

TCompare CompareWithFile(const std::string& path, const std::string& answer) {
  TFilePtr file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, nullptr);
  // Notes that do not open count as changed, so a first answer is stored.
  if (!file) return TCompare::CHANGED;
  if (file->GetSize() != answer.size()) return TCompare::CHANGED;
  std::string stored(answer.size(), '\0');
  u32 done = 0;
  // The cast to u32 loses nothing: both sizes are equal here and CheckNetwork has cut the answer
  // to UPDATE_ANSWER_LIMIT.
  if (file->Read(stored.data(), static_cast<u32>(stored.size()), &done) || done != stored.size()) {
    return TCompare::UNREADABLE;
  }
  return stored == answer ? TCompare::SAME : TCompare::CHANGED;
}

// The notes go to a file beside the target that replaces it once complete.
TErrorId StoreNotes(const std::string& path, const std::string& answer) {
  const std::string temporary = path + ".tmp";
  {
    // The handle lives in this inner scope so that it is closed before FileReplace moves the file.
    TErrorId err = nullptr;
    TFilePtr file = FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) return err ? err : ERR_UNKNOWN;
    u32 done = 0;
    err = file->Write(answer.data(), static_cast<u32>(answer.size()), &done);
    // A short write that reports no error is still a failure, else cut notes would replace the old
    // ones.
    if (!err && done != answer.size()) err = ERR_DISKFULL;
    if (!err) err = file->Flush();
    if (err) {
      // Closed first, since an open file may refuse to be deleted.
      file.reset();
      (void)FileDelete(temporary.c_str());
      return err;
    }
  }
  if (TErrorId err = FileReplace(temporary.c_str(), path.c_str())) {
    (void)FileDelete(temporary.c_str());
    return err;
  }
  return nullptr;
}

std::string Lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    // Only ASCII letters change, whatever the locale: "English" gives "english".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

u64 CurrentFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto steps = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  // A clock set before 1970 counts as 1970; a negative count would wrap in the unsigned sum.
  return FILE_TIME_UNIX_EPOCH + static_cast<u64>(steps > 0 ? steps : 0);
}

bool UpdateNotesTime(const char* path, u64& fileTime) {
  // When the file does not open, fileTime keeps the caller's value.
  if (!FileOpen(path, FILE_MODE_READ_SHARED, nullptr)) return false;
  fileTime = 0;
  return !FileGetInfo(path, FILE_INFO_CREATION_TIME, &fileTime);
}

CUpdater::CUpdater(std::unique_ptr<CUpdateSource> newSource, TUpdaterSettings newSettings)
    : source(std::move(newSource)), settings(std::move(newSettings)) {}

CUpdater::~CUpdater() {
  // Set before the wait, so that a fetch in progress can give up early. The thread must be joined
  // here: destroying a joinable std::thread ends the program.
  cancel = true;
  Join();
}

void CUpdater::Start() {
  // An updater makes one check: a running thread or a decided outcome turns a second call into
  // nothing.
  if (thread.joinable() || outcome != TUpdateOutcome::RUNNING) return;
  // The local files decide on the calling thread: without a reason to ask the
  // network no thread starts.
  const TUpdateOutcome local = CheckLocal();
  if (local != TUpdateOutcome::RUNNING) {
    outcome = local;
    return;
  }
  thread = std::thread([this] {
    // A stack overflow on this thread must leave a crash report too.
    TCrashThreadStack crashStack;
    outcome = CheckNetwork();
  });
}

void CUpdater::Join() {
  if (thread.joinable()) thread.join();
}

bool CUpdater::HasNewUpdate() const {
  std::lock_guard<std::mutex> guard(lock);
  return newUpdate;
}

void CUpdater::ClearNewUpdate() {
  std::lock_guard<std::mutex> guard(lock);
  newUpdate = false;
}

TUpdateOutcome CUpdater::Check() {
  const TUpdateOutcome local = CheckLocal();
  return local != TUpdateOutcome::RUNNING ? local : CheckNetwork();
}

TUpdateOutcome CUpdater::CheckLocal() const {
  if (NewUpdateFlagged(settings.settingsPath)) return TUpdateOutcome::NOTES_WAITING;
  const u64 now = settings.now ? settings.now : CurrentFileTime();
  u64 stored = 0;
  // A future time is tested first, because the unsigned difference would wrap. Notes 71 hours old
  // give 2556000000000, below the interval, and are too recent; at exactly 72 hours the network is
  // asked.
  if (UpdateNotesTime(settings.notesPath.c_str(), stored) && (stored > now || now - stored < UPDATE_INTERVAL)) {
    return TUpdateOutcome::TOO_RECENT;
  }
  return TUpdateOutcome::RUNNING;
}

TUpdateOutcome CUpdater::CheckNetwork() {
  if (!source || !source->IsConnected()) return TUpdateOutcome::NO_CONNECTION;
  u32 status = 0;
  std::string answer;
  const std::string localised = settings.baseAddress + "." + Lowered(settings.language) + ".xml";
  bool answered = source->Fetch(localised, UPDATE_ANSWER_LIMIT, cancel, status, answer) && status == 200;
  if (!answered && !cancel) {
    // Whatever the first request left must not mix with the second answer.
    answer.clear();
    answered = source->Fetch(settings.baseAddress + ".xml", UPDATE_ANSWER_LIMIT, cancel, status, answer) &&
               status == 200;
  }
  // Tested before the answer, so a cancelled fetch is not reported as NO_ANSWER and nothing is
  // stored while the program ends.
  if (cancel) return TUpdateOutcome::CANCELLED;
  if (!answered) return TUpdateOutcome::NO_ANSWER;
  // A source that sends more than asked is cut to the limit.
  if (answer.size() > UPDATE_ANSWER_LIMIT) answer.resize(UPDATE_ANSWER_LIMIT);
  // UNREADABLE ends here too: stored notes that cannot be read are left in place.
  if (CompareWithFile(settings.notesPath, answer) != TCompare::CHANGED) return TUpdateOutcome::UNCHANGED;
  if (StoreNotes(settings.notesPath, answer)) return TUpdateOutcome::WRITE_FAILED;
  {
    std::lock_guard<std::mutex> guard(lock);
    newUpdate = true;
    // Called with the lock held: the callback must not call HasNewUpdate or ClearNewUpdate, which
    // would wait for the same mutex forever.
    if (settings.onNewUpdate) settings.onNewUpdate();
  }
  return TUpdateOutcome::STORED;
}

void StartUpdater(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings) {
  // With an updater already there, the new source is destroyed and the settings are ignored.
  if (g_Updater) return;
  g_Updater = new CUpdater(std::move(source), settings);
  g_Updater->Start();
  ShellTrace("start updater");
}

void StopUpdater() {
  if (!g_Updater) return;
  // The destructor joins the worker, so the pointer is cleared only after the thread has ended.
  delete g_Updater;
  g_Updater = nullptr;
  ShellTrace("stop updater");
}

bool IsNewUpdateAvailable(const char* settingsPath) {
  if (g_Updater && g_Updater->HasNewUpdate()) return true;
  return settingsPath && NewUpdateFlagged(settingsPath);
}

bool UpdateFileExists(const char* notesPath) {
  return notesPath && FileOpen(notesPath, FILE_MODE_READ_SHARED, nullptr) != nullptr;
}

/*
 * Fetches the update notes, stores them when they differ from the local file and raises a flag
 * that the menu reads. The settings file and the age of the stored notes are looked at first, on
 * the calling thread; only when neither ends the check does a second thread ask the network. That
 * thread reports through an atomic outcome, while the flag and the menu's settings pointer are
 * shared under one mutex. Between the two stages RUNNING stands for "go on to the network". The
 * destructor cancels and joins, so the thread never outlives the object it works on.
 */
#include "game/services/Updater.h"

#include <chrono>

#include "engine/core/FileReplacement.h"
#include "zovm/base/ProgramThread.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"

CUpdater* g_Updater = nullptr;

namespace {

constexpr char UPDATE_SECTION[] = "Update";
constexpr char NEW_UPDATE_KEY[] = "NewUpdate";
constexpr u64 FILE_TIME_UNIX_EPOCH = 116444736000000000ull;  // 1970 in 100 ns steps since 1601

// UNREADABLE is kept apart from CHANGED because only CHANGED lets CheckNetwork replace the file.
enum class TCompare : u8 { CHANGED, SAME, UNREADABLE };

// A file that does not open or has another length counts as changed without being read; a read
// that fails or comes up short is UNREADABLE.
TCompare CompareWithFile(const std::string& path, const std::string& answer) {
  TFilePtr file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, nullptr);
  if (!file) return TCompare::CHANGED;
  if (file->GetSize() != answer.size()) return TCompare::CHANGED;
  std::string stored(answer.size(), '\0');
  u32 done = 0;
  if (file->Read(stored.data(), static_cast<u32>(stored.size()), &done) || done != stored.size()) {
    return TCompare::UNREADABLE;
  }
  return stored == answer ? TCompare::SAME : TCompare::CHANGED;
}

// The notes replace the file only once completely written, so a failed write
// leaves the old notes. A read-only file is replaced like any other.
TErrorId StoreNotes(const std::string& path, const std::string& answer) {
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err;
  u32 done = 0;
  err = file->Write(answer.data(), static_cast<u32>(answer.size()), &done);
  // A write may report no error and still store fewer bytes than asked; it must not reach Commit.
  if (!err && done != answer.size()) err = ERR_DISKFULL;
  if (err) return err;  // the replacement abandons the temporary file
  return replacement.Commit(std::move(file));
}

i32 MenuFlag(const CHashIni* menuSettings) {
  i32 flag = 0;
  if (menuSettings) (void)menuSettings->GetInt(UPDATE_SECTION, NEW_UPDATE_KEY, flag);
  return flag;
}

void SetMenuFlag(CHashIni* menuSettings, const char* value) {
  // A failed set leaves the flag as it was; the notes stay flagged in memory.
  if (menuSettings) (void)menuSettings->SetString(UPDATE_SECTION, NEW_UPDATE_KEY, value);
}

// Loads its own copy of the settings from disk, so the check needs no menu object. A file that
// does not load counts as not flagged.
bool NewUpdateFlagged(const std::string& settingsPath) {
  CHashIni ini(32, 128);
  return !ini.Load(settingsPath.c_str()) && MenuFlag(&ini) != 0;
}

// Changes ASCII letters only, whatever the locale: "English" becomes "english", other bytes stay.
std::string Lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

CHttpsUpdateSource::CHttpsUpdateSource(const std::string& caFile) {
  options.userAgent = UPDATE_USER_AGENT;
  options.caFile = caFile;
}

bool CHttpsUpdateSource::Fetch(const std::string& address, u32 limit, const std::atomic<bool>& cancel, u32& status,
                               std::string& body) {
  // A null error only says that an answer came; CheckNetwork judges the status.
  return HttpsGet(address.c_str(), limit, options, &cancel, status, body) == nullptr;
}

std::string UpdateBaseAddress(const std::string& server) {
  constexpr char SCHEME[] = "https://";
  constexpr std::size_t SCHEME_LENGTH = sizeof(SCHEME) - 1;
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.size() <= SCHEME_LENGTH || base.compare(0, SCHEME_LENGTH, SCHEME) != 0) return {};
  return base + UPDATE_PATH;
}

u64 CurrentFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds over 100 give file-time steps: one second after 1970 is 10000000. A clock set
  // before 1970 is held at the epoch below.
  const auto steps = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  return FILE_TIME_UNIX_EPOCH + static_cast<u64>(steps > 0 ? steps : 0);
}

bool UpdateNotesTime(const char* path, u64& fileTime) {
  // Opened only as a test; the file is not kept.
  if (!FileOpen(path, FILE_MODE_READ_SHARED, nullptr)) return false;
  fileTime = 0;
  return !FileGetInfo(path, FILE_INFO_CREATION_TIME, &fileTime);
}

CUpdater::CUpdater(std::unique_ptr<CUpdateSource> newSource, TUpdaterSettings newSettings)
    : source(std::move(newSource)), settings(std::move(newSettings)) {}

CUpdater::~CUpdater() {
  // Set before the join, or the wait would last as long as the request does.
  cancel = true;
  Join();
}

void CUpdater::Start() {
  // A second call does nothing: either the thread is still joinable or an outcome is already
  // stored.
  if (thread.joinable() || outcome != TUpdateOutcome::RUNNING) return;
  // The local files decide on the calling thread: without a reason to ask the
  // network no thread starts.
  const TUpdateOutcome local = CheckLocal();
  if (local != TUpdateOutcome::RUNNING) {
    outcome = local;
    return;
  }
  thread = StartProgramThread([this] { outcome = CheckNetwork(); });
}

void CUpdater::Join() {
  if (thread.joinable()) thread.join();
}

void CUpdater::SetMenuSettings(CHashIni* newMenuSettings) {
  // The thread may be writing through the old pointer; the lock makes the caller wait for that, so
  // after passing null the frame can drop its object.
  std::lock_guard<std::mutex> guard(lock);
  menuSettings = newMenuSettings;
}

bool CUpdater::IsNewUpdateAvailable(const CHashIni* menu) const {
  std::lock_guard<std::mutex> guard(lock);
  // Notes can be stored while no menu settings are registered; then only newUpdate knows of them.
  return newUpdate || MenuFlag(menu) != 0;
}

void CUpdater::ClearNewUpdate(CHashIni* menu) {
  std::lock_guard<std::mutex> guard(lock);
  newUpdate = false;
  SetMenuFlag(menu, "0");
}

TUpdateOutcome CUpdater::Check() {
  const TUpdateOutcome local = CheckLocal();
  return local != TUpdateOutcome::RUNNING ? local : CheckNetwork();
}

TUpdateOutcome CUpdater::CheckLocal() const {
  // Comes before the age test, so unread notes hold back a new request however old they are.
  if (NewUpdateFlagged(settings.settingsPath)) return TUpdateOutcome::NOTES_WAITING;
  const u64 now = settings.now ? settings.now : CurrentFileTime();
  u64 stored = 0;
  // A future time is caught first because the unsigned subtraction would wrap and make it look
  // old. At 71 hours the difference is 2556000000000, still too recent; at exactly 72 the network
  // is asked.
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
  // The plain address is tried only after the localised one failed, with any error page in answer
  // dropped first.
  if (!answered && !cancel) {
    answer.clear();
    answered = source->Fetch(settings.baseAddress + ".xml", UPDATE_ANSWER_LIMIT, cancel, status, answer) &&
               status == 200;
  }
  // Tested before the answer, so one that arrives during shutdown is not stored.
  if (cancel) return TUpdateOutcome::CANCELLED;
  if (!answered) return TUpdateOutcome::NO_ANSWER;
  // A source that sends more than asked is cut to the limit.
  if (answer.size() > UPDATE_ANSWER_LIMIT) answer.resize(UPDATE_ANSWER_LIMIT);
  if (CompareWithFile(settings.notesPath, answer) != TCompare::CHANGED) return TUpdateOutcome::UNCHANGED;
  if (StoreNotes(settings.notesPath, answer)) return TUpdateOutcome::WRITE_FAILED;
  {
    // Raised only once the notes are on disk. The lock is not held during the request, so the menu
    // never waits for the network.
    std::lock_guard<std::mutex> guard(lock);
    newUpdate = true;
    SetMenuFlag(menuSettings, "1");
  }
  return TUpdateOutcome::STORED;
}

bool StartUpdateCheck(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings) {
  if (g_Updater) return false;
  g_Updater = new CUpdater(std::move(source), settings);
  g_Updater->Start();
  return true;
}

bool StopUpdateCheck() {
  if (!g_Updater) return false;
  delete g_Updater;
  g_Updater = nullptr;
  return true;
}

bool IsNewUpdateAvailable(const CHashIni* menuSettings) {
  if (g_Updater) return g_Updater->IsNewUpdateAvailable(menuSettings);
  return MenuFlag(menuSettings) != 0;
}

bool ShowUpdateNotes(CHashIni* menuSettings, const char* notesPath) {
  if (g_Updater) {
    // The mark is cleared before the file is looked for, so it goes even when the notes cannot be
    // opened.
    g_Updater->ClearNewUpdate(menuSettings);
  } else {
    SetMenuFlag(menuSettings, "0");
  }
  return UpdateFileExists(notesPath);
}

bool UpdateFileExists(const char* notesPath) {
  return notesPath && FileOpen(notesPath, FILE_MODE_READ_SHARED, nullptr) != nullptr;
}

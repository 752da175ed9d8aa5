#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zovm/base/CObject.h"
#include "zovm/base/HttpsGet.h"

class CHashIni;

// What the update check asks of the network. The program's source is
// CHttpsUpdateSource; tests give their own.
class CUpdateSource {
 public:
  virtual ~CUpdateSource() = default;
  virtual bool IsConnected() = 0;
  // Requests the address: false when no answer came; else the HTTP status
  // and at most limit bytes of the body (read until the end or the limit).
  // cancel is set when the program ends: give up soon.
  virtual bool Fetch(const std::string& address, u32 limit, const std::atomic<bool>& cancel, u32& status,
                     std::string& body) = 0;
};

// Makes no network access: reports no connection.
class CNoNetworkSource : public CUpdateSource {
 public:
  bool IsConnected() override { return false; }
  bool Fetch(const std::string&, u32, const std::atomic<bool>&, u32&, std::string&) override { return false; }
};

// The notes over verified HTTPS (HttpsGet) with the updater's user agent.
// There is no separate connection test: without a network the request fails
// and the check ends as quietly.
class CHttpsUpdateSource : public CUpdateSource {
 public:
  // caFile: the authorities trusted in place of the system's; empty: the system's.
  explicit CHttpsUpdateSource(const std::string& caFile);
  bool IsConnected() override { return true; }
  bool Fetch(const std::string& address, u32 limit, const std::atomic<bool>& cancel, u32& status,
             std::string& body) override;

 private:
  THttpsOptions options;
};

// The notes' path on the update server, after its address.
inline constexpr char UPDATE_PATH[] = "/kelvane/update/update";
inline constexpr char UPDATE_USER_AGENT[] = "Dunmarrow KVN Updater 1.02";
inline constexpr char UPDATE_NOTES_FILE[] = "./update.xml";
// The help browser's dialog for the notes.
inline constexpr char UPDATE_HELP_TEMPLATE[] = "gameini/Help/Update.ini";
inline constexpr u32 UPDATE_ANSWER_LIMIT = 65520;
// 72 hours in file-time units (100 ns).
inline constexpr u64 UPDATE_INTERVAL = 2592000000000ull;

// The notes' base address on server ("https://host[:port]", a trailing "/"
// allowed): server + UPDATE_PATH. Empty when server is empty or not an https
// address: then no check is made.
std::string UpdateBaseAddress(const std::string& server);

struct TUpdaterSettings {
  std::string settingsPath = "settings.ini";  // "Update"/"NewUpdate": notes not yet read
  std::string notesPath = UPDATE_NOTES_FILE;
  std::string language = "English";
  // The notes: base + "." + language (lower case) + ".xml", else base + ".xml".
  std::string baseAddress;
  // The current time in file-time units (100 ns since 1601, UTC); 0: the
  // system clock's.
  u64 now = 0;
};

// How one check ended.
enum class TUpdateOutcome : u8 {
  RUNNING,
  NOTES_WAITING,  // "NewUpdate" is set: the player has not read the last notes
  TOO_RECENT,     // the notes file is less than 72 hours old (or from the future)
  NO_CONNECTION,
  NO_ANSWER,      // neither address answered 200
  UNCHANGED,      // the answer equals the stored notes (or they cannot be read)
  STORED,         // changed notes were stored and the flag raised
  WRITE_FAILED,
  CANCELLED,
};

// The notes' file time: the time the notes file was made, which is the time
// of its last write, since every write replaces the file; false when it does
// not open.
bool UpdateNotesTime(const char* path, u64& fileTime);
// The current UTC time in file-time units.
u64 CurrentFileTime();

// One check on a thread of its own: at most every 72 hours the notes are
// requested and stored when they changed; every failure ends it silently.
class CUpdater {
 public:
  CUpdater(std::unique_ptr<CUpdateSource> source, TUpdaterSettings settings);
  // Cancels the check and waits for the thread (the source gives up within
  // a fraction of a second).
  ~CUpdater();
  CUpdater(const CUpdater&) = delete;
  CUpdater& operator=(const CUpdater&) = delete;

  // Decides on the local files at once; starts the thread only when the
  // network is to be asked.
  void Start();
  // Waits for the check to end (tests).
  void Join();
  TUpdateOutcome GetOutcome() const { return outcome.load(); }
  // The whole check on the calling thread.
  TUpdateOutcome Check();

  // The menu frame's "Settings.ini" object while the frame lives (null when
  // it goes): stored notes set its "Update"/"NewUpdate" to 1, under the lock.
  void SetMenuSettings(CHashIni* settings);
  // The flag, else "Update"/"NewUpdate" of menuSettings (may be null), read
  // under the lock.
  bool IsNewUpdateAvailable(const CHashIni* menuSettings) const;
  // Clears the flag and sets "Update"/"NewUpdate" of menuSettings (may be
  // null) to "0", under the lock.
  void ClearNewUpdate(CHashIni* menuSettings);

 private:
  // The settings flag and the notes' age: RUNNING when the network is to be
  // asked.
  TUpdateOutcome CheckLocal() const;
  // The request, the comparison and the store.
  TUpdateOutcome CheckNetwork();

  std::unique_ptr<CUpdateSource> source;
  TUpdaterSettings settings;
  mutable std::mutex lock;
  bool newUpdate = false;             // under lock
  CHashIni* menuSettings = nullptr;   // under lock
  std::atomic<bool> cancel{false};
  std::atomic<TUpdateOutcome> outcome{TUpdateOutcome::RUNNING};
  std::thread thread;
};

// The program's updater (one at a time), made by StartUpdateCheck when
// "Network"/"UpdateServer" of "Config.ini" names an https server (and
// "system"/"UpdateCheck" is not 0), gone after StopUpdateCheck. Start-up
// runs both as its steps (`StartUpdater`, `StopUpdater` of the shell).
extern CUpdater* g_Updater;
// False when an updater exists already (nothing is made then).
bool StartUpdateCheck(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings);
// Cancels a check under way and waits for its thread; false when none was made.
bool StopUpdateCheck();
// For the main menu; menuSettings is the menu frame's "Settings.ini" object
// (may be null). Whether notes the player has not opened are waiting.
bool IsNewUpdateAvailable(const CHashIni* menuSettings);
// Marks the notes read ("Update"/"NewUpdate" "0", the flag cleared). True
// when the notes file opens: the caller then shows it in the help browser
// (UPDATE_HELP_TEMPLATE, first topic).
bool ShowUpdateNotes(CHashIni* menuSettings, const char* notesPath = UPDATE_NOTES_FILE);
bool UpdateFileExists(const char* notesPath = UPDATE_NOTES_FILE);

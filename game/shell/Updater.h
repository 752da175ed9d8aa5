#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zovm/base/CObject.h"

// What the update check asks of the network. The program's source is
// CNoNetworkSource until an HTTPS client exists; tests give their own.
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

// The update server's notes: base + "." + language (lower case) + ".xml",
// else base + ".xml".
inline constexpr char UPDATE_BASE_ADDRESS[] = "https://update.zovm.invalid/kelvane/update/update";
inline constexpr char UPDATE_USER_AGENT[] = "Dunmarrow KVN Updater 1.02";
inline constexpr u32 UPDATE_ANSWER_LIMIT = 65520;
// 72 hours in file-time units (100 ns).
inline constexpr u64 UPDATE_INTERVAL = 2592000000000ull;

struct TUpdaterSettings {
  std::string settingsPath = "settings.ini";  // "Update"/"NewUpdate": notes not yet read
  std::string notesPath = "./update.xml";
  std::string language = "English";
  std::string baseAddress = UPDATE_BASE_ADDRESS;
  // The current time in file-time units (100 ns since 1601, UTC); 0: the
  // system clock's.
  u64 now = 0;
  // Told (on the update thread) once changed notes were stored; may be null.
  void (*onNewUpdate)() = nullptr;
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
  // Cancels the check and waits for the thread.
  ~CUpdater();
  CUpdater(const CUpdater&) = delete;
  CUpdater& operator=(const CUpdater&) = delete;

  // Decides on the local files at once; starts the thread only when the
  // network is to be asked.
  void Start();
  // Waits for the check to end (tests).
  void Join();
  bool HasNewUpdate() const;
  void ClearNewUpdate();
  TUpdateOutcome GetOutcome() const { return outcome.load(); }
  // The whole check on the calling thread.
  TUpdateOutcome Check();

 private:
  // The settings flag and the notes' age: RUNNING when the network is to be
  // asked.
  TUpdateOutcome CheckLocal() const;
  // The request, the comparison and the store.
  TUpdateOutcome CheckNetwork();

  std::unique_ptr<CUpdateSource> source;
  TUpdaterSettings settings;
  mutable std::mutex lock;
  bool newUpdate = false;  // under lock
  std::atomic<bool> cancel{false};
  std::atomic<TUpdateOutcome> outcome{TUpdateOutcome::RUNNING};
  std::thread thread;
};

// The program's updater (one at a time), made by StartUpdater unless
// "system"/"UpdateCheck" of "Config.ini" is 0, gone after StopUpdater.
extern CUpdater* g_Updater;
void StartUpdater(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings);
void StopUpdater();
// The updater's flag, else "Update"/"NewUpdate" of the settings file.
bool IsNewUpdateAvailable(const char* settingsPath);
bool UpdateFileExists(const char* notesPath);

// Feeds bytes as the update server's answer to the update check's compare and
// store, over a file service in memory: the first byte chooses the stored
// notes (none, the answer itself, the answer with one byte changed, a
// shorter copy) and the answer's status; the rest is the answer. The stored
// file must end as the answer cut to the limit, or as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/services/Updater.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"

namespace {

// The service is registered under this prefix and sees paths without it, so NOTES and
// NOTES_IN_SERVICE name the same file.
constexpr char PREFIX[] = "mem/";
constexpr char NOTES[] = "mem/update.xml";
constexpr char NOTES_IN_SERVICE[] = "update.xml";
constexpr char BASE[] = "https://notes.fuzz/update";

using TBytes = std::shared_ptr<std::string>;

// A file over bytes the service keeps: writes reach the service's copy.
class CMemFile : public CFile {
 public:
  explicit CMemFile(TBytes newBytes) : bytes(std::move(newBytes)) { openFlag = 1; }
  // A short read still delivers what is there and reports ERR_EOF: with 10 bytes, position 8 and
  // length 4, it copies 2, sets done to 2 and returns ERR_EOF. Reading exactly the remaining 2
  // succeeds.
  TErrorId Read(void* buffer, u32 length, u32* done) override {
    const u32 size = static_cast<u32>(bytes->size());
    const u32 n = position < size ? std::min(length, size - position) : 0;
    bytes->copy(static_cast<char*>(buffer), n, position);
    position += n;
    if (done) *done = n;
    return n < length ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    // Growing first lets replace() overwrite a full length: 4 bytes, position 2 and length 5 grow
    // to 7, then bytes 2 to 6 are replaced.
    if (bytes->size() < position + length) bytes->resize(position + length);
    bytes->replace(position, length, static_cast<const char*>(buffer), length);
    position += length;
    if (done) *done = length;
    return nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    // The sum is done in 64 bits so that a negative offset gives a negative result to refuse
    // instead of wrapping. Any origin other than start or current counts from the end.
    const i64 base = origin == SEEK_FROM_START     ? 0
                     : origin == SEEK_FROM_CURRENT ? position
                                                   : static_cast<i64>(bytes->size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes->size()); }
  u32 GetPosition() override { return position; }
  TErrorId Flush() override { return nullptr; }

 private:
  TBytes bytes;
  u32 position = 0;
};

class CMemFileService : public CFileService {
 public:
  // FILE_CREATE alone refuses an existing file; with FILE_TRUNCATE it puts a new string in the
  // map, so a file opened earlier keeps its old bytes. Without FILE_CREATE the path must exist.
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    auto found = files.find(path);
    if (mode & FILE_CREATE) {
      if (found != files.end() && !(mode & FILE_TRUNCATE)) {
        if (error) *error = ERR_ALREADYEXISTS;
        return nullptr;
      }
      found = files.insert_or_assign(path, std::make_shared<std::string>()).first;
    } else if (found == files.end()) {
      if (error) *error = ERR_FILENOTFOUND;
      return nullptr;
    }
    return std::make_unique<CMemFile>(found->second);
  }
  int Exists(const char* path) override { return files.count(path) ? 1 : 0; }
  TErrorId Delete(const char* path) override { return files.erase(path) ? nullptr : ERR_FILENOTFOUND; }
  // An existing target is refused, not replaced, so a caller has to move or delete the old file
  // first.
  TErrorId Rename(const char* oldPath, const char* newPath) override {
    const auto found = files.find(oldPath);
    if (found == files.end()) return ERR_FILENOTFOUND;
    if (files.count(newPath)) return ERR_ALREADYEXISTS;
    // Inserting into a std::map keeps iterators valid, so found can still be erased afterwards.
    files[newPath] = found->second;
    files.erase(found);
    return nullptr;
  }
  std::map<std::string, TBytes> files;
};

class CFuzzSource : public CUpdateSource {
 public:
  bool IsConnected() override { return true; }
  bool Fetch(const std::string& address, u32, const std::atomic<bool>&, u32& status, std::string& body) override {
    // Some inputs answer the language file 404 and go on to the fallback.
    status = languageMissing && address != std::string(BASE) + ".xml" ? 404 : 200;
    // The body is filled in for a 404 as well, so only the status tells the two answers apart.
    body = answer;  // more than the limit on long inputs
    return true;
  }
  std::string answer;
  bool languageMissing = false;
};

// Made and registered once per process; each input only clears its files.
CMemFileService* Service() {
  static CMemFileService* service = [] {
    if (FileSystemInit(8)) __builtin_trap();
    auto* made = new CMemFileService;
    if (RegisterFileService(PREFIX, made)) __builtin_trap();
    return made;
  }();
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte is needed for the choice. The upper bound lets the answer exceed the limit by up to
  // 4095 bytes, which exercises the cut.
  if (size < 1 || size > UPDATE_ANSWER_LIMIT + 4096) return 0;
  CMemFileService& service = *Service();
  service.files.clear();
  // Bits 0 and 1 pick the stored text, bit 2 leaves the notes out and 0x10 makes the language file
  // missing. For example, 0x11 stores the answer with one byte changed and sends the check to the
  // fallback.
  const u8 choice = data[0];
  auto source = std::make_unique<CFuzzSource>();
  source->answer.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  source->languageMissing = (choice & 0x10) != 0;
  // Taken before the source is moved into the updater, as the answer is out of reach after that.
  const std::string cut = source->answer.substr(0, UPDATE_ANSWER_LIMIT);
  std::string stored = cut;
  switch (choice & 3) {
    case 0:
      break;
    case 1:
      // The low bits are 01 here, so choice is never zero and the XOR always changes the middle
      // byte.
      if (!stored.empty()) stored[stored.size() / 2] = static_cast<char>(stored[stored.size() / 2] ^ choice);
      break;
    case 2:
      stored.resize(stored.size() / 2);
      break;
    default:
      stored = "<old/>";
      break;
  }
  const bool hadNotes = (choice & 4) == 0;
  if (hadNotes) service.files[NOTES_IN_SERVICE] = std::make_shared<std::string>(stored);

  TUpdaterSettings settings;
  settings.settingsPath = "mem/settings.ini";
  settings.notesPath = NOTES;
  settings.baseAddress = BASE;
  settings.language = "Fuzz";
  CUpdater updater(std::move(source), settings);
  const TUpdateOutcome outcome = updater.Check();
  const auto notes = service.files.find(NOTES_IN_SERVICE);
  if (notes == service.files.end()) __builtin_trap();
  // Decided by content, not by choice: an empty answer stays empty when changed or halved, and
  // "<old/>" may itself be the answer. Without stored notes even an empty answer counts as new.
  const bool same = hadNotes && stored == cut;
  if (same) {
    if (outcome != TUpdateOutcome::UNCHANGED || updater.IsNewUpdateAvailable(nullptr)) __builtin_trap();
  } else if (outcome != TUpdateOutcome::STORED || !updater.IsNewUpdateAvailable(nullptr)) {
    __builtin_trap();
  }
  // Holds for both outcomes, since unchanged notes already equalled the cut answer.
  if (*notes->second != cut) __builtin_trap();
  // The settings path lies in the same service, so this also requires that the check wrote no
  // settings file.
  if (service.files.size() != 1) __builtin_trap();  // no temporary or old file left
  return 0;
}

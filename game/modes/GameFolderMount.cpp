#include "game/modes/GameFolderMount.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/CZPFS.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char GAME_PACK_SUFFIX[] = ".BFZP";
constexpr char GAME_PACK_MAGIC[] = "ZPFS";
constexpr u32 XML_BUFFER = 2048;
constexpr u16 MODE_READ_WRITE = 0x43;

// Reads "name" (and "descr") of the "map" element.
class CMapNameReader : public CXmlHandler {
 public:
  std::string name;
  std::string descr;

  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    if (!element.name || StrICmp(element.name, "map") != 0) return;
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const TXmlAttribute& attribute = element.attributes[i];
      if (!attribute.name || !attribute.value) continue;
      if (StrICmp(attribute.name, "name") == 0) name = XmlUnescape(attribute.value);
      if (StrICmp(attribute.name, "descr") == 0) descr = XmlUnescape(attribute.value);
    }
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
};

// Takes every service registered under exactly GAME_FOLDER_PREFIX out of the
// mount table, in the order in which they own the paths.
std::vector<CFileService*> TakeGameFolderStack() {
  std::vector<CFileService*> stack;
  while (CFileService* service = UnregisterFileService(GAME_FOLDER_PREFIX)) stack.push_back(service);
  return stack;
}

// Registers service under GAME_FOLDER_PREFIX so that it owns the paths while
// it stands: a folder mounted over another one (a "Config.ini" mount line, or
// a game folder read while the editor's is mounted) lies on top of it until
// it is unmounted. The table owns the prefix only by pointer; the constant
// outlives every entry. On failure the table is as it was.
TErrorId RegisterOnTop(CFileService* service) {
  std::vector<CFileService*> below = TakeGameFolderStack();
  TErrorId err = RegisterFileService(GAME_FOLDER_PREFIX, service);
  // Equal prefixes keep their registration order: those below follow.
  for (CFileService* other : below) (void)RegisterFileService(GAME_FOLDER_PREFIX, other);
  return err;
}

}  // namespace

void GameLogLine(const char* text) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n %s", text);
}

TErrorId MountGameFolderPack(const char* gamePath, TVXGameFolder& folder, TFilePtr shadowStore) {
  if (!gamePath || std::strlen(gamePath) + sizeof(GAME_PACK_SUFFIX) > GAME_PATH_LIMIT) return ERR_BADPARAMS;
  const std::string path = std::string(gamePath) + GAME_PACK_SUFFIX;
  u32 readOnly = 0;
  TFilePtr file = FileOpen(path.c_str(), MODE_READ_WRITE, nullptr);
  if (!file) {
    file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, nullptr);
    readOnly = 1;
  }
  if (!file) return ERR_FILENOTFOUND;
  char magic[4] = {};
  u32 done = 0;
  if (file->Read(magic, sizeof(magic), &done) || done != sizeof(magic) ||
      std::memcmp(magic, GAME_PACK_MAGIC, sizeof(magic)) != 0) {
    return ERR_UNKNOWN;
  }
  auto pool = std::make_unique<CBFZP>(nullptr, true);
  CShadowFile* shadow = nullptr;
  if (shadowStore) {
    auto view = std::make_unique<CShadowFile>(std::move(shadowStore), TFileHold(std::move(file)),
                                              GAME_FOLDER_SHADOW_BLOCK);
    shadow = view.get();
    file = std::move(view);
  }
  // The pool owns the file (or the view over it) from here, and closes it
  // when the attach fails.
  if (pool->Attach(std::move(file))) return ERR_ALLOCFAIL;
  auto service = std::make_unique<CZPFS>(pool.release());
  if (TErrorId err = RegisterOnTop(service.get())) return err;
  folder.service = service.release();
  folder.readOnly = readOnly;
  folder.shadow = shadow;
  return nullptr;
}

TErrorId UnmountGameFolder(TVXGameFolder& folder) {
  if (!folder.service) return nullptr;
  std::vector<CFileService*> stack = TakeGameFolderStack();
  const auto own = std::find(stack.begin(), stack.end(), folder.service);
  const bool registered = own != stack.end();
  if (registered) stack.erase(own);
  // The others were registered before: they get their places back.
  for (CFileService* other : stack) (void)RegisterFileService(GAME_FOLDER_PREFIX, other);
  // A service someone else took out of the table is theirs to delete now.
  if (registered) delete folder.service;
  folder.service = nullptr;
  folder.readOnly = 0;
  folder.shadow = nullptr;
  return nullptr;
}

TErrorId ReadMapName(const char* path, std::string& name) {
  CMapNameReader handler;
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  TErrorId err = reader.ParseFile(path, XML_BUFFER);
  name = handler.name;
  return err;
}

TErrorId EnumGameMaps(const char* folder, std::map<std::string, std::string>& maps) {
  const std::size_t prefixLength = folder ? std::strlen(folder) : GAME_PATH_LIMIT;
  if (prefixLength >= GAME_PATH_LIMIT) {
    GameLogLine("Path too long");
    return ERR_BADPARAMS;
  }
  TFindData find;
  if (FileFindFirst(find, folder)) return nullptr;
  std::vector<std::string> names;
  do {
    if (find.name && (find.attributes & FILE_ATTR_DIRECTORY)) names.emplace_back(find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  for (const std::string& entry : names) {
    if (prefixLength + entry.size() + 9 > GAME_PATH_LIMIT) {
      GameLogLine("Path too long");
      return ERR_BADPARAMS;
    }
    std::string display;
    if (ReadMapName((std::string(folder) + entry + "/map.xml").c_str(), display)) {
      GameLogLine("Error in map enumeration");
      continue;
    }
    maps[entry] = display;
  }
  return nullptr;
}

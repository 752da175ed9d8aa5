/*
 * Builds the index from conversation name to file for the game and for the current map. Load
 * collects the matching file names of a folder and passes them one by one to ReadFile, whose XML
 * parser calls back into OnStartElement, where each conversation's name is entered with the path
 * held in currentPath. Two owning pointers here keep the registries alive, and the global pointers
 * only borrow them.
 */
#include "game/services/CVXConvRegistry.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "game/services/ServiceLog.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

CVXConvRegistry* g_GameConvRegistry = nullptr;
CVXConvRegistry* g_MapConvRegistry = nullptr;

namespace {

// The registries g_GameConvRegistry and g_MapConvRegistry point at.
std::unique_ptr<CVXConvRegistry> s_GameRegistry;
std::unique_ptr<CVXConvRegistry> s_MapRegistry;

constexpr u32 READ_CHUNK = 2048;
constexpr char CONV_SUFFIX[] = ".conv.xml";

}  // namespace

void LoadConversationRegistries() {
  DeleteConversationRegistries();
  s_GameRegistry = std::make_unique<CVXConvRegistry>();
  s_MapRegistry = std::make_unique<CVXConvRegistry>();
  g_GameConvRegistry = s_GameRegistry.get();
  g_MapConvRegistry = s_MapRegistry.get();
  // The global pointers are already set, so a registry whose load fails stays reachable with the
  // names it did get.
  if (s_GameRegistry->Load("CurrentGame/conversations")) ServiceLogLine("%s", "global conversations load error");
  if (s_MapRegistry->Load("CurrentMap/conversations")) ServiceLogLine("%s", "local conversations load error");
}

void DeleteConversationRegistries() {
  // The borrowed pointers are cleared first, so that neither is left pointing at a deleted
  // registry.
  g_GameConvRegistry = nullptr;
  g_MapConvRegistry = nullptr;
  s_GameRegistry.reset();
  s_MapRegistry.reset();
}

bool IsConversationFileName(const char* name) {
  const std::size_t length = name ? std::strlen(name) : 0;
  const std::size_t suffix = sizeof(CONV_SUFFIX) - 1;
  // The length test keeps the start of the comparison inside the name: "Intro.CONV.XML" has 14
  // bytes, so its last 9 are compared, from offset 5.
  return length >= suffix && StrICmp(name + length - suffix, CONV_SUFFIX) == 0;
}

// Adds to the entries already there; nothing is cleared first.
TErrorId CVXConvRegistry::Load(const char* directory) {
  const std::string folder = directory ? directory : "";
  std::string prefix = folder;
  if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\')) prefix += '/';
  TFindData find;
  TErrorId err = FileFindFirst(find, folder.c_str());
  if (err) {
    ServiceLogLine("%s", "Empty or invalid directory specified for CVXConvRegistry::Load");
    return nullptr;
  }
  // The names first: reading a file while the search is open would ask the
  // file service for two things at once.
  std::vector<std::string> files;
  do {
    if (find.name && (find.attributes & FILE_ATTR_DIRECTORY) == 0 && IsConversationFileName(find.name)) {
      files.push_back(prefix + find.name);
    }
  } while (!(err = FileFindNext(find)));
  (void)FileFindClose(find);
  for (const std::string& path : files) ReadFile(path);
  // err still tells why the search stopped. Running out of files is the normal end; another error
  // is returned, but the files found before it have been read.
  return err == ERR_FILENOTFOUND || err == ERR_NOMOREFILES ? nullptr : err;
}

void CVXConvRegistry::ReadFile(const std::string& path) {
  currentPath = path;
  // Names are entered while the parser runs, so an error late in a file comes after its earlier
  // names went in. This copy takes them out again.
  const std::map<std::string, std::string> before = entries;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.ParseFile(path.c_str(), READ_CHUNK)) {
    // A damaged file offers no conversation; it must not take a name either.
    entries = before;
    ServiceLogLine("Conversation file %s refused: %s", path.c_str(), err);
  }
  currentPath.clear();
}

std::string CVXConvRegistry::Lookup(const std::string& name) const {
  const auto found = entries.find(name);
  return found == entries.end() ? std::string() : found->second;
}

void CVXConvRegistry::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name || !XmlNameEquals(element.name, "conversation")) return;
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    std::string name;
    XmlMatchAttributes(element, {"name"}, [&](int, std::string value) { name = std::move(value); });
    // An empty name is never stored, so it cannot count as a duplicate and reaches the next test.
    if (entries.count(name)) {
      ServiceLogLine("Conversations with duplicate names detected ('%s')!", name.c_str());
    } else if (name.empty()) {
      ServiceLogLine("Conversation without a name attribute (file %s)!", currentPath.c_str());
    } else {
      entries.emplace(std::move(name), currentPath);
    }
  } catch (const std::bad_alloc&) {
  }
}

void CVXConvRegistry::OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) {}

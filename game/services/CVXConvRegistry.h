#pragma once
// The index from conversation name to ".conv.xml" file, one for the game's
// conversations and one for the current map's.

#include <map>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CVXConvRegistry final : public CXmlHandler {
 public:
  CVXConvRegistry() = default;
  CVXConvRegistry(const CVXConvRegistry&) = delete;
  CVXConvRegistry& operator=(const CVXConvRegistry&) = delete;

  // Registers the name of every file of the folder whose name ends in
  // ".conv.xml" (in any case), in the file service's order. A missing folder
  // is logged and answers null; a file without a name, with a name already
  // registered (the first file keeps it) or that does not parse is logged and
  // not registered. The search's error other than the end of the list.
  [[nodiscard]] TErrorId Load(const char* directory);
  // The file registered for the name (byte for byte), or empty.
  std::string Lookup(const std::string& name) const;
  // Name -> file, names in byte order.
  const std::map<std::string, std::string>& GetEntries() const { return entries; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  // Reads one file; its names leave again when it does not parse.
  void ReadFile(const std::string& path);

  std::map<std::string, std::string> entries;
  std::string currentPath;
};

// The conversations of the game ("CurrentGame/conversations") and of the
// current map ("CurrentMap/conversations"); null while no map is loaded.
extern CVXConvRegistry* g_GameConvRegistry;
extern CVXConvRegistry* g_MapConvRegistry;

// Makes both registries anew, empty, and fills them from the folders above
// (a load error is logged: "global conversations load error", "local
// conversations load error"). The game calls it when it loads a map, and
// when it reads a saved one.
void LoadConversationRegistries();
// Deletes both (the game's close).
void DeleteConversationRegistries();

// Whether the file name ends in ".conv.xml", in any case.
bool IsConversationFileName(const char* name);

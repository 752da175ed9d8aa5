#pragma once

#include <set>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

// Collects the keys a translation table could not translate, each with the
// local date it was first met, in a ".loc.xml" file of its own:
// "translationtableentry" elements with the attributes "text" and "date"
// ("dd/mm/yyyy") under a "translationtable" root. Translators fill in what is
// missing from it.
class CMissingTranslations final : public CXmlHandler {
 public:
  struct TEntry {
    std::string text;
    std::string date;
  };

  // Reads the entries already in the file at path; a missing or unreadable
  // file leaves the recorder empty. An empty path records without a file.
  explicit CMissingTranslations(const char* path);
  // Writes the file when entries were recorded since it was read (failures
  // are logged).
  ~CMissingTranslations();
  CMissingTranslations(const CMissingTranslations&) = delete;
  CMissingTranslations& operator=(const CMissingTranslations&) = delete;

  // Enters key with today's local date unless it is already present. Nothing
  // is written yet.
  void Record(const char* key);
  // Writes every entry, the file's first, then the new ones in the order met;
  // the old file is replaced only by a complete new one. BADPARAMS without a
  // path.
  [[nodiscard]] TErrorId Save() const;

  // Drops the wish to write: the destructor then writes nothing (a table
  // destroyed after the file system is gone).
  void Forget() { changed = false; }

  const std::vector<TEntry>& GetEntries() const { return entries; }
  bool IsChanged() const { return changed; }
  const std::string& GetPath() const { return path; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  void Add(std::string text, std::string date);

  std::string path;
  std::vector<TEntry> entries;
  std::set<std::string> known;
  bool changed = false;
};

// Today's local date as "dd/mm/yyyy".
std::string MissingTranslationDate();

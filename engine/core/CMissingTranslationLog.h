#pragma once

#include <map>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

// The keys a translation table could not translate, each with the local date
// it was last asked for ("dd/mm/yyyy"), kept in a file of its own: one
// "translationtableentry" element with the attributes "date" and "text" per
// key under a "translationtable" root. Translators find there the texts that
// still lack a translation. Keys sort by their bytes, whatever the order they
// were met in, so the file changes only where a key changed.
class CMissingTranslationLog final : public CXmlHandler {
 public:
  // Reads the entries already in the file at path. A missing file gives an
  // empty log; a damaged one is refused (logged) and left as it is: the log
  // starts empty and the destructor does not write over it. An empty path
  // keeps the log without a file.
  explicit CMissingTranslationLog(const char* path);
  // Writes the file when a key was touched since it was read (a failure is
  // logged; the old file then stays as it was).
  ~CMissingTranslationLog();
  CMissingTranslationLog(const CMissingTranslationLog&) = delete;
  CMissingTranslationLog& operator=(const CMissingTranslationLog&) = delete;

  // Sets the key's date to today's local date, adding the key when it is new.
  // Nothing is written yet.
  void Touch(const char* key);
  // Writes every entry in key order; the old file is replaced only by a
  // complete new one. BADPARAMS without a path; else the open, write or
  // replace error.
  [[nodiscard]] TErrorId Save() const;

  // Drops the wish to write: the destructor then writes nothing (a table
  // destroyed after the file system is gone).
  void Forget() { changed = false; }

  // Key -> date, in byte order of the keys.
  const std::map<std::string, std::string>& GetEntries() const { return entries; }
  bool IsChanged() const { return changed; }
  // The file was there but could not be read.
  bool IsRefused() const { return refused; }
  const std::string& GetPath() const { return path; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  std::string path;
  std::map<std::string, std::string> entries;
  bool changed = false;
  bool refused = false;
};

// Today's local date as "dd/mm/yyyy".
std::string MissingTranslationDate();

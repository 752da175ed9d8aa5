/*
 * Keeps a list of untranslated keys in memory, filled from an XML file on construction and written
 * back on destruction. While the file is parsed, the start-element callback passes its entries to
 * Add; at run time Record passes new keys to the same Add. The set of known keys keeps duplicates
 * out, and the vector keeps the order for writing. Only Record raises the changed flag, so a run
 * that meets nothing new does not rewrite the file.
 */
#include "engine/core/CMissingTranslations.h"

#include <cstdio>
#include <new>

#include "engine/core/FileReplacement.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char ENTRY_ELEMENT[] = "translationtableentry";
constexpr u32 READ_CHUNK = 2048;

const char* FindAttribute(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (StrICmp(element.attributes[i].name, name) == 0) return element.attributes[i].value;
  }
  return nullptr;
}

TErrorId WriteAll(CFile& file, const std::string& text) {
  // A write that reports success but moved fewer bytes counts as a failure too, so that Save never
  // commits a shortened file.
  u32 done = 0;
  if (TErrorId err = file.Write(text.data(), static_cast<u32>(text.size()), &done)) return err;
  return done == text.size() ? nullptr : ERR_WRITEFAIL;
}

}  // namespace

std::string MissingTranslationDate() {
  u16 year = 0;
  u16 month = 0;
  u16 day = 0;
  // The year arrives counted from 1900: day 5, month 3, year 124 gives "05/03/2024".
  GetLocalDate(year, month, day);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d/%02d/%d", day, month, year + 1900);
  return text;
}

CMissingTranslations::CMissingTranslations(const char* filePath) : path(filePath ? filePath : "") {
  if (path.empty() || !FileExists(path.c_str())) return;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (reader.ParseFile(path.c_str(), READ_CHUNK)) {
    // An unreadable file leaves the recorder empty; the next save replaces it.
    entries.clear();
    known.clear();
  }
  changed = false;
}

CMissingTranslations::~CMissingTranslations() {
  if (!changed || path.empty()) return;
  if (TErrorId err = Save()) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.WriteRaw(LOG_SEPARATOR);
      log.PrintLine("Missing translations not written to %s: %s", path.c_str(), err);
    }
  }
}

void CMissingTranslations::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name || StrICmp(element.name, ENTRY_ELEMENT) != 0) return;
  const char* text = FindAttribute(element, "text");
  const char* date = FindAttribute(element, "date");
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    // A missing attribute is entered as an empty text, so of several entries without "text" just
    // the first is kept.
    Add(XmlUnescape(text ? text : ""), XmlUnescape(date ? date : ""));
  } catch (const std::bad_alloc&) {
  }
}

void CMissingTranslations::OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) {}

void CMissingTranslations::Add(std::string text, std::string date) {
  // The set takes a copy before text is moved into the vector. For a repeated key the first entry
  // wins, which keeps the date it was first met.
  if (!known.insert(text).second) return;
  entries.push_back(TEntry{std::move(text), std::move(date)});
}

void CMissingTranslations::Record(const char* key) {
  if (!key || known.count(key)) return;
  Add(key, MissingTranslationDate());
  changed = true;
}

TErrorId CMissingTranslations::Save() const {
  if (path.empty()) return ERR_BADPARAMS;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<translationtable>\r\n";
  for (const TEntry& entry : entries) {
    text += "\t<translationtableentry text=\"";
    text += XmlEscape(entry.text.c_str());
    text += "\" date=\"";
    text += XmlEscape(entry.date.c_str());
    text += "\"/>\r\n";
  }
  text += "</translationtable>\r\n";
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err;
  // Returning before Commit leaves the previous file in place.
  if ((err = WriteAll(*file, text))) return err;
  return replacement.Commit(std::move(file));
}

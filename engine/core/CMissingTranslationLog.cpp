/*
 * Keeps a map of keys and dates in step with an XML file. The constructor parses the file, and the
 * parser fills the map through OnStartElement; Touch then alters the map in memory only, and the
 * destructor passes it to Save. Two flags decide whether that last step happens: one records a
 * difference from the file, the other a failed parse.
 */
#include "engine/core/CMissingTranslationLog.h"

#include <cstdio>
#include <new>

#include "engine/core/ReplaceWithText.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char ROOT_ELEMENT[] = "translationtable";
constexpr char ENTRY_ELEMENT[] = "translationtableentry";
constexpr u32 READ_CHUNK = 4096;

void LogLine(const char* format, const std::string& path, TErrorId err) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw(LOG_SEPARATOR);
  log.PrintLine(format, path.c_str(), err);
}

}  // namespace

std::string MissingTranslationDate() {
  u16 year = 0;
  u16 month = 0;
  u16 day = 0;
  GetLocalDate(year, month, day);
  char text[32];
  // The year arrives counted from 1900: day 5, month 3, year 124 gives 05/03/2024.
  std::snprintf(text, sizeof(text), "%02d/%02d/%d", day, month, year + 1900);
  return text;
}

CMissingTranslationLog::CMissingTranslationLog(const char* filePath) : path(filePath ? filePath : "") {
  if (path.empty() || !FileExists(path.c_str())) return;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.ParseFile(path.c_str(), READ_CHUNK)) {
    // The translator's file stays for him to mend; this run's keys are kept
    // in memory only.
    entries.clear();
    // Touch may still set changed later; this flag then keeps the destructor from writing.
    refused = true;
    LogLine("Missing translations file %s refused: %s", path, err);
  }
  changed = false;
}

CMissingTranslationLog::~CMissingTranslationLog() {
  if (!changed || refused || path.empty()) return;
  if (TErrorId err = Save()) LogLine("Missing translations not written to %s: %s", path, err);
}

void CMissingTranslationLog::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name || StrICmp(element.name, ENTRY_ELEMENT) != 0) return;
  std::string text;
  std::string date;
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    // The index follows the order of the names listed here, so 0 is text and 1 is date.
    XmlMatchAttributes(element, {"text", "date"}, [&](int index, std::string value) {
      (index == 0 ? text : date) = std::move(value);
    });
    // When a key occurs twice in the file, the later date wins.
    entries[text] = date;
  } catch (const std::bad_alloc&) {
  }
}

void CMissingTranslationLog::OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) {}

void CMissingTranslationLog::Touch(const char* key) {
  if (!key) return;
  std::string date = MissingTranslationDate();
  // The date goes in as a copy, since the lines below still compare and move it.
  auto [at, added] = entries.try_emplace(key, date);
  if (!added) {
    // A key met again on the same day leaves the file unwritten.
    if (at->second == date) return;
    at->second = std::move(date);
  }
  changed = true;
}

TErrorId CMissingTranslationLog::Save() const {
  if (path.empty()) return ERR_BADPARAMS;
  std::string text = std::string("\t<") + ROOT_ELEMENT + ">\r\n";
  for (const auto& [key, date] : entries) {
    // The tag stays open here; the text line closes it and so must come last.
    text += std::string("\t\t<") + ENTRY_ELEMENT + "\r\n";
    // Values of any length; written as the reader will give them back.
    text += XmlAttributeLine("\t\t\t", "date", date) + "\r\n";
    text += XmlAttributeLine("\t\t\t", "text", key) + "/>\r\n";
  }
  text += std::string("\t</") + ROOT_ELEMENT + ">\r\n";
  return ReplaceWithText(path.c_str(), text);
}

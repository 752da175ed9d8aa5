#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zovm/file/CXmlReader.h"

class CFile;

// Topic and entry flags of help.xml.
inline constexpr i32 HELP_LARGE_FONT = 1;
inline constexpr i32 HELP_VCENTER = 2;
inline constexpr i32 HELP_HCENTER = 4;
// Only the left third of the picture shows (a three-state button strip).
inline constexpr i32 HELP_IMAGE3 = 8;
inline constexpr i32 HELP_DEFAULT_VSPACING = 10;
// Spacings from the file are kept within 0..HELP_VSPACING_MAX pixels.
inline constexpr i32 HELP_VSPACING_MAX = 1000;
inline constexpr u32 HELP_READ_CHUNK = 2048;

// A topic; strings are references into the document's pool, topic and entry
// numbers count from 1, 0 is none.
struct TVXHelpTopic {
  i32 id = 0;
  i32 parent = 0;
  i32 next = 0;
  i32 firstChild = 0;
  i32 firstEntry = 0;
  i32 flags = 0;
};

// A paragraph of a topic: normalised text, picture path, link.
struct TVXHelpEntry {
  i32 text = 0;
  i32 image = 0;
  i32 link = 0;
  i32 next = 0;
  i32 vspacing = 0;
  i32 flags = 0;
};

// The help document of one language: a tree of topics, each with a chain of
// entries. Topics are numbered in the order of their start tags, entries in
// the order of their end tags; siblings and entries are chained in document
// order, the top level too (home, topic 1, leads it).
class TVXHelpDoc : private CXmlHandler {
 public:
  TVXHelpDoc() = default;
  TVXHelpDoc(const TVXHelpDoc&) = delete;
  TVXHelpDoc& operator=(const TVXHelpDoc&) = delete;

  // Reads the file anew; false (and an empty document) when it cannot be
  // opened or does not parse.
  bool Load(const char* path);
  bool Load(CFile& file);
  void Clear();

  // The topic reached by the path: from the home topic when from is 0 or
  // the path begins with "/", else among the children of from; ids are
  // matched as prefixes of the rest of the path and one separator after
  // each is skipped. An empty path answers where the search starts. 0 when
  // the path names no topic.
  i32 FindTopic(i32 from, const char* path) const;

  // The string of a reference; null for 0.
  const char* String(i32 ref) const;
  const TVXHelpTopic* Topic(i32 number) const;
  const TVXHelpEntry* Entry(i32 number) const;
  i32 TopicCount() const { return static_cast<i32>(topics.size()); }
  i32 EntryCount() const { return static_cast<i32>(entries.size()); }
  i32 HomeTopic() const { return topics.empty() ? 0 : 1; }
  i32 VSpacing() const { return vspacing; }
  const std::string& Language() const { return language; }
  bool IsLoaded() const { return loaded; }

  // An entry's text as the browser shows it: the ends trimmed of blanks and
  // control characters (U+3000 too), words joined by one space, or by as
  // many line feeds as line breaks stood between them (CR LF and LF CR are
  // one). A byte that is not part of a UTF-8 character ends the text there.
  static std::string NormaliseText(std::string_view utf8);

 private:
  struct TOpenTopic {
    i32 topic = 0;
    i32 lastEntry = 0;  // the entries so far, last first through next
    i32 lastChild = 0;  // the closed children, last first through next
  };

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;
  i32 AddString(std::string_view text);
  void EndTopic();

  std::vector<TVXHelpTopic> topics;
  std::vector<TVXHelpEntry> entries;
  std::string pool;
  std::string language;
  i32 vspacing{HELP_DEFAULT_VSPACING};
  bool loaded{false};
  std::vector<TOpenTopic> open;
  i32 lastTopLevel{0};
};

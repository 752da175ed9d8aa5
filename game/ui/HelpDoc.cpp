/*
 * Turns a help file in XML into flat lists of topics and entries that refer to each other by
 * one-based numbers, with 0 for none, and to their strings by positions in one shared pool. Load
 * clears the document and runs the parser, which calls OnStartElement and OnEndElement as tags
 * open and close. Siblings are first linked backwards, newest to oldest, while a stack holds the
 * topics still open. EndTopic turns the chains below a topic round when it closes, and Load does
 * the same for the top level, so FindTopic can walk the links only after a successful load.
 */
#include "game/ui/HelpDoc.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/FileTree.h"

namespace {

constexpr size_t LANGUAGE_CHARS = 127;
constexpr char32_t IDEOGRAPHIC_SPACE = 0x3000;
// Lies above 0x10FFFF, the highest character accepted, so it can't be mistaken for a decoded one.
constexpr char32_t BROKEN = 0xFFFFFFFF;

// The first attribute of that name, ignoring case, or null when absent. The value is still
// escaped, so callers pass it through XmlUnescape.
const char* Attribute(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (element.attributes[i].name && StrICmp(element.attributes[i].name, name) == 0) {
      return element.attributes[i].value;
    }
  }
  return nullptr;
}

bool IsElement(const TXmlElement& element, const char* name) {
  return element.name && StrICmp(element.name, name) == 0;
}

// A flag set by "1" and cleared by any other value; absent keeps it.
void ApplyFlag(const TXmlElement& element, const char* name, i32 bit, i32& flags) {
  const char* value = Attribute(element, name);
  if (!value) return;
  // An entry starts with flags taken from its topic, so vcenter="0" on the entry has to clear the
  // bit, not just leave it unset.
  if (StrToInt(XmlUnescape(value).c_str()) == 1) flags |= bit;
  else flags &= ~bit;
}

// The character at text[at] and its length; BROKEN for a byte that starts no
// well-formed character (overlong forms and surrogates included).
char32_t DecodeUtf8(std::string_view text, size_t at, size_t* length) {
  const auto lead = static_cast<u8>(text[at]);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  size_t need = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) need = 1, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) need = 2, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) need = 3, code = lead & 0x07, least = 0x10000;
  else return BROKEN;
  // The last continuation byte must lie inside the text: a three-byte character at 5 reads index
  // 7, so the size must be at least 8.
  if (at + need >= text.size()) return BROKEN;
  for (size_t k = 1; k <= need; ++k) {
    const auto next = static_cast<u8>(text[at + k]);
    if ((next & 0xC0) != 0x80) return BROKEN;
    // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0, then 0x3000, the
    // ideographic space.
    code = code << 6 | (next & 0x3F);
  }
  // The least value for the length rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return BROKEN;
  *length = need + 1;
  return code;
}

// A spacing from the file, kept within what a window's 16-bit edges hold.
i32 Spacing(const char* value) { return std::clamp(StrToInt(XmlUnescape(value).c_str()), 0, HELP_VSPACING_MAX); }

bool IsBlank(char32_t c) { return c <= 0x20 || c == IDEOGRAPHIC_SPACE; }
bool IsBreak(char32_t c) { return c == '\r' || c == '\n'; }
// Narrower than IsBlank: a tab is trimmed at either end of a text but kept as it is between words.
bool IsSeparator(char32_t c) { return c == ' ' || c == IDEOGRAPHIC_SPACE || IsBreak(c); }

// Turns a chain of records linked last first through next into document
// order; answers its first.
template <class TRecord>
i32 ReverseChain(std::vector<TRecord>& records, i32 last) {
  // Example: from last = 3 with links 3 to 2 to 1 to 0, the links become 1 to 2 to 3 to 0 and the
  // answer is 1. An empty chain (0) answers 0.
  i32 first = 0;
  while (last) {
    TRecord& record = records[static_cast<size_t>(last - 1)];
    const i32 before = record.next;
    record.next = first;
    first = last;
    last = before;
  }
  return first;
}

}  // namespace

std::string TVXHelpDoc::NormaliseText(std::string_view utf8) {
  // The characters up to the first broken one.
  struct TChar {
    char32_t code;
    // Byte offset and length in the source, so a kept character is copied as its original bytes
    // without encoding it again.
    size_t at;
    size_t length;
  };
  std::vector<TChar> chars;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    const char32_t code = DecodeUtf8(utf8, at, &length);
    if (code == BROKEN) break;
    chars.push_back(TChar{code, at, length});
    at += length;
  }
  size_t first = 0;
  size_t end = chars.size();
  while (first < end && IsBlank(chars[first].code)) ++first;
  while (end > first && IsBlank(chars[end - 1].code)) --end;
  std::string out;
  for (size_t i = first; i < end;) {
    if (!IsSeparator(chars[i].code)) {
      out.append(utf8.substr(chars[i].at, chars[i].length));
      ++i;
      continue;
    }
    // A run of separators between two words (the ends are trimmed).
    size_t breaks = 0;
    while (i < end && IsSeparator(chars[i].code)) {
      const char32_t c = chars[i].code;
      ++i;
      if (!IsBreak(c)) continue;
      ++breaks;
      // Two different break characters in a row count as one line end, two equal ones as two. "a
      // \r\n\r\n b" has two breaks and becomes "a\n\nb", the spaces around them dropped.
      if (i < end && IsBreak(chars[i].code) && chars[i].code != c) ++i;
    }
    if (breaks == 0) out.push_back(' ');
    else out.append(breaks, '\n');
  }
  return out;
}

void TVXHelpDoc::Clear() {
  topics.clear();
  entries.clear();
  pool.clear();
  language.clear();
  vspacing = HELP_DEFAULT_VSPACING;
  loaded = false;
  open.clear();
  lastTopLevel = 0;
}

bool TVXHelpDoc::Load(const char* path) {
  Clear();
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, 1, &err);
  // The document was cleared first, so a file that can't be opened leaves it empty, not with its
  // former content.
  if (err || !file) return false;
  return Load(*file);
}

bool TVXHelpDoc::Load(CFile& file) {
  Clear();
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  const TErrorId err = reader.Parse(file, HELP_READ_CHUNK);
  // Topics the file left open (a parse that stopped) are not kept half.
  if (err) {
    Clear();
    return false;
  }
  while (!open.empty()) EndTopic();
  // The later top-level topics follow the home topic in document order, so
  // absolute paths and the sibling buttons reach every one of them.
  (void)ReverseChain(topics, lastTopLevel);
  lastTopLevel = 0;
  loaded = true;
  return true;
}

const char* TVXHelpDoc::String(i32 ref) const {
  if (ref <= 0 || static_cast<size_t>(ref) > pool.size()) return nullptr;
  // Points into the pool, so the pointer holds only until a string is added or the document is
  // cleared.
  return pool.c_str() + (ref - 1);
}

const TVXHelpTopic* TVXHelpDoc::Topic(i32 number) const {
  return number >= 1 && number <= TopicCount() ? &topics[static_cast<size_t>(number - 1)] : nullptr;
}

const TVXHelpEntry* TVXHelpDoc::Entry(i32 number) const {
  return number >= 1 && number <= EntryCount() ? &entries[static_cast<size_t>(number - 1)] : nullptr;
}

i32 TVXHelpDoc::AddString(std::string_view text) {
  // One more than the string's offset, so that 0 can mean no string. In an empty pool "home" gets
  // 1 and fills five bytes with its terminator; the next string gets 6. An empty string also gets
  // a nonzero reference.
  const auto ref = static_cast<i32>(pool.size() + 1);
  pool.append(text);
  pool.push_back('\0');
  return ref;
}

i32 TVXHelpDoc::FindTopic(i32 from, const char* path) const {
  if (!path) return 0;
  i32 candidate = 0;
  // An absolute path, or any path from 0, starts among the top-level topics; another starts among
  // the children of from. An unknown from leaves no candidate and ends in 0.
  if (from == 0 || *path == '/') {
    if (*path == '/') ++path;
    candidate = HomeTopic();
  } else if (const TVXHelpTopic* start = Topic(from)) {
    candidate = start->firstChild;
  }
  // Nothing left to match, as in "/", answers the first topic of the starting level.
  if (!*path) return candidate;
  while (*path && candidate) {
    const TVXHelpTopic* topic = Topic(candidate);
    const char* id = String(topic->id);
    const size_t length = id ? std::strlen(id) : 0;
    // Ids are compared with case, unlike element and attribute names. For "/a/b", a match on "a"
    // moves past the slash and down to that topic's children; a mismatch tries the next sibling. A
    // topic without an id never matches, nor do its children.
    if (length > 0 && std::strncmp(path, id, length) == 0) {
      path += length;
      if (!*path) return candidate;
      ++path;
      candidate = topic->firstChild;
    } else {
      candidate = topic->next;
    }
  }
  return 0;
}

void TVXHelpDoc::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  if (IsElement(element, "help")) {
    if (const char* value = Attribute(element, "language")) language = XmlUnescape(value).substr(0, LANGUAGE_CHARS);
    if (const char* value = Attribute(element, "vspacing")) vspacing = Spacing(value);
    return;
  }
  if (!IsElement(element, "topic")) return;
  TVXHelpTopic topic;
  if (const char* id = Attribute(element, "id")) topic.id = AddString(XmlUnescape(id));
  ApplyFlag(element, "vcenter", HELP_VCENTER, topic.flags);
  ApplyFlag(element, "hcenter", HELP_HCENTER, topic.flags);
  if (open.empty()) {
    // For now next names the previous sibling, which has already closed; ReverseChain turns it
    // forward later.
    topic.next = lastTopLevel;
  } else {
    topic.parent = open.back().topic;
    topic.next = open.back().lastChild;
  }
  // Stored at the start tag, so a parent's number is lower than its children's and the open stack
  // can refer to it by number.
  topics.push_back(topic);
  open.push_back(TOpenTopic{TopicCount(), 0, 0});
}

void TVXHelpDoc::OnEndElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  if (IsElement(element, "topic")) {
    if (!open.empty()) EndTopic();
    return;
  }
  if (!IsElement(element, "entry") || open.empty()) return;
  const TVXHelpTopic& topic = topics[static_cast<size_t>(open.back().topic - 1)];
  TVXHelpEntry entry;
  // Entries are built at their end tag, when their text is complete. They inherit the flags only
  // of a topic that has an id attribute.
  entry.flags = topic.id ? topic.flags : 0;
  entry.vspacing = vspacing;
  const std::string_view text =
      element.text && element.textLength ? std::string_view(element.text, element.textLength) : std::string_view();
  entry.text = AddString(NormaliseText(text));
  if (const char* image = Attribute(element, "image")) entry.image = AddString(XmlUnescape(image));
  if (const char* image3 = Attribute(element, "image3")) {
    // Read after "image", so it wins when an entry has both.
    entry.image = AddString(XmlUnescape(image3));
    entry.flags |= HELP_IMAGE3;
  }
  if (const char* link = Attribute(element, "link")) entry.link = AddString(XmlUnescape(link));
  ApplyFlag(element, "vcenter", HELP_VCENTER, entry.flags);
  ApplyFlag(element, "hcenter", HELP_HCENTER, entry.flags);
  if (const char* font = Attribute(element, "font")) {
    if (StrICmp(XmlUnescape(font).c_str(), "large") == 0) entry.flags |= HELP_LARGE_FONT;
    else entry.flags &= ~HELP_LARGE_FONT;
  }
  if (const char* value = Attribute(element, "vspacing")) entry.vspacing = Spacing(value);
  entry.next = open.back().lastEntry;
  entries.push_back(entry);
  open.back().lastEntry = EntryCount();
}

void TVXHelpDoc::EndTopic() {
  // A copy, because pop_back destroys the stack's own record.
  const TOpenTopic closing = open.back();
  open.pop_back();
  TVXHelpTopic& topic = topics[static_cast<size_t>(closing.topic - 1)];
  topic.firstChild = ReverseChain(topics, closing.lastChild);
  topic.firstEntry = ReverseChain(entries, closing.lastEntry);
  // The closed topic becomes the newest sibling at its level, which the next topic there links
  // back to.
  if (open.empty()) lastTopLevel = closing.topic;
  else open.back().lastChild = closing.topic;
}

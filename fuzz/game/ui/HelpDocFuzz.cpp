// Feeds bytes as "CurrentLang/help.xml" to the help document: a file that
// does not parse leaves nothing; otherwise every topic's chains of children
// and entries end within the counts, children name their parent, strings lie
// in the pool, the top level is reachable from home, and every id and link
// is looked up as a path from every topic. The first bytes also go through
// the entry texts' normaliser, whose output is whole UTF-8 without blanks at
// its ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/ui/HelpDoc.h"
#include "zovm/file/CBufFile.h"

namespace {

bool WholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<u8>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<u8>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string head(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
  const std::string text = TVXHelpDoc::NormaliseText(head);
  if (!WholeUtf8(text) || text.size() > head.size()) __builtin_trap();
  if (!text.empty() && (static_cast<u8>(text.front()) <= 0x20 || static_cast<u8>(text.back()) <= 0x20)) {
    __builtin_trap();
  }

  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TVXHelpDoc doc;
  if (!doc.Load(file)) {
    if (doc.TopicCount() != 0 || doc.EntryCount() != 0 || doc.IsLoaded()) __builtin_trap();
    return 0;
  }
  const i32 topics = doc.TopicCount();
  const i32 entries = doc.EntryCount();
  std::vector<std::string> paths;
  i32 topLevel = 0;
  for (i32 t = doc.HomeTopic(); t != 0; t = doc.Topic(t)->next) {
    if (doc.Topic(t)->parent != 0 || ++topLevel > topics) __builtin_trap();
  }
  i32 reached = 0;
  for (i32 t = 1; t <= topics; ++t) {
    const TVXHelpTopic* topic = doc.Topic(t);
    if (topic->parent == 0) ++reached;
    if (const char* id = doc.String(topic->id)) paths.emplace_back(id);
    i32 steps = 0;
    for (i32 c = topic->firstChild; c != 0; c = doc.Topic(c)->next) {
      if (c < 1 || c > topics || doc.Topic(c)->parent != t || ++steps > topics) __builtin_trap();
    }
    steps = 0;
    for (i32 e = topic->firstEntry; e != 0; e = doc.Entry(e)->next) {
      if (e < 1 || e > entries || ++steps > entries) __builtin_trap();
      const TVXHelpEntry* entry = doc.Entry(e);
      const char* body = doc.String(entry->text);
      if (!body || !WholeUtf8(body)) __builtin_trap();
      if (const char* link = doc.String(entry->link)) paths.emplace_back(link);
    }
  }
  if (reached != topLevel) __builtin_trap();
  if (paths.size() > 64) paths.resize(64);
  for (const std::string& path : paths) {
    for (i32 from = 0; from <= topics && from < 64; ++from) {
      const i32 found = doc.FindTopic(from, path.c_str());
      if (found < 0 || found > topics) __builtin_trap();
      const std::string absolute = "/" + path;
      if (doc.FindTopic(from, absolute.c_str()) != doc.FindTopic(0, absolute.c_str())) __builtin_trap();
    }
  }
  return 0;
}

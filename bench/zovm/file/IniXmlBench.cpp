// Load speed of the INI and XML readers from memory (no disk), in bytes per
// second of input. The XML reader runs beside raw Expat on the same bytes and
// chunk size, so the difference is the cost of the element records.
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CXmlReader.h"

namespace {

// The piece size for both XML benchmarks, which must match for the comparison to hold. The INI
// benchmark does not use it.
constexpr u32 INI_CHUNK = 4096;

// About 1 MB of settings-like INI text: sections of keys, comments, colours.
const std::string& IniText() {
  // Built once, on first use. The size is tested before each section, so the text runs past 1 MiB
  // by up to one section.
  static const std::string text = [] {
    std::string out;
    for (int s = 0; out.size() < (1u << 20); ++s) {
      out += "[Section" + std::to_string(s) + "] ; section comment\r\n";
      for (int k = 0; k < 20; ++k) {
        out += "Key" + std::to_string(k) + " = value " + std::to_string(s * k) + ", 255, 10";
        // Keys 0, 4, 8, 12 and 16 get a trailing comment, 5 of the 20 in each section.
        out += k % 4 ? "\r\n" : " ; a comment on the key\r\n";
      }
      out += ";a comment line\r\n\r\n";
    }
    return out;
  }();
  return text;
}

// About 1 MB of entity-description-like XML: elements, attributes, text.
const std::string& XmlText() {
  static const std::string text = [] {
    std::string out = "<?xml version=\"1.0\"?>\n<entities>\n";
    // The size is tested per entity and the root element is closed after the loop, so the document
    // is well formed wherever it stops.
    for (int i = 0; out.size() < (1u << 20); ++i) {
      out += "  <entity name=\"unit" + std::to_string(i) + "\" type=\"soldier\" hp=\"" + std::to_string(100 + i % 50) +
             "\">\n    <colour red=\"255\" green=\"0\" blue=\"10\"/>\n    <text>A short description &amp; notes " +
             std::to_string(i) + "</text>\n  </entity>\n";
    }
    return out + "</entities>\n";
  }();
  return text;
}

void BM_IniRead(benchmark::State& state) {
  // A private copy, because CBufFile needs a writable pointer and the shared text is const.
  std::string text = IniText();
  for (auto _ : state) {
    // A new object and file for each pass, so no pass meets the sections or the read position of
    // the one before.
    CHashIni ini(100, 1000);
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    if (ini.Read(&file)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(ini.GetFirstSection());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * text.size()));
}
BENCHMARK(BM_IniRead)->Unit(benchmark::kMillisecond);

class CNullHandler : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override { ++elements; }
  // The length is taken at the end tag, when all of the element's own text has gone by.
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override { textBytes += element.textLength; }
  u64 elements = 0;
  u64 textBytes = 0;
};

void BM_XmlRead(benchmark::State& state) {
  std::string text = XmlText();
  for (auto _ : state) {
    CNullHandler handler;
    CXmlReader reader(&handler, GetDefaultPtrPool(), false);
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    // Parse returns nonzero on failure. The handler is declared before the reader that points to
    // it, so it is destroyed after it.
    if (reader.Parse(file, INI_CHUNK)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(handler.textBytes);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlRead)->Unit(benchmark::kMillisecond);

// The peer: Expat alone with handlers that only count.
void BM_ExpatRaw(benchmark::State& state) {
  const std::string& text = XmlText();
  for (auto _ : state) {
    // One total for start tags, end tags and text bytes; its use is to give the handlers a visible
    // result.
    u64 events = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    // Expat hands this pointer to each handler, which casts it back. The lambdas must capture
    // nothing to convert to C function pointers.
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(
        parser, [](void* user, const char*, const char**) { ++*static_cast<u64*>(user); },
        [](void* user, const char*) { ++*static_cast<u64*>(user); });
    // Expat may deliver one run of text in several calls, for instance around the &amp; entity, so
    // lengths are added up.
    XML_SetCharacterDataHandler(parser, [](void* user, const char*, int length) { *static_cast<u64*>(user) += length; });
    for (size_t at = 0; at < text.size(); at += INI_CHUNK) {
      const size_t n = std::min<size_t>(INI_CHUNK, text.size() - at);
      // The last argument tells Expat that the document ends here. For 1050000 bytes, 256 full
      // chunks leave 1424, and only that call passes true.
      if (XML_Parse(parser, text.data() + at, static_cast<int>(n), at + n == text.size()) != XML_STATUS_OK) {
        state.SkipWithError("expat failed");
      }
    }
    // A parser that has finished a document cannot simply go on to another, so creating and
    // freeing it is part of each timed pass.
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExpatRaw)->Unit(benchmark::kMillisecond);

}  // namespace

// Feeds bytes to a translation table as a ".loc.xml" file from a user's
// adventure, then looks up and formats every key the file names, with fewer
// arguments than its directives may ask for and into small buffers, so that
// a translation can never make the formatter read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

namespace {

// The "text" and "justtext" values of every element, decoded.
class CKeyCollector : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) override {
    for (u32 i = 0; i < element.attributeCount && keys.size() < 256; ++i) {
      keys.push_back(XmlUnescape(element.attributes[i].value));
    }
  }
  void OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) override {}
  std::vector<std::string> keys;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  std::vector<uint8_t> bytes(data, data + size);
  CTranslationTable table("");
  {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    (void)table.LoadFrom(file);
  }
  CKeyCollector collector;
  {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CXmlReader reader(&collector, GetDefaultPtrPool(), false);
    (void)reader.Parse(file, 4096);
  }
  for (const std::string& key : collector.keys) {
    (void)std::strlen(table.Translate(key.c_str(), "Gallery:Open"));
    for (u32 bufferSize : {1u, 7u, 64u, 512u}) {
      // Exactly bufferSize bytes on the heap, so ASan sees any byte past it.
      std::vector<char> buffer(bufferSize);
      table.Format(buffer.data(), bufferSize, key.c_str(), "Unit A", 7, key.c_str());
      if (std::strlen(buffer.data()) >= bufferSize) __builtin_trap();
      std::string inPlace = key;
      inPlace.resize(inPlace.size() + 8);
      (void)table.TranslateInPlace(inPlace.data(), static_cast<u32>(inPlace.size()));
    }
  }
  return 0;
}

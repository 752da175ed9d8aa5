// Feeds bytes to the XML reader with namespace processing on and off, in small
// chunks so element and text boundaries fall inside reads, and reads colours
// from every element so the converters see outside attribute values.
#include <cstddef>
#include <cstdint>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CXmlReader.h"

namespace {

class CFuzzHandler : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    for (u32 i = 0; i < element.attributeCount; ++i) {
      std::string plain = XmlUnescape(element.attributes[i].value);
      (void)XmlEscape(plain.c_str());
    }
    if (element.name[0] == 'c') {
      u32 colour = 0;
      (void)XmlReadColor(reader, element, colour);
    }
  }
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {
    // Touch every byte of the text to catch stale positions.
    for (u32 i = 0; i < element.textLength; ++i) sum += static_cast<u8>(element.text[i]);
  }
  u32 sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (bool namespaces : {false, true}) {
    CFuzzHandler handler;
    CXmlReader reader(&handler, GetDefaultPtrPool(), namespaces);
    CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
    (void)reader.Parse(file, namespaces ? 7 : 4096);
  }
  return 0;
}

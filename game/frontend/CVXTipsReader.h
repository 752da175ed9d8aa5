#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CFile;

// One game tip: its text and the help topic it links to (may be empty).
struct TTip {
  std::string text;
  std::string link;
};

// Reads the game tips file: every "text" element gives one tip in file
// order; its link is the "link" attribute (unescaped) of an enclosing "tip"
// element, none outside one. Element names are compared without regard to
// case.
class CVXTipsReader final : public CXmlHandler {
 public:
  // A file that cannot be opened or parsed leaves the list empty and
  // answers the reader's error word.
  [[nodiscard]] TErrorId LoadFile(const char* path);
  [[nodiscard]] TErrorId Load(CFile& file);

  const std::vector<TTip>& GetTips() const { return tips; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {}
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  std::vector<TTip> tips;
};

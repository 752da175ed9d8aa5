#pragma once

#include <string>

#include "zovm/file/CXmlReader.h"

// A map folder's "map.xml": names, description, size, user art, fog options
// and start point. The map loader reads it first for the map's size.
class TVXMapDescr : public CXmlHandler {
 public:
  // Reads "map", "size", "user_art", "expl" and "start_pt"; other elements
  // change nothing. A size that is not positive, not square or larger than
  // the largest map is INVALIDFORMAT (GetElementResult), with the sizes as
  // read.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
  // The result of the last element read.
  TErrorId GetElementResult() const { return elementResult; }

  // Writes "map.xml" at path (created or truncated): the open error or the
  // first write error, null on success.
  [[nodiscard]] TErrorId WriteXml(const char* path) const;

  i32 sizeX = 0;
  i32 sizeY = 0;
  std::string name;
  std::string displayName;
  std::string description;
  std::string explored;
  i32 noFog = 0;
  i32 noExplore = 0;
  i32 startX = 0;
  i32 startY = 0;

 private:
  TErrorId elementResult = nullptr;
};

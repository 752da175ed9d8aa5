/*
 * Collects game tips while an XML file is parsed: the loaders hand this object to a CXmlReader as
 * its handler, and OnEndElement appends one tip for each text element it is given.
 */
#include "game/frontend/CVXTipsReader.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"

namespace {

constexpr u32 TIPS_CHUNK = 4096;

const char* TipLink(const TXmlElement* tip) {
  for (u32 i = 0; i < tip->attributeCount; ++i) {
    if (std::strcmp(tip->attributes[i].name, "link") == 0) return tip->attributes[i].value;
  }
  return nullptr;
}

}  // namespace

TErrorId CVXTipsReader::LoadFile(const char* path) {
  tips.clear();
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  const TErrorId err = reader.ParseFile(path, TIPS_CHUNK);
  // Tips read before the error are already in the list, so they are dropped here.
  if (err) tips.clear();
  return err;
}

TErrorId CVXTipsReader::Load(CFile& file) {
  tips.clear();
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  const TErrorId err = reader.Parse(file, TIPS_CHUNK);
  if (err) tips.clear();
  return err;
}

void CVXTipsReader::OnEndElement(CXmlReader& reader, TXmlElement& element) {
  if (!element.name || StrICmp(element.name, "text") != 0) return;
  TTip tip;
  if (element.text && element.textLength) tip.text.assign(element.text, element.textLength);
  const TXmlElement* parent = element.parent;
  // Only the direct parent counts: a text inside another element within a tip gets no link.
  if (parent && parent->name && StrICmp(parent->name, "tip") == 0) {
    if (const char* link = TipLink(parent)) tip.link = XmlUnescape(link);
  }
  tips.push_back(std::move(tip));
}

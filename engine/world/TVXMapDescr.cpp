/*
 * Reads a map's XML description into plain fields and writes the same fields back. Reading is
 * driven by the XML reader: each start tag fills the fields it knows and leaves a result that the
 * caller fetches through GetElementResult. Writing goes through a file replacement, so the target
 * takes the new text only at the final commit. Tag and attribute names are spelled out separately
 * in both directions and must be changed together.
 */
#include "engine/world/TVXMapDescr.h"

#include <utility>
#include "engine/core/FileReplacement.h"
#include "engine/world/CVXMap.h"
#include "zovm/file/CFile.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Each attribute line is formatted in a buffer of this size.
constexpr u32 MAP_LINE_LIMIT = 2048;

}  // namespace

void TVXMapDescr::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  const char* tag = element.name;
  // Cleared for each element, so a size error lasts only until the next start tag; ask for it
  // before reading on.
  elementResult = nullptr;
  if (XmlNameEquals(tag, "map")) {
    XmlMatchAttributes(element, {"name", "displayname", "descr"}, [&](int index, const std::string& value) {
      (index == 0 ? name : index == 1 ? displayName : description) = value;
    });
  } else if (XmlNameEquals(tag, "size")) {
    // Zeroed first, so a size without x or y fails the test below instead of keeping an earlier
    // element's value.
    sizeX = 0;
    sizeY = 0;
    XmlMatchAttributes(element, {"x", "y"}, [&](int index, const std::string& value) {
      (index == 0 ? sizeX : sizeY) = StrToInt(value.c_str());
    });
    // The sign is tested before the cast to u32, and equality lets one axis stand for both: 256 x
    // 128 fails, as does 0 x 0.
    if (sizeX <= 0 || sizeX != sizeY || static_cast<u32>(sizeX) > CVXMap::MAX_SIZE) elementResult = ERR_INVALIDFORMAT;
  } else if (XmlNameEquals(tag, "user_art")) {
    XmlMatchAttributes(element, {"explored"}, [&](int, const std::string& value) { explored = value; });
  } else if (XmlNameEquals(tag, "expl")) {
    XmlMatchAttributes(element, {"NoFog", "NoExplore"}, [&](int index, const std::string& value) {
      (index == 0 ? noFog : noExplore) = StrToInt(value.c_str()) != 0 ? 1 : 0;
    });
  } else if (XmlNameEquals(tag, "start_pt")) {
    XmlMatchAttributes(element, {"x", "y"}, [&](int index, const std::string& value) {
      (index == 0 ? startX : startY) = StrToInt(value.c_str());
    });
  }
}

TErrorId TVXMapDescr::WriteXml(const char* path) const {
  // The description is the user's: a cut write never takes its name.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  CRecordXmlWriter out(*file, MAP_LINE_LIMIT);
  out.Raw("\t<map\r\n");
  out.Attribute("\t\t", "name", name, "\r\n");
  out.Attribute("\t\t", "displayname", displayName, "\r\n");
  // The suffix of an element's last attribute closes its tag: ">" here keeps map open for its
  // children, "/>" ends each child.
  out.Attribute("\t\t", "descr", description, ">\r\n");
  out.Raw("\t\t<size\r\n");
  out.Attribute("\t\t\t", "x", sizeX, "\r\n");
  out.Attribute("\t\t\t", "y", sizeY, "/>\r\n");
  out.Raw("\t\t<user_art\r\n");
  out.Attribute("\t\t\t", "explored", explored, "/>\r\n");
  out.Raw("\t\t<expl\r\n");
  out.Attribute("\t\t\t", "NoFog", noFog, "\r\n");
  out.Attribute("\t\t\t", "NoExplore", noExplore, "/>\r\n");
  out.Raw("\t\t<start_pt\r\n");
  out.Attribute("\t\t\t", "x", startX, "\r\n");
  out.Attribute("\t\t\t", "y", startY, "/>\r\n");
  out.Raw("\t</map>\r\n");
  // Write errors are collected in the writer and asked for once; returning here skips the commit.
  if (TErrorId written = out.Result()) return written;
  return replacement.Commit(std::move(file));
}

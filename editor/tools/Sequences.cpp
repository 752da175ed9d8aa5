/*
 * Reads and writes the editor's sequence lists as XML. Loading empties the caller's list and lets
 * the XML reader drive a handler, which fills one record between the start and end of a sequence
 * element and appends it at the end tag. Saving builds the whole text in memory and hands it to a
 * replacing write. Prerequisite names live in one string: the handler joins them with the
 * separator, and the text builder splits them again.
 */
#include "editor/tools/Sequences.h"

#include <new>

#include "engine/core/FileReplacement.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"

namespace {

// The reader's chunk: sequence files are small.
constexpr u32 SEQUENCES_READ_CHUNK = 2048;

// Collects the records of one file. A "sequence" inside an open one is
// skipped with all it holds; its end does not close the outer record.
class CSequencesReader : public CXmlHandler {
 public:
  explicit CSequencesReader(TVXSequenceList& target) : list(target) {}

  void OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) override {
    if (!element.name) return;
    // The XML parser calls in through C code: nothing may be thrown past here.
    try {
      if (XmlNameEquals(element.name, "sequence")) {
        if (open) {
          Misplaced(ERR_MISPLACED_SEQUENCE);
          // Counts the end tags still to be skipped. When a holds b and b holds c, nested reaches
          // 2, the ends of c and b bring it back to 0, and the end of a then closes the record.
          ++nested;
          return;
        }
        open = true;
        // Starts from the defaults, so nothing of the previous record, whose strings were moved
        // out, carries over; without an autorunallowed attribute autorun stays allowed.
        record = TVXSequenceInfo{};
        XmlMatchAttributes(element, {"name", "wizard", "script", "autorunallowed"}, [&](int index, std::string value) {
          switch (index) {
            case 0: record.name = std::move(value); break;
            case 1: record.wizard = std::move(value); break;
            case 2: record.script = std::move(value); break;
            // Only a value equal to "yes" allows autorun; any other text, not just "no", turns it
            // off.
            default: record.autorunAllowed = StrEqualsNoCase(value, "yes") ? 1 : 0; break;
          }
        });
      } else if (XmlNameEquals(element.name, "prerequisite")) {
        if (!open) {
          Misplaced(ERR_MISPLACED_PREREQUISITE);
          return;
        }
        // A prerequisite of a skipped nested sequence is not the outer one's.
        if (nested > 0) return;
        XmlMatchAttributes(element, {"sequencename"}, [&](int, const std::string& value) {
          if (!record.prerequisites.empty()) record.prerequisites += SEQUENCE_PREREQUISITE_SEPARATOR;
          record.prerequisites += value;
        });
      }
    } catch (const std::bad_alloc&) {
    }
  }

  void OnEndElement(CXmlReader& /*reader*/, TXmlElement& element) override {
    if (!element.name || !XmlNameEquals(element.name, "sequence") || !open) return;
    if (nested > 0) {
      --nested;
      return;
    }
    // Cleared before the append, so that a record lost to a failed allocation does not make the
    // next sequence count as nested.
    open = false;
    try {
      list.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
    }
  }

  // Counts both kinds of misplaced element, whether or not the log is enabled.
  u32 misplaced = 0;

 private:
  static bool StrEqualsNoCase(const std::string& a, const char* b) { return XmlNameEquals(a.c_str(), b); }
  // The reader passes no handler result on: the word goes to the log.
  void Misplaced(TErrorId word) {
    ++misplaced;
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Sequences: %s", word);
  }

  // Refers to the caller's list, which must outlive the handler.
  TVXSequenceList& list;
  TVXSequenceInfo record;
  bool open = false;
  // Depth of the skipped sequences inside the open one; above 0 only while open is true.
  u32 nested = 0;
};

// "a;b" -> the pieces between the separators, empty ones included; none for "".
template <typename Take>
void ForEachPrerequisite(const std::string& text, Take&& take) {
  // Without this test an empty text would give one empty piece, and a record without prerequisites
  // would be saved with a prerequisite element.
  if (text.empty()) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(SEQUENCE_PREREQUISITE_SEPARATOR, start);
    // For "a;;b" the separators are found at 1 and 2, giving "a" and "", and the last pass takes
    // the rest, "b".
    take(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

// Makes "<folder>/sequences" when missing, the folder being the path up to
// its last two separators.
TErrorId MakeSequencesFolder(const char* path) {
  const std::string file = path;
  const std::size_t last = file.rfind('/');
  // A bare file name or a file right under the root has no folder to make; null means success.
  if (last == std::string::npos || last == 0) return nullptr;
  const std::string folder = file.substr(0, last);
  if (DirExists(folder.c_str())) return nullptr;
  const std::size_t parentEnd = folder.rfind('/');
  // "CurrentMap/sequences/sequences.xml" gives the parent "CurrentMap/", its separator kept, and
  // the name "sequences".
  const std::string parent = parentEnd == std::string::npos ? std::string() : folder.substr(0, parentEnd + 1);
  const std::string name = parentEnd == std::string::npos ? folder : folder.substr(parentEnd + 1);
  return FileMakeDir(parent.c_str(), name.c_str());
}

}  // namespace

const char* SequencesFilePath(TSequenceScope which) {
  return which == SEQUENCES_OF_GAME ? GAME_SEQUENCES_FILE : MAP_SEQUENCES_FILE;
}

TErrorId LoadSequenceInfos(TVXSequenceList& list, TSequenceScope which, u32* misplaced) {
  return LoadSequenceInfosFrom(list, SequencesFilePath(which), misplaced);
}

TErrorId LoadSequenceInfosFrom(TVXSequenceList& list, const char* path, u32* misplaced) {
  list.clear();
  CSequencesReader handler(list);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  const TErrorId err = reader.ParseFile(path, SEQUENCES_READ_CHUNK);
  // Handed out after a failed parse too: it then covers the elements read before the failure.
  if (misplaced) *misplaced = handler.misplaced;
  return err;
}

std::string SequencesFileText(const TVXSequenceList& list) {
  std::string text = "\t<sequences>\r\n";
  for (const TVXSequenceInfo& info : list) {
    text += "\t\t<sequence\r\n";
    text += XmlAttributeLine("\t\t\t", "name", info.name) + "\r\n";
    text += XmlAttributeLine("\t\t\t", "wizard", info.wizard) + "\r\n";
    // The start tag's ">" belongs to its last attribute line, which is script when autorun is
    // allowed and autorunallowed otherwise.
    text += XmlAttributeLine("\t\t\t", "script", info.script) + (info.autorunAllowed ? ">\r\n" : "\r\n");
    if (!info.autorunAllowed) text += XmlAttributeLine("\t\t\t", "autorunallowed", "no") + ">\r\n";
    ForEachPrerequisite(info.prerequisites, [&](const std::string& name) {
      text += "\t\t\t<prerequisite\r\n";
      text += XmlAttributeLine("\t\t\t\t", "sequencename", name) + "/>\r\n";
    });
    text += "\t\t</sequence>\r\n";
  }
  text += "\t</sequences>\r\n";
  return text;
}

TErrorId SaveSequenceInfos(const TVXSequenceList& list, TSequenceScope which) {
  const char* path = SequencesFilePath(which);
  // The folder must exist before the write begins. SaveSequenceInfosTo does not make one, so its
  // direct callers have to provide it.
  if (TErrorId err = MakeSequencesFolder(path)) return err;
  return SaveSequenceInfosTo(list, path);
}

TErrorId SaveSequenceInfosTo(const TVXSequenceList& list, const char* path) {
  const std::string text = SequencesFileText(list);
  return WriteReplacingFile(path, [&](CFile& file) -> TErrorId {
    u32 done = 0;
    if (TErrorId err = file.Write(text.data(), static_cast<u32>(text.size()), &done)) return err;
    // A write that reports no error but stores fewer bytes also counts as failed, so that a
    // cut-off file does not replace the former one.
    return done == text.size() ? nullptr : ERR_WRITEFAIL;
  });
}

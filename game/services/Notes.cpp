/*
 * Reads, writes and translates sets of note definitions and owns the two global sets. Load parses
 * a file through NotesXmlHandler, which fills either the map or the list; Save and
 * ExportTranslationTable write through WriteReplacing. Two translation tables play a part: a
 * temporary one that Load applies to the note texts, and the set's own, which LoadTranslations
 * keeps. CreateNoteSets has to run before LoadGameNoteSet and LoadMapNoteSet, which do nothing
 * while their set is null.
 */
#include "game/services/Notes.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

// Both pointers own their sets: CreateNoteSets allocates them and DeleteNoteSets frees them and
// sets them back to null.
CVXNoteSet* g_GameNoteSet = nullptr;
CVXNoteSet* g_MapNoteSet = nullptr;

namespace {

// Note texts are the scenario author's: any length is written whole.
constexpr u32 NOTE_LINE_LIMIT = std::numeric_limits<u32>::max();
constexpr u32 NOTES_READ_CHUNK = 4096;

// Writes the lines of a note file (or template) through a replacement, so
// a failed write leaves the former file.
template <class TLines>
TErrorId WriteReplacing(const char* path, TLines&& lines) {
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  // A missing file must never look like success, so ERR_OPENFAIL stands in when Begin gave no
  // error of its own.
  if (!file) return err ? err : ERR_OPENFAIL;
  CRecordXmlWriter out(*file, NOTE_LINE_LIMIT);
  lines(out);
  // The callbacks do not check their single writes; the writer is asked once here, before Commit
  // can replace the former file.
  if (TErrorId written = out.Result()) return written;
  return replacement.Commit(std::move(file));
}

// The last attribute also closes the element, so a new one has to go before locationy. The key is
// not written, as a list load numbers the notes afresh.
void WriteNote(CRecordXmlWriter& out, const std::string& id, const CVXNote& note) {
  out.Raw("\t\t<note\r\n");
  out.Attribute("\t\t\t", "id", id, "\r\n");
  out.Attribute("\t\t\t", "text", note.text, "\r\n");
  out.Attribute("\t\t\t", "icon", note.icon, "\r\n");
  out.Attribute("\t\t\t", "map", note.mapname, "\r\n");
  out.Attribute("\t\t\t", "locationx", note.x, "\r\n");
  out.Attribute("\t\t\t", "locationy", note.y, "/>\r\n");
}

void WriteTemplateEntry(CRecordXmlWriter& out, const std::string& text) {
  out.Raw("\t\t<translationtableentry\r\n");
  out.Attribute("\t\t\t", "text", text, "\r\n");
  out.Attribute("\t\t\t", "result", std::string(), "/>\r\n");
}

void LogNotesError(const char* path, TErrorId err) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n Notes: %s: %s", path, err);
}

}  // namespace

// The name is not part of this data; CVXNotesManager::Persist stores it as "id" ahead of the note.
void CVXNote::Persist(CVXPersistStream& stream) {
  stream.PersistString(text, "text");
  stream.PersistString(icon, "icon");
  stream.PersistString(mapname, "mapname");
  stream.PersistPoint(x, y, "location");
  stream.PersistInt(key, "key");
}

void NotesXmlHandler::OnStartElement(CXmlReader&, TXmlElement& element) {
  if (!XmlNameEquals(element.name, "note")) return;
  CVXNamedNote note;
  // The index is the attribute's place in this list, so the list and the switch must change
  // together; default stands for locationy.
  XmlMatchAttributes(element, {"id", "text", "icon", "map", "locationx", "locationy"},
                     [&](int index, const std::string& value) {
                       switch (index) {
                         case 0: note.id = value; break;
                         case 1: note.text = value; break;
                         case 2: note.icon = value; break;
                         case 3: note.mapname = value; break;
                         case 4: note.x = StrToInt(value.c_str()); break;
                         default: note.y = StrToInt(value.c_str()); break;
                       }
                     });
  // The list wins if both targets are given, and its texts stay untranslated. Keys start at 1 for
  // each handler, thus for each load.
  if (list) {
    note.key = nextKey++;
    list->push_back(std::move(note));
    return;
  }
  if (!byName) return;
  // The assignment that follows keeps only the CVXNote part; the name lives on as the map's key,
  // and key stays 0.
  if (translations) note.text = translations->Translate(note.text.c_str(), nullptr);
  (*byName)[note.id] = static_cast<const CVXNote&>(note);
}

CVXNoteSet::CVXNoteSet() = default;
// Defined here because destroying the unique_ptr needs the complete CTranslationTable, which the
// header only declares.
CVXNoteSet::~CVXNoteSet() = default;

const CVXNote* CVXNoteSet::Find(const std::string& id) const {
  const auto found = byName.find(id);
  return found == byName.end() ? nullptr : &found->second;
}

TErrorId CVXNoteSet::Load(const char* path, bool asList, bool isGameSet) {
  // The handler holds a plain pointer to this table, so it has to outlive ParseFile. If it is
  // null, the texts are kept as read.
  std::unique_ptr<CTranslationTable> texts;
  if (asList) {
    list.clear();
  } else {
    texts = g_Language.LoadTranslationFile(isGameSet ? GAME_TEXTS : MAP_TEXTS);
    byName.clear();
  }
  NotesXmlHandler handler(asList ? nullptr : &byName, asList ? &list : nullptr, texts.get());
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  const TErrorId err = reader.ParseFile(path, NOTES_READ_CHUNK);
  // A damaged file gives no notes at all rather than those before the damage.
  if (err) (asList ? list.clear() : byName.clear());
  return err;
}

TErrorId CVXNoteSet::Save(const char* path, bool asList) const {
  return WriteReplacing(path, [&](CRecordXmlWriter& out) {
    out.Raw("\t<notes>\r\n");
    if (asList) {
      for (const CVXNamedNote& note : list) WriteNote(out, note.id, note);
    } else {
      for (const auto& [id, note] : byName) WriteNote(out, id, note);
    }
    out.Raw("\t</notes>\r\n");
  });
}

TErrorId CVXNoteSet::LoadTranslations(const char* path, bool singleFile) {
  // The former table is dropped before anything is read, so a failed load does not bring back old
  // translations.
  translations = std::make_unique<CTranslationTable>();
  if (singleFile) return translations->Load(path);
  TFindData find;
  // A nonzero answer means nothing was found; that is no error, and the new table simply stays
  // empty.
  if (FileFindFirst(find, path)) return nullptr;
  std::vector<std::string> folders;
  do {
    if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY) == 0) continue;
    const std::string name = find.name;
    if (name != "." && name != "..") folders.push_back(name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  // The same order on every file system, so the same folder wins.
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    // For the path "LocalGameData/Maps/" and a folder "A" this gives
    // "LocalGameData/Maps/A/Notes.xml". All files load into the one table, and an error in one
    // does not stop the rest.
    const std::string file = std::string(path) + folder + "/Notes.xml";
    if (FileExists(file.c_str())) (void)translations->Load(file.c_str());
  }
  return nullptr;
}

TErrorId CVXNoteSet::ExportTranslationTable(const char* path) const {
  return WriteReplacing(path, [&](CRecordXmlWriter& out) {
    out.Raw("\t<translationtable>\r\n");
    // Equal texts are not merged: two notes with the same text give two entries.
    if (!byName.empty()) {
      for (const auto& [id, note] : byName) WriteTemplateEntry(out, note.text);
    } else {
      for (const CVXNamedNote& note : list) WriteTemplateEntry(out, note.text);
    }
    out.Raw("\t</translationtable>\r\n");
  });
}

void CreateNoteSets() {
  // Deleting first lets a repeated call start over with empty sets without leaking the old ones.
  DeleteNoteSets();
  g_GameNoteSet = new CVXNoteSet();
  g_MapNoteSet = new CVXNoteSet();
}

void DeleteNoteSets() {
  delete g_GameNoteSet;
  g_GameNoteSet = nullptr;
  delete g_MapNoteSet;
  g_MapNoteSet = nullptr;
}

void LoadGameNoteSet() {
  if (!g_GameNoteSet) return;
  if (FileExists(GAME_NOTES_FILE)) {
    if (TErrorId err = g_GameNoteSet->Load(GAME_NOTES_FILE, false, true)) LogNotesError(GAME_NOTES_FILE, err);
  } else {
    // Without this, a missing file would leave the definitions of an earlier load in place.
    g_GameNoteSet->Clear();
  }
  (void)g_GameNoteSet->LoadTranslations(CVXNoteSet::GAME_TEXTS, true);
}

// The note texts are translated through MAP_TEXTS inside Load, while the titles' table comes from
// the folders under MAP_NOTE_TEXTS_FOLDER.
void LoadMapNoteSet() {
  if (!g_MapNoteSet) return;
  if (FileExists(MAP_NOTES_FILE)) {
    if (TErrorId err = g_MapNoteSet->Load(MAP_NOTES_FILE, false, false)) LogNotesError(MAP_NOTES_FILE, err);
  } else {
    g_MapNoteSet->Clear();
  }
  (void)g_MapNoteSet->LoadTranslations(MAP_NOTE_TEXTS_FOLDER, false);
}

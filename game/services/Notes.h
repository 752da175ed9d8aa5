#pragma once
// Notes: the texts of a scenario's notebook with an optional icon and place,
// and the sets of their definitions read from and written to "Notes.xml".

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CXmlReader.h"

class CTranslationTable;

// One note. A location with x or y at -1 means no place.
class CVXNote : public CVXPersistent {
 public:
  CVXNote() = default;
  CVXNote(const CVXNote&) = default;
  CVXNote& operator=(const CVXNote&) = default;
  ~CVXNote() override = default;

  bool HasLocation() const { return x != -1 && y != -1; }
  // "text", "icon", "mapname", "location", "key", with no scope of its own.
  void Persist(CVXPersistStream& stream) override;

  std::string text;
  std::string icon;
  i32 x = -1;
  i32 y = -1;
  std::string mapname;
  // The note's place in its file (from 1) when read as a list; 0 by name.
  i32 key = 0;
};

// A note with its name, as a list holds it; the name is not persisted.
class CVXNamedNote : public CVXNote {
 public:
  std::string id;
};

// The definitions of one "Notes.xml": by name (byte order of the names, one
// entry a name) or as the file's list (file order, names may repeat); each
// load fills one form. The set's own translation table translates note names
// into the titles the notes dialog shows.
class CVXNoteSet {
 public:
  // The translation files a by-name load reads note texts through.
  static constexpr char GAME_TEXTS[] = "LocalGameData/Notes.xml";
  static constexpr char MAP_TEXTS[] = "LocalMapData/Notes.xml";

  CVXNoteSet();
  ~CVXNoteSet();
  CVXNoteSet(const CVXNoteSet&) = delete;
  CVXNoteSet& operator=(const CVXNoteSet&) = delete;

  // Reads the file: as a list (untranslated, keys 1, 2, 3...) or by name
  // (texts translated through GAME_TEXTS or MAP_TEXTS, a later note of a name
  // replacing an earlier one). The form read is emptied first and stays
  // empty when the file cannot be opened or parsed: the reader's error.
  [[nodiscard]] TErrorId Load(const char* path, bool list, bool isGameSet);
  // Writes the list in its order or the map in name order; the file at
  // path is replaced only once written whole. Null or the first error.
  [[nodiscard]] TErrorId Save(const char* path, bool list) const;
  // Replaces the own translation table: the single file at path, or the
  // "Notes.xml" of every folder under path (which ends in "/"), later
  // folders over earlier ones. The single file's load error, else null.
  TErrorId LoadTranslations(const char* path, bool singleFile);
  // The translation template of the note texts: the map in name order, or
  // the list when the map is empty. Replaced whole; null or the first error.
  [[nodiscard]] TErrorId ExportTranslationTable(const char* path) const;

  bool Contains(const std::string& id) const { return byName.count(id) != 0; }
  // The definition of a name, or null.
  const CVXNote* Find(const std::string& id) const;
  // Empties the map; the list stays.
  void Clear() { byName.clear(); }

  const std::map<std::string, CVXNote>& ByName() const { return byName; }
  const std::vector<CVXNamedNote>& List() const { return list; }
  std::map<std::string, CVXNote>& ByName() { return byName; }
  std::vector<CVXNamedNote>& List() { return list; }
  // The own translation table, or null.
  CTranslationTable* Translations() const { return translations.get(); }

 private:
  std::map<std::string, CVXNote> byName;
  std::vector<CVXNamedNote> list;
  std::unique_ptr<CTranslationTable> translations;
};

// The element handler of a "Notes.xml" reader: every "note" element (any
// case, anywhere) becomes a note of the map or of the list.
class NotesXmlHandler final : public CXmlHandler {
 public:
  // byName or list is filled; texts go through translations when given.
  NotesXmlHandler(std::map<std::string, CVXNote>* mapTarget, std::vector<CVXNamedNote>* listTarget,
                  CTranslationTable* texts)
      : byName(mapTarget), list(listTarget), translations(texts) {}

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}

 private:
  std::map<std::string, CVXNote>* byName;
  std::vector<CVXNamedNote>* list;
  CTranslationTable* translations;
  i32 nextKey = 1;
};

// The two sets while game data is loaded (null otherwise): the game's
// ("CurrentGame/Notes.xml") and the current map's ("CurrentMap/Notes.xml").
extern CVXNoteSet* g_GameNoteSet;
extern CVXNoteSet* g_MapNoteSet;

inline constexpr char GAME_NOTES_FILE[] = "CurrentGame/Notes.xml";
inline constexpr char MAP_NOTES_FILE[] = "CurrentMap/Notes.xml";
inline constexpr char MAP_NOTE_TEXTS_FOLDER[] = "LocalGameData/Maps/";

// Makes both sets, empty; deletes them.
void CreateNoteSets();
void DeleteNoteSets();
// Fills a set by name with its texts and its titles' table, as a game
// starts (the game's set) or enters a map (the map's set). A file that
// cannot be read leaves the set empty and is logged; the game goes on.
void LoadGameNoteSet();
void LoadMapNoteSet();

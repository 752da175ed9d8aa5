#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/objects/ItemSeams.h"
#include "zovm/file/CXmlReader.h"

class CCachedBitmap;
class CFile;
class CTranslationTable;
class CUISList;
class CVXItem;

// How many item script kinds there are (use .. remove).
inline constexpr i32 ITEM_SCRIPT_KINDS = 9;
// The standard items file, read by the game's data load.
inline constexpr char ITEMS_STANDARD_PATH[] = "data/items.xml";
// The running scenario's items file and its translation table.
inline constexpr char ITEMS_CUSTOM_PATH[] = "CurrentGame/itemsCustom.xml";
inline constexpr char ITEMS_CUSTOM_SUFFIX[] = "itemsCustom.xml";
inline constexpr char ITEMS_CUSTOM_TRANSLATION_PATH[] = "LocalGameData/itemsCustom.loc.xml";
// The prefix of a script attribute that names a file instead of holding text.
inline constexpr char ITEMS_FILE_PREFIX[] = "file://";
// The folder a standard items file's script files must stay in; a custom
// file's scripts may also come from the scenario folder.
inline constexpr char ITEMS_DATA_FOLDER[] = "data/";
inline constexpr char ITEMS_SCENARIO_FOLDER[] = "CurrentGame/";

// The items file attribute of each script kind, in kind order.
extern const char* const g_ItemScriptAttributes[ITEM_SCRIPT_KINDS];

// One item type: picture, sound, description, use count, the bonuses it gives
// its carrier and up to nine scripts, one per kind.
struct TVXItemType {
  TVXItemType();
  ~TVXItemType();
  TVXItemType(const TVXItemType&) = delete;
  TVXItemType& operator=(const TVXItemType&) = delete;

  // A copy of the id.
  std::string GetId() const { return id; }
  // Whether the kind's script compiled.
  bool HasCompiled(i32 kind) const { return kind >= 0 && kind < ITEM_SCRIPT_KINDS && (compiledKinds >> kind) & 1u; }

  std::string id;                    // compared exactly
  std::string image;                 // path of the picture
  std::string sound;                 // played at the carrier when a script starts; "" none
  CCachedBitmap* picture = nullptr;  // the cached picture, one reference held; null none
  std::string description;           // already translated
  i32 level = 0;
  TVXItemBonus bonus;                        // added to the carrier's attributes
  i32 usecount = 0;                          // use count of a new item
  i32 important = 0;                         // dropped where its carrier dies
  i32 cursed = 0;                            // cannot be dragged out of the inventory
  i32 isNew = 1;                             // custom type without a standard type of its id
  i32 index = -1;                            // 1-based place in its file; -1 until closed
  std::string scripts[ITEM_SCRIPT_KINDS];    // source texts; "" none
  u32 compiledKinds = 0;                     // bit k: the kind-k script compiled
  CTranslationTable* translation = nullptr;  // the reading reader's table (custom types)
};

// Reads an items file into item types, writes them back byte for byte, and
// writes the translation table of a custom file. Complaints about the file go
// to the debug log and never stop the reading. Main thread only.
class CVXItemsReader final : public CXmlHandler {
 public:
  CVXItemsReader();
  ~CVXItemsReader();
  CVXItemsReader(const CVXItemsReader&) = delete;
  CVXItemsReader& operator=(const CVXItemsReader&) = delete;

  // Empties the list (types of a former load live on: items point at them),
  // loads the custom translation table for a path ending in
  // "itemsCustom.xml", parses the file: the XML reader's result.
  [[nodiscard]] TErrorId Load(const char* path);
  // As Load, from the bytes of a file; path decides whether it is a custom
  // file (tests, benchmarks, the fuzzer).
  [[nodiscard]] TErrorId LoadText(std::string_view text, const char* path);
  // Writes every type in list order, through a temporary file that replaces
  // the target only when complete; the first failing write is answered.
  [[nodiscard]] TErrorId Write(const char* path) const;
  // Destroys every type this reader made (items made from them must be gone)
  // and gives back their pictures: the game modules' end, tests.
  void Reset();
  // The translation table file of the types: two entries per type (id and
  // description), empty results. Through a temporary file as Write.
  [[nodiscard]] TErrorId WriteTranslationTable(const char* path) const;
  // The file's bytes as Write makes them (tests, benchmarks, the fuzzer).
  std::string Serialise() const;
  std::string SerialiseTranslationTable() const;

  // The first type of the id (exact compare), or null.
  TVXItemType* FindType(const std::string& id) const;
  // Its 0-based position, or -1.
  i32 FindTypeIndex(const std::string& id) const;
  // The type at a 0-based position, null outside.
  TVXItemType* GetItemType(i32 position) const;
  i32 GetTypeCount() const { return static_cast<i32>(types.size()); }
  // The index of the last type; 0 for an empty list.
  i32 GetLastIndex() const;
  // Each type's new flag: true when other has no type of its id.
  void MarkNewTypes(const CVXItemsReader& other);
  // The reader's translation table (custom files), or null.
  CTranslationTable* GetTranslationTable() const { return translation.get(); }

  // The XML reader's element events.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  template <class TParse>
  TErrorId LoadWith(const std::string& path, TParse&& parse);
  void OpenItem(TXmlElement& element);
  void CloseItem();
  // Reads, confines and compiles the script texts of the current type.
  void CompileScripts();
  // The text of a "file://" script, or false (logged) when it may not or
  // cannot be read.
  bool ReadScriptFile(const std::string& path, std::string& out) const;

  // The current load's records in file order (owned below).
  std::vector<TVXItemType*> types;
  bool inItem = false;
  bool inBonus = false;
  i32 nextIndex = 1;
  std::unique_ptr<TVXItemType> current;
  std::unique_ptr<CTranslationTable> translation;
  // Every record this reader made, former loads' too: items made from them
  // keep pointing at them.
  std::vector<std::unique_ptr<TVXItemType>> owned;
  // Translation tables of former loads, which their records still name.
  std::vector<std::unique_ptr<CTranslationTable>> retiredTables;
  // The file being read names scripts in the scenario folder too.
  bool customFile = false;
};

// The standard types ("data/items.xml") and the running scenario's custom
// types, for the life of the program.
extern CVXItemsReader g_ItemTypes;
extern CVXItemsReader g_CustomItemTypes;

// The registry name of an item script: "itemscript [kind][id]".
std::string ItemScriptName(i32 kind, const std::string& typeId);
// The type of an id: the custom types first, then the standard ones.
TVXItemType* FindItemTypeAnywhere(const std::string& id);

// Whether a "file://" path may be read: relative, without "..", under
// "data/" or (allowScenario) "CurrentGame/".
bool IsItemScriptPathAllowed(const std::string& path, bool allowScenario);

// The combined list of the editor's choices: "<None>" at 0, the standard
// types not overridden by an old custom type, then the custom types.
// The texts of the entries (translated ids), position 0 included.
std::vector<std::string> ItemTypeListTexts();
// The 1-based position of the item's type in the list (0 when absent).
i32 GetItemTypeListPosition(const CVXItem* item);
// The id at a 1-based position; "" for 0 or beyond the end.
std::string GetItemTypeAtListPosition(i32 position);
// Fills an editor list with the combined list's texts (the list owns copies
// of them) and selects the entry of the item's type ("<None>" without one).
void FillItemTypeList(CUISList& list, const CVXItem* item);

#pragma once

#include <map>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CFile;
class CHashIni;
class CUIComboBox;
class CUISList;
struct TListItem;

// The choices of the game setup screens, read from the data: random-map
// templates with their player limits per map size, victory scripts,
// scenarios and the value lists of "data/Const.ini". Each item has a display
// text (translated) and a data text (what the game keeps); texts are as long
// as they need to be.

struct TSetupListItem {
  std::string display;
  std::string data;
};

// Map size names by index: "small", "medium", "large"; other indexes "".
const char* TemplateSizeName(i32 sizeIndex);

// Reads "*.rm.xml" templates: the "name" of "map-template" and its "limit"
// children ("map-size", "max-players"). Keeps every limit read in the run.
class CRandomMapTemplateReader : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}

  std::string name;  // of the last template read
  std::string path;
  // template path -> size name -> maximum players; a later limit of a size replaces an earlier one.
  std::map<std::string, std::map<std::string, i32>> limits;
  // A limit came before the template's name: the template is malformed.
  bool limitBeforeName = false;
};

extern CRandomMapTemplateReader g_RandomMapTemplates;

// Reads one template: 0, the parse error, or INVALIDFORMAT for a template
// without a name or with a limit before it (logged "Could not parse random
// map xml <path>").
[[nodiscard]] TErrorId ReadRandomMapTemplate(const char* path);
// As ReadRandomMapTemplate, from an open file, its limits kept under path.
[[nodiscard]] TErrorId ReadRandomMapTemplateFrom(CFile& file, const char* path);
// The maximum players the template declares at the size; 0 without a limit
// there (a template not yet read is read first).
i32 GetTemplateMaxPlayers(const std::string& path, i32 sizeIndex);
// The template's display name, read afresh; empty when it does not read.
std::string GetTemplateName(const std::string& path);

// "TemplatesFolder" of "RandomMap" in "data/Const.ini"; "data/RandomMap"
// when the file or the key is missing or names an unsafe path.
std::string TemplatesFolder();

struct TTemplateEntry {
  std::string path;
  std::string name;  // translated
};
// Every template of the folder that reads, in folder order; built once per
// run (as many as there are).
const std::vector<TTemplateEntry>& GetTemplateList();
// Forgets the template list and the limits (a new data set).
void ResetTemplateList();

// The templates offered at a size (those with a limit above 0), skipping
// "empty.rm.xml" when asked; select is the "continent.rm.xml" item, else 0.
std::vector<TSetupListItem> RandomMapItems(i32 sizeIndex, bool skipEmpty, i32& select);
// Fills the combo box with RandomMapItems, paths with every template path of
// the list, and selects (notifying) the continent or the first item.
void FillRandomMapList(CUIComboBox& combo, std::vector<std::string>& paths, i32 sizeIndex, bool skipEmpty);

// "data/GameScripts/*.vs": data text the name without ".vs", display text
// the name after its first blank, translated; sorted by data text.
std::vector<TSetupListItem> GameScriptItems();
void FillGameScriptList(CUIComboBox& combo);
// The data text of the combo box's item at index, made by these lists; ""
// for none.
std::string SetupComboData(CUIComboBox* combo, i32 index);
// The first item whose data text is data (without regard to case when
// asked); -1 for none.
i32 FindSetupComboData(CUIComboBox* combo, const std::string& data, bool ignoreCase);

// Keys prefix0, prefix1, ... of "GamePlay" (blanks of the prefix read as
// "_") up to the first missing one; a value "data, display" gives an item,
// one without "," none. found: whether key prefix0 exists. ini null: the
// file could not be read (logged), the list is empty.
std::vector<TSetupListItem> ConstIniItems(const CHashIni* ini, const std::string& keyPrefix, bool& found);
// From "data/Const.ini"; an empty list leaves the combo without text and disabled.
void FillConstIniList(const std::string& keyPrefix, CUIComboBox& combo);
// The display text of the entry whose data text is value, among the keys of
// text after its first blank ("1 Elimination" reads Elimination0, ...).
// Empty when no entry has the value.
std::string LookupConstIniText(const CHashIni* ini, const std::string& text, const std::string& value);
std::string LookupConstIniText(const std::string& text, const std::string& value);

// "scenarios/<name>" of the packs "Scenarios/*.bfzp" whose settings can be
// made and are no adventure, of the width asked (-1: any); display text the
// game's name.
std::vector<TSetupListItem> ScenarioItems(i32 gameType, i32 width);
void FillScenarioList(CUISList& list, i32 gameType, i32 width);

// List items hold their display text and data text in one block; the lists
// free it with UIListFreeItemText. The data text of an item, "" for none.
[[nodiscard]] TErrorId AddSetupItem(CUISList& list, const TSetupListItem& item, u32 user);
const char* SetupItemData(const TListItem* item);

/*
 * Turns folders of data files and the value lists of the game's ini file into display/data pairs,
 * and puts them into combo boxes and lists. Folder names are read and sorted, filtered by
 * extension, parsed or loaded one at a time, and what survives becomes items that the fill
 * functions copy into the widgets. Random-map templates go through one global XML reader, whose
 * name and path belong to the latest parse while its limits pile up by template path. The template
 * list is built on first request and kept until it is reset, whereas the scripts, scenarios and
 * ini values are read again on every call.
 */
#include "game/frontend/GameSetupLists.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/TVXMapDescr.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

// Shared by all the template functions here: a parse overwrites name, path and limitBeforeName, so
// copy the name before anything else can read a template.
CRandomMapTemplateReader g_RandomMapTemplates;

namespace {

constexpr u32 TEMPLATE_CHUNK = 4096;
constexpr char CONST_INI[] = "data/Const.ini";
constexpr char DEFAULT_TEMPLATES_FOLDER[] = "data/RandomMap";
constexpr char GAME_SCRIPTS_FOLDER[] = "data/GameScripts";
constexpr char SCENARIO_FOLDER[] = "Scenarios";
// Joined with the file name up to its first dot: "Hills.bfzp" becomes "scenarios/Hills", the form
// handed to CreateGameSettings and kept as the item's data.
constexpr char SCENARIO_PREFIX[] = "scenarios/";

// built is held apart from entries so that a folder without usable templates counts as done and is
// not scanned again on each call.
struct TTemplateListState {
  bool built = false;
  std::vector<TTemplateEntry> entries;
};
TTemplateListState& TemplateListState() {
  static TTemplateListState state;
  return state;
}

// Lowers A to Z only and leaves other bytes as they are, so the result does not depend on the
// locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool EndsNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length test must come first: for a text shorter than the tail the subtraction would wrap
  // and substr would throw.
  return text.size() >= n && EqualNoCase(text.substr(text.size() - n), tail);
}

// Every letter after the first character that is neither a digit nor a blank
// is lowered ("02 CONQUEST.VS" -> "02 Conquest.vs").
std::string LowerAfterFirstLetter(const std::string& name) {
  std::string out = name;
  size_t i = 0;
  while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ' ')) ++i;
  // i stands on the first letter here, and the ++i steps over it so that it keeps its case. A name
  // of digits and blanks alone puts i past the end and comes back unchanged.
  for (++i; i < out.size(); ++i) out[i] = LowerAscii(out[i]);
  return out;
}

// The text after the first ".", compared without regard to case.
bool HasExtension(const std::string& name, const char* extension) {
  // Taking the first dot is what lets "Continent.rm.xml" match "rm.xml"; a name with an earlier
  // dot, such as "My.Map.rm.xml", gives "Map.rm.xml" and does not match.
  const size_t dot = name.find('.');
  return dot != std::string::npos && EqualNoCase(name.substr(dot + 1), extension);
}

// Null means the attribute is absent, as opposed to present but empty. The text belongs to the
// element, so the callers copy it.
const char* AttributeOf(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (std::strcmp(element.attributes[i].name, name) == 0) return element.attributes[i].value;
  }
  return nullptr;
}

// The files (not folders) of a folder, by name without regard to case.
std::vector<std::string> FilesOf(const char* folder) {
  std::vector<std::string> names;
  TFindData find;
  TErrorId err = FileFindFirst(find, folder);
  // A folder that cannot be searched gives the same empty result as one without files.
  if (err) return names;
  do {
    if (find.name && (find.attributes & FILE_ATTR_DIRECTORY) == 0) names.emplace_back(find.name);
  } while (!(err = FileFindNext(find)));
  (void)FileFindClose(find);
  // The same order on every file system.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  });
  return names;
}

// Without a translation table the text is returned as it is, so the lists still work untranslated.
std::string Translated(const std::string& text, const char* context = nullptr) {
  if (!g_GameTranslationTable || text.empty()) return text;
  return g_GameTranslationTable->Translate(text.c_str(), context);
}

// Null after a failed load, which is logged here; the functions taking the ini accept null and
// give an empty result.
std::unique_ptr<CHashIni> LoadConstIni() {
  auto ini = std::make_unique<CHashIni>(32, 256);
  if (ini->Load(CONST_INI)) {
    if (GetLog().enabled) GetLog().Printf("%sCan't open game Config file: data/Const.ini", LOG_SEPARATOR);
    return nullptr;
  }
  return ini;
}

// Ini keys hold "_" where the texts have blanks: "Start Gold" becomes "Start_Gold", to which the
// callers add 0, 1 and so on.
std::string KeyPrefix(std::string prefix) {
  std::replace(prefix.begin(), prefix.end(), ' ', '_');
  return prefix;
}

// Splits "data, display": false for a value without ",".
bool SplitEntry(const std::string& value, std::string& data, std::string& display) {
  // Only the first comma splits, so the display text may hold others: "500, Low, poor" gives "500"
  // and "Low, poor". Blanks after the comma are dropped, but the data part is not trimmed.
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return false;
  data = value.substr(0, comma);
  size_t start = comma + 1;
  while (start < value.size() && value[start] == ' ') ++start;
  display = value.substr(start);
  return true;
}

void EmptyList(CUISList& list) {
  // Set before the removal, because the old items are blocks from AddSetupItem and this is the
  // function that frees them.
  list.SetFreeItem(UIListFreeItemText);
  (void)list.RemoveItems(0, list.GetCount(), 1);
}

void FillCombo(CUIComboBox& combo, const std::vector<TSetupListItem>& items, i32 select) {
  CUISList* list = combo.GetList();
  if (!list) return;
  EmptyList(*list);
  // The item's index is stored as its user value, matching its position since the list was just
  // emptied.
  for (u32 i = 0; i < items.size(); ++i) (void)AddSetupItem(*list, items[i], i);
  combo.SetCurSel(select, 1);
}

}  // namespace

const char* TemplateSizeName(i32 sizeIndex) {
  static const char* const names[] = {"small", "medium", "large"};
  return sizeIndex >= 0 && sizeIndex < 3 ? names[sizeIndex] : "";
}

void CRandomMapTemplateReader::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  // Once a limit has come before the name the template is already rejected, so the remaining
  // elements are ignored.
  if (!element.name || limitBeforeName) return;
  if (std::strcmp(element.name, "map-template") == 0) {
    const char* value = AttributeOf(element, "name");
    name = value ? XmlUnescape(value) : std::string();
    return;
  }
  // Only a limit directly under map-template counts; one nested deeper is passed over.
  if (std::strcmp(element.name, "limit") != 0 || !element.parent || !element.parent->name ||
      std::strcmp(element.parent->name, "map-template") != 0) {
    return;
  }
  // An absent and an empty name look alike here, so a limit under a map-template with an empty
  // name also marks the template as malformed.
  if (name.empty()) {
    limitBeforeName = true;
    return;
  }
  // A limit that names no size limits none (the sizes past large have no name).
  const char* size = AttributeOf(element, "map-size");
  if (!size || !*size) return;
  const char* players = AttributeOf(element, "max-players");
  // A limit without max-players, or with text that is no number, is stored as 0, which keeps the
  // template off the list for that size.
  i32 count = 0;
  if (players) count = static_cast<i32>(std::strtol(players, nullptr, 10));
  // Filed under the path ParseTemplate set before parsing, which is why that must be set even when
  // an open file is read.
  limits[path][size] = count;
}

namespace {

// Parses with the global reader, file given or opened by path.
TErrorId ParseTemplate(const char* path, CFile* file) {
  CRandomMapTemplateReader& reader = g_RandomMapTemplates;
  // The per-template fields are reset, but limits is not, since it holds those of the other
  // templates too.
  reader.name.clear();
  reader.path = path ? path : "";
  reader.limitBeforeName = false;
  TErrorId err = nullptr;
  {
    CXmlReader xml(&reader, GetDefaultPtrPool(), false);
    err = file ? xml.Parse(*file, TEMPLATE_CHUNK) : xml.ParseFile(reader.path.c_str(), TEMPLATE_CHUNK);
  }
  // Well-formed XML can still be refused here; a parse error, if there is one, is kept as the
  // result.
  if (!err && (reader.limitBeforeName || reader.name.empty())) err = ERR_INVALIDFORMAT;
  if (err && GetLog().enabled) GetLog().Printf("%sCould not parse random map xml %s", LOG_SEPARATOR, reader.path.c_str());
  return err;
}

}  // namespace

TErrorId ReadRandomMapTemplate(const char* path) { return ParseTemplate(path, nullptr); }

TErrorId ReadRandomMapTemplateFrom(CFile& file, const char* path) { return ParseTemplate(path, &file); }

i32 GetTemplateMaxPlayers(const std::string& path, i32 sizeIndex) {
  auto& limits = g_RandomMapTemplates.limits;
  // The path's mere presence counts as read. If reading fails, the lookup below still enters the
  // path with 0 for a named size, so the file is not tried again on the next query.
  if (limits.find(path) == limits.end()) {
    (void)ReadRandomMapTemplate(path.c_str());
  }
  // The lookup enters 0 for a size the template does not limit.
  const char* size = TemplateSizeName(sizeIndex);
  // An index outside 0 to 2 has an empty size name and gives 0 without adding an entry.
  return *size ? limits[path][size] : 0;
}

std::string GetTemplateName(const std::string& path) {
  if (ReadRandomMapTemplate(path.c_str())) return std::string();
  return g_RandomMapTemplates.name;
}

std::string TemplatesFolder() {
  CHashIni ini(32, 256);
  if (ini.Load(CONST_INI)) return DEFAULT_TEMPLATES_FOLDER;
  const char* folder = ini.GetString("RandomMap", "TemplatesFolder");
  if (!folder || !*folder || !IsSafeGamePath(folder)) return DEFAULT_TEMPLATES_FOLDER;
  return folder;
}

const std::vector<TTemplateEntry>& GetTemplateList() {
  TTemplateListState& state = TemplateListState();
  if (state.built) return state.entries;
  // Set before the scan, so the work is done once even if nothing is found; only ResetTemplateList
  // brings on a new scan.
  state.built = true;
  const std::string folder = TemplatesFolder();
  for (const std::string& file : FilesOf(folder.c_str())) {
    const std::string entry = LowerAfterFirstLetter(file);
    if (!HasExtension(entry, "rm.xml")) continue;
    const std::string path = folder + "/" + entry;
    if (ReadRandomMapTemplate(path.c_str())) continue;
    // The name is copied at once, as the next turn of the loop overwrites it in the reader.
    state.entries.push_back(TTemplateEntry{path, g_RandomMapTemplates.name});
  }
  for (TTemplateEntry& entry : state.entries) entry.name = Translated(entry.name);
  return state.entries;
}

void ResetTemplateList() {
  // The vector that GetTemplateList returned by reference is emptied here, so references to its
  // entries must not be kept across this call.
  TemplateListState() = TTemplateListState{};
  g_RandomMapTemplates.limits.clear();
  g_RandomMapTemplates.name.clear();
  g_RandomMapTemplates.path.clear();
}

std::vector<TSetupListItem> RandomMapItems(i32 sizeIndex, bool skipEmpty, i32& select) {
  std::vector<TSetupListItem> items;
  select = 0;
  for (const TTemplateEntry& entry : GetTemplateList()) {
    if (skipEmpty && EndsNoCase(entry.path, "empty.rm.xml")) continue;
    if (GetTemplateMaxPlayers(entry.path, sizeIndex) <= 0) continue;
    // Taken before the push, so it is the position among the items kept, not in the template list:
    // with two items already accepted, the continent gets 2.
    if (EndsNoCase(entry.path, "continent.rm.xml")) select = static_cast<i32>(items.size());
    items.push_back(TSetupListItem{entry.name, entry.path});
  }
  return items;
}

void FillRandomMapList(CUIComboBox& combo, std::vector<std::string>& paths, i32 sizeIndex, bool skipEmpty) {
  i32 select = 0;
  const std::vector<TSetupListItem> items = RandomMapItems(sizeIndex, skipEmpty, select);
  paths.clear();
  // Holds the templates filtered out of the combo as well, so a combo index must not be used to
  // index paths; SetupComboData gives the selected path.
  for (const TTemplateEntry& entry : GetTemplateList()) paths.push_back(entry.path);
  FillCombo(combo, items, select);
}

std::vector<TSetupListItem> GameScriptItems() {
  std::vector<TSetupListItem> items;
  for (const std::string& file : FilesOf(GAME_SCRIPTS_FOLDER)) {
    const std::string entry = LowerAfterFirstLetter(file);
    if (!HasExtension(entry, "vs")) continue;
    TSetupListItem item;
    // "02 Conquest.vs" keeps "02 Conquest" as data and shows "Conquest", so the leading number
    // orders the scripts without being seen.
    item.data = entry.substr(0, entry.find('.'));
    const size_t blank = item.data.find(' ');
    item.display = Translated(blank == std::string::npos ? item.data : item.data.substr(blank + 1));
    items.push_back(std::move(item));
  }
  // Compared as text, not as numbers: "02 ..." comes before "10 ...", but "2 ..." would come after
  // it.
  std::stable_sort(items.begin(), items.end(),
                   [](const TSetupListItem& a, const TSetupListItem& b) { return a.data < b.data; });
  return items;
}

void FillGameScriptList(CUIComboBox& combo) { FillCombo(combo, GameScriptItems(), 0); }

std::string SetupComboData(CUIComboBox* combo, i32 index) {
  if (!combo || !combo->GetList() || index < 0) return std::string();
  return SetupItemData(combo->GetList()->GetItem(index));
}

i32 FindSetupComboData(CUIComboBox* combo, const std::string& data, bool ignoreCase) {
  if (!combo || !combo->GetList()) return -1;
  for (i32 i = 0; i < combo->GetList()->GetCount(); ++i) {
    const std::string item = SetupComboData(combo, i);
    // The data is compared whole, and the index returned is the combo's own, ready for selecting
    // the item.
    if (ignoreCase ? StrICmp(item.c_str(), data.c_str()) == 0 : item == data) return i;
  }
  return -1;
}

std::vector<TSetupListItem> ConstIniItems(const CHashIni* ini, const std::string& keyPrefix, bool& found) {
  std::vector<TSetupListItem> items;
  found = false;
  if (!ini) return items;
  const std::string prefix = KeyPrefix(keyPrefix);
  for (u32 n = 0;; ++n) {
    const char* value = ini->GetString("GamePlay", (prefix + std::to_string(n)).c_str());
    // The numbering must have no gaps: if the key with 2 is missing, the one with 3 is never
    // reached.
    if (!value) break;
    found = true;
    TSetupListItem item;
    // The whole value is translated before it is split, so a translation has to keep the data part
    // and the comma; without a comma the entry gives no item.
    if (SplitEntry(Translated(value), item.data, item.display)) items.push_back(std::move(item));
  }
  return items;
}

void FillConstIniList(const std::string& keyPrefix, CUIComboBox& combo) {
  const std::unique_ptr<CHashIni> ini = LoadConstIni();
  bool found = false;
  FillCombo(combo, ConstIniItems(ini.get(), keyPrefix, found), 0);
  // Decided by the first key's existence, not by the number of items: a combo whose values all
  // lack a comma is empty but stays enabled.
  if (!found) {
    if (CUITextW* text = combo.GetTextField()) (void)text->SetText("", 1);
    combo.ModifyStyle(UIS_DISABLED, 0, 1);
  } else {
    combo.ModifyStyle(0, UIS_DISABLED, 1);
  }
}

std::string LookupConstIniText(const CHashIni* ini, const std::string& text, const std::string& value) {
  if (!ini) return std::string();
  const size_t blank = text.find(' ');
  // Only the part up to the first blank is cut off: "1 Capture Flag" reads the keys Capture_Flag0,
  // Capture_Flag1 and so on.
  const std::string prefix = KeyPrefix(blank == std::string::npos ? text : text.substr(blank + 1));
  for (u32 n = 0;; ++n) {
    const char* entry = ini->GetString("GamePlay", (prefix + std::to_string(n)).c_str());
    if (!entry) break;
    std::string data, display;
    if (!SplitEntry(entry, data, display)) continue;
    // The data is matched exactly in the untranslated entry, and only the display part is
    // translated.
    if (data == value) return Translated(display);
  }
  return std::string();
}

std::string LookupConstIniText(const std::string& text, const std::string& value) {
  // Loads the ini file on each call; a caller with many lookups can load it once and use the other
  // overload.
  const std::unique_ptr<CHashIni> ini = LoadConstIni();
  return LookupConstIniText(ini.get(), text, value);
}

std::vector<TSetupListItem> ScenarioItems(i32 gameType, i32 width) {
  std::vector<TSetupListItem> items;
  for (const std::string& file : FilesOf(SCENARIO_FOLDER)) {
    if (!HasExtension(file, "bfzp")) continue;
    const std::string path = SCENARIO_PREFIX + file.substr(0, file.find('.'));
    std::unique_ptr<TVXBasicGameSettings> settings;
    TVXMapDescr map;
    // Each pack's settings are made in full just to learn its name, kind and width, and are
    // dropped at the end of the turn. A pack that fails is skipped without stopping the list.
    if (CreateGameSettings(path.c_str(), settings, gameType, &map) || !settings) continue;
    if (settings->gamedata.adventure != 0) continue;
    if (width != -1 && map.sizeX != width) continue;
    items.push_back(TSetupListItem{settings->gamedata.name, path});
  }
  return items;
}

void FillScenarioList(CUISList& list, i32 gameType, i32 width) {
  EmptyList(list);
  const std::vector<TSetupListItem> items = ScenarioItems(gameType, width);
  for (u32 i = 0; i < items.size(); ++i) (void)AddSetupItem(list, items[i], i);
  list.SelectOnly(0, 1, 1);
}

TErrorId AddSetupItem(CUISList& list, const TSetupListItem& item, u32 user) {
  // Both texts with their terminators: "Low" and "500" take 3 + 1 + 3 + 1 = 8 bytes, with the data
  // starting at offset 4.
  const size_t size = item.display.size() + 1 + item.data.size() + 1;
  auto* block = static_cast<char*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(size)));
  if (!block) return ERR_ALLOCFAIL;
  std::memcpy(block, item.display.c_str(), item.display.size() + 1);
  std::memcpy(block + item.display.size() + 1, item.data.c_str(), item.data.size() + 1);
  list.SetFreeItem(UIListFreeItemText);
  const TErrorId err = list.AddItem(block, nullptr, user, 0, list.GetCount(), 1);
  // The list owns the block only once the add has succeeded; until then it has to be freed here.
  if (err) GetDefaultPtrPool()->Free(block);
  return err;
}

const char* SetupItemData(const TListItem* item) {
  if (!item || !item->text) return "";
  // Steps over the display text's terminator to the second string, so the item must come from
  // AddSetupItem. The pointer lies inside the item's block and is valid only as long as the item.
  return item->text + std::strlen(item->text) + 1;
}

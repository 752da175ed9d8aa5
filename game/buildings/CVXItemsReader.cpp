/*
 * Reads item types from XML, compiles their scripts and keeps them for the items made from them,
 * with one reader for the standard items and one for the scenario's. The XML reader calls
 * OnStartElement and OnEndElement: an item tag opens a type in current, a bonus tag fills in its
 * numbers, and the end tag moves it to owned and lists it in types. Look-ups and writing see
 * types, which a new load empties, while owned keeps the closed records until Reset, since items
 * hold plain pointers to them. The last part joins both readers' types into one list for a list
 * control, with "<None>" at position 0.
 */
#include "game/buildings/CVXItemsReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXItem.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/ui/CUIList.h"

#include "zovm/base/SyncGuard.h"

// The position is the script kind, in the order of ITEM_KIND_NAMES. OpenItem turns a matching name
// into its kind by this position.
const char* const g_ItemScriptAttributes[ITEM_SCRIPT_KINDS] = {
    "use_script",          "location_script",    "object_script", "kill_script",   "die_script",
    "attachedkill_script", "attacheddie_script", "equip_script",  "remove_script",
};

// OpenItem compares its own address with this object to decide whether the game's translation
// table applies.
CVXItemsReader g_ItemTypes;
CVXItemsReader g_CustomItemTypes;

namespace {

// The chunk size the XML reader reads an items file in.
constexpr u32 ITEMS_XML_CHUNK = 4096;

// The bonus attributes in file order, with the field each fills.
struct TItemBonusAttribute {
  const char* name;
  // A pointer to member, so that one loop can fill whichever field the attribute's name selects.
  i32 TVXItemBonus::*field;
};
constexpr TItemBonusAttribute ITEM_BONUS_ATTRIBUTES[] = {
    {"health", &TVXItemBonus::health},
    {"attack", &TVXItemBonus::attack},
    {"maxattack", &TVXItemBonus::maxattack},
    {"defense_slash", &TVXItemBonus::defenseSlash},
    {"defense_pierce", &TVXItemBonus::defensePierce},
    {"level", &TVXItemBonus::level},
    {"experience", &TVXItemBonus::experience},
};

bool ItemEndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length test must come first, or the start would lie before the text. With 20 characters
  // and a suffix of 5, the comparison begins at position 15.
  return text.size() >= n && StrNICmp(text.c_str() + text.size() - n, suffix, static_cast<u32>(n)) == 0;
}

TErrorId ItemWriteText(CFile& file, const std::string& text) {
  u32 done = 0;
  if (TErrorId err = file.Write(text.data(), static_cast<u32>(text.size()), &done)) return err;
  // A write that reports no error but stores fewer bytes counts as failed, so ItemWriteReplacing
  // does not reach its Commit.
  return done == text.size() ? nullptr : ERR_WRITEFAIL;
}

// Writes the bytes in place of the file at path: a cut write leaves the old file.
TErrorId ItemWriteReplacing(const char* path, const std::string& text) {
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err;
  if ((err = ItemWriteText(*file, text))) return err;
  return replacement.Commit(std::move(file));
}

// The writer's pieces.
void ItemPutAttribute(std::string& out, i32 tabs, const char* name, const std::string& value, const char* end) {
  // The value is escaped, the name is not, so names must be plain. The end text follows the
  // closing quote; the last attribute of a tag uses it to close the tag.
  out.append(static_cast<size_t>(tabs), '\t');
  out += name;
  out += "=\"";
  out += XmlEscape(value.c_str());
  out += '"';
  out += end;
}
void ItemPutNumber(std::string& out, i32 tabs, const char* name, i32 value, const char* end) {
  // The longest number, -2147483648, takes 11 characters and the closing zero.
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int>(value));
  ItemPutAttribute(out, tabs, name, buffer, end);
}
// Leaves the tag open, so that attributes can follow.
void ItemPutOpen(std::string& out, i32 tabs, const char* name) {
  out.append(static_cast<size_t>(tabs), '\t');
  out += '<';
  out += name;
}

}  // namespace

// ------------------------------------------------------------ item types

TVXItemType::TVXItemType() = default;

TVXItemType::~TVXItemType() = default;

std::string ItemScriptName(i32 kind, const std::string& typeId) {
  // Kind 0 of a type "sword" gives "itemscript [0][sword]". The reader stores a script under this
  // name and the item starts it by the same name, so a change here reaches both.
  return "itemscript [" + std::to_string(kind) + "][" + typeId + "]";
}

TVXItemType* FindItemTypeAnywhere(const std::string& id) {
  // A custom type hides the standard type with the same id.
  if (TVXItemType* custom = g_CustomItemTypes.FindType(id)) return custom;
  return g_ItemTypes.FindType(id);
}

bool IsItemScriptPathAllowed(const std::string& path, bool allowScenario) {
  if (path.empty() || path.find(':') != std::string::npos || path.find('\\') != std::string::npos) return false;
  // A std::string can hold a zero byte, but the path is later passed on as a C string that ends
  // there; the file opened would not be the path tested.
  if (path.find('\0') != std::string::npos) return false;
  const bool inData = path.compare(0, std::strlen(ITEMS_DATA_FOLDER), ITEMS_DATA_FOLDER) == 0;
  const bool inScenario =
      allowScenario && path.compare(0, std::strlen(ITEMS_SCENARIO_FOLDER), ITEMS_SCENARIO_FOLDER) == 0;
  if (!inData && !inScenario) return false;
  // No part of the path may climb: "..", and empty or "." parts are refused too.
  size_t start = 0;
  // The bound includes the size, so a path that ends in a slash yields one more, empty part and is
  // refused. "a/b/" gives "a", "b" and "", while "a/b" stops after "b". A missing slash counts as
  // the end of the path.
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// ------------------------------------------------------------ the reader

CVXItemsReader::CVXItemsReader() = default;

// The bitmap cache may be gone when the program's readers go at its end: the
// pictures' references are given back by Reset only.
CVXItemsReader::~CVXItemsReader() = default;

// Deletes the type records, so no item may still point to one of them.
void CVXItemsReader::Reset() {
  types.clear();
  current.reset();
  inItem = false;
  inBonus = false;
  nextIndex = 1;
  // The references are given back while the records that name the pictures still exist.
  for (const std::unique_ptr<TVXItemType>& type : owned) BitmapCacheRelease(type->picture);
  owned.clear();
  // The tables go after the records, which hold plain pointers to them.
  translation.reset();
  retiredTables.clear();
}

TErrorId CVXItemsReader::Load(const char* path) {
  const std::string name = path ? path : "";
  return LoadWith(name, [&](CXmlReader& reader) { return reader.ParseFile(name.c_str(), ITEMS_XML_CHUNK); });
}

// The path is not opened here; its ending just decides whether the text counts as a custom file.
TErrorId CVXItemsReader::LoadText(std::string_view text, const char* path) {
  // The buffer file reads from this copy, which lasts until LoadWith has finished parsing.
  std::string copy(text);
  return LoadWith(path ? path : "", [&](CXmlReader& reader) {
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    return reader.Parse(file, ITEMS_XML_CHUNK);
  });
}

template <class TParse>
TErrorId CVXItemsReader::LoadWith(const std::string& path, TParse&& parse) {
  // Indexes count the types of one load and start again at 1.
  nextIndex = 1;
  // The list empties; the records stay with the reader for the items made from them.
  types.clear();
  current.reset();
  inItem = false;
  inBonus = false;
  // Types of the former load still point at the old table; it goes with the
  // reader (kept among the retired tables).
  if (translation) retiredTables.push_back(std::move(translation));
  // Besides choosing the translation, this flag lets ReadScriptFile accept paths in the scenario
  // folder. A file with another ending goes on without a table of its own, since the old one has
  // been moved away.
  customFile = ItemEndsWithNoCase(path, ITEMS_CUSTOM_SUFFIX);
  if (customFile) translation = g_Language.LoadTranslationFile(ITEMS_CUSTOM_TRANSLATION_PATH);
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  // The element handlers run inside this call. Types closed before an error stay listed, even
  // though the error is returned.
  const TErrorId err = parse(reader);
  // A type left open by a broken file is not kept.
  if (current) BitmapCacheRelease(current->picture);
  current.reset();
  inItem = false;
  inBonus = false;
  return err;
}

void CVXItemsReader::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  CLog& log = GetLog();
  if (StrICmp(element.name, "items") == 0) return;
  if (StrICmp(element.name, "item") == 0) {
    // The outer item stays open and the inner tag's attributes are dropped.
    if (inItem) {
      if (log.enabled) log.PrintLine("Nested Item tags not allowed!!!");
      return;
    }
    OpenItem(element);
    return;
  }
  if (StrICmp(element.name, "bonus") == 0) {
    if (inBonus) {
      if (log.enabled) log.PrintLine("nested bonus tags not allowed!");
    } else if (!inItem || !current) {
      if (log.enabled) log.PrintLine("bonus tags can occur only inside Item tags!");
    } else {
      inBonus = true;
      // Names are compared without regard to case. An unknown attribute is passed over, and a
      // field that no attribute names keeps its default.
      for (u32 i = 0; i < element.attributeCount; ++i) {
        for (const TItemBonusAttribute& attribute : ITEM_BONUS_ATTRIBUTES) {
          if (StrICmp(element.attributes[i].name, attribute.name) == 0) {
            current->bonus.*attribute.field = StrToInt(XmlUnescape(element.attributes[i].value).c_str());
          }
        }
      }
    }
    return;
  }
  if (log.enabled) log.PrintLine("Unrecognized tag in Items reader: <%s>", element.name);
}

void CVXItemsReader::OnEndElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  if (std::strcmp(element.name, "item") == 0) {
    CloseItem();
  } else if (std::strcmp(element.name, "bonus") == 0) {
    inBonus = false;
  }
}

void CVXItemsReader::OpenItem(TXmlElement& element) {
  if (current) BitmapCacheRelease(current->picture);
  current = std::make_unique<TVXItemType>();
  inItem = true;
  TVXItemType& type = *current;
  // A plain pointer into the reader's table, which is why a later load retires the old table
  // instead of deleting it.
  type.translation = translation.get();
  std::string importantText;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* name = element.attributes[i].name;
    std::string value = XmlUnescape(element.attributes[i].value);
    if (StrICmp(name, "id") == 0) {
      type.id = std::move(value);
    } else if (StrICmp(name, "image") == 0) {
      type.image = std::move(value);
    } else if (StrICmp(name, "sound") == 0) {
      type.sound = std::move(value);
    } else if (StrICmp(name, "description") == 0) {
      type.description = std::move(value);
    } else if (StrICmp(name, "level") == 0) {
      type.level = StrToInt(value.c_str());
    } else if (StrICmp(name, "usecount") == 0) {
      type.usecount = StrToInt(value.c_str());
    } else if (StrICmp(name, "important") == 0) {
      importantText = std::move(value);
    } else if (StrICmp(name, "cursed") == 0) {
      type.cursed = StrToInt(value.c_str());
    } else {
      for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
        // The loop goes on after a match, but the nine names differ, so the value is moved at most
        // once.
        if (StrICmp(name, g_ItemScriptAttributes[kind]) == 0) type.scripts[kind] = std::move(value);
      }
    }
  }
  // The description in the player's language.
  if (translation) {
    type.description = translation->Translate(type.description.c_str(), nullptr);
  } else if (this == &g_ItemTypes && g_GameTranslationTable) {
    type.description = g_GameTranslationTable->Translate(type.description.c_str(), nullptr);
  }
  // Has to wait until the attributes are all read: the scripts are stored under the type's id,
  // which may stand behind them in the tag.
  CompileScripts();
  // A missing attribute, or a value other than "yes" in upper or lower case, means not important.
  type.important = StrICmp(importantText.c_str(), "yes") == 0 ? 1 : 0;
  if (!type.image.empty()) {
    // Takes a reference on the picture, which Reset gives back for a closed type and LoadWith for
    // one left open.
    type.picture = BitmapCacheGet(type.image.c_str());
  }
  // A type without a picture is still kept. The line is logged for a missing image attribute as
  // well.
  if (!type.picture) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("can't load Item image");
  }
}

bool CVXItemsReader::ReadScriptFile(const std::string& path, std::string& out) const {
  CLog& log = GetLog();
  // The path comes out of the items file, so it is tested before anything is opened. Just a custom
  // file may name scripts in the scenario folder.
  if (!IsItemScriptPathAllowed(path, customFile)) {
    if (log.enabled) log.Printf("(ITEM SCRIPTS) ERROR LOADING FILE: %s\n", path.c_str());
    return false;
  }
  u32 size = 0;
  char* text = FileReadAll(path.c_str(), nullptr, &size);
  if (!text) {
    if (log.enabled) log.Printf("(ITEM SCRIPTS) ERROR LOADING FILE: %s\n", path.c_str());
    return false;
  }
  // Copied by size, not up to a zero byte, and before the block goes back to the pool.
  out.assign(text, size);
  GetDefaultPtrPool()->Free(text);
  return true;
}

void CVXItemsReader::CompileScripts() {
  TVXItemType& type = *current;
  CLog& log = GetLog();
  const size_t prefixLength = std::strlen(ITEMS_FILE_PREFIX);
  for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
    std::string& text = type.scripts[kind];
    if (text.empty()) continue;
    // An attribute holds either the script itself or, behind this prefix, the path of a file with
    // the script.
    if (text.size() >= prefixLength && StrNICmp(text.c_str(), ITEMS_FILE_PREFIX, static_cast<u32>(prefixLength)) == 0) {
      std::string content;
      if (!ReadScriptFile(text.substr(prefixLength), content)) {
        // An empty text makes the kind count as absent: CVXItem::MayStart refuses it, and it is
        // written back as an empty attribute.
        text.clear();
        continue;
      }
      // From here the type holds the file's content in place of the path, and Serialise writes
      // that content.
      text = std::move(content);
    }
    // Writes a heading with the item's id to the error stream before its script is compiled. The
    // id is cut at 256 characters, so with 39 fixed ones the line has at most 295 and fits the
    // buffer.
    if (g_ScriptErrorStream) {
      char line[320];
      const int length =
          std::snprintf(line, sizeof(line), "\r\nNow compiling script for item '%.256s'...\r\n", type.id.c_str());
      u32 done = 0;
      if (length > 0)
        (void)g_ScriptErrorStream->Write(line, static_cast<u32>(std::min<int>(length, sizeof(line) - 1)), &done);
    }
    const std::string name = ItemScriptName(kind, type.id);
    // Without a registry each script counts as failed, but the types themselves are still read.
    const TErrorId err = g_ScriptRegistry ? g_ScriptRegistry->CompileAndStore(name.c_str(), text.c_str(),
                                                                              CVXItemScript::GetPrototype(kind), true)
                                          : ERR_UNKNOWN;
    if (err) {
      if (log.enabled) log.PrintLine("Compilation failed for script %s", name.c_str());
    } else {
      // One bit per kind: with kinds 0 and 2 compiled the value is 1 + 4 = 5. A kind that failed
      // keeps its text but gets no bit.
      type.compiledKinds |= 1u << kind;
    }
  }
}

void CVXItemsReader::CloseItem() {
  CLog& log = GetLog();
  if (!current) {
    // A stray end tag: there is no type to close.
    if (log.enabled) log.PrintLine("Item end tag without an open item ignored");
    inItem = false;
    inBonus = false;
    return;
  }
  // A bonus tag still open when its item ends is closed here, or the next item's bonus would be
  // refused as nested.
  if (inBonus) {
    if (log.enabled) log.PrintLine("bonus tag not closed!");
    inBonus = false;
  }
  current->index = nextIndex++;
  // Listed before the move, which leaves current empty. The record itself stays where it is, also
  // when owned grows, so the pointer remains good.
  types.push_back(current.get());
  owned.push_back(std::move(current));
  inItem = false;
}

// ------------------------------------------------------------ writing

std::string CVXItemsReader::Serialise() const {
  std::string out;
  out += "\t<items>\r\n";
  // Covers the types of the latest load; records kept from earlier ones are not written.
  for (const TVXItemType* type : types) {
    ItemPutOpen(out, 2, "item");
    out += "\r\n";
    ItemPutAttribute(out, 3, "id", type->id, "\r\n");
    ItemPutAttribute(out, 3, "image", type->image, "\r\n");
    ItemPutAttribute(out, 3, "sound", type->sound, "\r\n");
    ItemPutNumber(out, 3, "level", type->level, "\r\n");
    ItemPutAttribute(out, 3, "description", type->description, "\r\n");
    ItemPutNumber(out, 3, "usecount", type->usecount, "\r\n");
    for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
      ItemPutAttribute(out, 3, g_ItemScriptAttributes[kind], type->scripts[kind], "\r\n");
    }
    ItemPutAttribute(out, 3, "important", type->important ? "yes" : "no", "\r\n");
    // The end text closes the item's start tag, so this must stay the last attribute.
    ItemPutNumber(out, 3, "cursed", type->cursed, ">\r\n");
    ItemPutOpen(out, 3, "bonus");
    out += "\r\n";
    const TVXItemBonus& bonus = type->bonus;
    ItemPutNumber(out, 4, "health", bonus.health, "\r\n");
    ItemPutNumber(out, 4, "attack", bonus.attack, "\r\n");
    ItemPutNumber(out, 4, "maxattack", bonus.maxattack, "\r\n");
    ItemPutNumber(out, 4, "defense_slash", bonus.defenseSlash, "\r\n");
    ItemPutNumber(out, 4, "defense_pierce", bonus.defensePierce, "\r\n");
    ItemPutNumber(out, 4, "level", bonus.level, "\r\n");
    // Closes the bonus element itself; no end tag is written for it.
    ItemPutNumber(out, 4, "experience", bonus.experience, "/>\r\n");
    out += "\t\t</item>\r\n";
  }
  out += "\t</items>\r\n";
  return out;
}

std::string CVXItemsReader::SerialiseTranslationTable() const {
  std::string out = "\t<translationtable>\r\n";
  for (const TVXItemType* type : types) {
    // Two entries for a type, its id and its description, so three types give six. The results are
    // left empty, to be filled in by a translator.
    for (const std::string* key : {&type->id, &type->description}) {
      ItemPutOpen(out, 2, "translationtableentry");
      out += "\r\n";
      ItemPutAttribute(out, 3, "text", *key, "\r\n");
      ItemPutAttribute(out, 3, "result", std::string(), "/>\r\n");
    }
  }
  out += "\t</translationtable>\r\n";
  return out;
}

TErrorId CVXItemsReader::Write(const char* path) const { return ItemWriteReplacing(path, Serialise()); }

TErrorId CVXItemsReader::WriteTranslationTable(const char* path) const {
  return ItemWriteReplacing(path, SerialiseTranslationTable());
}

// ------------------------------------------------------------ look-ups

TVXItemType* CVXItemsReader::FindType(const std::string& id) const {
  // Compares with regard to case; of two types with the same id the first in the file is found.
  for (TVXItemType* type : types) {
    if (type->id == id) return type;
  }
  return nullptr;
}

// Answers the position in the list, which starts at 0, not the type's index, which starts at 1.
i32 CVXItemsReader::FindTypeIndex(const std::string& id) const {
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i]->id == id) return static_cast<i32>(i);
  }
  return -1;
}

TVXItemType* CVXItemsReader::GetItemType(i32 position) const {
  return position >= 0 && position < GetTypeCount() ? types[static_cast<size_t>(position)] : nullptr;
}

i32 CVXItemsReader::GetLastIndex() const { return types.empty() ? 0 : types.back()->index; }

void CVXItemsReader::MarkNewTypes(const CVXItemsReader& other) {
  // A type is new when the other reader has no type with its id; 0 marks one that replaces a type
  // there. ItemListEntries relies on this mark.
  for (TVXItemType* type : types) type->isNew = other.FindType(type->id) ? 0 : 1;
}

// ------------------------------------------------------------ the combined list

namespace {

// The types of the list after "<None>", with the table that translates each.
struct TItemListEntry {
  const TVXItemType* type;
  CTranslationTable* table;
};

std::vector<TItemListEntry> ItemListEntries() {
  std::vector<TItemListEntry> entries;
  for (i32 i = 0; i < g_ItemTypes.GetTypeCount(); ++i) {
    const TVXItemType* type = g_ItemTypes.GetItemType(i);
    const TVXItemType* custom = g_CustomItemTypes.FindType(type->id);
    // Left out here because the custom type that replaces it follows in the second loop. Standard
    // types A and B with custom types B and C give A, the custom B, then C.
    if (custom && !custom->isNew) continue;
    entries.push_back({type, g_GameTranslationTable});
  }
  for (i32 i = 0; i < g_CustomItemTypes.GetTypeCount(); ++i) {
    const TVXItemType* type = g_CustomItemTypes.GetItemType(i);
    entries.push_back({type, g_CustomItemTypes.GetTranslationTable()});
  }
  return entries;
}

}  // namespace

// The texts follow the order of ItemListEntries, moved up by one for "<None>", so text i belongs
// to entry i - 1. Without a table the id itself is shown.
std::vector<std::string> ItemTypeListTexts() {
  std::vector<std::string> texts;
  texts.emplace_back(g_GameTranslationTable ? g_GameTranslationTable->Translate("<None>", nullptr) : "<None>");
  for (const TItemListEntry& entry : ItemListEntries()) {
    texts.emplace_back(entry.table ? entry.table->Translate(entry.type->id.c_str(), nullptr) : entry.type->id);
  }
  return texts;
}

i32 GetItemTypeListPosition(const CVXItem* item) {
  if (!item || !item->GetType()) return 0;
  const std::vector<TItemListEntry> entries = ItemListEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Compares the records, not the ids: a type kept from an earlier load, or a standard type that
    // a custom one replaces, is not found and gives 0, as no item does.
    if (entries[i].type == item->GetType()) return static_cast<i32>(i + 1);
  }
  return 0;
}

std::string GetItemTypeAtListPosition(i32 position) {
  const std::vector<TItemListEntry> entries = ItemListEntries();
  // Position 0 is "<None>" and gives an empty id, as does a position behind the end; position 1 is
  // the first entry.
  if (position < 1 || position > static_cast<i32>(entries.size())) return {};
  return entries[static_cast<size_t>(position - 1)].type->id;
}

void FillItemTypeList(CUISList& list, const CVXItem* item) {
  (void)list.RemoveItems(0, list.GetCount(), 0);
  // The texts are arrays made with new[] below, so the list has to free them with this handler
  // when an entry goes.
  list.SetFreeItem([](CUISList*, TListItem* entry) {
    delete[] entry->text;
    entry->text = nullptr;
  });
  const std::vector<std::string> texts = ItemTypeListTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    char* copy = new char[texts[i].size() + 1];
    std::memcpy(copy, texts[i].c_str(), texts[i].size() + 1);
    // An answer other than null means that the entry was not added, so its text is freed here and
    // the filling stops.
    if (list.AddItem(copy, nullptr, static_cast<u32>(i), 0, -1, 0) != nullptr) {
      delete[] copy;
      break;
    }
  }
  list.SetItemCount(list.GetCount(), 1);
  // The position fits the rows because it is counted over the same ItemListEntries that gave the
  // texts.
  list.SelectOnly(GetItemTypeListPosition(item), 0, 1);
}

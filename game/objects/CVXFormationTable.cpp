// The formation classes: "data/formations.xml" read into g_FormationTable.

#include "game/objects/CVXFormationTable.h"

#include <algorithm>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/FileTree.h"

#include "zovm/base/SyncGuard.h"

// Reads formation classes from XML into a table keyed by name, along with the name of the default
// one. Load and LoadText both go through ReadWith, which empties the table, lets the reader call
// back into it and then checks what came out. For a FormationClass element the table builds an
// object and names it as the element's handler, so the Class children go to that object and fill
// its unitClasses. The script class registry is lent through loadingRegistry for the length of the
// parse.
CVXFormationTable g_FormationTable;

namespace {

// The reader's chunk size.
constexpr u32 FORMATION_XML_CHUNK = 2048;

// An element without a name matches nothing; letter case does not count.
bool FormLayNameIs(const TXmlElement& element, const char* name) {
  return element.name && StrICmp(element.name, name) == 0;
}

// The attribute's decoded value, or null when the element lacks it.
const char* FormLayAttribute(const TXmlElement& element, const char* name) {
  // The first attribute that matches, whatever its letter case, gives the answer.
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (StrICmp(element.attributes[i].name, name) == 0) return element.attributes[i].value;
  }
  return nullptr;
}

i32 FormLayInt(const char* value) { return StrToInt(XmlUnescape(value).c_str()); }

// A negative bonus becomes 0, so a formation class can't carry a penalty.
i32 FormLayClampBonus(i32 value) { return std::clamp(value, 0, FORMATION_BONUS_MAX); }

}  // namespace

// ---- one formation class

void TVXFormationClass::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  // Children of another name are skipped (their answer is not acted upon).
  if (!FormLayNameIs(element, "Class") || !registry) return;
  (void)AddUnitClass(element, *registry);
}

void TVXFormationClass::OnEndElement(CXmlReader& reader, TXmlElement& element) { (void)reader, (void)element; }

TErrorId TVXFormationClass::AddUnitClass(const TXmlElement& element, const CVXSCRegistry& classes) {
  TVXFormationUnitClass entry;
  bool named = false;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& attribute = element.attributes[i];
    if (StrICmp(attribute.name, "Name") == 0) {
      // Set even when the lookup finds nothing, which tells an unknown class from an entry that
      // gave no name.
      named = true;
      entry.scriptClass = classes.FindClass(XmlUnescape(attribute.value).c_str());
    } else if (StrICmp(attribute.name, "Wings") == 0) {
      entry.Wings = FormLayInt(attribute.value);
    } else if (StrICmp(attribute.name, "FrontLine") == 0) {
      entry.FrontLine = FormLayInt(attribute.value);
    } else if (StrICmp(attribute.name, "CentralBlock") == 0) {
      entry.CentralBlock = FormLayInt(attribute.value);
    }
  }
  // An entry with no Name at all passes with a null scriptClass. Both checks come before the
  // insert, so a refused entry leaves the list as it was.
  if (named && !entry.scriptClass) return ERR_FORM_UNKNOWNUNITCLASS;
  if (entry.Wings < 0 || entry.FrontLine < 0 || entry.CentralBlock < 0) return ERR_FORM_BADXML;
  // Before the first entry for the same class or one of its ancestors: the
  // most specific entry comes first, and the later of two equal ones.
  auto place = unitClasses.end();
  // With Archer derived from Unit, reading Unit, Archer, Archer gives the list second Archer,
  // first Archer, Unit. An entry with no listed ancestor, or without a script class, goes to the
  // end.
  if (entry.scriptClass) {
    place = std::find_if(unitClasses.begin(), unitClasses.end(), [&](const TVXFormationUnitClass& other) {
      return other.scriptClass && other.scriptClass->IsBaseOf(entry.scriptClass);
    });
  }
  unitClasses.insert(place, entry);
  return nullptr;
}

const TVXFormationUnitClass* TVXFormationClass::FindUnitClass(const CVXScriptClass* scriptClass) const {
  if (!scriptClass) return nullptr;
  // The first match is the closest one only because AddUnitClass keeps derived classes ahead of
  // their ancestors. Entries without a script class are passed over.
  for (const TVXFormationUnitClass& entry : unitClasses) {
    if (entry.scriptClass && entry.scriptClass->IsBaseOf(scriptClass)) return &entry;
  }
  return nullptr;
}

// ---- the table

void CVXFormationTable::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  // A later Default replaces an earlier one. One without a Name empties defaultName, and ReadWith
  // then fails unless another Default follows.
  if (FormLayNameIs(element, "Default")) {
    const char* name = FormLayAttribute(element, "Name");
    defaultName = name ? XmlUnescape(name) : std::string();
  } else if (FormLayNameIs(element, "FormationClass")) {
    // A dropped class leaves its children to the table (its answer is not acted upon).
    (void)AddFormationClass(element);
  }
}

void CVXFormationTable::OnEndElement(CXmlReader& reader, TXmlElement& element) { (void)reader, (void)element; }

TErrorId CVXFormationTable::AddFormationClass(TXmlElement& element) {
  auto made = std::make_unique<TVXFormationClass>();
  TVXFormationClass& shape = *made;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* name = element.attributes[i].name;
    const char* value = element.attributes[i].value;
    if (StrICmp(name, "Name") == 0) {
      shape.Name = XmlUnescape(value);
    } else if (StrICmp(name, "Description") == 0) {
      shape.Description = XmlUnescape(value);
    } else if (StrICmp(name, "Width") == 0) {
      shape.Width = FormLayInt(value);
    } else if (StrICmp(name, "Height") == 0) {
      shape.Height = FormLayInt(value);
    } else if (StrICmp(name, "OffsetFrontLineByY") == 0) {
      shape.OffsetFrontLineByY = FormLayInt(value);
    } else if (StrICmp(name, "OffsetWingsByX") == 0) {
      shape.OffsetWingsByX = FormLayInt(value);
    } else if (StrICmp(name, "OffsetWingsByY") == 0) {
      shape.OffsetWingsByY = FormLayInt(value);
    } else if (StrICmp(name, "BonusAttack") == 0) {
      shape.BonusAttack = FormLayInt(value);
    } else if (StrICmp(name, "BonusDefencePierce") == 0) {
      shape.BonusDefencePierce = FormLayInt(value);
    } else if (StrICmp(name, "BonusDefenceSlash") == 0) {
      shape.BonusDefenceSlash = FormLayInt(value);
    } else if (StrICmp(name, "BonusDefence") == 0) {
      // Attributes apply in the order they are written: BonusDefence 20 followed by
      // BonusDefenceSlash 5 gives pierce 20 and slash 5 before clamping.
      shape.BonusDefencePierce = shape.BonusDefenceSlash = FormLayInt(value);
    } else if (StrICmp(name, "BonusRange") == 0) {
      shape.BonusRange = FormLayInt(value);
    }
  }
  shape.BonusAttack = FormLayClampBonus(shape.BonusAttack);
  shape.BonusDefencePierce = FormLayClampBonus(shape.BonusDefencePierce);
  shape.BonusDefenceSlash = FormLayClampBonus(shape.BonusDefenceSlash);
  shape.BonusRange = FormLayClampBonus(shape.BonusRange);
  // A faulty or duplicate class takes every class read before it along. A
  // front line needs a positive width and height: negative ones are faulty too.
  if (shape.Name.empty() || shape.Width <= 0 || shape.Height <= 0) {
    classes.clear();
    return ERR_FORM_BADXML;
  }
  if (classes.count(shape.Name)) {
    classes.clear();
    return ERR_FORM_DUPLICATEFORMATIONCLASS;
  }
  shape.registry = loadingRegistry;
  element.handlerKind = XML_HANDLER_OBJECT;
  // The reader keeps a plain pointer. It stays valid when made moves into the map, since only the
  // owning pointer moves and not the object.
  element.handler = &shape;
  classes.emplace(shape.Name, std::move(made));
  return nullptr;
}

void CVXFormationTable::Clear() {
  defaultName.clear();
  classes.clear();
}

// The table keeps ownership. The pointer is good until the next Clear, and each load starts with
// one.
TVXFormationClass* CVXFormationTable::Find(const std::string& name) const {
  const auto found = classes.find(name);
  return found == classes.end() ? nullptr : found->second.get();
}

template <class TParse>
TErrorId CVXFormationTable::ReadWith(const CVXSCRegistry& registry, TParse&& parse) {
  Clear();
  loadingRegistry = &registry;
  TErrorId err = nullptr;
  {
    CXmlReader reader(this, GetDefaultPtrPool(), false);
    err = parse(reader);
  }
  loadingRegistry = nullptr;
  // The registry is borrowed, so no class may hold on to it after the parse. With a null registry
  // a class ignores further Class elements.
  for (auto& entry : classes) entry.second->registry = nullptr;
  // Tested before err: a parse that breaks off before any Default reports ERR_FORM_BADXML instead
  // of its own error, and leaves the table empty.
  if (defaultName.empty()) {
    Clear();
    return ERR_FORM_BADXML;
  }
  // Here a default name was read, so the classes gathered before the error stay in the table.
  if (err) return err;
  if (classes.empty()) return ERR_FORM_BADXML;
  return nullptr;
}

TErrorId CVXFormationTable::Load(const char* path, const CVXSCRegistry& registry) {
  return ReadWith(registry, [&](CXmlReader& reader) { return reader.ParseFile(path, FORMATION_XML_CHUNK); });
}

TErrorId CVXFormationTable::LoadText(std::string_view text, const CVXSCRegistry& registry) {
  // The copy outlives the parse, because the lambda that refers to it runs inside ReadWith.
  std::string copy(text);
  return ReadWith(registry, [&](CXmlReader& reader) {
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    return reader.Parse(file, FORMATION_XML_CHUNK);
  });
}

TErrorId LoadFormationTable(const char* path) {
  // Cleared ahead of the registry check, so a call that fails there leaves no classes from an
  // earlier load.
  g_FormationTable.Clear();
  if (!g_SCRegistry) return ERR_BADPARAMS;
  return g_FormationTable.Load(path, *g_SCRegistry);
}

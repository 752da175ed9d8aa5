/*
 * Turns one class XML file into a record, fills its gaps from the parent class, and creates game
 * objects from it. The parser calls back for each tag, and a table of member pointers lets one
 * lookup store, clear or inherit a property. Fields not given hold marker values, which is how the
 * inheritance steps tell a gap from a stated value. Properties, entities and command lists are
 * completed along the parent chain, parents first, and a flag on each class keeps that work from
 * being repeated. Object creation goes through a row table indexed by the C++ class name.
 */
#include "engine/world/CVXScriptClass.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/base/SyncGuard.h"

TService<IVXGameSeason> g_GameSeason;
TService<IVXClassDefaultCmds> g_ClassDefaultCmds;

// The position of a name is its bit number: "rage" at 1 gives 2, "charge" at 6 gives 64. Inserting
// a name in the middle would shift the meaning of the later bits.
const char* const g_ClassSpecialityNames[CLASS_SPECIALITY_COUNT] = {
    "defensive stand", "rage",          "spread damage", "combat skill", "full armor",
    "death blow",      "charge",        "trample damage", "spike damage", "splash damage",
    "vampire blow",    "penetrating",   "freedom",       "bleeding"};

namespace {

using C = CVXScriptClass;
constexpr EClassPropKind P_INT = EClassPropKind::INT;
constexpr EClassPropKind P_TEXT = EClassPropKind::TEXT;

// Each helper sets one member pointer and leaves the other null, so code that walks the table
// tests the pointer before using it.
constexpr TClassProperty INT_PROP(const char* name, i32 C::* field) { return {name, P_INT, field, nullptr}; }
constexpr TClassProperty TEXT_PROP(const char* name, std::string C::* field) { return {name, P_TEXT, nullptr, field}; }

// A row here makes a field readable from the properties tag and includes it in the clearing and
// inheritance loops. The icon row has no member pointer, so those loops pass it by and it is
// handled by its kind.
const TClassProperty g_ClassPropertyTable[] = {
    INT_PROP("maxhealth", &C::maxHealth),
    INT_PROP("minattack", &C::minAttack),
    INT_PROP("maxattack", &C::maxAttack),
    INT_PROP("attack_delay", &C::attackDelay),
    INT_PROP("defense_slash", &C::defenseSlash),
    INT_PROP("defense_pierce", &C::defensePierce),
    INT_PROP("sight", &C::sight),
    INT_PROP("range", &C::range),
    INT_PROP("min_range", &C::minRange),
    INT_PROP("max_army", &C::maxArmy),
    INT_PROP("heroarmyexpgain", &C::heroArmyExpGain),
    INT_PROP("speed_modify", &C::speedModify),
    INT_PROP("splash_radius", &C::splashRadius),
    INT_PROP("target_priority", &C::targetPriority),
    INT_PROP("max_food", &C::maxFood),
    INT_PROP("repair_rate", &C::repairRate),
    INT_PROP("desync_hash", &C::desyncHash),
    INT_PROP("inventory_size", &C::inventorySize),
    INT_PROP("max_load", &C::maxLoad),
    INT_PROP("delete_empty", &C::deleteEmpty),
    INT_PROP("formation_priority", &C::formationPriority),
    INT_PROP("formation_radius", &C::formationRadius),
    INT_PROP("radius", &C::radius),
    INT_PROP("selection_radius", &C::selectionRadius),
    INT_PROP("speed", &C::speed),
    INT_PROP("exit_interval", &C::exitInterval),
    INT_PROP("itemmanage", &C::itemManage),
    TEXT_PROP("itemtypes", &C::itemTypes),
    INT_PROP("minlevel", &C::minLevel),
    INT_PROP("levelperitem", &C::levelPerItem),
    INT_PROP("healthbaroffset", &C::healthBarOffset),
    INT_PROP("initial_z", &C::initialZ),
    TEXT_PROP("select_class", &C::selectClass),
    INT_PROP("house_pop_bonus", &C::housePopBonus),
    {"damage_type", EClassPropKind::DAMAGE_TYPE, &C::damageType, nullptr},
    {"race", EClassPropKind::RACE, &C::race, nullptr},
    {"auto_repair", EClassPropKind::AUTO_REPAIR, &C::autoRepair, nullptr},
    {"icon", EClassPropKind::ICON, nullptr, nullptr},
    INT_PROP("damaged_by_ghost", &C::damagedByGhost),
    INT_PROP("feeds", &C::feeds),
    INT_PROP("feeding_speed", &C::feedingSpeed),
    INT_PROP("shaman_food_gain", &C::shamanFoodGain),
    INT_PROP("can_be_invisible", &C::canBeInvisible),
    {"speciality", EClassPropKind::SPECIALITY, &C::speciality, nullptr},
    {"interface", EClassPropKind::INTERFACE, &C::interfaceFlags, nullptr},
    {"display_name", EClassPropKind::TRANSLATED, nullptr, &C::displayName},
    {"display_name_plural", EClassPropKind::TRANSLATED, nullptr, &C::displayNamePlural},
    TEXT_PROP("edittree_pos", &C::editTreePos),
    TEXT_PROP("help", &C::help),
    TEXT_PROP("wall_set", &C::wallSet),
    TEXT_PROP("importsettlement", &C::importSettlement),
    TEXT_PROP("projectile_class", &C::projectileClass),
    TEXT_PROP("projectile_shadow", &C::projectileShadow),
    TEXT_PROP("projectile_fire", &C::projectileFire),
    TEXT_PROP("projectile_explosion", &C::projectileExplosion),
    TEXT_PROP("ambient_sound1", &C::ambientSound1),
    TEXT_PROP("ambient_sound2", &C::ambientSound2),
    TEXT_PROP("building_projectile_class", &C::buildingProjectileClass),
    INT_PROP("snapdistance", &C::snapDistance),
    INT_PROP("shot_tan", &C::shotTan),
    INT_PROP("shot_height", &C::shotHeight),
    INT_PROP("is_central_building", &C::isCentralBuilding),
    INT_PROP("can_be_captured", &C::canBeCaptured),
    INT_PROP("can_be_attacked", &C::canBeAttacked),
    INT_PROP("produces_gold", &C::producesGold),
    INT_PROP("produces_food", &C::producesFood),
    INT_PROP("is_single_building", &C::isSingleBuilding),
    INT_PROP("settlement_food", &C::settlementFood),
    INT_PROP("settlement_gold", &C::settlementGold),
    INT_PROP("settlement_maxfood", &C::settlementMaxFood),
    INT_PROP("settlement_maxgold", &C::settlementMaxGold),
    INT_PROP("population", &C::population),
    INT_PROP("max_population", &C::maxPopulation),
    INT_PROP("max_units", &C::maxUnits),
    TEXT_PROP("settlement_icon_name", &C::settlementIconName),
    INT_PROP("capture_health_percent", &C::captureHealthPercent),
    INT_PROP("can_be_cloned", &C::canBeCloned),
    INT_PROP("exit_vector_x", &C::exitVectorX),
    INT_PROP("exit_vector_y", &C::exitVectorY),
    INT_PROP("target_factor", &C::targetFactor),
    INT_PROP("water_unit", &C::waterUnit),
    INT_PROP("build_ship_variation", &C::buildShipVariation),
    INT_PROP("max_units_to_board", &C::maxUnitsToBoard),
    INT_PROP("respawn_time", &C::respawnTime),
    TEXT_PROP("respawn_item", &C::respawnItem),
    INT_PROP("hides_units", &C::hidesUnits),
    INT_PROP("no_transparent_draw", &C::noTransparentDraw),
    TEXT_PROP("minimap_icon_type", &C::minimapIconType),
    INT_PROP("always_visible_on_minimap", &C::alwaysVisibleOnMinimap),
};

// Integer fields inherited through the marker; damage_type, race and the
// exit vector (a pair) are inherited on their own rules.
bool InheritsByMarker(const TClassProperty& p) {
  return p.intField && p.kind != EClassPropKind::DAMAGE_TYPE && p.kind != EClassPropKind::RACE &&
         p.intField != &C::exitVectorX && p.intField != &C::exitVectorY;
}

// Text fields of the select and command sounds join the table's texts.
std::string C::* const g_ClassSoundTexts[] = {&C::selectSound, &C::commandSound};

}  // namespace

void ScriptClassLog(const char* format, ...) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log.Printf("%s", LOG_SEPARATOR);
  // Passed as an argument, not as the format, so a percent sign in a file name or value is printed
  // as it is.
  log.PrintLine("%s", text);
}

namespace {

// The property row an attribute names (compared without regard to case), or
// null: a binary search over the table's rows sorted once by name; equal
// names keep the table's order, so the first row still wins.
const TClassProperty* FindClassProperty(const char* attr) {
  // Built on the first call and kept; the pointers stay valid because the table is static.
  static const std::vector<const TClassProperty*> byName = [] {
    std::vector<const TClassProperty*> rows;
    for (const TClassProperty& p : g_ClassPropertyTable) rows.push_back(&p);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TClassProperty* a, const TClassProperty* b) { return strcasecmp(a->name, b->name) < 0; });
    return rows;
  }();
  const auto it = std::lower_bound(byName.begin(), byName.end(), attr,
                                   [](const TClassProperty* row, const char* key) { return strcasecmp(row->name, key) < 0; });
  // The search gives the first row not below the key, which need not be equal: "speed_" lands on
  // "speed_modify" and is refused here.
  return it != byName.end() && strcasecmp((*it)->name, attr) == 0 ? *it : nullptr;
}

// The bitmap of a file name with one reference, or null with the message.
CCachedBitmap* LoadClassBitmap(const char* file, const char* format, const std::string& classId) {
  CCachedBitmap* bitmap = BitmapCacheGet(file);
  if (!bitmap) ScriptClassLog(format, file, classId.c_str());
  return bitmap;
}

}  // namespace

// ---------------------------------------------------------------- record

CVXScriptClass::CVXScriptClass() {
  // An empty slot means that no sound was given, which InheritPropertiesStep fills from the
  // parent.
  for (std::string& sound : soundNames) sound.clear();
}

CVXScriptClass::~CVXScriptClass() {
  BitmapCacheRelease(icon);
  for (TClassValue& v : values) {
    // An inherited script is the ancestor's pointer with ownsScript 0; freeing it here as well
    // would free it twice.
    if (v.ownsScript && v.script) ScriptBlockFree(v.script);
    v.script = nullptr;
  }
}

std::span<const TClassProperty> CVXScriptClass::Properties() { return g_ClassPropertyTable; }

void CVXScriptClass::ClearUnsetProperties() {
  for (const TClassProperty& p : g_ClassPropertyTable) {
    // Fallbacks differ from those of inheritance: an unset snapDistance becomes 0 here, but 1 in
    // InheritPropertiesStep.
    if (p.intField && this->*p.intField == CLASS_INT_UNSET) this->*p.intField = 0;
    if (p.textField && this->*p.textField == CLASS_TEXT_UNSET) (this->*p.textField).clear();
  }
  for (std::string C::* f : g_ClassSoundTexts) {
    if (this->*f == CLASS_TEXT_UNSET) (this->*f).clear();
  }
  for (std::string& sound : soundNames) {
    if (sound == CLASS_SOUND_DONT_INHERIT) sound.clear();
  }
  propertiesInherited = 1;
}

// ---------------------------------------------------------------- reading

TErrorId CVXScriptClass::LoadFromFile(const char* path) {
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  // The path is only borrowed, so it is cleared again before the first return.
  loadingPath = path;
  const TErrorId err = reader.ParseFile(path, 2048);
  loadingPath = nullptr;
  if (err) return err;
  if (name.empty()) {
    ScriptClassLog("Script class in file %s has no name", path);
    return ERR_INVALIDFORMAT;
  }
  if (cppClass.empty()) {
    ScriptClassLog("Script class %s in file %s has no CPP class specified", name.c_str(), path);
    return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

void CVXScriptClass::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  // Tags are told apart by name without regard to case, and mostly at any depth; an unknown tag is
  // logged and the parse goes on.
  const char* tag = element.name;
  u32 valueIndex = 0;
  char rest = 0;
  if (strcasecmp(tag, "class") == 0) {
    ReadClassElement(element);
  } else if (strcasecmp(tag, "method") == 0) {
    ReadMethodElement(element);
  } else if (strcasecmp(tag, "behavior") == 0) {
    ReadBehaviourElement(element);
  } else if (strncasecmp(tag, "value", 5) == 0 && std::sscanf(tag + 5, "%u%c", &valueIndex, &rest) == 1 &&
             valueIndex < CLASS_VALUES && tag[5] >= '0' && tag[5] <= '9' && tag[6] == 0) {
    // Only a single digit below CLASS_VALUES gets here: "value3" has the right form, while
    // "value12", "value03" and "value3x" fall through to the message for unrecognized tags.
    ReadValueElement(valueIndex, element);
  } else if (strcasecmp(tag, "properties") == 0) {
    ReadPropertiesElement(element);
  } else if (strcasecmp(tag, "nodefcmdinherit") == 0) {
    noDefCmdInherit = 1;
  } else if (strcasecmp(tag, "defaultcmd") == 0) {
    // The tag stores nothing itself; each nested cmd reads the target through its parent element.
    // A misplaced tag is logged but its commands are still read.
    if (!element.parent || strcasecmp(element.parent->name, "class") != 0) {
      ScriptClassLog("'defaultcmd' tag should appear only inside 'class' tag");
    }
  } else if (strcasecmp(tag, "cmd") == 0) {
    ReadDefaultCmdElement(element);
  } else if (strcasecmp(tag, "comment") == 0) {
  } else if (strcasecmp(tag, "sounds") == 0) {
    ReadSoundsElement(element);
  } else {
    ScriptClassLog("Unrecognized tag in script class: <%s>", tag);
  }
}

void CVXScriptClass::OnEndElement(CXmlReader& reader, TXmlElement& element) { (void)reader, (void)element; }

void CVXScriptClass::ReadClassElement(const TXmlElement& element) {
  // The position is the season number that HasEntityName and ResolveEntityStep use as index, with
  // 0 for the name that serves when a season has none of its own.
  static const char* const seasonAttrs[CLASS_ENTITY_NAMES] = {"entity", "entity_spring", "entity_autumn",
                                                              "entity_winter"};
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attr = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    if (strcasecmp(attr, "id") == 0) name = value;
    else if (strcasecmp(attr, "altid") == 0) altid = value;
    else if (strcasecmp(attr, "parent") == 0) parentName = value;
    else if (strcasecmp(attr, "cpp_class") == 0) cppClass = value;
    else {
      for (u32 s = 0; s < CLASS_ENTITY_NAMES; ++s) {
        if (strcasecmp(attr, seasonAttrs[s]) == 0) entityNames[s] = value;
      }
    }
  }
  // Runs after the loop since id may come after entity among the attributes. Just the base name is
  // cleared; seasonal names stay.
  if (name == "DestLock" && !g_WorldMode->VisibleDestLocks()) entityNames[0].clear();
}

void CVXScriptClass::ReadValueElement(u32 index, const TXmlElement& element) {
  TClassValue& v = values[index];
  // Marks the whole value as the class's own. InheritPropertiesStep then skips it, so a value that
  // gives just an icon gets no help text or script from the parent.
  v.state = 1;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attr = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    if (strcasecmp(attr, "icon") == 0) {
      BitmapCacheRelease(v.icon);
      v.icon = LoadClassBitmap(value.c_str(), "Can't load value icon bitmap '%s' for class '%s'", name);
    } else if (strcasecmp(attr, "script") == 0) {
      if (v.ownsScript && v.script) ScriptBlockFree(v.script);
      i32 size = 0;
      v.script = ScriptCompile(value.c_str(), "str OUT, Obj this", &size);
      v.ownsScript = 1;
    } else if (strcasecmp(attr, "flags") == 0) {
      v.flags = StrToInt(value.c_str());
    } else if (strcasecmp(attr, "help") == 0) {
      v.help = value;
    }
  }
}

void CVXScriptClass::ReadPropertiesElement(const TXmlElement& element) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TClassProperty* p = FindClassProperty(element.attributes[i].name);
    if (!p) continue;
    ReadProperty(*p, XmlUnescape(element.attributes[i].value).c_str());
    // Recorded in the table's spelling, so "MaxHealth" is noted as "maxhealth".
    ownProperties.emplace(p->name);
  }
}

void CVXScriptClass::ReadProperty(const TClassProperty& p, const char* value) {
  switch (p.kind) {
    case EClassPropKind::INT:
      this->*p.intField = StrToInt(value);
      break;
    case EClassPropKind::TEXT:
      this->*p.textField = value;
      break;
    case EClassPropKind::DAMAGE_TYPE: {
      static const char* const kinds[] = {"slash", "pierce", "siege", "none"};
      // 4 stands for an unrecognised word, compared with regard to case, so "Slash" ends as 4.
      // InheritPropertiesStep then replaces it with the parent's type.
      damageType = 4;
      for (i32 k = 0; k < 4; ++k) {
        if (std::strcmp(value, kinds[k]) == 0) damageType = k;
      }
      if (damageType == 4) ScriptClassLog("Invalid attack type in class definition for %s", value);
      break;
    }
    case EClassPropKind::RACE: {
      static const struct {
        const char* text;
        i32 race;
      } races[] = {{"Gaul", 0},      {"gaul", 0},         {"Rome", 1},         {"rome", 1},     {"Roman", 1},
                   {"roman", 1},     {"Carthage", 2},     {"carthage", 2},     {"Carthaginian", 2},
                   {"carthaginian", 2}, {"Iberia", 3},    {"iberia", 3},       {"Iberian", 3},  {"iberian", 3},
                   {"None", -1},     {"none", -1},        {"Mutable", 5},      {"mutable", 5}};
      for (const auto& r : races) {
        // A -1 from "None" is later replaced by the parent's race, while the 4 of an unknown word
        // stays.
        if (std::strcmp(value, r.text) == 0) {
          race = r.race;
          return;
        }
      }
      ScriptClassLog("Invalid race in class definition for %s", value);
      race = 4;
      break;
    }
    case EClassPropKind::AUTO_REPAIR:
      if (strcasecmp(value, "no") == 0) autoRepair = 0;
      else if (strcasecmp(value, "yes") == 0) autoRepair = 1;
      else ScriptClassLog("Invalid auto_repair value in class %s", name.c_str());
      break;
    case EClassPropKind::ICON:
      // The old reference goes first, as the icon may be given more than once. If the new bitmap
      // fails to load, icon is null and the parent's is inherited.
      BitmapCacheRelease(icon);
      icon = LoadClassBitmap(value, "Can't load class icon bitmap '%s' for class '%s'", name);
      break;
    case EClassPropKind::SPECIALITY: {
      // Starting from 0 removes the unset marker before bits are added. "rage,charge" gives 2 + 64
      // = 66. A word must match a name whole, spaces and case included.
      speciality = 0;
      const std::string text = value;
      size_t start = 0;
      for (;;) {
        const size_t end = text.find(',', start);
        const std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (u32 bit = 0; bit < CLASS_SPECIALITY_COUNT; ++bit) {
          if (word == g_ClassSpecialityNames[bit]) speciality |= static_cast<i32>(1u << bit);
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
      break;
    }
    case EClassPropKind::INTERFACE: {
      // Words change the default set: "queue,nohealth" adds the queue flag and takes the health
      // flag away. An empty text therefore yields the plain default.
      u32 flags = CLASS_IFACE_DEFAULT;
      const std::string text = value;
      size_t start = 0;
      for (;;) {
        const size_t end = text.find(',', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Drops leading spaces, so "queue, items" works; a word of spaces alone becomes empty and
        // matches no flag.
        word.erase(0, word.find_first_not_of(' ') == std::string::npos ? word.size() : word.find_first_not_of(' '));
        if (word == "holder") flags |= CLASS_IFACE_HOLDER;
        else if (word == "queue") flags |= CLASS_IFACE_QUEUE;
        else if (word == "items") flags |= CLASS_IFACE_ITEMS;
        else if (word == "nothumb") flags &= ~CLASS_IFACE_THUMB;
        else if (word == "nohealth") flags &= ~CLASS_IFACE_HEALTH;
        else if (word == "armyhealth") flags |= CLASS_IFACE_ARMY_HEALTH;
        else if (word == "empty") flags |= CLASS_IFACE_EMPTY;
        if (end == std::string::npos) break;
        start = end + 1;
      }
      interfaceFlags = static_cast<i32>(flags);
      break;
    }
    case EClassPropKind::TRANSLATED: {
      // Uses the id read so far, so the class tag must come before its properties: id "Tower"
      // gives the context "Tower class".
      const std::string context = name + " class";
      this->*p.textField =
          g_GameTranslationTable ? g_GameTranslationTable->Translate(value, context.c_str()) : std::string(value);
      break;
    }
  }
}

void CVXScriptClass::ReadSoundsElement(const TXmlElement& element) {
  // Ranges are inclusive and count from 1, so "attack" fills soundNames 4 to 7. Animations 17 to
  // 19 belong to no group and are set as "anim17" and so on.
  static const struct {
    const char* attr;
    u32 first, last;  // animations
  } groups[] = {{"walk", 1, 4}, {"attack", 5, 8}, {"die", 9, 12}, {"idle", 13, 16}, {"taunt", 20, 20}};
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attr = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    // An explicitly empty attribute becomes the marker, because an empty slot would be filled from
    // the parent.
    const std::string stored = value.empty() ? std::string(CLASS_SOUND_DONT_INHERIT) : value;
    u32 first = 0, last = 0;
    for (const auto& g : groups) {
      if (strcasecmp(attr, g.attr) == 0) first = g.first, last = g.last;
    }
    u32 anim = 0;
    char rest = 0;
    if (!first && strncasecmp(attr, "anim", 4) == 0 && std::sscanf(attr + 4, "%u%c", &anim, &rest) == 1 &&
        attr[4] >= '0' && attr[4] <= '9' && anim >= 1 && anim <= CLASS_ANIM_SOUNDS) {
      first = last = anim;
    }
    std::string lower = attr;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (first) {
      // Attributes apply in their order, so "anim6" after "attack" changes one sound of the group,
      // and before it is overwritten.
      for (u32 a = first; a <= last; ++a) soundNames[a - 1] = stored;
      ownProperties.emplace(lower);
    } else if (strcasecmp(attr, "select") == 0) {
      selectSound = value;
      ownProperties.emplace(lower);
    } else if (strcasecmp(attr, "command") == 0) {
      commandSound = value;
      ownProperties.emplace(lower);
    }
  }
}

// ---------------------------------------------------------------- inheritance

TErrorId CVXScriptClass::InheritProperties() {
  // A class without a parent counts as done and gets no step, so its unset fields keep their
  // markers here.
  const auto done = [](const CVXScriptClass& c) { return !c.parent || c.propertiesInherited; };
  // Ancestors come first, since each step copies one level up and needs the parent's fields final.
  for (CVXScriptClass* c : ChainToResolve(done)) c->InheritPropertiesStep();
  return nullptr;
}

void CVXScriptClass::InheritPropertiesStep() {
  const CVXScriptClass& p = *parent;
  depth = p.depth + 1;
  for (const TClassProperty& prop : g_ClassPropertyTable) {
    // A stated value wins: with 500 in the parent, an unset field becomes 500 and a field of 300
    // stays 300.
    if (InheritsByMarker(prop) && this->*prop.intField == CLASS_INT_UNSET) this->*prop.intField = p.*prop.intField;
    if (prop.textField && this->*prop.textField == CLASS_TEXT_UNSET) this->*prop.textField = p.*prop.textField;
  }
  for (std::string C::* f : g_ClassSoundTexts) {
    if (this->*f == CLASS_TEXT_UNSET) this->*f = p.*f;
  }
  // The vector is taken as a pair: with x 10 and y unset, both come from the parent and the 10 is
  // dropped, as mixing halves would make a direction neither class gave.
  if (exitVectorX == CLASS_INT_UNSET || exitVectorY == CLASS_INT_UNSET) {
    exitVectorX = p.exitVectorX;
    exitVectorY = p.exitVectorY;
  }
  // These fallbacks must follow the copying. A field still unset now was unset in the parent too.
  if (snapDistance == CLASS_INT_UNSET) snapDistance = 1;
  if (exitInterval == CLASS_INT_UNSET) exitInterval = 0;
  if (importSettlement == CLASS_TEXT_UNSET) importSettlement.clear();
  if (speciality == CLASS_INT_UNSET) speciality = 0;
  if (inventorySize == CLASS_INT_UNSET) inventorySize = 0;
  if (interfaceFlags == CLASS_INT_UNSET) interfaceFlags = static_cast<i32>(CLASS_IFACE_DEFAULT);
  if (damageType == 4) damageType = p.damageType;
  if (race == -1) race = p.race;
  if (!icon && p.icon) {
    icon = p.icon;
    // Both records release the icon in their destructors, so the sharing needs a reference of its
    // own.
    icon->AddRef();
  }
  for (u32 i = 0; i < CLASS_VALUES; ++i) {
    TClassValue& v = values[i];
    if (v.state != 0) continue;
    const TClassValue& pv = p.values[i];
    v.icon = pv.icon;
    v.script = pv.script;
    // The ancestor that compiled the script remains its owner. CVXSCRegistry::RemoveRecord relies
    // on this 0 to find and clear the copies when that ancestor goes.
    v.ownsScript = 0;
    v.flags = pv.flags;
    v.help = pv.help;
    v.state = 1;
  }
  for (u32 i = 0; i < CLASS_ANIM_SOUNDS; ++i) {
    std::string& sound = soundNames[i];
    // The marker means silence: it becomes an empty sound without a look at the parent, and
    // subclasses below then copy the empty sound.
    if (sound == CLASS_SOUND_DONT_INHERIT) sound.clear();
    else if (sound.empty()) sound = p.soundNames[i];
  }
  propertiesInherited = 1;
}

// ---------------------------------------------------------------- entity

bool CVXScriptClass::HasEntityName() const {
  const i32 season = g_GameSeason->Season();
  if (!entityNames[0].empty()) return true;
  return season > 0 && season < static_cast<i32>(CLASS_ENTITY_NAMES) && !entityNames[static_cast<u32>(season)].empty();
}

TVXEntityDesc* CVXScriptClass::GetEntity() {
  // A class resolved to no entity counts as done too, so a failing name is not loaded and logged
  // on each call.
  const auto done = [](const CVXScriptClass& c) { return c.entityResolved || c.entity; };
  for (CVXScriptClass* c : ChainToResolve(done)) c->ResolveEntityStep();
  return entity;
}

void CVXScriptClass::ResolveEntityStep() {
  const i32 season = g_GameSeason->Season();
  // In season 2, for example, a given "entity_autumn" is used, and a class without one falls back
  // to "entity".
  const std::string* nameOf = &entityNames[0];
  if (season > 0 && season < static_cast<i32>(CLASS_ENTITY_NAMES) && !entityNames[static_cast<u32>(season)].empty()) {
    nameOf = &entityNames[static_cast<u32>(season)];
  }
  if (!nameOf->empty()) {
    entity = g_WorldEntities->LoadEntity(nameOf->c_str());
    // A name that fails to load is logged and then treated like a missing one: the parent's entity
    // is used.
    if (!entity) ScriptClassLog("Invalid entity (%s) specified for script class %s", nameOf->c_str(), name.c_str());
  }
  // The parent resolved before this class.
  if (!entity && parent) entity = parent->entity;
  // The season was read for this one answer; a later season is not noticed until the entity is
  // reset.
  entityResolved = 1;
}

// ---------------------------------------------------------------- kinds

bool CVXScriptClass::IsBaseOf(const CVXScriptClass* other) const {
  return other && other->IsKindOf(this);
}

bool CVXScriptClass::IsKindOf(const CVXScriptClass* other) const {
  if (!other) return false;
  // A loop (only in a registry whose load failed) ends after as many steps as can be distinct.
  u32 guard = 0;
  for (const CVXScriptClass* c = this; c && guard < 1u << 20; c = c->parent, ++guard) {
    if (c == other) return true;
  }
  return false;
}

bool CVXScriptClass::IsKindOfName(const char* id) const {
  if (!g_SCRegistry || !id) return false;
  return IsKindOf(g_SCRegistry->FindClass(id));
}

CVXScriptClass* CVXScriptClass::CommonAncestor(CVXScriptClass* a, CVXScriptClass* b) {
  if (!a || !b) return nullptr;
  CVXScriptClass* deep = a;
  CVXScriptClass* other = b;
  // Relies on the depths counted by ResolveParents. With depths 3 and 1, the deeper one first
  // climbs two parents, so that both then reach a shared ancestor in the same step.
  if (b->depth > a->depth) std::swap(deep, other);
  while (deep && deep->depth > other->depth) deep = deep->parent;
  // If one class is the other's ancestor, the climb above already met it and this loop does not
  // run. Classes of separate trees reach null together.
  while (deep && other && deep != other) {
    deep = deep->parent;
    other = other->parent;
  }
  return deep && other ? deep : nullptr;
}

// ---------------------------------------------------------------- factory

const char* const g_ClassFactoryNames[CLASS_FACTORY_ROWS] = {
    "CVXScriptObj", "CVXUnit",     "CVXBuilding",   "CVXBarrack", "CVXTownHall", "CVXHero",
    "CVXDruid",     "CVXGhost",    "CVXWagon",      "CVXCatapult", "CVXItemHolder", "CVXArea",
    "CVXAdvArea",   "CVXSacrifice", "CVXProtectiveSacrifice", "CVXDecor", "CVXFeedback", "CVXMapObj",
    "CVXGate",      "CVXTavern",   "CVXTeleport",   "CVXOutpost", "CVXShip",     "CVXFlyingUnit"};

namespace {

// A plain map object on the game's own thread manager.
CVXMapObj* MakePlainMapObj(CVXScriptClass& scriptClass) { return new CVXMapObj(&scriptClass, THandleKind::SYNC); }

// Must stay the index of "CVXMapObj" in g_ClassFactoryNames, as FactoryRow turns the name into
// that index.
constexpr u32 PLAIN_MAPOBJ_ROW = 17;

TScriptObjFactory* FactoryRows() {
  static TScriptObjFactory rows[CLASS_FACTORY_ROWS] = {};
  static bool filled = false;
  // Filled once only; a refill would overwrite a factory later registered for this row.
  if (!filled) {
    rows[PLAIN_MAPOBJ_ROW] = MakePlainMapObj;
    filled = true;
  }
  return rows;
}

u32 FactoryRow(const char* cppClass) {
  for (u32 i = 0; i < CLASS_FACTORY_ROWS; ++i) {
    if (std::strcmp(cppClass, g_ClassFactoryNames[i]) == 0) return i;
  }
  return CLASS_FACTORY_ROWS;
}

}  // namespace

CVXClassFactoryRegistration::CVXClassFactoryRegistration(const char* cppClass, TScriptObjFactory factory)
    : row(FactoryRow(cppClass)), mine(factory), previous(nullptr) {
  ZV_ASSERT(row < CLASS_FACTORY_ROWS);
  if (row >= CLASS_FACTORY_ROWS) return;
  // The row's former factory is kept for the destructor, so registrations of one row nest like a
  // stack.
  previous = FactoryRows()[row];
  FactoryRows()[row] = mine;
}

CVXClassFactoryRegistration::~CVXClassFactoryRegistration() {
  // An unknown name changed no row, so there is none to restore.
  if (row >= CLASS_FACTORY_ROWS) return;
  // Registrations of one row must end in reverse order. If A then B registered, B has to go first
  // and put A back.
  ZV_ASSERT(FactoryRows()[row] == mine);
  FactoryRows()[row] = previous;
}

TErrorId CVXScriptClass::CreateObject(CVXScriptClass* scriptClass, CVXMapObj** out) {
  *out = nullptr;
  if (!scriptClass) return ERR_BADPARAMS;
  const u32 row = FactoryRow(scriptClass->cppClass.c_str());
  // A known name without a factory, such as "CVXUnit" before it is registered, answers the same as
  // an unknown one.
  if (row >= CLASS_FACTORY_ROWS || !FactoryRows()[row]) return ERR_BADPARAMS;
  CVXMapObj* object = FactoryRows()[row](*scriptClass);
  if (!object) return ERR_ALLOCFAIL;
  *out = object;
  object->InitMaxScripts();
  return nullptr;
}

// ---------------------------------------------------------------- command lists

namespace {

void AppendOnce(std::vector<i32>& list, i32 command) {
  // A repeated command is ignored and keeps its first place, so the order of the list is the order
  // of first addition.
  if (std::find(list.begin(), list.end(), command) == list.end()) list.push_back(command);
}

bool ListHolds(const std::vector<i32>& list, i32 command) {
  return std::find(list.begin(), list.end(), command) != list.end();
}

}  // namespace

void CVXScriptClass::AddOfferedCmd(i32 command) { AppendOnce(barCmds, command); }
void CVXScriptClass::AddStickyCmd(i32 command) { AppendOnce(stickyBarCmds, command); }
void CVXScriptClass::AddExcludedCmd(i32 command) { AppendOnce(excludedBarCmds, command); }

void CVXScriptClass::InheritCommandLists() {
  // Marked as the walk meets them: a loop in a hand-made tree ends there.
  const auto done = [](CVXScriptClass& c) { return std::exchange(c.barCmdsInherited, true); };
  for (CVXScriptClass* c : ChainToResolve(done)) c->InheritCommandListsStep();
}

void CVXScriptClass::InheritCommandListsStep() {
  if (parent) {
    for (i32 command : parent->barCmds) {
      // Own commands stay in front and the parent's follow. Parent 1, 2, 3 with own 4 and excluded
      // 2 gives 4, 1, 3.
      if (!ListHolds(barCmds, command) && !ListHolds(excludedBarCmds, command)) barCmds.push_back(command);
    }
    for (i32 command : parent->stickyBarCmds) {
      if (!ListHolds(stickyBarCmds, command) && !ListHolds(excludedBarCmds, command)) {
        stickyBarCmds.push_back(command);
      }
    }
  }
  // Cleared after both lists are done, as each tests it. Subclasses need no copy: they take
  // commands from lists already filtered.
  excludedBarCmds.clear();
}

void CVXScriptClass::ReadDefaultCmdElement(const TXmlElement& element) {
  const TXmlElement* enclosing = element.parent;
  if (!enclosing || strcasecmp(enclosing->name, "defaultcmd") != 0) {
    ScriptClassLog("'cmd' tag should apear inside a 'defaultcmd' tag.Error!");
    return;
  }
  // The target belongs to the enclosing tag, so all its cmd children share it; without the
  // attribute the target is passed on empty.
  std::string target;
  for (u32 i = 0; i < enclosing->attributeCount; ++i) {
    if (strcasecmp(enclosing->attributes[i].name, "target") == 0) target = XmlUnescape(enclosing->attributes[i].value);
  }
  std::string command;
  i32 ctrl = 0;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attr = element.attributes[i].name;
    if (strcasecmp(attr, "name") == 0) command = XmlUnescape(element.attributes[i].value);
    else if (strcasecmp(attr, "ctrl") == 0) ctrl = StrToInt(XmlUnescape(element.attributes[i].value).c_str());
  }
  // A refused command is logged and the parse carries on with the next tag.
  if (!g_ClassDefaultCmds->AddDefaultCmd(*this, target.c_str(), command.c_str(), ctrl != 0)) {
    ScriptClassLog("Unknown Command: %s", command.c_str());
  }
}

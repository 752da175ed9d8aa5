// A unit's saved form, its map objects file attributes, its dump and its
// registration.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/UnitThreadIds.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Puts the attribute on its own tab-indented line. The result is the write's own error, null on
// success, so callers can test and return it directly.
TErrorId UnitWriteAttribute(CFile& file, const char* name, const std::string& value) {
  const std::string line = XmlAttributeLine("\r\n\t", name, value);
  return file.Write(line.data(), static_cast<u32>(line.size()), nullptr);
}

// "UnitFlags": decimal, or hexadecimal after "0x"; what does not parse reads 0.
u32 UnitParseFlags(const std::string& text) {
  // The "0x" test below looks at the first two characters, so leading blanks have to go first.
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  // The prefix is skipped by hand and the base is fixed, so "0x1F" gives 31 and "010" gives 10,
  // not octal 8.
  const unsigned long long value = std::strtoull(hex ? p + 2 : p, nullptr, hex ? 16 : 10);
  // Values over 32 bits saturate instead of losing their high bits: 0x100000000 becomes
  // 0xFFFFFFFF, where a plain cast would give 0.
  return static_cast<u32>(std::min<unsigned long long>(value, 0xFFFFFFFFull));
}

}  // namespace

// The same calls serve saving and loading, with stream.loading telling the direction. A field
// added here is therefore both written and read; only steps that rebuild objects need the loading
// test.
void CVXUnit::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Unit");
  CVXScriptObj::Persist(stream);
  // A plain unit arms no thread beyond every unit's; each kind built on it
  // checks the table with its own ids in its load.
  if (stream.loading && GetClassId() == CLASS_ID) RefuseForeignUnitThreads(*this, {});
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(speed, "speed");
    stream.PersistInt(speedfactor, "speedfactor");
    stream.PersistInt(energy, "energy");
    stream.PersistInt(user, "user");
    stream.PersistUShort(hero, "hero");
    stream.PersistUShort(damage_magic, "damage_magic");
    stream.PersistInt(danger, "danger");
    stream.PersistInt(lastdangertime, "lastdangertime");
    stream.PersistInt(repair_rate, "repair_rate");
    stream.PersistInt(firstpathfail, "firstpathfail");
    stream.PersistInt(experience, "experience");
    stream.PersistInt(level, "level");
    stream.PersistInt(food, "food");
    stream.PersistUShort(holder, "holder");
    stream.PersistUShort(squad, "squad");
    stream.PersistUShort(shiptoboard, "shiptoboard");
    stream.PersistUShort(walkanim, "walkanim");
    stream.PersistUInt(dwUnitFlags, "dwUnitFlags");
    stream.PersistInt(lastattack, "lastattack");
    stream.PersistInt(attacks, "attacks");
    stream.PersistUShort(target, "target");
    stream.PersistInt(forceIdleAnim, "force-idle-anim");
    stream.PersistString(username, "username");
  }
  // The predicate accepts only a CVXPath as the saved object.
  CVXPersistent* read = stream.PersistObject(path, "path", [](CVXPersistent* object) {
    return ObjectCast<CVXPath>(object) != nullptr;
  });
  if (stream.loading) {
    // Ownership is claimed only for an object that was really read, and before SetPath hands it to
    // the unit.
    if (read) stream.ClaimOwnership(read);
    SetPath(ObjectCast<CVXPath>(read));
  }
  // The presence byte goes first. On loading it is overwritten by the saved value, so the branches
  // below follow the save and not the icon the unit happens to hold.
  u8 hasIcon = icon ? 1 : 0;
  stream.PersistUChar(hasIcon, "icons");
  if (hasIcon) {
    // While loading, hasIcon can be 1 with no icon in memory yet, hence the second test of the
    // pointer.
    std::string file = icon ? icon->icon : std::string();
    stream.PersistString(file, "icon");
    if (stream.loading) {
      if (!icon) icon = std::make_unique<TVXUnitIcon>();
      icon->Load(file);
    }
  } else if (stream.loading) {
    // The save had no icon, so one the unit already holds is dropped.
    icon.reset();
  }
}

TErrorId CVXUnit::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXScriptObj::ReadXml(element)) return err;
  // WriteXml leaves an empty name out, so a missing "display_name" must read back as empty. Level
  // and icon, by contrast, keep their present values when their attributes are missing.
  username.clear();
  bool flagsGiven = false;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attribute = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    if (strcasecmp(attribute, "display_name") == 0) {
      username = value;
    } else if (strcasecmp(attribute, "Level") == 0) {
      // Levels outside 0..1000 have no threshold: the nearest one is taken.
      const long number = std::strtol(value.c_str(), nullptr, 10);
      // The clamp works on the long, before the cast, so a huge number cannot wrap while
      // narrowing. Text that is no number reads as level 0.
      const i32 stored = static_cast<i32>(std::clamp<long>(number, 0, UNIT_MAX_LEVEL));
      // The file counts levels one lower than the experience functions do: "Level" 4 asks for the
      // experience of level 5, and WriteXml subtracts the 1 again.
      SetExperience(GetExperienceForLevel(stored + 1), true);
    } else if (strcasecmp(attribute, "Icon") == 0) {
      if (!icon) icon = std::make_unique<TVXUnitIcon>();
      icon->Load(value);
    } else if (strcasecmp(attribute, "UnitFlags") == 0) {
      flagsGiven = true;
      // Bits under UNITFLAG_SPEC_MASK stay the unit's own, whatever the file says. Were the mask
      // 0xF0, a file value of 0x3C on a unit holding 0x51 would give 0x5C.
      dwUnitFlags = (UnitParseFlags(value) & ~UNITFLAG_SPEC_MASK) | (dwUnitFlags & UNITFLAG_SPEC_MASK);
    }
  }
  if (!flagsGiven) dwUnitFlags = UNITFLAG_XML_DEFAULT_HIGH | (dwUnitFlags & UNITFLAG_SPEC_MASK);
  // The editor and the loading of a saved game leave a template's threads and feeding untouched.
  if ((dwFlags & SCRIPTOBJ_TEMPLATE) && !g_WorldMode->IsEditor() && !g_LoadingSavedGame) {
    // A template stands still and does not eat.
    if (GetThreadManager()) (void)KillThread(0, 0, 1);
    g_UnitFeeding->RemoveUnit(*this);
  }
  return nullptr;
}

TErrorId CVXUnit::WriteXml(CFile& file) {
  if (!username.empty()) {
    if (TErrorId err = UnitWriteAttribute(file, "display_name", username)) return err;
  }
  // Only the level is written, so experience gained beyond its threshold does not survive a round
  // through the file.
  if (TErrorId err = UnitWriteAttribute(file, "Level", std::to_string(GetLevelForExperience(experience) - 1))) {
    return err;
  }
  // Written whole and in decimal, which UnitParseFlags reads back; the bits under the spec mask
  // are ignored there.
  if (TErrorId err = UnitWriteAttribute(file, "UnitFlags", std::to_string(dwUnitFlags))) return err;
  if (icon && !icon->icon.empty()) {
    if (TErrorId err = UnitWriteAttribute(file, "Icon", icon->icon)) return err;
  }
  return CVXScriptObj::WriteXml(file);
}

void CVXUnit::Dump(CFile& file) {
  CVXScriptObj::Dump(file);
  std::string out;
  if (path) {
    // Only a path that yields a CVXSPath has an end point to print; other kinds show as invalid,
    // and no path prints nothing.
    if (CVXSPath* straight = path->GetSPath()) {
      const TPoint end = straight->GetEndPoint();
      AppendFormat(out, "PathType point=(%d,%d)\nMin Range=%d\nRange=%d\n", end.x, end.y, 0, 0);
    } else {
      AppendFormat(out, "PathType invalid\n");
    }
  }
  AppendFormat(out, "hero handle=%d\n", hero);
  AppendFormat(out, "holder handle=%d\n", holder);
  AppendFormat(out, "damage magic handle=%d\n", damage_magic);
  AppendFormat(out, "food=%d\n", food);
  // The low four bits are printed apart from the rest: 0x123 shows as 18(3).
  AppendFormat(out, "squad=%d(%d)\n", squad >> 4, squad & 0xF);
  AppendFormat(out, "experience=%d\n", experience);
  AppendFormat(out, "level=%d\n", level);
  AppendFormat(out, "unit flags=%x\n", dwUnitFlags);
  AppendFormat(out, "last attack time=%d\n", lastattack);
  // Printed in hexadecimal, unlike the handles above: 26 appears here as 1a.
  AppendFormat(out, "target handle=%x\n", target);
  AppendFormat(out, "number of attacks=%d\n", attacks);
  AppendFormat(out, "danger=%d\n", danger);
  (void)file.Write(out.data(), static_cast<u32>(out.size()), nullptr);
}

void RegisterUnitClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXUnit::CLASS_ID, &MakeBlank<CVXUnit>);
}

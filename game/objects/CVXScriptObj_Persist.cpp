// A script object's saved form, its map objects file attributes, its dump and
// its registration.

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/OwnThreadIds.h"
#include "game/objects/UnitKinds.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

namespace {

TErrorId ScriptObjWriteText(CFile& file, const std::string& text) {
  return file.Write(text.data(), static_cast<u32>(text.size()), nullptr);
}

// The result is null on success, so callers chain these writes with "if (TErrorId err = ...)
// return err" and stop at the first failure.
TErrorId ScriptObjAttribute(CFile& file, const char* name, const std::string& value) {
  return ScriptObjWriteText(file, XmlAttributeLine("\r\n\t", name, value));
}

// health * 100 / maxhealth; 0 when there is no maximum to divide by.
i32 ScriptObjHealthPercent(i32 health, i32 maxhealth) {
  if (maxhealth <= 0) return 0;
  // The product is taken in 64 bits, since health * 100 passes the 32-bit range above about 21
  // million. The division truncates: 50 of 120 gives 41, and ReadXml turns 41 back into 49, so a
  // trip through the map file can lose a point of health.
  return static_cast<i32>(i64{health} * 100 / maxhealth);
}

}  // namespace

// One body serves both directions: each Persist call writes the field when saving and fills it
// when loading, so both visit the fields in the same order. Steps that only make sense one way are
// guarded by stream.loading. Broken data is reported by throwing CVXPersistException, which can
// leave the object partly loaded.
void CVXScriptObj::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "ScriptObj");
  CVXMapObj::Persist(stream);
  // A plain script object arms no thread beyond every script object's; each
  // kind built on it checks the table with its own ids in its load.
  if (stream.loading && GetClassId() == CLASS_ID) RefuseForeignScriptObjThreads(*this, {});
  // A loaded object is out of debug output.
  if (stream.loading) DebugMark = g_ObjDebugGeneration - 1;
  stream.PersistInt(Died, "Died");
  stream.PersistInt(maxhealth, "maxhealth");
  stream.PersistInt(sight, "sight");
  stream.PersistInt(range, "range");
  stream.PersistInt(minrange, "minrange");
  stream.PersistInt(minattack, "minattack");
  stream.PersistInt(maxattack, "maxattack");
  stream.PersistInt(defensemelee, "defensemelee");
  stream.PersistInt(defenserange, "defenserange");
  // The player is stored as an index, not as a pointer, with -1 for none. On load only 0 to 15 is
  // looked up; other values leave the object without a player.
  i32 owner = player ? player->ID : -1;
  stream.PersistInt(owner, "player");
  if (stream.loading) player = owner >= 0 && owner <= 15 ? g_GamePlayers->PlayerOfIndex(owner) : nullptr;
  stream.PersistUShort(name, "name");
  stream.PersistInt(health, "health");
  stream.PersistInt(action, "action");
  stream.PersistString(method, "method");
  {
    // The count is stored ahead of the entries, because the loader has to know how many to read.
    // Saving takes it from the list; loading overwrites it with the stored value.
    CVXPersistSection list(stream, "disabled");
    i32 count = static_cast<i32>(disabled.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      // The sign is tested before the cast to u64, where -1 would turn into a huge count. The old
      // list is emptied only once the count has been accepted.
      if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(count), 4);
      disabled.clear();
    }
    for (i32 i = 0; i < count; ++i) {
      CVXPersistTag tag(stream, "object");
      // When loading, id is only a place for the stream to fill and is appended afterwards;
      // disabled is still shorter than i + 1 then and must not be indexed.
      i32 id = stream.loading ? 0 : disabled[static_cast<size_t>(i)];
      stream.PersistInt(id, "cmd");
      if (stream.loading) disabled.push_back(id);
    }
  }
  {
    CVXPersistSection items(stream, "inventory");
    i32 count = static_cast<i32>(inventory.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistInt(count, "count");
    }
    if (stream.loading) {
      // Items held before the load are deleted first, otherwise the loaded ones would be appended
      // behind them.
      DeleteHeldItems();
      if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(count), 4);
    }
    for (i32 i = 0; i < count; ++i) {
      CVXPersistTag tag(stream, "object");
      CVXPersistent* object = stream.loading ? nullptr : g_Items->AsPersistent(inventory[static_cast<size_t>(i)]);
      // The lambda is the test for a read object: it accepts only what the item service recognises
      // as an item. The conversion is repeated below, where a null result ends the load.
      object = stream.PersistObject(object, "item",
                                    [](CVXPersistent* read) { return g_Items->FromPersistent(read) != nullptr; });
      if (!stream.loading) continue;
      CVXItem* item = g_Items->FromPersistent(object);
      if (!item) throw CVXPersistException(ERR_INVALIDFORMAT);
      // Ownership is claimed before the item enters the inventory, so if the claim throws, the
      // inventory does not hold the pointer.
      stream.ClaimOwnership(object);
      inventory.push_back(item);
      // The owner is set again from the inventory that holds the item, which keeps both directions
      // of the link in agreement.
      g_Items->SetOwner(*item, this);
    }
  }
  stream.PersistInt(progressfinishtime, "progressfinishtime");
  stream.PersistInt(progressstarttime, "progressstarttime");
  PersistCommandQueue(stream, cmdlist, "cmdlist", "cmd");
  stream.PersistInt(cmdenabled, "cmdenabled");
  stream.PersistInt(attackRating, "attack rating");
}

// The base class reads its attributes first and its error ends the read. Player and health
// percentage are only collected in the loop and applied after it, so their order in the element
// does not matter. maxhealth must already hold its value when the loop ends.
TErrorId CVXScriptObj::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXMapObj::ReadXml(element)) return err;
  i32 owner = 0;
  i32 healthPercent = 0;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attribute = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    // Every value is converted, also item names; text without a leading number gives 0, and only
    // the numeric branches use the result.
    const i32 number = static_cast<i32>(std::atol(value.c_str()));
    if (strcasecmp(attribute, "player") == 0) {
      owner = number;
    } else if (strcasecmp(attribute, "healthperc") == 0) {
      healthPercent = number;
    } else if (strcasecmp(attribute, "health") == 0) {
      health = number;
    } else if (strncasecmp(attribute, "slot", 4) == 0) {
      // A type no items file defines adds nothing; an item the inventory
      // has no room for is not kept.
      if (CVXItem* item = g_Items->CreateByName(value); item && !InsertItem(item)) g_Items->Destroy(item);
    }
  }
  // A positive percentage wins over a plain "health": 50 with a maxhealth of 240 gives 120. Zero
  // or a missing attribute leaves health as it was.
  if (healthPercent > 0) health = static_cast<i32>(i64{healthPercent} * maxhealth / 100);
  if (health > maxhealth) health = maxhealth;
  // Map files count players from 1 and the code from 0, so 1 to 16 become 0 to 15. A missing
  // attribute leaves owner at 0 and ends in the fallback as well, with player index 14.
  if (owner >= 1 && owner <= 16) {
    SetPlayer(owner - 1);
  } else {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("\r\nIncorrect player number");
    SetPlayer(14);
  }
  return nullptr;
}

TErrorId CVXScriptObj::WriteXml(CFile& file) {
  if (TErrorId err = ScriptObjAttribute(file, "player", std::to_string(GetPlayerIndex() + 1))) return err;
  if (TErrorId err = ScriptObjAttribute(file, "healthperc", std::to_string(ScriptObjHealthPercent(health, maxhealth)))) {
    return err;
  }
  if (TErrorId err = ScriptObjAttribute(file, "inventorysize", std::to_string(GetItemCount()))) return err;
  for (i32 i = 0; i < GetItemCount(); ++i) {
    CVXItem* item = inventory[static_cast<size_t>(i)];
    // Slots without an item or type name are skipped, but the others keep their index: with slots
    // 0 and 2 filled, "slot0" and "slot2" are written.
    const std::string type = item ? g_Items->TypeId(*item) : std::string();
    if (type.empty()) continue;
    if (TErrorId err = ScriptObjAttribute(file, ("slot" + std::to_string(i)).c_str(), type)) return err;
  }
  return CVXMapObj::WriteXml(file);
}

// The dump is best effort: write errors are dropped and the remaining text is still attempted.
// Commands follow in queue order, the front one first.
void CVXScriptObj::Dump(CFile& file) {
  CVXMapObj::Dump(file);
  std::string text = "method=" + method + "\n";
  text += "health=" + std::to_string(health) + "\n";
  text += "action=" + std::to_string(action) + "\n";
  text += "\ncommand queue\n";
  (void)ScriptObjWriteText(file, text);
  for (CVXCmd* command : cmdlist) (void)command->Dump(file);
}

void RegisterScriptObjClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXScriptObj::CLASS_ID, &MakeBlank<CVXScriptObj>);
  RegisterUnitClasses(registry);
  RegisterFlyingClasses(registry);
  RegisterHeroClasses(registry);
  RegisterDruidClasses(registry);
  RegisterGhostClasses(registry);
  RegisterFireSmokeClasses(registry);
  RegisterItemHolderClasses(registry);
  RegisterFormationClasses(registry);
}

/*
 * Saves, loads and dumps settlements, and creates, lists and deletes them for the map objects
 * file. Persist serves both directions: the same calls write or read the fields, and the loading
 * branches then rebuild what is derived, such as the icon image, the owner pointer and the marks.
 * The holder and warehouse are streamed as objects but kept as handles. The keeper works on the
 * map's settlement list, where a settlement's id is its slot, so ids must stay put while the list
 * changes.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/OwnThreads.h"
#include "engine/render/CVXImage.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The settlement reaches its holder and warehouse only by handle: one read
// without a handle could never be found or ended, so the load is refused
// and the stream ends the object.
THandle ClaimHeldByHandle(CVXPersistStream& stream, CVXPersistent* read) {
  // A settlement may lack either object: null gives an empty handle and is no error.
  if (!read) return HANDLE_NONE;
  const auto* held = ObjectCast<CHandleObject>(read);
  if (!held || held->handle == HANDLE_NONE) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.ClaimOwnership(read);
  return held->handle;
}

}  // namespace

void CVXSettlement::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Settlement");
  // The economy's passes take their intervals from these constants, so they are loaded before any
  // restored thread can run.
  if (stream.loading) ReadGamePlaySettings();
  CVXThreadable::Persist(stream);
  // Other ids would take the room of the economy's steps, which nothing
  // arms again after a load.
  if (stream.loading) {
    RefuseForeignThreads(*this, {SETTLEMENT_THREAD_PRODUCTION, SETTLEMENT_THREAD_REPAIR, SETTLEMENT_THREAD_GROWTH,
                                 SETTLEMENT_THREAD_DECREASE, SETTLEMENT_THREAD_MARKER, SETTLEMENT_THREAD_LOYALTY,
                                 SETTLEMENT_THREAD_LOYALTY_CAP});
  }
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(id, "id");
    stream.PersistUShort(centralBuilding, "centralbuilding");
    stream.PersistInt(population, "population");
    stream.PersistUInt(firstToRepair, "firsttorepair");
    stream.PersistInt(maxPopulation, "maxpop");
    stream.PersistUInt(lastFired, "lastfired");
    stream.PersistUInt(lastCaptureQuery, "lastcapturequery");
    stream.PersistInt(deleteBuildings, "deletebuildings");
    stream.PersistString(name, "name");
    stream.PersistInt(loan, "loan");
    stream.PersistString(classOfFirstBuilding, "classoffirstbuilding");
    stream.PersistInt(canBeCaptured, "canbecaptured");
    stream.PersistInt(canBeAttacked, "canbeattacked");
    stream.PersistInt(goldProduction, "goldproduction");
    stream.PersistInt(foodProduction, "foodproduction");
    stream.PersistInt(loyalty, "loyalty");
    stream.PersistInt(loyaltyCap, "loyaltycap");
    stream.PersistUInt(lastExited, "lastexited");
    stream.PersistInt(exitInterval, "exitinterval");
    stream.PersistInt(popDied, "popdied");
    stream.PersistString(iconName, "iconname");
    if (stream.loading) {
      // The old image is dropped first, so a load without an icon name leaves none behind. The
      // name must already have been read at this point.
      iconImage.reset();
      if (!iconName.empty()) (void)LoadIcon();
    }
    // A missing owner travels as 0xFFFFFFFF: -1 is written as that word, which fails the range
    // test on reading and becomes -1 again. Player 3 stays 3.
    u32 playerWord = ownerIndex < 0 ? 0xFFFFFFFFu : static_cast<u32>(ownerIndex);
    stream.PersistUInt(playerWord, "player");
    if (stream.loading) {
      // Indices of 16 and above leave the settlement without an owner.
      ownerIndex = playerWord < static_cast<u32>(PLAYER_COUNT) ? static_cast<i32>(playerWord) : -1;
      // The pointer itself is not stored; it is looked up again from the index, and the two must
      // agree.
      owner = ownerIndex >= 0 ? g_GamePlayers->PlayerOfIndex(ownerIndex) : nullptr;
    }
  }
  {
    CVXPersistSection list(stream, "BuildingList");
    stream.PersistEmbedded(buildingList, "buildinglist");
  }
  if (stream.loading) {
    buildingList.owned = 1;
    buildingList.EmbedIn(handle, SETTLEMENT_BUILDINGLIST_OFFSET);
  }
  CVXPersistent* readHolder = stream.PersistObject(GetHolder(), "pholder", [](CVXPersistent* object) {
    return ObjectCast<CVXHolder>(object) != nullptr;
  });
  if (stream.loading) holder = ClaimHeldByHandle(stream, readHolder);
  CVXPersistent* readWarehouse = stream.PersistObject(GetWarehouse(), "pwarehouse", [](CVXPersistent* object) {
    return ObjectCast<CVXWarehouse>(object) != nullptr;
  });
  if (stream.loading) {
    warehouse = ClaimHeldByHandle(stream, readWarehouse);
    // The marks are the local view's: made at once rather than by a new
    // thread, so the synchronised schedule stays the saved one.
    if (!g_WorldMode->IsEditor() && (iconImage || HasOutlineIconClass())) MakeMarks();
  }
}

// Collects the whole text first and writes it with one call. A missing warehouse shows as zero
// stock.
void CVXSettlement::Dump(CFile& file) {
  CVXThreadable::Dump(file);
  const CVXWarehouse* store = GetWarehouse();
  char text[256];
  std::string out;
  auto add = [&](const char* format, auto... values) {
    const int n = std::snprintf(text, sizeof text, format, values...);
    // snprintf returns the length it wanted, not what fitted: for a line of 300 characters n is
    // 300 while text holds 255 and the terminator, so the append is cut to 255. A negative n,
    // meaning an error, adds nothing.
    if (n > 0) out.append(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
  };
  add("ID=%d\n", id);
  out += "class=" + classOfFirstBuilding + "\n";
  add("capture/attack/gold/food=%d %d %d %d\n", canBeCaptured, canBeAttacked, goldProduction, foodProduction);
  add("pop/maxpop=%d %d\n", population, maxPopulation);
  add("gold/food=%d %d\n", store ? store->GetStock(RESOURCE_GOLD) : 0, store ? store->GetStock(RESOURCE_FOOD) : 0);
  // The %d format takes an int, hence the casts; unsigned values above 2147483647 print as
  // negative numbers.
  add("first to repair=%d\n", static_cast<i32>(firstToRepair));
  add("last tower fire time=%d\n", static_cast<i32>(lastFired));
  add("last unit exit time=%d\n", static_cast<i32>(lastExited));
  add("last capture query time=%d\n", static_cast<i32>(lastCaptureQuery));
  add("exit interval=%d\n", exitInterval);
  add("loan=%d\n", loan);
  (void)file.Write(out.data(), static_cast<u32>(out.size()), nullptr);
}

// Settlement threads add no parameters of their own to the stream.
void CVXSettlement::PersistThreadParams(CVXPersistStream& stream, TVXThread& thread) {
  CVXThreadable::PersistThreadParams(stream, thread);
}

void RegisterSettlementClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXSettlement::CLASS_ID, &MakeBlank<CVXSettlement>);
}

// ---- the map objects file's settlements

bool CVXMapSettlementsKeeper::MakeSettlement(CVXMap& map, const TVXSettlementRecord& record) {
  // An id from a file names a slot: the list grows to hold it, within bounds.
  if (record.id < 0 || record.id >= SETTLEMENT_MAX_SLOTS) return false;
  auto& slots = map.GetSettlements();
  const size_t slot = static_cast<size_t>(record.id);
  // The list grows just far enough: id 7 with 5 slots gives 8, leaving slots 5 and 6 empty. The
  // siege spot cache is reset with the new size. The growth stays even if no settlement is made
  // below.
  if (slot >= slots.size()) {
    slots.resize(slot + 1);
    g_WorldObjects->ResetSiegeSpotCache(static_cast<u32>(slots.size()));
  }
  auto* settlement = ObjectCast<CVXSettlement>(slots[slot].get());
  // A slot held by another kind of object is refused, not overwritten.
  if (!settlement && slots[slot]) return false;
  // An existing settlement keeps its owner, population and stocks; only the name and loyalty are
  // taken from the record.
  if (!settlement) {
    if (!g_SCRegistry) return false;
    const CVXScriptClass* c = g_SCRegistry->FindClass(record.classOfFirstBuilding.c_str());
    if (!c) return false;
    std::unique_ptr<CVXSettlement> made;
    if (!record.classOfFirstBuilding.empty()) {
      made = std::make_unique<CVXSettlement>(record.id, record.player, *c, record.maxPopulation, -1, record.maxGold,
                                             record.maxFood, record.population, record.food, record.gold);
      if (!record.icon.empty()) {
        made->iconName = record.icon;
        (void)made->LoadIcon();
      }
    } else {
      made = std::make_unique<CVXSettlement>(record.id, record.player, record.type, record.maxPopulation,
                                             c->maxUnits == CLASS_INT_UNSET ? 0 : c->maxUnits, record.maxGold,
                                             record.maxFood, record.population, record.gold, record.food,
                                             record.icon);
    }
    // On this return the unique_ptr destroys the new settlement and the slot stays empty, with no
    // thread started.
    if (made->handle == HANDLE_NONE) return false;
    made->StartThreads();
    // Taken before the move, which leaves made null.
    settlement = made.get();
    slots[slot] = std::move(made);
  }
  settlement->name = record.name;
  // A negative loyalty in the record keeps the settlement's current value, and anything above 1000
  // is cut, so 1200 is stored as 1000.
  if (record.loyalty >= 0) settlement->loyalty = std::min(record.loyalty, 1000);
  return true;
}

void CVXMapSettlementsKeeper::DeleteSettlement(CVXMap& map, i32 id) {
  auto& slots = map.GetSettlements();
  // The range is tested before the slot is read. An empty slot or an object of another kind is
  // left alone.
  if (id < 0 || static_cast<size_t>(id) >= slots.size() || !ObjectCast<CVXSettlement>(slots[static_cast<size_t>(id)].get())) {
    return;
  }
  // Emptied, not erased: removing the element would shift later settlements away from their ids.
  slots[static_cast<size_t>(id)].reset();
}

void CVXMapSettlementsKeeper::ListSettlements(CVXMap& map, std::vector<TVXSettlementRecord>& out) {
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    const auto* s = ObjectCast<CVXSettlement>(slot.get());
    // Settlements without buildings are left out, along with empty slots and other objects.
    if (!s || s->buildingList.handles.empty()) continue;
    const CVXWarehouse* store = s->GetWarehouse();
    TVXSettlementRecord r;
    r.id = s->id;
    r.player = s->GetPlayerIndex();
    r.classOfFirstBuilding = s->classOfFirstBuilding;
    r.maxPopulation = s->maxPopulation;
    r.maxGold = store ? store->GetMax(RESOURCE_GOLD) : 0;
    r.maxFood = store ? store->GetMax(RESOURCE_FOOD) : 0;
    r.population = s->population;
    r.gold = store ? store->GetStock(RESOURCE_GOLD) : 0;
    r.food = store ? store->GetStock(RESOURCE_FOOD) : 0;
    r.icon = s->iconName;
    r.name = s->name;
    out.push_back(std::move(r));
  }
}

i32 CVXMapSettlementsKeeper::BuildingSettlementId(CVXMapObj& object) {
  const auto* building = ObjectCast<CVXBuilding>(&object);
  // An object that is no building, or a building whose settlement handle leads nowhere, gives -1.
  const CVXSettlement* s = building ? CVXSettlement::FromHandle(building->settlement) : nullptr;
  return s ? s->id : -1;
}

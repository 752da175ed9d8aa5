// Wagons: the cargo and its carries-food flag, the empty wagon's death,
// loading at a friendly town hall, the capture's loyalty threads, the saved
// form and the map objects file, the factory row and the carriers' cargo.

#include "game/buildings/CVXWagon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapCells.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/UnitThreadIds.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

// Runs a unit that hauls gold or food, dies in the game once its cargo is used up, and has a
// loyalty that moves while enemy military is near. Load takes goods from the warehouse behind the
// hall that FindLoadSource picks. DecreaseLoyalty starts a capture; from then on CaptureScan
// gathers changes in loyaltyCap and LoyaltyStep applies them to loyalty, until a scan finds no
// enemy and calls StopCapture. Loyalty is counted in tenths of a point. The constants are read
// when a wagon first needs them and shared by all wagons.
TVXWagonConstants g_WagonConstants;

namespace {

constexpr char WAGON_SECTION[] = "GamePlay";
// The relation bit that lets a wagon load at another player's hall.
constexpr u32 WAGON_LOAD_RELATION = 0x4;

bool WagonIsResource(i32 resource) { return resource == RESOURCE_GOLD || resource == RESOURCE_FOOD; }

void WagonLogInvalid(const char* key) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf("Invalid Parameter Value : %s", key);
}

struct TWagonKey {
  const char* name;
  i32 TVXWagonConstants::* field;
  i32 least;
};

// The last column is the least value accepted. The intervals start at 1 because their threads
// reschedule themselves by them and would otherwise come due again at once. The increase per unit
// has no lower limit, so it may be negative.
constexpr TWagonKey WAGON_KEYS[] = {
    {"WagonLoyaltyInterval", &TVXWagonConstants::loyaltyInterval, 1},
    {"WagonLoyaltyCapInterval", &TVXWagonConstants::loyaltyCapInterval, 1},
    {"WagonLoyaltyChangeCap", &TVXWagonConstants::changeCap, 0},
    {"WagonLoyaltyIncreasePerUnit", &TVXWagonConstants::increasePerUnit, std::numeric_limits<i32>::min()},
    {"LoyaltyWagonsInitial", &TVXWagonConstants::initial, 0},
};

// The interface command's name for an id; "" for none.
const std::string& WagonCmdName(i32 id) {
  static const std::string none;
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(id) : nullptr;
  return info ? info->name : none;
}

// Whether the wagon's owner may load at a building of that owner.
bool WagonMayLoadAt(const CVXScriptObj& wagon, const CVXScriptObj& building) {
  const CVXPlayer* owner = wagon.GetPlayer();
  const i32 other = building.GetPlayerIndex();
  // The index is checked before it reaches the relations array. The bit is read from the side of
  // the wagon's owner, and a hall of the same owner needs it too.
  return owner && other >= 0 && other < PLAYER_COUNT && (owner->relations[other] & WAGON_LOAD_RELATION) != 0;
}

TErrorId WagonWriteAttribute(CFile& file, const char* name, i32 value) {
  const std::string line = XmlAttributeLine("\r\n\t", name, std::to_string(value));
  return file.Write(line.data(), static_cast<u32>(line.size()), nullptr);
}

// Decimal; beyond the int range the nearest end.
i32 WagonParseInt(const char* text) {
  // Text without leading digits gives 0, and "5000000000" ends as 2147483647.
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<i32>(
      std::clamp<long long>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

}  // namespace

// ------------------------------------------------------------ constants

void LoadWagonConstants(const CHashIni* ini) {
  // Starting from the defaults means that a missing or refused key keeps its default and not the
  // value of an earlier read.
  g_WagonConstants = TVXWagonConstants{};
  for (const TWagonKey& key : WAGON_KEYS) {
    i32 value = 0;
    if (!ini || ini->GetInt(WAGON_SECTION, key.name, value)) continue;
    if (value < key.least) {
      WagonLogInvalid(key.name);
      continue;
    }
    g_WagonConstants.*key.field = value;
  }
  // Set even without an ini, so later wagons do not try again until ResetWagonConstants.
  g_WagonConstants.loaded = true;
}

void ResetWagonConstants() { g_WagonConstants = TVXWagonConstants{}; }

// Applies a gathered change, limited to changeCap points either way, and keeps the result within
// 0..full. With loyalty 800, collected -250, changeCap 15 and full 1000 the limit is 150, so the
// result is 650. The sums run in 64 bits so they cannot overflow. changeCap must not be negative,
// or the clamp would have its ends reversed; the key table ensures that for the value read.
i32 WagonSteppedLoyalty(i32 loyalty, i32 collected, i32 changeCap, i32 full) {
  const i64 cap = i64{changeCap} * 10;
  const i64 change = std::clamp<i64>(collected, -cap, cap);
  return static_cast<i32>(std::clamp<i64>(i64{loyalty} + change, 0, std::max(full, 0)));
}

// ------------------------------------------------------------ construction

CVXWagon::CVXWagon() = default;

CVXWagon::CVXWagon(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {
  // The blank constructor does not do this, so Persist makes the same check before it uses the
  // constants.
  if (!g_WagonConstants.loaded) LoadWagonConstants(g_CmdGame->Constants());
  SetFlag(UNITFLAG_FEEDS, false);
  loyalty = g_WagonConstants.initial;
  UpdateFoodFlag();
}

CVXMapObj* MakeWagon(CVXScriptClass& scriptClass) { return new CVXWagon(&scriptClass); }

CVXMapObj* CVXWagon::Clone() {
  auto* copy = new CVXWagon(ScriptClass);
  // The scripts must start before the state is copied: InitMaxScripts resets loyalty and
  // loyaltyCap and would wipe out the copied values.
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

CVXMapObj* CVXWagon::CopyStateTo(CVXMapObj& other) {
  CVXUnit::CopyStateTo(other);
  auto* copy = ObjectCast<CVXWagon>(&other);
  // An object that is no wagon gets the unit's part only.
  if (!copy) return &other;
  copy->type = type;
  copy->amount = amount;
  copy->loyalty = loyalty;
  copy->loyaltyCap = loyaltyCap;
  copy->capture = capture;
  copy->UpdateFoodFlag();
  return &other;
}

// ------------------------------------------------------------ cargo

void CVXWagon::UpdateFoodFlag() {
  // The flag is derived from amount and type, so whatever changes either of them must call this
  // afterwards.
  if (amount > 0 && type == RESOURCE_FOOD) {
    AddFlags(MAPOBJ_CARRIES_FOOD);
  } else {
    ClearFlags(MAPOBJ_CARRIES_FOOD);
  }
}

void CVXWagon::DieWhenEmpty() {
  // Only an amount of exactly 0 counts as empty. In the editor an empty wagon stays, and a dead
  // one does not die a second time.
  if (amount == 0 && !g_WorldMode->IsEditor() && !IsDead()) Die();
}

void CVXWagon::SetAmount(i32 value) {
  amount = value;
  UpdateFoodFlag();
  DieWhenEmpty();
}

void CVXWagon::SetCargo(i32 resource, i32 value) {
  // An unknown resource leaves the type as it was, but the amount is still set; an amount of 0
  // ends the wagon in the game.
  if (WagonIsResource(resource)) type = resource;
  SetAmount(value);
}

// Returns what was really taken, which may be less than wanted. With a "max_load" of 1000, 700
// aboard and 500 wanted, the room is 300 and 300 is asked for; if the warehouse gives 120, the
// wagon ends with 820 and the answer is 120. A wagon with cargo refuses the other resource, since
// it has only one type field.
i32 CVXWagon::Load(i32 resource, i32 wanted) {
  if (!WagonIsResource(resource)) return 0;
  CVXTownHall* source = FindLoadSource();
  if (!source || (amount != 0 && type != resource)) return 0;
  const CVXScriptClass* cls = GetScriptClass();
  // A class without the value counts as having no room, so nothing is loaded.
  const i32 maxLoad = cls && cls->maxLoad != CLASS_INT_UNSET ? cls->maxLoad : 0;
  // What is asked, never more than the room left, and never a negative load
  // (that would put goods back into the warehouse).
  const i64 room = i64{maxLoad} - amount;
  const i32 asked = static_cast<i32>(std::clamp<i64>(std::min<i64>(wanted, room), 0, std::numeric_limits<i32>::max()));
  type = resource;
  const CVXSettlement* home = source->GetSettlement();
  CVXWarehouse* store = home ? home->GetWarehouse() : nullptr;
  const i32 taken = store ? store->TakeResource(asked, resource) : 0;
  amount += taken;  // at most "max_load": taken never exceeds the room left
  UpdateFoodFlag();
  // Matters for an empty wagon that got nothing: its amount is still 0 and it dies here.
  DieWhenEmpty();
  return taken;
}

CVXTownHall* CVXWagon::FindLoadSource() const {
  // Inside a holder only the central building of the holder's settlement is considered, and it
  // must be a town hall; the search by sight below is for wagons on the map.
  if (IsInHolder()) {
    const CVXSettlement* home = CVXSettlement::FromHandle(GetHolderSettlement());
    auto* hall = home ? ObjectCast<CVXTownHall>(home->GetCentralBuilding()) : nullptr;
    return hall && WagonMayLoadAt(*this, *hall) ? hall : nullptr;
  }
  if (!g_CurrentMap || !player || Pos == g_NoPoint) return nullptr;
  CVXTownHall* found = nullptr;
  // The circle only narrows the candidates; IsInSight and the owner's relation decide. The
  // callback answers false once a hall is found, so the first match is taken, not the nearest.
  g_CurrentMap->VisitObjectsInArea(TCircleArea(Pos.x, Pos.y, sight), MAPOBJ_BUILDING, [&](CVXMapObj* object) {
    auto* hall = ObjectCast<CVXTownHall>(object);
    if (hall && IsInSight(*hall) && WagonMayLoadAt(*this, *hall)) found = hall;
    return found == nullptr;
  });
  return found;
}

bool CVXWagon::IsCommandEnabled(i32 id) const {
  // The load commands are recognised by name, not by number, and an unknown id gives an empty name
  // that matches none of them.
  const std::string& command = WagonCmdName(id);
  i32 resource = RESOURCE_NONE;
  if (command == "loadgold1" || command == "loadgold2") resource = RESOURCE_GOLD;
  if (command == "loadfood1" || command == "loadfood2") resource = RESOURCE_FOOD;
  // An empty wagon may load either resource, while one with food aboard offers only the food
  // commands. Both need a hall in reach at this moment.
  if (resource != RESOURCE_NONE) return (amount < 1 || type == resource) && FindLoadSource() != nullptr;
  return CVXScriptObj::IsCommandEnabled(id);
}

// ------------------------------------------------------------ capture

void CVXWagon::ArmThread(u32 id, i32 delay) {
  if (!GetThreadManager()) return;
  // A new thread id needs a free place in the table; without one the call does nothing. A thread
  // that already exists just gets the new delay.
  if (!FindThread(id) && GetThreadTableCount() >= GetThreadCount()) return;
  (void)SetThreadDelay(id, static_cast<u32>(std::max(delay, 0)));
}

void CVXWagon::SetLoyaltyPoints(i32 points) {
  // Values outside 0..100 are ignored, not brought to the nearest end. 75 points are stored as
  // 750.
  if (points < 0 || points > 100) return;
  loyalty = points * 10;
}

void CVXWagon::DecreaseLoyalty(i32 points) {
  if (points < 0) return;
  // The capture must run for the decrease to take effect, because only its loyalty thread applies
  // what is pending. 5 points add -50 to loyaltyCap and leave loyalty itself unchanged until the
  // next LoyaltyStep.
  if (!capture) StartCapture();
  loyaltyCap = SettlementPendingAfter(loyaltyCap, -i64{points} * 10);
}

void CVXWagon::StartCapture() {
  // A running capture keeps its timing; arming again would push both threads back with each
  // decrease.
  if (capture) return;
  ArmThread(WAGON_CAPTURE_THREAD_ID, g_WagonConstants.loyaltyInterval);
  ArmThread(WAGON_LOYALTY_THREAD_ID, g_WagonConstants.loyaltyCapInterval);
  capture = 1;
}

void CVXWagon::StopCapture() {
  if (GetThreadManager()) {
    CVXThreadable::KillThread(WAGON_CAPTURE_THREAD_ID);
    CVXThreadable::KillThread(WAGON_LOYALTY_THREAD_ID);
  }
  // Loyalty jumps back to its full value at once, so a wagon that outlasts a capture keeps no
  // loss.
  loyalty = g_WagonConstants.initial;
  capture = 0;
}

void CVXWagon::CaptureScan(TVXThread& thread) {
  // The class is looked up by each scan: a reloaded class folder would leave
  // a kept pointer dangling.
  const CVXScriptClass* military = g_SCRegistry ? g_SCRegistry->FindClass("Military") : nullptr;
  i32 own = 0;
  i32 enemies = 0;
  // Without a map or an owner both counts stay 0, which ends the capture below.
  if (g_CurrentMap && player) {
    TPoint centre;
    GetMapPos(centre);
    const i32 radius = SettlementPercentOf(sight, 160);
    own = CountMilitaryAround(*g_CurrentMap, centre, radius, player->playerflag, military);
    enemies = CountMilitaryAround(*g_CurrentMap, centre, radius, player->enemyflags, military);
  }
  if (enemies > 0) {
    // Own military counts only while an enemy is near. 3 own units at an increase of 5 each add
    // 15, that is 1.5 points, to the pending change.
    loyaltyCap = SettlementPendingAfter(loyaltyCap, i64{g_WagonConstants.increasePerUnit} * own);
    RescheduleThreadDelay(thread, static_cast<u32>(g_WagonConstants.loyaltyInterval));
    return;
  }
  // No enemy near: the capture is over (the thread record ends with the kill).
  StopCapture();
}

void CVXWagon::LoyaltyStep(TVXThread& thread) {
  loyalty = WagonSteppedLoyalty(loyalty, loyaltyCap, g_WagonConstants.changeCap, g_WagonConstants.initial);
  // The whole pending change is dropped, including what the cap cut off: with -250 pending and a
  // limit of 150, the other 100 are lost and not carried into the next step.
  loyaltyCap = 0;
  RescheduleThreadDelay(thread, static_cast<u32>(g_WagonConstants.loyaltyCapInterval));
}

// ------------------------------------------------------------ threads

void CVXWagon::InitMaxScripts() {
  CVXUnit::InitMaxScripts();
  // While a saved game loads, the thread is not armed here; Persist accepts its id among the
  // threads of the record.
  if (!g_WorldMode->IsEditor() && !g_LoadingSavedGame) ArmThread(WAGON_COMMANDS_THREAD_ID, WAGON_COMMANDS_INTERVAL);
  loyalty = g_WagonConstants.initial;
  loyaltyCap = 0;
}

void CVXWagon::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    case WAGON_CAPTURE_THREAD_ID:
      CaptureScan(thread);
      return;
    case WAGON_LOYALTY_THREAD_ID:
      LoyaltyStep(thread);
      return;
    case WAGON_COMMANDS_THREAD_ID:
      // The load commands follow the cargo and the surroundings.
      if (dwFlags & MAPOBJ_SELECTED) g_BuildingGame->RebuildCmdList();
      // Rescheduled for unselected wagons too, so that one selected later has its command list
      // refreshed within an interval.
      RescheduleThreadDelay(thread, WAGON_COMMANDS_INTERVAL);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

// ------------------------------------------------------------ saved form

void CVXWagon::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Wagon");
  CVXUnit::Persist(stream);
  stream.PersistInt(amount, "amount");
  stream.PersistInt(type, "type");
  stream.PersistInt(loyalty, "loyalty");
  stream.PersistInt(loyaltyCap, "loyalty-cap");
  i32 captured = capture;
  // Saving writes the field whatever the version. A record older than WAGON_CAPTURE_SAVE_VERSION
  // does not hold it, so it must not be read and the wagon loads as not under capture.
  if (!stream.loading || g_SavedGameVersion >= WAGON_CAPTURE_SAVE_VERSION) {
    stream.PersistInt(captured, "capture");
  } else {
    captured = 0;
  }
  if (!stream.loading) return;
  // The type indexes a warehouse's stock when the cargo is unloaded.
  if (!WagonIsResource(type)) throw CVXPersistException(ERR_INVALIDFORMAT);
  // The three ids are the threads a wagon adds to those of a unit; a new wagon thread must be
  // listed here as well as in OnThread.
  RefuseForeignUnitThreads(*this, {WAGON_CAPTURE_THREAD_ID, WAGON_LOYALTY_THREAD_ID, WAGON_COMMANDS_THREAD_ID});
  capture = captured != 0 ? 1 : 0;
  if (!g_WagonConstants.loaded) LoadWagonConstants(g_CmdGame->Constants());
  // The loyalty stays within 0..full as a step keeps it: scripts read it
  // whole, and a capture's thread may not step it again soon. A save made
  // with a greater full loyalty still loads, at the full one.
  loyalty = std::clamp(loyalty, 0, std::max(g_WagonConstants.initial, 0));
  UpdateFoodFlag();
}

TErrorId CVXWagon::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXUnit::ReadXml(element)) return err;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* attribute = element.attributes[i].name;
    if (StrICmp(attribute, "amount") == 0) {
      amount = WagonParseInt(element.attributes[i].value);
    } else if (StrICmp(attribute, "type") == 0) {
      type = WagonParseInt(element.attributes[i].value);
    }
  }
  // Checked after the loop because attributes may come in any order. Without a "type" attribute
  // the value the wagon already had is tested.
  if (!WagonIsResource(type)) return ERR_INVALIDFORMAT;
  // The unit's attributes give units the feeds flag by default; a wagon never eats.
  SetFlag(UNITFLAG_FEEDS, false);
  UpdateFoodFlag();
  return nullptr;
}

TErrorId CVXWagon::WriteXml(CFile& file) {
  if (TErrorId err = WagonWriteAttribute(file, "amount", amount)) return err;
  if (TErrorId err = WagonWriteAttribute(file, "type", type)) return err;
  return CVXUnit::WriteXml(file);
}

void CVXWagon::Dump(CFile& file) {
  CVXScriptObj::Dump(file);
  char text[96];
  // Both texts stay below 30 characters, so the buffer holds them whole and the returned length
  // can be written as it is. A longer format needs a look at the buffer size.
  const int a = std::snprintf(text, sizeof text, "resource type=%s\n", type == RESOURCE_FOOD ? "food" : "gold");
  if (a > 0) (void)file.Write(text, static_cast<u32>(a), nullptr);
  const int b = std::snprintf(text, sizeof text, "resource amount=%d\n", amount);
  if (b > 0) (void)file.Write(text, static_cast<u32>(b), nullptr);
}

// ------------------------------------------------------------ registration

namespace {

// The warehouses' carriers are wagons: their cargo lives in the wagon.
class CVXWagonCargo : public IVXCarrierCargo {
 public:
  void SetCargo(CVXUnit& carrier, i32 resource, i32 amount) override {
    // A carrier that is no wagon is passed over silently; the two readers below answer
    // RESOURCE_NONE and 0 for it.
    if (auto* wagon = ObjectCast<CVXWagon>(&carrier)) wagon->SetCargo(resource, amount);
  }
  i32 CargoType(const CVXUnit& carrier) override {
    const auto* wagon = ObjectCast<CVXWagon>(const_cast<CVXUnit*>(&carrier));
    return wagon ? wagon->type : RESOURCE_NONE;
  }
  i32 CargoAmount(const CVXUnit& carrier) override {
    const auto* wagon = ObjectCast<CVXWagon>(const_cast<CVXUnit*>(&carrier));
    return wagon ? wagon->amount : 0;
  }
};

class CVXWagonServices : public CVXKindServices {
 public:
  CVXWagonServices() : row(WAGON_CPP_CLASS, &MakeWagon), cargoRegistration(g_CarrierCargo, cargo) {}

 private:
  CVXClassFactoryRegistration row;
  // Must stand before cargoRegistration, which refers to it: members are built in this order and
  // destroyed in reverse, so the registration goes before the cargo does.
  CVXWagonCargo cargo;
  TServiceRegistration<IVXCarrierCargo> cargoRegistration;
};

}  // namespace

// Registers the maker of blank wagons by class id. Wagons of a script class come from MakeWagon
// through the factory row in CVXWagonServices, so both registrations are needed.
void RegisterWagonClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXWagon::CLASS_ID, &MakeBlank<CVXWagon>);
}

std::unique_ptr<CVXKindServices> MakeWagonServices() { return std::make_unique<CVXWagonServices>(); }

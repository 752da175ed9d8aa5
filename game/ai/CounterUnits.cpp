/*
 * Works out which basic units a settlement's owner should train against the enemy armies, from a
 * table of unit classes read out of an XML file. A read fills a fresh TCounterTable through
 * CCounterUnitsReader, resolves the basic units to class indices once the whole file is parsed,
 * and then replaces g_CounterTable as a whole. CalcCounterUnits gathers the armies' counts by
 * class name and hands them to AddCounterUnits, which does the arithmetic on its arguments alone.
 * The script native adds the result to an array the script supplies. Until a load succeeds the
 * computation yields zeros.
 */
#include "game/ai/CounterUnits.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptContainers.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"

#include "zovm/base/SyncGuard.h"

// The row is the player's race and the column is the entry of the wanted array, so reordering
// either changes what scripts read. A column does not mean the same kind of unit in each row:
// column 3 holds GSpearman in row 0 but ICavalry in row 3. The command cannot be derived from the
// unit name either, as RHastatus with trainRSwordsman shows.
const TAIUnitName AI_BASIC_UNITS[COUNTER_PEOPLES][COUNTER_SLOTS] = {
    {{"GSwordsman", "trainGSwordsman"},
     {"GArcher", "trainGArcher"},
     {"GAxeman", "trainGAxeman"},
     {"GSpearman", "trainGSpearman"},
     {"GHorseman", "trainGHorseman"},
     {"GWFighter", "trainGWFighter"}},
    {{"RHastatus", "trainRSwordsman"},
     {"RArcher", "trainRArcher"},
     {"RGladiator", "trainRGladiator"},
     {"RPrinciple", "trainRSpearman"},
     {"RScout", "trainRHorseman"},
     {"RPraetorian", "trainRPretorian"}},
    {{"CLibyanFootman", "trainCLibyanFootman"},
     {"CJavelinThrower", "trainCJavelinThrower"},
     {"CBerberAssassin", "trainCBerberAssassin"},
     {"CMaceman", "trainCMaceman"},
     {"CNumidianRider", "trainCNumidianRider"},
     {"CNoble", "trainCNoble"}},
    {{"IMilitiaman", "trainIMilitiaman"},
     {"IArcher", "trainIArcher"},
     {"IDefender", "trainIDefender"},
     {"ICavalry", "trainICavalry"},
     {"ISlinger", "trainISlinger"},
     {"IEliteGuard", "trainIEliteGuard"}},
};

// Rows follow the same race order as AI_BASIC_UNITS. These units have no slot in the wanted array;
// they are listed so that a price can be found for them through their command.
const TAIUnitName AI_SPECIAL_UNITS[COUNTER_PEOPLES] = {
    {"GVikingLord", "Hire Viking Lord"},
    {"RLiberatus", "Hire Liberati"},
    {"CWarElephant", "Train War Elephant"},
    {"IMountaineer", "Call Mountaineer"},
};

namespace {

// The people whose special unit's price is for ten of them.
constexpr i32 COUNTER_PEOPLE_PRICED_BY_TEN = 1;
constexpr u32 COUNTER_READ_CHUNK = 4096;

// Starts out unloaded. Loading and resetting assign it as a whole, while FindCounterClass with add
// appends to it in place.
TCounterTable g_CounterTable;

// A linear search by exact, case-sensitive name. An appended class has just its name: threshold,
// gold and coefficients stay 0 until a "unit" element fills them in.
i32 FindClassIn(TCounterTable& table, const char* name, bool add) {
  const size_t length = std::strlen(name);
  if (length == 0 || length >= static_cast<size_t>(COUNTER_NAME_SIZE)) return -1;
  for (i32 i = 0; i < table.count; ++i) {
    if (std::strcmp(table.classes[i].name, name) == 0) return i;
  }
  if (!add || table.count >= COUNTER_CLASS_LIMIT) return -1;
  // The length check above leaves at most 15 characters, so the copy with its NUL fits the 16
  // bytes.
  std::memcpy(table.classes[table.count].name, name, length + 1);
  return table.count++;
}

// The gold of a unit the file gives none: its train command's gold and food
// (the Teutons' wolves and archers priced as a Gaulish horseman), a tenth of
// it for the Romans' special unit; 0 without a command.
i32 EstimateCounterGold(const char* name) {
  // An unknown name gives a null command, which skips the registry lookup below and ends in a
  // price of 0.
  TUnitTrainInfo train = FindUnitTrainInfo(name);
  if (std::strcmp(name, "TeutonWolf") == 0 || std::strcmp(name, "TeutonArcher") == 0) {
    train = FindUnitTrainInfo("GHorseman");
  }
  const TVXCmdInfo* info = train.command && g_CmdRegistry ? g_CmdRegistry->FindUICmd(train.command) : nullptr;
  if (!info) return 0;
  // Widened before the addition so that two large costs cannot overflow. A command of 300 gold and
  // 200 food gives 500, or 50 for the special unit that is priced by ten.
  i64 gold = i64{info->costGold} + info->costFood;
  if (train.slot < 0 && train.people == COUNTER_PEOPLE_PRICED_BY_TEN) gold /= 10;
  return static_cast<i32>(std::clamp<i64>(gold, 0, COUNTER_VALUE_LIMIT));
}

// Reads "data/CounterUnits.xml" into a table: "unit" declares or selects a
// class, "counter" sets the current class's coefficient against another. The
// first fault stops the reading (what follows is passed over) and is
// reported with the file and the element's line.
class CCounterUnitsReader : public CXmlHandler {
 public:
  CCounterUnitsReader(TCounterTable& into, const char* file) : table(into), path(file) {}

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    // The parser keeps delivering elements after a fault, so this test is what keeps them out of
    // the table.
    if (failed) return;
    // Element and attribute names are matched without regard to case, unlike the class names they
    // carry.
    if (strcasecmp(element.name, "unit") == 0) {
      ReadUnit(reader, element);
    } else if (strcasecmp(element.name, "counter") == 0) {
      ReadCounter(reader, element);
    }
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}

  bool Failed() const { return failed; }

 private:
  struct TCounterAttrs {
    // Points into the element's own attribute text. It is used within the callback alone; the
    // table keeps a copy of the characters.
    const char* cls = nullptr;
    i32 threshold = 0;
    i32 gold = 0;
    i32 coeff = 0;
  };

  TCounterAttrs ReadAttrs(CXmlReader& reader, const TXmlElement& element) {
    TCounterAttrs out;
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const TXmlAttribute& a = element.attributes[i];
      i32* number = nullptr;
      if (strcasecmp(a.name, "class") == 0) {
        out.cls = a.value;
      } else if (strcasecmp(a.name, "threshold") == 0) {
        number = &out.threshold;
      } else if (strcasecmp(a.name, "gold") == 0) {
        number = &out.gold;
      } else if (strcasecmp(a.name, "coeff") == 0) {
        number = &out.coeff;
      }
      // A non-zero answer means the text did not parse. The 0 is written here so that the result
      // does not depend on what the parse left in the field, and reading goes on, since this is a
      // note and not a fault.
      if (number && XmlParseInt(a.value, *number)) {
        // Not a number: read as 0 (a gold or threshold then worked out).
        Note(reader, std::string("\"") + a.name + "\" is not a whole number: \"" + a.value + "\", read as 0");
        *number = 0;
      }
    }
    return out;
  }

  // The class named by the element, added when new; -1 after the fault.
  i32 ClassOf(CXmlReader& reader, const char* element, const char* cls) {
    if (!cls) {
      Fail(reader, std::string("\"") + element + "\" without \"class\"");
      return -1;
    }
    const i32 index = FindClassIn(table, cls, true);
    if (index >= 0) return index;
    // FindClassIn answers -1 for three different reasons, so they are told apart here: too long,
    // empty, and otherwise a full table.
    if (std::strlen(cls) >= static_cast<size_t>(COUNTER_NAME_SIZE)) {
      Fail(reader, "the class name \"" + std::string(cls) + "\" is longer than " +
                       std::to_string(COUNTER_NAME_SIZE - 1) + " characters");
    } else if (!*cls) {
      Fail(reader, std::string("\"") + element + "\" with an empty \"class\"");
    } else {
      Fail(reader, "\"" + std::string(cls) + "\" is a class beyond the " + std::to_string(COUNTER_CLASS_LIMIT) +
                       " the table holds");
    }
    return -1;
  }

  // A "unit" for a class already in the table overwrites its gold and threshold but keeps the
  // coefficients gathered so far.
  void ReadUnit(CXmlReader& reader, const TXmlElement& element) {
    const TCounterAttrs attrs = ReadAttrs(reader, element);
    const i32 index = ClassOf(reader, "unit", attrs.cls);
    if (index < 0) return;
    TCounterClass& record = table.classes[index];
    i32 gold = attrs.gold < 1 ? EstimateCounterGold(record.name) : attrs.gold;
    // Gold is settled before the threshold because the default threshold divides by it.
    gold = Bounded(reader, "gold", gold, 0, COUNTER_VALUE_LIMIT);
    i32 threshold = attrs.threshold;
    // With 150 gold the default is 2000 / 150 = 13 units. A price of 0 skips the division, and a
    // price above 2000 divides to 0; both end at a threshold of 1.
    if (threshold < 1) threshold = std::max(gold != 0 ? COUNTER_THRESHOLD_GOLD / gold : 0, 1);
    record.threshold = Bounded(reader, "threshold", threshold, 1, COUNTER_VALUE_LIMIT);
    record.gold = gold;
    // The "counter" elements that follow attach to this class, so their place in the file matters.
    table.current = index;
  }

  // The record is that of the class being countered and the index that of the class countering it:
  // a "counter" GSpearman after a "unit" GHorseman makes spearmen wanted against horsemen.
  void ReadCounter(CXmlReader& reader, const TXmlElement& element) {
    const TCounterAttrs attrs = ReadAttrs(reader, element);
    const i32 index = ClassOf(reader, "counter", attrs.cls);
    // The class has been added by now even when the coefficient sets nothing, so such an element
    // still takes up a place in the table.
    if (index < 0 || attrs.coeff <= 0) return;
    table.classes[table.current].coeff[index] = Bounded(reader, "coeff", attrs.coeff, 1, COUNTER_COEFF_LIMIT);
  }

  // The value held within low..high; a value outside is noted.
  i32 Bounded(CXmlReader& reader, const char* what, i32 value, i32 low, i32 high) {
    // The callers pass values already at or above low, so just the upper side needs a note.
    if (value > high) {
      Note(reader, std::string("\"") + what + "\" " + std::to_string(value) + " held at " + std::to_string(high));
    }
    return std::clamp(value, low, high);
  }

  void Note(CXmlReader& reader, const std::string& message) {
    ReportAIFault(path, reader.GetCurrentLine(), message);
  }
  // Unlike Note, this ends the reading: ReadCounterTable then leaves the table unloaded.
  void Fail(CXmlReader& reader, const std::string& message) {
    Note(reader, message);
    failed = true;
  }

  // The caller's table, filled in place. It has to outlive the reader, as does the path text.
  TCounterTable& table;
  const char* path;
  bool failed = false;
};

TCounterTable ReadCounterTable(const char* path) {
  TCounterTable table;
  CCounterUnitsReader handler(table, path);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  TErrorId err = nullptr;
  const TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED, &err));
  if (!file) {
    ReportAIFault(path, 0, std::string("not read: ") + (err ? err : ERR_FILE));
    return table;
  }
  err = reader.Parse(*file, COUNTER_READ_CHUNK);
  if (err) ReportAIFault(path, reader.GetCurrentLine(), std::string("not read: ") + err);
  // Two kinds of failure count: an error from the parser, and a fault in the content that the
  // parser itself knows nothing of.
  table.loaded = !err && !handler.Failed();
  if (table.loaded) {
    for (i32 people = 0; people < COUNTER_PEOPLES; ++people) {
      for (i32 slot = 0; slot < COUNTER_SLOTS; ++slot) {
        // Done after the parse because a unit may be listed anywhere in the file. Without add, a
        // unit not listed gives -1 instead of a new class. In an unloaded table these entries are
        // still 0, which would read as class 0, so check loaded before using them.
        table.basic[people][slot] = FindClassIn(table, AI_BASIC_UNITS[people][slot].unit, false);
      }
    }
  }
  return table;
}

i64 SaturatingAdd(i64 a, i64 b) {
  i64 sum = 0;
  // An addition overflows just when both terms have the same sign, so the sign of b tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<i64>::max() : std::numeric_limits<i64>::min();
  return sum;
}

i64 SaturatingMul(i64 a, i64 b) {
  i64 product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    // Neither factor can be 0 when a product overflows, so comparing the signs is enough to pick
    // the limit.
    return (a < 0) != (b < 0) ? std::numeric_limits<i64>::min() : std::numeric_limits<i64>::max();
  }
  return product;
}

// The IntArray a reference argument names, or null.
CScriptIntArray* CounterArrayAt(const TScriptObjRef& ref) {
  const u8* at = ScriptRefAddress(ref, 4);
  return at ? static_cast<CScriptIntArray*>(g_ScriptHeap.Get(ScriptSlotIndex(at), SCRIPT_TYPE_INTARRAY)) : nullptr;
}

i32 GetCounterUnitsNat(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse of the signature. Both are popped before any early
  // return.
  const TScriptObjRef arrayRef = s.PopRef();
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  if (!settlement) {
    NoOpReport("Parameter #Settlement in function 'GetCounterUnits' is uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  CScriptIntArray* array = CounterArrayAt(arrayRef);
  if (!array) return SCRIPT_CONTINUE;
  const std::array<i64, COUNTER_SLOTS> wanted = CalcCounterUnits(*settlement);
  for (i32 slot = 0; slot < COUNTER_SLOTS; ++slot) {
    u32 at = 0;
    // The array grows to six as a script's index would grow it.
    if (!array->SlotForIndex(slot, at)) return SCRIPT_STOP;
    // Adds to what the entry holds, so a script that reuses an array gets running totals.
    const i64 sum = SaturatingAdd(array->GetSlot(at), wanted[slot]);
    array->SetSlot(at, static_cast<i32>(
                           std::clamp<i64>(sum, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max())));
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

const TCounterTable& GetCounterTable() { return g_CounterTable; }

bool LoadCounterUnits() {
  if (g_CounterTable.loaded) return true;
  return LoadCounterUnitsFrom(COUNTER_UNITS_PATH);
}

bool LoadCounterUnitsFrom(const char* path) {
  // The old table is replaced even when the new file fails, which then leaves an unloaded table.
  g_CounterTable = ReadCounterTable(path);
  return g_CounterTable.loaded;
}

void ResetCounterUnits() { g_CounterTable = TCounterTable{}; }

i32 FindCounterClass(const char* name, bool add) { return FindClassIn(g_CounterTable, name, add); }

// Basic units are searched before special ones. The returned command points to the static tables,
// so it stays valid.
TUnitTrainInfo FindUnitTrainInfo(const char* name) {
  TUnitTrainInfo out;
  for (i32 people = 0; people < COUNTER_PEOPLES; ++people) {
    for (i32 slot = 0; slot < COUNTER_SLOTS; ++slot) {
      if (std::strcmp(AI_BASIC_UNITS[people][slot].unit, name) == 0) {
        return {people, slot, AI_BASIC_UNITS[people][slot].command};
      }
    }
  }
  for (i32 people = 0; people < COUNTER_PEOPLES; ++people) {
    if (std::strcmp(AI_SPECIAL_UNITS[people].unit, name) == 0) return {people, -1, AI_SPECIAL_UNITS[people].command};
  }
  return out;
}

void AddCounterUnits(const TCounterTable& table, i32 people, std::span<const i32, COUNTER_CLASS_LIMIT> own,
                     std::span<const i32, COUNTER_CLASS_LIMIT> enemy, std::array<i64, COUNTER_SLOTS>& wanted) {
  if (!table.loaded || people < 0 || people >= COUNTER_PEOPLES) return;
  i64 ownValue[COUNTER_CLASS_LIMIT];
  // Each own class's total worth is worked out once, since it may count against several enemy
  // classes.
  for (i32 k = 0; k < COUNTER_CLASS_LIMIT; ++k) ownValue[k] = SaturatingMul(own[k], table.classes[k].gold);
  // Runs over all records, not just those in use. An unused one has threshold 0 and passes the
  // next test, but its gold of 0 gives x = 0 and it adds nothing.
  for (i32 c = 0; c < COUNTER_CLASS_LIMIT; ++c) {
    const TCounterClass& record = table.classes[c];
    if (enemy[c] < record.threshold) continue;
    i64 countered = 0;
    for (i32 k = 0; k < COUNTER_CLASS_LIMIT; ++k) {
      // The size of the coefficient does not matter here: own units that counter this class at all
      // are credited with their full value, and again for each other class they counter.
      if (record.coeff[k] != 0) countered = SaturatingAdd(countered, ownValue[k]);
    }
    // With 20 enemies at 500 gold and 3000 gold of own counters, the surplus is 7000 and x is 7000
    // >> 10 = 6. A coefficient of 3 then adds 18. A surplus under 1024 shifts to 0 and asks for
    // nothing.
    const i64 x = SaturatingAdd(SaturatingMul(record.gold, enemy[c]), -countered) >> COUNTER_VALUE_SHIFT;
    if (x <= 0) continue;
    for (i32 slot = 0; slot < COUNTER_SLOTS; ++slot) {
      const i32 k = table.basic[people][slot];
      if (k < 0 || record.coeff[k] <= 0) continue;
      wanted[slot] = SaturatingAdd(wanted[slot], SaturatingMul(x, record.coeff[k]));
    }
  }
}

std::array<i64, COUNTER_SLOTS> CalcCounterUnits(const CVXSettlement& settlement) {
  std::array<i64, COUNTER_SLOTS> wanted{};
  const TCounterTable& table = g_CounterTable;
  const i32 owner = settlement.GetPlayerIndex();
  if (!table.loaded || owner < 0 || owner >= PLAYER_COUNT) return wanted;
  const CVXPlayer* record = g_GamePlayers->PlayerOfIndex(owner);
  const CVXArmy* army = GetPlayerArmy(owner);
  if (!record || !army) return wanted;
  // Zeroed in full because AddCounterUnits reads all entries, including those past table.count.
  i32 own[COUNTER_CLASS_LIMIT] = {};
  i32 enemy[COUNTER_CLASS_LIMIT] = {};
  for (i32 c = 0; c < table.count; ++c) {
    const std::string name = table.classes[c].name;
    own[c] = army->GetClassCount(name);
    i64 count = 0;
    for (i32 i = 0; i < COUNTER_ENEMY_PLAYERS; ++i) {
      const CVXPlayer* other = g_GamePlayers->PlayerOfIndex(i);
      // The cease fire is read from the settlement owner's relations, so one granted by the other
      // side alone does not take that player out.
      if (!other || other->status != PLAYER_STATUS_PLAYING || (record->relations[i] & RELATION_CEASE_FIRE)) continue;
      if (const CVXArmy* theirs = GetPlayerArmy(i)) count += theirs->GetClassCount(name);
    }
    // Summed in 64 bits over the players and capped here, as AddCounterUnits takes 32-bit counts.
    enemy[c] = static_cast<i32>(std::min<i64>(count, std::numeric_limits<i32>::max()));
  }
  // The race is not checked here; AddCounterUnits returns without adding for one outside its rows.
  AddCounterUnits(table, record->race, own, enemy, wanted);
  return wanted;
}

i32 RegisterCounterUnitNatives(CScriptVM& vm) {
  // The order in the signature text must match the pops in GetCounterUnitsNat, last argument
  // first.
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetCounterUnitsNat, "GetCounterUnits",
                                            "void, Settlement pSet, IntArray *pW"));
  return 0;
}

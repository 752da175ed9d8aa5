/*
 * Keeps the timed spells that town halls cast over the whole game. A start appends a record
 * stamped with the game time, and a timer step every 1000 removes the records whose duration has
 * run out. Starts and removals both bring the display's line count, the Bloodlust flag and the
 * casting hall's busy flag back in line with the list. Calls made for a building come in through
 * the town hall service and are passed to the running game's spell object. Durations come from a
 * table that must be read before a record's remaining time means anything.
 */
#include "game/buildings/CVXGlobalSpells.h"

#include <algorithm>
#include <limits>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/TextFormat.h"
#include "engine/world/CVXMapObj.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/UnitDamage.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TVXGlobalSpellTable g_GlobalSpellTable;
TService<IVXGlobalSpellsHost> g_GlobalSpellsHost;
CVXGlobalSpells* g_GlobalSpells = nullptr;

namespace {

constexpr char GAMEPLAY_SECTION[] = "GamePlay";
// The longest duration in seconds whose game time fits 32 bits.
constexpr i32 MAX_DURATION_SECONDS = std::numeric_limits<i32>::max() / 1000;
// Bytes of a saved record: four integers and the hall's handle.
constexpr u32 SAVED_SPELL_BYTES = 4 * 4 + 2;

// The name is both the translation key and the text used without a translation; a null key marks a
// type that has no duration.
struct TSpellKind {
  const char* name;
  const char* key;
};
// Indexed by spell type, so row 5 has to stay Bloodlust. Records save the type as a number, and
// moving a row would change what a saved spell means.
constexpr TSpellKind SPELL_KINDS[GLOBAL_SPELL_TYPES] = {
    {"", nullptr},
    {"Wind of wisdom", "StonehengeDurationWindOfWisdom"},
    {"Starvation", "StonehengeDurationStarvation"},
    {"Golden rain", "StonehengeDurationGoldenRain"},
    {"Death wish", "StonehengeDurationFinalSacrifice"},
    {"Bloodlust", "StonehengeDurationBloodlust"},
    {"Teuton uprising", "StonehengeDurationTeutonDisaster"},
    {"Tribute", "TributeDuration"},
};

void SpellLog(const char* text, const char* key) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("\r\n ");
  log.PrintLine(text, key);
}

// A record keeps only the hall's handle, and the hall may be gone when its spell ends, so callers
// must expect null.
CVXTownHall* LiveTownHall(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXTownHall>(HandleGet(handle));
}

ThreadManager* SpellThreadManager(ThreadManager* given) {
  if (given) return given;
  return g_GameTimers ? &g_GameTimers->syncManager : nullptr;
}

// The town halls' side of the Building functions: the records of the running
// game's spells and the halls' busy flags.
class CVXTownHallSpellsService final : public IVXTownHallSpells {
 public:
  bool IsTownHall(CVXBuilding& building) override { return ObjectCast<CVXTownHall>(&building) != nullptr; }
  // Reads the hall's own busy flag and not the records, so it answers even when no spell object
  // exists.
  bool IsSpellCasted(CVXBuilding& hall) override {
    auto* townHall = ObjectCast<CVXTownHall>(&hall);
    return townHall && townHall->IsBusy();
  }
  void StartSpell(CVXBuilding& hall, i32 spell, i32 player, i32 data) override {
    if (g_GlobalSpells) g_GlobalSpells->StartSpell(hall, spell, player, data);
  }
  void StopSpell(CVXBuilding& hall) override {
    if (g_GlobalSpells) g_GlobalSpells->StopSpell(hall);
  }
  void SetSpellData(CVXBuilding& hall, i32 data) override {
    if (g_GlobalSpells) g_GlobalSpells->SetSpellData(hall, data);
  }
  i32 GetSpell(CVXBuilding& hall) override { return g_GlobalSpells ? g_GlobalSpells->GetSpell(hall) : 0; }
};

class CVXGlobalSpellServices final : public CVXKindServices {
 public:
  CVXGlobalSpellServices() : registration(g_TownHallSpells, service) {}

 private:
  // Declared before the registration, which refers to it: members are built in this order and
  // destroyed in reverse.
  CVXTownHallSpellsService service;
  TServiceRegistration<IVXTownHallSpells> registration;
};

}  // namespace

// ---- The table ----

void TVXGlobalSpellTable::Read(const CHashIni* constants, CTranslationTable* translation) {
  for (i32 type = 0; type < GLOBAL_SPELL_TYPES; ++type) {
    const TSpellKind& kind = SPELL_KINDS[type];
    name[type] = translation && kind.name[0] ? translation->Translate(kind.name, "") : kind.name;
    duration[type] = 0;
    if (!kind.key) continue;
    i32 seconds = 0;
    // GetInt answers true on failure; the duration then stays at the 0 set above.
    if (!constants || constants->GetInt(GAMEPLAY_SECTION, kind.key, seconds)) {
      SpellLog("Missing GamePlay key %s: the spell ends at once", kind.key);
      continue;
    }
    if (seconds < 0 || seconds > MAX_DURATION_SECONDS) {
      SpellLog("GamePlay key %s out of range", kind.key);
      seconds = std::clamp(seconds, 0, MAX_DURATION_SECONDS);
    }
    // The clamp keeps the product within 32 bits: 2147483 seconds give 2147483000, while one
    // second more would pass 2147483647.
    duration[type] = seconds * 1000;
  }
  // Set even when keys were missing, so later calls of EnsureRead neither read nor log again.
  read = true;
}

void TVXGlobalSpellTable::EnsureRead() {
  if (!read) Read(g_CmdGame->Constants(), g_GameTranslationTable);
}

const char* GlobalSpellDurationKey(i32 type) {
  return type > 0 && type < GLOBAL_SPELL_TYPES ? SPELL_KINDS[type].key : nullptr;
}

std::string GlobalSpellTimeText(i32 remaining) {
  // Half a second is added for the rounding, in 64 bits because a time near the 32-bit limit would
  // overflow. 61499 becomes 61999 and reads 1:01; 61500 becomes 62000 and reads 1:02.
  const i64 rounded = static_cast<i64>(remaining) + 500;
  std::string text;
  AppendFormat(text, "%d:%02d", static_cast<int>(rounded / 60000), static_cast<int>((rounded / 1000) % 60));
  return text;
}

std::string GlobalSpellLineText(const TVXGlobalSpell& spell, i32 now) {
  // A loaded record can hold a type outside the table; it gets an empty name instead of an index
  // past the array.
  const bool known = spell.type > GLOBAL_SPELL_NONE && spell.type < GLOBAL_SPELL_TYPES;
  std::string text = known ? g_GlobalSpellTable.name[spell.type] : std::string();
  if (spell.type == GLOBAL_SPELL_WIND_OF_WISDOM) AppendFormat(text, " (%u)", static_cast<u32>(spell.data));
  text += " - ";
  text +=
      GlobalSpellTimeText(static_cast<i32>(std::clamp<i64>(spell.Remaining(now), 0, std::numeric_limits<i32>::max())));
  text += "s";
  return text;
}

// Widened before adding, because start plus duration can pass 32 bits. Start 5000, duration 60000
// and now 20000 give 45000. An unknown type gives 0 and so counts as ended.
i64 TVXGlobalSpell::Remaining(i32 now) const {
  if (type <= GLOBAL_SPELL_NONE || type >= GLOBAL_SPELL_TYPES) return 0;
  return static_cast<i64>(start) + g_GlobalSpellTable.DurationOf(type) - now;
}

bool AnyBloodlustRunning(const std::vector<TVXGlobalSpell>& spells, i32 now) {
  return std::any_of(spells.begin(), spells.end(),
                     [&](const TVXGlobalSpell& s) { return s.type == GLOBAL_SPELL_BLOODLUST && s.IsRunning(now); });
}

// ---- The spells ----

CVXGlobalSpells::CVXGlobalSpells() = default;

// The blank constructor makes no display and leaves that to Persist, which is why the methods
// below test for one.
CVXGlobalSpells::CVXGlobalSpells(ThreadManager* timerManager)
    : CVXThreadable(SpellThreadManager(timerManager), THandleKind::NONE) {
  AllocThreadSlots();
  display = std::make_unique<CVXGlobalSpellsVisible>(*this, g_GlobalSpellsHost->Font());
}

CVXGlobalSpells::~CVXGlobalSpells() {
  // The display points back to this object, so it goes while the records are still there.
  display.reset();
  // An object that is not the running game's leaves the globals alone.
  if (g_GlobalSpells != this) return;
  g_GlobalSpells = nullptr;
  // The next game starts without the Bloodlust of this one.
  g_BloodlustActive = false;
}

// Without a timer manager the clock stands at 0.
i32 CVXGlobalSpells::Now() const {
  const ThreadManager* wheel = GetThreadManager();
  return static_cast<i32>(wheel ? wheel->CurrentTime : 0);
}

i32 CVXGlobalSpells::CountRunning() const {
  const i32 now = Now();
  return static_cast<i32>(
      std::count_if(spells.begin(), spells.end(), [&](const TVXGlobalSpell& s) { return s.IsRunning(now); }));
}

// Worked out from the whole list, not switched on and off, so the flag stays set when one of two
// overlapping Bloodlusts ends.
void CVXGlobalSpells::RecomputeBloodlust() const { g_BloodlustActive = AnyBloodlustRunning(spells, Now()); }

// Delay 0 brings on the first step, which shows the display, without waiting a full period.
void CVXGlobalSpells::StartTimer() {
  timerRunning = 1;
  if (GetThreadManager()) (void)SetThreadDelay(GLOBAL_SPELLS_THREAD_ID, 0);
}

// Earlier records of the hall are not looked at, so a second cast adds a second record.
void CVXGlobalSpells::StartSpell(CVXBuilding& hall, i32 type, i32 player, i32 data) {
  g_GlobalSpellTable.EnsureRead();
  spells.push_back({.type = type, .player = player, .start = Now(), .stonehenge = hall.handle, .data = data});
  if (!timerRunning) StartTimer();
  // Only the place and size change here; a hidden display is shown by the timer step.
  if (display) display->Layout(display->GetLineCount() + 1);
  RecomputeBloodlust();
  if (auto* townHall = ObjectCast<CVXTownHall>(&hall)) townHall->SetBusy(true);
}

// Compares handles, so a record can go after its hall has gone. The erase keeps the others in
// start order, which is what makes a record the first.
bool CVXGlobalSpells::RemoveFirstOf(THandle hall) {
  const auto it =
      std::find_if(spells.begin(), spells.end(), [&](const TVXGlobalSpell& s) { return s.stonehenge == hall; });
  if (it == spells.end()) return false;
  spells.erase(it);
  return true;
}

void CVXGlobalSpells::AfterRemoval(THandle hall) {
  if (display) display->Layout(CountRunning());
  RecomputeBloodlust();
  if (CVXTownHall* townHall = LiveTownHall(hall)) townHall->SetBusy(false);
}

// The busy flag is cleared even when the hall had no record. The timer is left alone: its next
// step finds out whether anything still runs.
void CVXGlobalSpells::StopSpell(CVXBuilding& hall) {
  (void)RemoveFirstOf(hall.handle);
  AfterRemoval(hall.handle);
}

// An ended record that the timer step has not removed yet still answers its type.
i32 CVXGlobalSpells::GetSpell(CVXBuilding& hall) const {
  for (const TVXGlobalSpell& s : spells) {
    if (s.stonehenge == hall.handle) return s.type;
  }
  return GLOBAL_SPELL_NONE;
}

void CVXGlobalSpells::SetSpellData(CVXBuilding& hall, i32 value) {
  for (TVXGlobalSpell& s : spells) {
    if (s.stonehenge == hall.handle) s.data = value;
  }
}

// Ended records stay in the list here; they are left to TimerStep, which also frees their halls.
void CVXGlobalSpells::Refresh() {
  const i32 running = CountRunning();
  if (running > 0) {
    if (display) {
      display->Layout(running);
      display->Show(true);
    }
    return;
  }
  if (display) display->Show(false);
  timerRunning = 0;
}

// The answer is settled before the removals and counts unexpired records only. An ended spell
// keeps its record until the next step: one that ends at 60300, with steps at 60000 and 61000,
// goes at 61000.
bool CVXGlobalSpells::TimerStep() {
  const i32 running = CountRunning();
  bool goesOn = false;
  if (running > 0) {
    if (display) {
      // The panel above decides where the lines go: it rebuilds first.
      if (display->IsHidden()) g_GlobalSpellsHost->RefreshTeamStatus();
      display->Layout(running);
      display->Show(true);
    }
    goesOn = true;
  } else {
    if (display) display->Show(false);
    // The thread is not rescheduled after this, and the cleared flag lets the next StartSpell
    // start it again.
    timerRunning = 0;
  }
  const i32 now = Now();
  // The search begins anew after each removal because the erase invalidates iterators. Each pass
  // removes one record, as the handle was just taken from the list, so the loop ends.
  for (;;) {
    const auto ended =
        std::find_if(spells.begin(), spells.end(), [&](const TVXGlobalSpell& s) { return !s.IsRunning(now); });
    if (ended == spells.end()) break;
    const THandle hall = ended->stonehenge;
    // The hall's first record goes, which is the ended one unless the hall
    // cast again meanwhile.
    (void)RemoveFirstOf(hall);
    AfterRemoval(hall);
  }
  return goesOn;
}

void CVXGlobalSpells::OnThread(TVXThread& thread) {
  if (thread.id == GLOBAL_SPELLS_THREAD_ID) {
    if (TimerStep()) (void)RescheduleThreadDelay(thread, GLOBAL_SPELLS_STEP);
    return;
  }
  if (thread.id == INVALID_THREAD_ID) ReportInvalidThread(thread.id);
}

// Saving and loading run through the same calls, so their order is the saved format and cannot
// change without breaking existing saves.
void CVXGlobalSpells::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "GlobalSpells");
  if (stream.loading) g_GlobalSpellTable.EnsureRead();
  CVXThreadable::Persist(stream);
  if (stream.loading) {
    // The spells run on the synchronised wheel, with the timer as their only
    // thread.
    if (!g_GameTimers || GetThreadManager() != &g_GameTimers->syncManager) ThrowPersistError(ERR_INVALIDFORMAT);
    for (u32 n = 0; n < GetThreadTableCount(); ++n) {
      if (GetThreadAt(n)->id != GLOBAL_SPELLS_THREAD_ID) ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  stream.PersistInt(timerRunning, "is_thread_running");
  i32 count = static_cast<i32>(spells.size());
  stream.PersistInt(count, "spells_count");
  if (stream.loading) {
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
    // Checked before the reserve, so a damaged count cannot ask for memory that the stream's data
    // could never fill; 3 records need 54 bytes.
    stream.CheckCount(static_cast<u64>(count), SAVED_SPELL_BYTES);
    spells.clear();
    spells.reserve(static_cast<size_t>(count));
  }
  for (i32 n = 0; n < count; ++n) {
    TVXGlobalSpell loaded;
    // Saving writes the list's own record; loading fills a fresh one, appended once all its fields
    // are read.
    TVXGlobalSpell& s = stream.loading ? loaded : spells[static_cast<size_t>(n)];
    {
      CVXPersistTag tag(stream, "GlobalSpell");
      stream.PersistInt(s.type, "spell_type");
      stream.PersistInt(s.player, "player_id");
      stream.PersistInt(s.start, "time_begin");
      stream.PersistInt(s.data, "data");
      stream.PersistHandle(s.stonehenge, "stonehenge");
    }
    if (!stream.loading) continue;
    spells.push_back(loaded);
    // A timer that still stands in the loaded schedule keeps its time and
    // its flag, so the run goes on as it would have without the save.
    if (!FindThread(GLOBAL_SPELLS_THREAD_ID)) StartTimer();
  }
  if (!stream.loading) return;
  display = std::make_unique<CVXGlobalSpellsVisible>(*this, g_GlobalSpellsHost->Font());
  // Ended records are counted too; the next timer step corrects the number.
  display->Layout(static_cast<i32>(spells.size()));
  display->Show(!spells.empty());
  RecomputeBloodlust();
}

// ---- The kind's registrations ----

void RegisterGlobalSpellClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXGlobalSpells::CLASS_ID, &MakeBlank<CVXGlobalSpells>);
}

// The caller owns the result, and with it the town hall service and its registration.
std::unique_ptr<CVXKindServices> MakeGlobalSpellServices() { return std::make_unique<CVXGlobalSpellServices>(); }

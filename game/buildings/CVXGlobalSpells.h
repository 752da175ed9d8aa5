#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/base/SeamServices.h"

class CDC;
class CGlyphFont;
class CHashIni;
class CTranslationTable;
class CVXBuilding;
class CVXGlobalSpells;

// The spells a town hall casts for a while over the whole game; 0 is none.
inline constexpr i32 GLOBAL_SPELL_NONE = 0;
inline constexpr i32 GLOBAL_SPELL_WIND_OF_WISDOM = 1;
inline constexpr i32 GLOBAL_SPELL_BLOODLUST = 5;
inline constexpr i32 GLOBAL_SPELL_TYPES = 8;
// The timer of the running spells.
inline constexpr u32 GLOBAL_SPELLS_THREAD_ID = 388;
inline constexpr u32 GLOBAL_SPELLS_STEP = 1000;
// The display: drawn above the map, 300 pixels wide, 10 below the view's top.
inline constexpr i32 GLOBAL_SPELLS_Z = 100000;
inline constexpr i32 GLOBAL_SPELLS_WIDTH = 300;
inline constexpr i32 GLOBAL_SPELLS_TOP_GAP = 10;

// The spells' durations in game time (the "GamePlay" keys in seconds times
// 1000) and their translated names, read once per process when the first
// spell starts or the spells are first loaded. A missing key leaves the
// spell's duration 0 (it ends at the next timer step) and is logged; a
// negative one counts as 0, one above 2147483 seconds as 2147483.
struct TVXGlobalSpellTable {
  bool read = false;
  i32 duration[GLOBAL_SPELL_TYPES] = {};
  std::string name[GLOBAL_SPELL_TYPES];

  // Reads the keys (constants null: every duration 0) and the names through
  // the table (null: the English names).
  void Read(const CHashIni* constants, CTranslationTable* translation);
  // Reads from the running game when not read yet.
  void EnsureRead();
  // The duration of a type, 0 outside 1..7.
  i32 DurationOf(i32 type) const { return type > 0 && type < GLOBAL_SPELL_TYPES ? duration[type] : 0; }
};
// The process's table; tests set read = false to read other keys.
extern TVXGlobalSpellTable g_GlobalSpellTable;

// The "GamePlay" key of a spell's duration; null for 0 and outside 1..7.
const char* GlobalSpellDurationKey(i32 type);
// The remaining time as the display writes it: to the nearest second,
// "%d:%02d" of minutes and seconds.
std::string GlobalSpellTimeText(i32 remaining);

struct TVXGlobalSpell;
// A display line: the translated name, " (%u)" of Wind of wisdom's data,
// " - ", the time left and "s".
std::string GlobalSpellLineText(const TVXGlobalSpell& spell, i32 now);

// One running spell.
struct TVXGlobalSpell {
  i32 type = GLOBAL_SPELL_NONE;      // 1..7
  i32 player = 0;                    // the caster's player index
  i32 start = 0;                     // game time of the start
  THandle stonehenge = HANDLE_NONE;  // the casting town hall
  i32 data = 0;                      // kept for the scripts (Wind of wisdom shows it)

  // start + duration - now, in 64 bits; ends once it is not above 0.
  i64 Remaining(i32 now) const;
  bool IsRunning(i32 now) const { return Remaining(now) > 0; }
};

// What the display asks of the game and the in-game interface: the font
// loaded at start-up, the team status panel's height and its refresh.
// Defaults: no font (nothing drawn), no panel.
class IVXGlobalSpellsHost {
 public:
  virtual ~IVXGlobalSpellsHost() = default;
  virtual CGlyphFont* Font() { return nullptr; }
  // The height of the team status panel's display: 0 without a panel or
  // while it is hidden, else bottom - top + 1.
  virtual i32 TeamStatusHeight() { return 0; }
  // Rebuilds the team status panel when one exists (it calls Refresh).
  virtual void RefreshTeamStatus() {}
};
extern TService<IVXGlobalSpellsHost> g_GlobalSpellsHost;

// The lines of the running spells at the top right of the view, under the
// team status panel: a square in the caster's colour, the name and the time
// left. Local state: never saved, made again after a load.
class CVXGlobalSpellsVisible : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXGlobalSpellsVisible";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // Hidden until laid out with lines; font borrowed, may be null.
  CVXGlobalSpellsVisible(CVXGlobalSpells& spells, CGlyphFont* lineFont);
  ~CVXGlobalSpellsVisible() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Lays out again unless hidden; never deleted with the view.
  bool OnViewMoved() override;

  // The place for lines under the panel at the view's top right; the old and
  // new rectangle marked dirty.
  void Layout(i32 lines);
  // Shows or hides (the rectangle marked dirty).
  void Show(bool shown);
  // The lines with the rectangle moved by offset (the view's origin on the
  // surface).
  void DrawAt(CDC& surface, TPoint offset);

  i32 GetLineCount() const { return lineCount; }
  CGlyphFont* GetFont() const { return font; }
  // The font's line height (ascent + descent), a fraction.
  float LineHeight() const;

 private:
  void DrawLines(CDC& surface, TRect area);

  CVXGlobalSpells* owner = nullptr;
  CGlyphFont* font = nullptr;
  TVXZBinEntry entry;
  i32 lineCount = 0;
};

// The spells running in a game, one object per played game (g_GlobalSpells):
// the records in start order, the timer that ends them (thread 388 on the
// synchronised manager, every 1000 while any runs), the town halls' busy
// flags, the Bloodlust flag and the display. Class number 64.
class CVXGlobalSpells : public CVXThreadable {
  ZV_CLASS(CVXGlobalSpells, CVXThreadable)

 public:
  // The blank object of a load.
  CVXGlobalSpells();
  // manager null: the running game's synchronised manager.
  explicit CVXGlobalSpells(ThreadManager* timerManager);
  // As the running game's spells, also g_GlobalSpells and g_BloodlustActive
  // go.
  ~CVXGlobalSpells() override;

  // Section "GlobalSpells": the thread, "is_thread_running", "spells_count"
  // and each record's "GlobalSpell" tag. A count beyond the stream's bytes
  // fails the load; records of types outside 0..7 are kept and never run.
  // A loaded list gets a new display and the Bloodlust flag.
  void Persist(CVXPersistStream& stream) override;
  // Thread 388: the timer step. 0x12345678 logs "Invalid thread ID: %d".
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // A record for the hall now; the timer runs, a line more, the hall busy.
  void StartSpell(CVXBuilding& hall, i32 type, i32 player, i32 data);
  // Removes the hall's first record; the hall is no longer busy.
  void StopSpell(CVXBuilding& hall);
  // The type of the hall's first record, 0 without one.
  i32 GetSpell(CVXBuilding& hall) const;
  // Every record of the hall takes the value.
  void SetSpellData(CVXBuilding& hall, i32 value);
  // The display shows the running records, or hides (the timer flag cleared)
  // without any. The team status panel calls it when it rebuilds.
  void Refresh();
  // The timer step (thread 388's work without the rescheduling): answers
  // whether the timer goes on.
  bool TimerStep();

  i32 CountRunning() const;
  const std::vector<TVXGlobalSpell>& GetSpells() const { return spells; }
  bool IsTimerRunning() const { return timerRunning != 0; }
  CVXGlobalSpellsVisible* GetDisplay() const { return display.get(); }
  i32 Now() const;

 private:
  // Removes the first record of the hall's handle (false when none).
  bool RemoveFirstOf(THandle hall);
  // After a record went: the display, the Bloodlust flag, the hall not busy.
  void AfterRemoval(THandle hall);
  void RecomputeBloodlust() const;
  void StartTimer();

  i32 timerRunning = 0;
  std::unique_ptr<CVXGlobalSpellsVisible> display;
  std::vector<TVXGlobalSpell> spells;
};

// The running game's spells; null without a played game. Owned by the game.
extern CVXGlobalSpells* g_GlobalSpells;
// Whether a record of type 5 runs now (g_BloodlustActive follows it).
bool AnyBloodlustRunning(const std::vector<TVXGlobalSpell>& spells, i32 now);

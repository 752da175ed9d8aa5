/*
 * Keeps each player's status entries, the score mode and the status-only flag, and drives the two
 * map-view displays built from them. The factory publishes a new panel as g_TeamStatus, and the
 * script functions and RefreshTeamStatus reach it through that pointer. Changes to the entries
 * only store data; they show at the next Refresh, which thread 64 runs once a second and the mode
 * keys run at once. A load reads the fields in the order they were saved and then restarts the
 * refresh.
 */
#include "game/ui/CVXTeamStatus.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TeamStatusFactory.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXStatusVisible.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The player's list grown to hold entry; null when the indexes are refused.
TVXStatusEntry* StatusEntry(std::array<std::vector<TVXStatusEntry>, CVXTeamStatus::PLAYERS>& lists, i32 player,
                            i32 entry) {
  // This is the one bounds check for the script's indexes: it runs before the casts to unsigned
  // below, so a negative index can't turn into a huge one.
  if (player < 0 || player >= static_cast<i32>(CVXTeamStatus::PLAYERS) || entry < 0 ||
      entry >= TEAM_STATUS_MAX_ENTRIES) {
    return nullptr;
  }
  std::vector<TVXStatusEntry>& list = lists[static_cast<u32>(player)];
  // Entry 3 on an empty list makes four entries, 0 to 2 blank. Growing may move the list's
  // storage, so the returned pointer holds only until the next growth.
  if (static_cast<u32>(entry) >= list.size()) list.resize(static_cast<u32>(entry) + 1);
  return &list[static_cast<u32>(entry)];
}

class CTeamStatusLines final : public IVXPlayerStatus {
 public:
  void SetStatus(i32 player, i32 entry, const std::string& text, i32 important) override {
    // Without a running panel the call is dropped; nothing is kept for a later one.
    if (g_TeamStatus) (void)g_TeamStatus->SetStatus(player, entry, text, important);
  }
  void ClearStatus(i32 player, i32 entry, i32 important) override {
    if (g_TeamStatus) (void)g_TeamStatus->ClearStatus(player, entry, important);
  }
};

class CTeamStatusFactory final : public IVXTeamStatusFactory {
 public:
  std::unique_ptr<CVXThreadable> Make(ThreadManager* wheel, bool start) override {
    auto panel = wheel ? std::make_unique<CVXTeamStatus>(wheel, THandleKind::NONE) : std::make_unique<CVXTeamStatus>();
    // Published before Start, so whatever the first refresh reaches already finds this panel. The
    // caller owns it; the global only borrows.
    g_TeamStatus = panel.get();
    if (start) panel->Start();
    return panel;
  }
};

}  // namespace

IVXTeamStatusFactory& TeamStatusFactory() {
  static CTeamStatusFactory factory;
  return factory;
}

IVXPlayerStatus& TeamStatusLines() {
  static CTeamStatusLines lines;
  return lines;
}

void CVXTeamStatus::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "teamstatus");
  CVXThreadable::Persist(stream);
  stream.PersistInt(scoreMode, "scoremode");
  for (TVXAnnouncementSet& set : g_AnnouncementSets) set.Persist(stream);
  stream.PersistInt(statusOnly, "status_only");
  if (stream.loading) {
    // An unknown mode from a save becomes 0 (no table) instead of reaching the mode arithmetic.
    if (scoreMode < 0 || scoreMode >= SCORE_MODES) scoreMode = 0;
    if (scoreTable) scoreTable->SetHidden(true);
  }
  for (std::vector<TVXStatusEntry>& list : lists) {
    i32 size = static_cast<i32>(list.size());
    stream.PersistInt(size, "size");
    if (stream.loading) {
      // Checked before the assign below, so a damaged size can't request a huge list. It is the
      // same limit that SetStatus keeps.
      if (size < 0 || size > TEAM_STATUS_MAX_ENTRIES) throw CVXPersistException(ERR_INVALIDFORMAT);
      // Each entry costs at least its flag and its string's length.
      stream.CheckCount(static_cast<u64>(size), 8);
      list.assign(static_cast<u32>(size), TVXStatusEntry{});
    }
    // The unsigned counter is tested before it is decremented: size 3 visits 2, 1, 0, and an empty
    // list visits nothing. Saving and loading share this loop, so the order can't drift apart.
    for (u32 n = static_cast<u32>(list.size()); n-- > 0;) {
      stream.PersistInt(list[n].important, "important");
      stream.PersistString(list[n].text, "status");
    }
  }
  // A panel of an older save whose refresh ran on the real-time wheel (not
  // saved there) starts it again.
  if (stream.loading) Start();
}

i32 CVXTeamStatus::SetStatus(i32 player, i32 entry, const std::string& text, i32 important) {
  TVXStatusEntry* line = StatusEntry(lists, player, entry);
  if (!line) return 0;
  line->text = text;
  line->important = important != 0 ? 1 : 0;
  return line->important;
}

i32 CVXTeamStatus::ClearStatus(i32 player, i32 entry, i32 important) {
  TVXStatusEntry* line = StatusEntry(lists, player, entry);
  if (!line) return 0;
  line->important = important != 0 ? 1 : 0;
  return line->important;
}

void CVXTeamStatus::Start() {
  // The search for the thread keeps a loaded panel from getting a second one. Without a thread
  // manager only the refresh below happens.
  if (GetThreadManager() && !FindThread(TEAM_STATUS_THREAD_ID)) {
    if (GetThreadTableCount() == 0) AllocThreadSlots();
    (void)SetThreadDelay(TEAM_STATUS_THREAD_ID, 0);
  }
  Refresh(true);
}

void CVXTeamStatus::OnThread(TVXThread& thread) {
  if (thread.id != TEAM_STATUS_THREAD_ID) return;
  Refresh(true);
  (void)RescheduleThreadDelay(thread, TEAM_STATUS_REFRESH_DELAY);
}

void RefreshTeamStatus() {
  if (g_TeamStatus) g_TeamStatus->Refresh(false);
}

CVXTeamStatus* g_TeamStatus = nullptr;

CVXTeamStatus::CVXTeamStatus() { ClearAnnouncementSets(); }

CVXTeamStatus::CVXTeamStatus(ThreadManager* wheel, THandleKind handleKind) : CVXThreadable(wheel, handleKind) {
  ClearAnnouncementSets();
}

CVXTeamStatus::~CVXTeamStatus() {
  // A newer panel may already have been published; only the panel still named by the global clears
  // it.
  if (g_TeamStatus == this) g_TeamStatus = nullptr;
}

bool CVXTeamStatus::ScoreTableShown() const {
  const bool adventure = g_Game && g_Game->gameData.adventure != 0;
  return !adventure && scoreMode > 0 && statusOnly == 0;
}

void CVXTeamStatus::Refresh(bool withSpells) {
  ++refreshCount;
  const bool adventure = g_Game && g_Game->gameData.adventure != 0;
  if (statusLines) {
    statusLines->Invalidate();
    statusLines->SetHidden(false);
    // Set before Layout, since the number of lines depends on the mode.
    statusLines->full = !adventure && scoreMode > 0;
    statusLines->Layout();
    statusLines->Invalidate();
  }
  if (scoreTable) {
    scoreTable->Invalidate();
    scoreTable->SetHidden(!ScoreTableShown());
    scoreTable->Layout();
    scoreTable->Invalidate();
  }
  // The running spells' lines sit below the status lines.
  if (!withSpells) return;
  if (CVXGlobalSpellsVisible* spells = g_GlobalSpells ? g_GlobalSpells->GetDisplay() : nullptr) {
    if (!spells->IsHidden()) spells->Layout(spells->GetLineCount());
  }
}

i32 CVXTeamStatus::GetStatusHeight() const {
  // The rectangle's bottom row belongs to it, hence the 1 added below: top 10 and bottom 49 give
  // 40.
  if (!statusLines || statusLines->IsHidden()) return 0;
  const TRect& r = statusLines->GetRect();
  return r.bottom - r.top + 1;
}

void CVXTeamStatus::NextScoreMode() {
  Refresh();
  scoreMode = statusOnly ? (scoreMode == 0 ? 1 : 0) : (scoreMode + 1) % SCORE_MODES;
  Refresh();
}

void CVXTeamStatus::PrevScoreMode() {
  Refresh();
  // Adding SCORE_MODES first keeps the remainder from going negative: mode 0 gives (0 + 5 - 1) % 5
  // = 4.
  scoreMode = statusOnly ? (scoreMode == 0 ? 1 : 0) : (scoreMode + SCORE_MODES - 1) % SCORE_MODES;
  Refresh();
}

void CVXTeamStatus::ToggleStatusOnly() {
  Refresh();
  statusOnly = statusOnly ? 0 : 1;
  Refresh();
}

void CVXTeamStatus::CreateScoreTable(CGlyphFont* font) {
  statusLines = std::make_unique<CVXStatusVisible>(*this, font);
  scoreTable = std::make_unique<CVXScoreVisible>(*this, font);
  Refresh();
}

void CVXTeamStatus::ReleaseVisibles() {
  // Both displays were made with a reference to this panel. Once they are gone, Refresh skips them
  // and GetStatusHeight answers 0.
  scoreTable.reset();
  statusLines.reset();
}

void RegisterTeamStatusClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXTeamStatus::CLASS_ID, &MakeBlank<CVXTeamStatus>);
}

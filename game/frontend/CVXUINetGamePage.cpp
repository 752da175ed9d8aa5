/*
 * Keeps a game setup page in step with the other machines of a lobby game through the network
 * shell the page owns. The game's options travel as bytes in the shell's game description, and
 * each place's kind, colour, race and so on in the extra bytes of a player table entry; the owner
 * array of the shared setup links a slot to its entry. Local edits are written into those records
 * and sent, while incoming changes arrive as shell events, which refresh the page. The host's
 * setup is the source, and a joiner takes it over only after it passes the checks. TakeShell has
 * to run before the slot methods, which use the shell without a check.
 */
#include "game/frontend/CVXUINetGamePage.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/frontend/CVXUIMPChat.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/SetupServices.h"
#include "game/modes/GameShell.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/Strings.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/CWin32App.h"

namespace {

// The end of a lobby game shows its message this long after the shell reported it.
constexpr u32 CANCEL_MESSAGE_DELAY_MS = 2000;

// Falls back to the key itself while no translation table is loaded, so callers get a text to show
// either way.
const char* NetPageText(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key) : key;
}

// The result of the read is dropped, so a caller that relies on the values has to check them, as
// ReadPlayerSlot does.
TVXSetupPlayerExtra ExtraOf(const TNPlayerEntry& entry) {
  TVXSetupPlayerExtra extra;
  (void)ReadSetupPlayerExtra(entry.record.extra, SETUP_PLAYER_EXTRA_SIZE, extra);
  return extra;
}

}  // namespace

// The limits come from the AI profiles and bonus scripts found on this machine, so a received
// record is judged by what can be used here.
TSetupCheckLimits LocalSetupLimits() {
  TSetupCheckLimits limits;
  limits.aiProfiles = static_cast<u32>(SetupAIProfileNames().size());
  limits.bonuses = static_cast<u32>(SetupBonusScripts().size());
  return limits;
}

bool ReadDescribedSetup(const TNGameDesc& game, const TSetupCheckLimits& limits, TVXGameSetup& out) {
  TVXGameSetup received;
  // The size comes first: the bytes are parsed only if the description states exactly
  // GAME_SETUP_SIZE. On any failure out stays untouched, so the caller keeps its last good setup.
  if (game.gameExtraSize != GAME_SETUP_SIZE || !ReadGameSetup(game.gameExtra, GAME_SETUP_SIZE, received) ||
      CheckGameSetup(received, limits) != ESetupFault::OK) {
    return false;
  }
  out = received;
  return true;
}

// An entry that is present but not active is a closed or reserved place and yields false, like a
// record that fails the checks. out is written only on success.
bool ReadPlayerSlot(const TNPlayerEntry& entry, const TSetupCheckLimits& limits, TVXSetupPlayerExtra& out) {
  if (!entry.present || !entry.active) return false;
  const TVXSetupPlayerExtra extra = ExtraOf(entry);
  if (CheckSetupPlayerExtra(extra, limits) != ESetupFault::OK) return false;
  out = extra;
  return true;
}

// Takes ownership of the shell. The host then publishes its own setup, while a joiner adopts the
// described one, or keeps what it has if that is refused.
void CVXUINetGamePage::TakeShell(std::unique_ptr<CNGameShell> lobbyShell) {
  shell = std::move(lobbyShell);
  if (!shell) return;
  shell->SetOwner(&GameShellEvent);
  shell->SetOwnerData(this);
  if (isHost) {
    // SendSetup writes out shared, so the copy has to be made first.
    shared = setup;
    SendSetup();
  } else if (TakeDescribedSetup()) {
    setup = shared;
  }
  if (auto* chatWindow = GetChat()) chatWindow->SetShell(shell.get());
}

// Ownership goes to the caller as a raw pointer. The owner data is cleared first, so that later
// events find no page in GameShellEvent, and the chat window drops its pointer too.
CNGameShell* CVXUINetGamePage::ReleaseShell() {
  if (shell) shell->SetOwnerData(nullptr);
  if (auto* chatWindow = GetChat()) chatWindow->SetShell(nullptr);
  return shell.release();
}

CVXUIMPChat* CVXUINetGamePage::GetChat() const { return static_cast<CVXUIMPChat*>(chat); }

// A refused description leaves shared at the last accepted setup and is remembered in
// setupRefused.
bool CVXUINetGamePage::TakeDescribedSetup() {
  setupRefused = !ReadDescribedSetup(shell->GetGame(), LocalSetupLimits(), shared);
  return !setupRefused;
}

// False means that no one holds the slot's entry. A place that is present but closed, reserved or
// invalid still returns true, with substitute values. Null pointers are skipped; slot is not
// checked and must be below SETUP_SLOTS.
bool CVXUINetGamePage::GetNetworkSlot(u32 slot, std::string* name, i32* kind, i32* colour, i32* readyOut, i32* race,
                                      i32* team, i32* bonus) {
  const TNPlayerEntry* entry = shell->GetPlayer(shared.owner[slot]);
  if (!entry || !entry->present) return false;
  TVXSetupPlayerExtra extra;
  // A record that fails the checks is never applied: its place reads as closed.
  const bool valid = ReadPlayerSlot(*entry, LocalSetupLimits(), extra);
  if (name) *name = valid ? entry->record.name : "";
  if (kind) *kind = valid ? extra.kind : SLOT_CLOSED;
  if (colour) *colour = valid ? extra.colour : -1;
  // Nobody plays a closed place, so it never holds the start back.
  if (readyOut) *readyOut = valid ? extra.ready : 1;
  if (race) {
    // The player's choice of race counts only on a random map or where the map leaves the race
    // free; otherwise the map's race is reported, whatever the record says.
    const bool chosen = shared.randomMap != 0 || shared.mapRace[slot] == SETUP_RACE_FREE;
    *race = chosen ? (valid ? extra.race : SLOT_RACE_RANDOM) : shared.mapRace[slot];
  }
  if (team) *team = valid ? extra.team : 0;
  if (bonus) *bonus = valid ? extra.bonus : 0;
  return true;
}

// Changes the fields whose pointer is not null and sends the entry. Without a kind the entry
// simply becomes active; with one, the kind decides.
void CVXUINetGamePage::SetNetworkSlot(u32 slot, const char* name, const i32* kind, const i32* colour,
                                      const i32* readyIn, const i32* race, const i32* team, const i32* bonus) {
  const u8 id = shared.owner[slot];
  TNPlayerEntry* entry = shell->GetPlayer(id);
  if (!entry) return;
  entry->active = 1;
  if (name) Utf8CopyTruncated(entry->record.name, name, sizeof entry->record.name);
  // The extra bytes are rewritten as a whole below, so the current values are read first to
  // preserve the fields not passed in.
  TVXSetupPlayerExtra extra = ExtraOf(*entry);
  if (kind) {
    // Two flags encode the place: an open one gets present 0 and active 0, a human or computer 1
    // and 1, a closed one 1 and 0.
    entry->present = *kind != SLOT_OPEN && *kind != SLOT_UNAVAILABLE ? 1 : 0;
    entry->active = *kind == SLOT_COMPUTER || *kind == SLOT_HUMAN ? 1 : 0;
    extra.kind = *kind;
    // Computer players run on the machine that sets them: its datagram
    // gate's address.
    std::unique_ptr<CNetAddr> local;
    CNetGate* gate = shell->GetDatagramGate();
    if (*kind == SLOT_COMPUTER && gate && !gate->GetLocalAddr(local) && local) local->GetSockAddr(entry->record.address);
  }
  if (colour) extra.colour = *colour;
  if (readyIn) extra.ready = *readyIn;
  if (race) extra.race = *race;
  if (team) extra.team = *team;
  if (bonus) extra.bonus = *bonus;
  u8 bytes[SETUP_PLAYER_EXTRA_SIZE];
  WriteSetupPlayerExtra(extra, bytes);
  std::memcpy(entry->record.extra, bytes, sizeof bytes);
  // A joiner remembers what it last wrote to its own place, so that ReclaimLocalPlace can restore
  // it.
  if (!isHost && id == shell->GetLocalSlot()) {
    claimed = entry->present && entry->active;
    // Read back from the entry, after any truncation, so that the later comparison is with a name
    // the table can really hold.
    claimName = entry->record.name;
    claimExtra = extra;
  }
  (void)shell->SendPlayerTable(id);
}

// Puts the joiner's own place back when a received table differs from what it claimed. If nothing
// differs nothing is sent, so a table that already holds the claim draws no answer.
void CVXUINetGamePage::ReclaimLocalPlace() {
  if (isHost || !claimed || !shell) return;
  const i32 id = shell->GetLocalSlot();
  TNPlayerEntry* entry = shell->GetPlayer(id);
  if (!entry) return;
  u8 bytes[SETUP_PLAYER_EXTRA_SIZE];
  WriteSetupPlayerExtra(claimExtra, bytes);
  const bool same = entry->present && entry->active && claimName == entry->record.name &&
                    std::memcmp(entry->record.extra, bytes, sizeof bytes) == 0;
  if (same) return;
  entry->present = 1;
  entry->active = 1;
  Utf8CopyTruncated(entry->record.name, claimName.c_str(), sizeof entry->record.name);
  std::memcpy(entry->record.extra, bytes, sizeof bytes);
  (void)shell->SendPlayerTable(id);
}

void CVXUINetGamePage::SendSetup() {
  if (!shell || !isHost) return;
  // Joiners land only in the map's places: the lobby players no playable
  // place belongs to are held reserved while nobody is there.
  std::array<bool, SETUP_SLOTS> playable{};
  // With two players and owners 0 and 3, ids 0 and 3 are playable, and ids 1 and 2 get reserved if
  // they are empty.
  for (u32 s = 0; s < SETUP_SLOTS && s < shared.players; ++s) {
    if (shared.owner[s] < SETUP_SLOTS) playable[shared.owner[s]] = true;
  }
  bool reservationsChanged = false;
  // Id 0 is never reserved or freed here, nor is an entry that has a gate.
  for (u32 id = 1; id < shell->GetSlotCount() && id < SETUP_SLOTS; ++id) {
    TNPlayerEntry* entry = shell->GetPlayer(static_cast<i32>(id));
    if (!entry || entry->gate) continue;
    const bool reserve = !playable[id];
    // A closed place carries the same flags as a reservation. Its kind tells them apart below, so
    // that a place closed on purpose is not opened again.
    const bool reservedNow = entry->present && !entry->active;
    if (reserve && !entry->present) {
      entry->present = 1;
      entry->active = 0;
      reservationsChanged = true;
      (void)shell->SendPlayerTable(static_cast<i32>(id));
    } else if (!reserve && reservedNow && ExtraOf(*entry).kind != SLOT_CLOSED) {
      entry->present = 0;
      reservationsChanged = true;
      (void)shell->SendPlayerTable(static_cast<i32>(id));
    }
  }
  TNGameDesc& game = shell->GetGame();
  u8 bytes[GAME_SETUP_SIZE];
  WriteGameSetup(shared, bytes);
  std::memcpy(game.gameExtra, bytes, sizeof bytes);
  // Receivers compare this size with GAME_SETUP_SIZE before they read the bytes.
  game.gameExtraSize = static_cast<u8>(GAME_SETUP_SIZE);
  (void)shell->SendGameInfo(-1);
  // The places held or freed change the counts of free places: once more
  // (the second pass changes no reservation).
  if (reservationsChanged) RecountSlots();
}

CUIDialog* CVXUINetGamePage::OpenChat() {
  CDesktop* desk = GetDesktop();
  if (!desk) return nullptr;
  auto* window = MakeWindow<CVXUIMPChat>(desk, shell.get());
  window->SetLocalName(SetupProfileName());
  window->Open();
  TWinRect page;
  GetRect(&page);
  TWinRect r;
  window->GetRect(&r);
  // The window is made on the desktop, so its position is shifted by the page's corner: with the
  // page at 100, 50, a window at 10, 400 moves to 110, 450.
  window->SetRect(WinRectOffset(r, page.left, page.top), 1, 1);
  return window;
}

void CVXUINetGamePage::KickPlayer(u32 player) {
  if (shell) (void)shell->KickPlayer(static_cast<i32>(player));
}

void CVXUINetGamePage::SendStart() {
  if (shell) (void)shell->StartGame();
}

CVXUIMenu* CVXUINetGamePage::MakeLobbyPage() { return MakeWindow<CVXUIMultiplayerLobby>(); }

u32 CVXUINetGamePage::LocalAddress() { return g_LobbyLocalIP; }

// Returns 0 when no address is known, including for a slot out of range.
u32 CVXUINetGamePage::GetPlayerAddress(i32 slot) {
  if (!shell || slot < 0 || slot >= static_cast<i32>(SETUP_SLOTS)) return 0;
  const u8 id = GetActiveSetup().owner[slot];
  const TNPlayerEntry* entry = shell->GetPlayer(id);
  if (!entry) return 0;
  const u8* address = entry->record.address;
  // In an IPv4 socket address the four address bytes start at offset 4, after family and port.
  // Bytes 1, 2, 3, 4 give 0x01020304; all zeros count as no address.
  if (little_endian::GetU16(address) == NET_FAMILY_INET && little_endian::GetU32(address + 4) != 0) {
    // Kept in network order: the first dotted number comes first.
    return static_cast<u32>(address[4]) << 24 | static_cast<u32>(address[5]) << 16 | static_cast<u32>(address[6]) << 8 |
           address[7];
  }
  return id == shell->GetLocalSlot() ? g_LobbyLocalIP : 0;
}

void CVXUINetGamePage::ShowMissingMap(const std::string& text) {
  if (CVXUIMPChat* chatWindow = GetChat()) chatWindow->AddLine(("\n" + text).c_str(), false);
}

// Moves the local player to the next colour no other taken slot uses. From colour 0, with 0 and 1
// taken by others, it ends at 2 if there are at least three colours.
void CVXUINetGamePage::ResolveLocalColour() {
  const u32 local = LocalSlot();
  i32 colour = 0;
  if (GetSlot(local, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr)) {
    const i32 start = colour < 0 ? 0 : colour % SETUP_COLOURS;
    colour = start;
    // One full round at most: if every colour is taken, the search is back at its start and the
    // slot stays as it was.
    for (i32 tries = 0; tries < SETUP_COLOURS; ++tries) {
      bool clash = false;
      for (u32 s = 0; s < SETUP_SLOTS && !clash; ++s) {
        i32 kind = SLOT_OPEN;
        i32 other = -1;
        if (s == local || !GetSlot(s, nullptr, &kind, &other, nullptr, nullptr, nullptr, nullptr)) continue;
        clash = SlotTaken(kind) && other == colour;
      }
      if (!clash) break;
      colour = (colour + 1) % SETUP_COLOURS;
    }
    if (colour != start) SetSlot(local, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  }
  FillPlayerCombos();
  RefreshAllSlots();
  UpdateStartButton();
}

void CVXUINetGamePage::SwapSlots(u32 p, u32 q) {
  if (p >= SETUP_SLOTS || q >= SETUP_SLOTS || p == q) return;
  TVXGameSetup& active = GetActiveSetup();
  if (active.randomMap == 0) {
    // On a fixed map the race belongs to the place, so each player gets the race of the place he
    // moves to. This must precede the owner swap, since slots are looked up through owner:
    // afterwards p would already mean the other player.
    const i32 raceP = active.mapRace[q];
    const i32 raceQ = active.mapRace[p];
    SetSlot(p, nullptr, nullptr, nullptr, nullptr, &raceP, nullptr, nullptr);
    SetSlot(q, nullptr, nullptr, nullptr, nullptr, &raceQ, nullptr, nullptr);
  }
  std::swap(active.owner[p], active.owner[q]);
  PublishSetup();
  FillPlayerCombos();
  RefreshSlot(p);
  RefreshSlot(q);
}

void CVXUINetGamePage::OnGameCancelled() {
  // The message is posted with a delay, so the state may have changed by then; a started game is
  // not interrupted.
  if (started) return;
  const char* text = NetPageText(CancelMessageKey());
  if (CWin32App* app = g_GameShell->OSApp()) {
    (void)UIMessageBox(app, LOBBY_OK_BOX_INI, text, LOBBY_OK_BOX_TEXT, nullptr, GameControlTypes, nullptr);
  }
  if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMultiplayerLobby>());
}

// What first and second mean depends on the code: the affected player comes in either one, and for
// chat second is a pointer to the text.
void CVXUINetGamePage::OnShellEvent(u32 code, intptr_t first, intptr_t second) {
  auto slotOf = [this](intptr_t player) { return SlotOfPlayer(static_cast<u32>(player)); };
  // A negative player means none and is skipped. The slots are recounted before the controls are
  // refreshed.
  auto changed = [&](intptr_t player) {
    if (player < 0) return;
    RecountSlots();
    RefreshSlot(slotOf(player));
    FillPlayerCombos();
    UpdateStartButton();
  };
  switch (code) {
    case NET_LOBBY_NOTE_JOINED:
      RefreshSlot(slotOf(first));
      FillPlayerCombos();
      UpdateStartButton();
      break;
    case NET_LOBBY_NOTE_LOST:
      (void)PostMessage(this, UIM_SETUP_CANCELLED, 0, 0, CANCEL_MESSAGE_DELAY_MS);
      break;
    case NET_LOBBY_NOTE_KICK:
      if (second >= 0 && static_cast<u32>(second) == shell->GetLocalSlot()) kicked = 1;
      if (second >= 0) RefreshSlot(slotOf(second));
      UpdateStartButton();
      break;
    case NET_LOBBY_NOTE_CHAT:
      if (CVXUIMPChat* chatWindow = GetChat()) {
        const TNPlayerEntry* author = shell->GetPlayer(static_cast<i32>(first));
        chatWindow->AddPlayerLine(author ? author->record.name : "", reinterpret_cast<const char*>(second));
      }
      break;
    case NET_LOBBY_NOTE_TABLE:
      // The local place is restored first, so that the colour search works on the claimed record
      // and not on the one just received.
      ReclaimLocalPlace();
      ResolveLocalColour();
      break;
    case NET_LOBBY_NOTE_CHANGED:
      changed(first);
      if (second != first) changed(second);
      break;
    case NET_LOBBY_NOTE_LEFT:
      changed(second);
      break;
    case NET_LOBBY_NOTE_GAME:
      // The host skips this because its own setup is the source. A joiner whose check fails keeps
      // its previous setup, but the page is still redrawn.
      if (!isHost && TakeDescribedSetup()) setup = shared;
      RefreshSummary();
      RefreshAllSlots();
      break;
    case NET_LOBBY_NOTE_STARTED:
      StartGame();
      break;
    case NET_LOBBY_NOTE_RESERVED:
      RefreshSlot(slotOf(second));
      UpdateStartButton();
      break;
    default: break;
  }
}

// The shell knows the page only through its owner data; an event without a shell, or after
// ReleaseShell cleared that data, is dropped.
void GameShellEvent(CNGameShell* shell, u32 code, intptr_t first, intptr_t second) {
  if (auto* page = static_cast<CVXUINetGamePage*>(shell ? shell->GetOwnerData() : nullptr)) {
    page->OnShellEvent(code, first, second);
  }
}

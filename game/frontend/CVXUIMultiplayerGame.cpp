/*
 * Runs the page on which a game is set up, for a single game and for both sides of a network game.
 * GetSlot and SetSlot hide whether a slot's player lives in the page's own array or behind the
 * lobby shell. Messages enter through OnMessage, change a slot or the setup, and RefreshSlot
 * redraws the row from the stored values. PublishSetup renews the key of a changed setup, sends it
 * and updates the page's copy. Refreshing has no effect until Open has set its flag, and the start
 * button leads through a posted countdown to StartGame.
 */
#include "game/frontend/CVXUIMultiplayerGame.h"

#include <cstdio>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/Colours.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/FrontEnd.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/frontend/SetupServices.h"
#include "game/modes/GameShell.h"
#include "zovm/base/Strings.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIImgButton.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/CWin32App.h"

// Set by the start command and lowered by one with each UIM_START_COUNTDOWN message. It is a
// global and not a member, so its value does not belong to one page.
i32 g_StartCountdown = 0;

namespace {

// Names of the peoples and the teams, translated in place once a run.
char g_RaceNames[5][32] = {"Gaul", "Rome", "Carthage", "Iberia", "Random"};
char g_TeamNames[5][32] = {"None", "1", "2", "3", "4"};
// The tables are overwritten by their own translation, so a second pass would look up translated
// words as keys. The flag keeps later pages from doing that.
bool g_NamesTranslated = false;

// The check state (the picture's row) of the state button by slot kind.
constexpr i16 HOST_STATE_CHECKS[5] = {2, 0, 4, 3, 1};
constexpr i16 JOINED_STATE_CHECKS[5] = {2, 0, 4, 1, 255};
// Controls without a use when there is no shell. Open strips their whole style instead of clearing
// single bits.
constexpr u32 SETUP_STYLE_HIDDEN_SINGLE[] = {SETUP_ADDRESS, SETUP_READY, SETUP_CHAT_INPUT, SETUP_CHAT_HISTORY,
                                             37120, 37121, 37122, 37123, 37124, 65537};

// Without a translation table the key itself is the shown text, so keys have to be readable words.
// The result may therefore be the caller's own pointer.
const char* SetupTranslate(const char* key, const char* context) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, context) : key;
}

// The time also feeds the seed and the draw of a computer profile; without an application object
// it is 0.
u32 SetupAppTime() {
  CWin32App* app = g_GameShell->OSApp();
  return app ? app->GetTime() : 0;
}

// Sets or clears the visible, inactive and disabled bits of a control.
void Show(CWindow* control, bool visible, bool inactive, bool disabled) {
  // FindChild results are passed in unchecked, so a control absent from the menu file is simply
  // skipped.
  if (!control) return;
  u32 set = 0;
  // Each of the three bits goes into exactly one of the two masks. The call therefore fixes all
  // three whatever they were before, and leaves the other style bits alone.
  u32 clear = 0;
  (visible ? set : clear) |= WS_VISIBLE;
  (inactive ? set : clear) |= UIS_INACTIVE;
  (disabled ? set : clear) |= UIS_DISABLED;
  control->ModifyStyle(set, clear, 1);
}

// Switches a player combo between a plain field and one with a list. RefreshSlot sets the bit
// whenever it makes that combo inactive.
void SetNoList(CWindow* combo, bool noList) {
  if (combo) combo->ModifyStyle(noList ? SETUP_STYLE_NOLIST : 0, noList ? 0 : SETUP_STYLE_NOLIST, 1);
}

// True when the player may choose the people: on a random map, or where the map leaves the slot's
// people free. Otherwise mapRace holds the fixed people and the race combo is locked.
bool IsRandomOrFree(const TVXGameSetup& setup, u32 slot) {
  return setup.randomMap != 0 || setup.mapRace[slot] == SETUP_RACE_FREE;
}

}  // namespace

i32 StepSlotColour(i32 colour, i32 step, const std::array<bool, SETUP_COLOURS>& taken) {
  // A colour out of range starts one step before the end it should enter from. With twelve
  // colours, -1 and step +1 start at 11 and give 0, while step -1 starts at 0 and gives 11.
  const i32 start = colour < 0 || colour >= SETUP_COLOURS ? (step > 0 ? SETUP_COLOURS - 1 : 0) : colour;
  // Adding the number of colours keeps the sum from going negative, since % keeps the sign in C++:
  // from 0 with step -1 it is (0 - 1 + 12) % 12 = 11.
  i32 next = (start + step + SETUP_COLOURS) % SETUP_COLOURS;
  // The count of tries ends the loop when all colours are taken. With 3 and 4 taken, a step of +1
  // from 2 passes both and stops at 5.
  for (i32 tries = 0; tries < SETUP_COLOURS && taken[static_cast<size_t>(next)]; ++tries) {
    next = (next + step + SETUP_COLOURS) % SETUP_COLOURS;
  }
  return taken[static_cast<size_t>(next)] ? (start + step + SETUP_COLOURS) % SETUP_COLOURS : next;
}

i32 LowestFreeColour(const std::array<bool, SETUP_COLOURS>& taken) {
  for (i32 c = 0; c < SETUP_COLOURS; ++c) {
    if (!taken[static_cast<size_t>(c)]) return c;
  }
  return 0;
}

// The player colours are loaded here because RefreshSlot paints the swatches from that table. The
// setup and the slots get their initial values before Open or a caller fills them.
CVXUIMultiplayerGame::CVXUIMultiplayerGame(bool host) : isHost(host ? 1 : 0) {
  InitSetup(setup);
  if (const CHashIni* constants = g_GameShell->Constants()) LoadPlayerColors(*constants);
  for (u32 i = 0; i < SETUP_SLOTS; ++i) InitSetupSlot(slots[i]);
}

CVXUIMultiplayerGame::~CVXUIMultiplayerGame() {
  // The settings dialog is opened with a pointer to this page, so that link is cut before anything
  // of the page goes away.
  ForgetSettingsPage(this);
  if (chat) {
    delete chat;
    chat = nullptr;
  }
  shell.reset();
  // The combo items point at the page's texts.
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    // The lists are emptied here, in the destructor's body, because the members holding the texts
    // are destroyed right after it while the combos still exist as children of the base class.
    for (u32 offset : {SLOTCTL_PLAYER, SLOTCTL_RACE, SLOTCTL_TEAM, SLOTCTL_BONUS}) {
      if (auto* combo = static_cast<CUIComboBox*>(GetControl(SlotControl(s, offset), CUIComboBox::CLASS_ID))) {
        if (CUISList* list = combo->GetList()) (void)list->RemoveItems(0, list->GetCount(), 0);
      }
    }
  }
}

// The reference may point into the shell's copy, so code that changes it must call PublishSetup to
// bring the page's own copy and the key in line.
TVXGameSetup& CVXUIMultiplayerGame::GetActiveSetup() { return shell ? NetworkSetup() : setup; }

CVXUIMenu* CVXUIMultiplayerGame::MakeLobbyPage() { return MakeWindow<CVXUIMainMenu>(); }

// Maps a position among the usable profiles to the index in the full profile list, which is the
// number the setup stores.
i32 CVXUIMultiplayerGame::UsableAIProfile(u32 n) const {
  return n < usableProfiles.size() ? static_cast<i32>(usableProfiles[n]) : -1;
}

bool CVXUIMultiplayerGame::GetSlot(u32 slot, std::string* name, i32* kind, i32* colour, i32* readyOut, i32* race,
                                   i32* team, i32* bonus) {
  if (slot >= SETUP_SLOTS) return false;
  if (shell) return GetNetworkSlot(slot, name, kind, colour, readyOut, race, team, bonus);
  // Slots are places on the map and the array is indexed by player, so the owner table stands
  // between them. If owner[2] is 5, slot 2 reads slots[5]. An owner out of range means that nobody
  // holds the slot.
  const u32 owner = GetActiveSetup().owner[slot];
  if (owner >= SETUP_SLOTS) return false;
  const TVXSetupSlot& s = slots[owner];
  if (name) *name = s.name;
  if (kind) *kind = s.kind;
  if (colour) *colour = s.colour;
  if (readyOut) *readyOut = s.ready;
  if (race) *race = s.race;
  if (team) *team = s.team;
  if (bonus) *bonus = s.bonus;
  return true;
}

// A null pointer leaves its field as it is, so a caller can change one value without reading the
// others first. The display is not touched; callers refresh the slot themselves.
void CVXUIMultiplayerGame::SetSlot(u32 slot, const char* name, const i32* kind, const i32* colour, const i32* readyIn,
                                   const i32* race, const i32* team, const i32* bonus) {
  if (slot >= SETUP_SLOTS) return;
  if (shell) {
    SetNetworkSlot(slot, name, kind, colour, readyIn, race, team, bonus);
  } else {
    const u32 owner = GetActiveSetup().owner[slot];
    if (owner >= SETUP_SLOTS) return;
    TVXSetupSlot& s = slots[owner];
    if (name) s.name = name;
    if (kind) s.kind = *kind;
    if (colour) s.colour = *colour;
    if (readyIn) s.ready = *readyIn;
    if (race) s.race = *race;
    if (team) s.team = *team;
    if (bonus) s.bonus = *bonus;
  }
  // The kind may have changed, so the host brings the counts up to date. This can publish the
  // setup, which means that a SetSlot call may also send it.
  if (isHost) RecountSlots();
}

void CVXUIMultiplayerGame::RecountSlots() {
  TVXGameSetup& active = GetActiveSetup();
  // Humans do not lower the free count; computers and closed slots do. With 4 players, one human,
  // one computer and one closed slot, free is 4 - 2 = 2 and humans is 1.
  i32 freeCount = active.players;
  i32 humans = 0;
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    i32 kind = SLOT_OPEN;
    if (!GetSlot(s, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr)) continue;
    // Slots past the map's players hold nobody.
    if (s >= active.players) continue;
    if (kind == SLOT_COMPUTER || kind == SLOT_CLOSED) --freeCount;
    if (kind == SLOT_HUMAN) ++humans;
  }
  freeCount = std::max(freeCount, 0);
  // Most slot changes, such as a new colour, leave the counts alone, and returning here spares a
  // new key and another send.
  if (freeCount == setup.free && humans == setup.humans) return;
  active.free = static_cast<u8>(freeCount);
  active.humans = static_cast<u8>(humans);
  PublishSetup();
}

void CVXUIMultiplayerGame::PublishSetup() {
  TVXGameSetup& active = GetActiveSetup();
  // The key is computed from the finished setup and before the send, so that what goes out carries
  // the key that matches it. Change fields first, then call this.
  active.key = ComputeSetupKey(active);
  SendSetup();
  // In a single game both names refer to the same object and there is nothing to copy.
  if (&active != &setup) setup = active;
}

// The defaults of the network side report no player and drop what is stored. A page that is given
// a shell has to override them, because GetSlot and SetSlot then go nowhere else.
bool CVXUIMultiplayerGame::GetNetworkSlot(u32, std::string*, i32*, i32*, i32*, i32*, i32*, i32*) { return false; }
void CVXUIMultiplayerGame::SetNetworkSlot(u32, const char*, const i32*, const i32*, const i32*, const i32*,
                                          const i32*, const i32*) {}
void CVXUIMultiplayerGame::SendSetup() {}

// The reverse of the owner table, read from the page's copy of the setup and not from the shell's.
// Slot 0 as the answer can therefore also mean that the player owns none.
u32 CVXUIMultiplayerGame::SlotOfPlayer(u32 player) const {
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    if (setup.owner[s] == player) return s;
  }
  return 0;
}

u32 CVXUIMultiplayerGame::LocalSlot() const {
  // The shell's number is a player number despite its name here, so it goes through the owner
  // table too. In a single game the local player is player 0.
  return shell ? SlotOfPlayer(shell->GetLocalSlot()) : SlotOfPlayer(0);
}

// The exception lets a slot step away from its own colour without that colour counting as taken;
// -1 excludes no slot. Open and closed slots do not block a colour, nor does a value out of range.
std::array<bool, SETUP_COLOURS> CVXUIMultiplayerGame::TakenColours(i32 except) {
  std::array<bool, SETUP_COLOURS> taken{};
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    if (static_cast<i32>(s) == except) continue;
    i32 kind = SLOT_OPEN;
    i32 colour = -1;
    if (!GetSlot(s, nullptr, &kind, &colour, nullptr, nullptr, nullptr, nullptr)) continue;
    if (SlotTaken(kind) && colour >= 0 && colour < SETUP_COLOURS) taken[static_cast<size_t>(colour)] = true;
  }
  return taken;
}

void CVXUIMultiplayerGame::Open() {
  // Usable computer profiles: not "_..." nor "default".
  usableProfiles.clear();
  const std::vector<std::string>& profiles = SetupAIProfileNames();
  for (u32 i = 0; i < profiles.size(); ++i) {
    const std::string& p = profiles[i];
    if (p.empty() || p[0] == '_' || StrICmp(p.c_str(), "default") == 0) continue;
    // The index in the full list is kept, not the name. With profiles "default", "A", "_x", "B"
    // the result is 1 and 3.
    usableProfiles.push_back(i);
  }
  aiProfileCount = static_cast<u32>(usableProfiles.size());
  if (!g_NamesTranslated) {
    if (g_GameTranslationTable) {
      for (auto& n : g_RaceNames) (void)g_GameTranslationTable->TranslateInPlace(n, sizeof n, "race");
      for (auto& n : g_TeamNames) (void)g_GameTranslationTable->TranslateInPlace(n, sizeof n, "team");
    }
    g_NamesTranslated = true;
  }
  bonusList = SetupBonusScripts();
  {
    const TQuietFill quiet;
    // The items are added in the order of their values, so an item's position in the race, team
    // and bonus combos is the value itself. ComboChanged and RefreshSlot rely on this.
    for (u32 s = 0; s < SETUP_SLOTS; ++s) {
      if (auto* race = static_cast<CUIComboBox*>(GetControl(SlotControl(s, SLOTCTL_RACE), CUIComboBox::CLASS_ID))) {
        for (u32 r = 0; r < 5; ++r) (void)race->AddItem(g_RaceNames[r], r);
      }
      if (auto* team = static_cast<CUIComboBox*>(GetControl(SlotControl(s, SLOTCTL_TEAM), CUIComboBox::CLASS_ID))) {
        for (u32 t = 0; t < 5; ++t) (void)team->AddItem(g_TeamNames[t], t);
      }
      if (auto* bonus = static_cast<CUIComboBox*>(GetControl(SlotControl(s, SLOTCTL_BONUS), CUIComboBox::CLASS_ID))) {
        for (u32 b = 0; b < bonusList.size(); ++b) (void)bonus->AddItem(bonusList[b].name.c_str(), b);
      }
    }
  }
  ready = 0;
  // The profile's slots first, so that the player's colour passes theirs.
  if (!shell) SetupProfileSlots(slots);
  const u32 local = LocalSlot();
  // The profile's colour, passing the colours of the other players.
  i32 colour = SetupProfileColour();
  // The colour is used as an index just below, so a profile value out of range falls back to 0.
  if (colour < 0 || colour >= SETUP_COLOURS) colour = 0;
  const std::array<bool, SETUP_COLOURS> taken = TakenColours(static_cast<i32>(local));
  for (i32 tries = 0; tries < SETUP_COLOURS && taken[static_cast<size_t>(colour)]; ++tries) {
    colour = (colour + 1) % SETUP_COLOURS;
  }
  const TVXGameSetup& active = GetActiveSetup();
  // A random map or a free slot takes the people of the profile; a fixed one takes the map's.
  i32 race = IsRandomOrFree(active, local) ? SetupProfileRace() : active.mapRace[local];
  const i32 human = SLOT_HUMAN;
  const i32 zero = 0;
  const std::string profileName = SetupProfileName();
  // In a single game the people, team and bonus stay as SetupProfileSlots left them. In a network
  // game all fields are written, with team and bonus 0. The local player begins not ready in both
  // cases.
  if (!shell) {
    SetSlot(local, profileName.c_str(), &human, &colour, &zero, nullptr, nullptr, nullptr);
  } else {
    SetSlot(local, profileName.c_str(), &human, &colour, &zero, &race, &zero, &zero);
  }
  // RefreshSlot returns at once while this is 0. The combos are filled before the refresh because
  // a player combo without items is shown locked.
  opened = 1;
  FillPlayerCombos();
  for (u32 s = 0; s < SETUP_SLOTS; ++s) RefreshSlot(s);
  if (isHost) {
    const u32 address = LocalAddress();
    char text[32];
    // The address is in host order, so the highest byte is printed first.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    if (auto* field = static_cast<CUITextW*>(GetControl(SETUP_ADDRESS, CUITextW::CLASS_ID))) (void)field->SetText(text, 1);
    // A single game can start at once. With a shell the button begins disabled until
    // UpdateStartButton finds everybody ready.
    Show(FindChild(SETUP_START), true, false, shell != nullptr);
  } else {
    // A joined player neither starts the game nor changes its settings, so those buttons are
    // hidden, and below them the controls around the host's address as well.
    for (u32 id : {SETUP_START, SETUP_SETTINGS}) {
      if (CWindow* c = FindChild(id)) c->ModifyStyle(UIS_INACTIVE, WS_VISIBLE, 1);
    }
    for (u32 id = 65536; id <= 65545; ++id) {
      if (CWindow* c = FindChild(id)) c->ModifyStyle(0, WS_VISIBLE | UIS_INACTIVE, 1);
    }
  }
  RefreshSummary();
  if (!shell) {
    for (u32 id : SETUP_STYLE_HIDDEN_SINGLE) {
      if (CWindow* c = FindChild(id)) c->SetStyle(0, 1);
    }
  } else {
    chat = OpenChat();
  }
  (void)race;
  CUIIniDialog::Open();
  // After the frame has centred and shown the page.
  if (!notice.empty()) (void)PostMessage(this, UIM_SETUP_NOTICE, 0, 0, 0);
}

void CVXUIMultiplayerGame::SetRect(const TWinRect& next, i32 invalidate, i32 moveChildren) {
  TWinRect before;
  // The old position has to be read before the base class moves the page, because the chat window
  // is shifted by the difference. Moving the page from left 100 to 130 moves the chat 30 to the
  // right and keeps its size.
  GetRect(&before);
  CVXUIMenu::SetRect(next, invalidate, moveChildren);
  if (chat) {
    TWinRect r;
    chat->GetRect(&r);
    chat->SetRect(WinRectOffset(r, next.left - before.left, next.top - before.top), 1, 1);
  }
}

// Adds three items per profile in the order easy, medium, hard, so position n * 3 + k stands for
// usable profile n at strength k. Item 7 is profile 2 at medium. The item's user value is the
// index in the full profile list. Readers take the strength from item % 3, so the order and the
// count of three must stay.
void CVXUIMultiplayerGame::FillAIProfileItems(CUIComboBox& combo) {
  const std::vector<std::string>& profiles = SetupAIProfileNames();
  aiItemTexts.resize(usableProfiles.size());
  static const char* const STRENGTHS[3] = {"easy", "medium", "hard"};
  for (u32 n = 0; n < usableProfiles.size(); ++n) {
    const u32 i = usableProfiles[n];
    std::string display = profiles[i];
    // Starts at the second letter, so "ABC" is looked up as "Abc". The cast to u8 is needed
    // because tolower is undefined for negative char values.
    for (size_t c = 1; c < display.size(); ++c) display[c] = static_cast<char>(std::tolower(static_cast<u8>(display[c])));
    const std::string shown = SetupTranslate(display.c_str(), "AIProfile");
    for (u32 k = 0; k < 3; ++k) {
      const std::string strength = SetupTranslate(STRENGTHS[k], "ai");
      std::string text = shown + "(" + strength + ")";
      // The table's Format lets the arrangement of the two words go through the translation code;
      // without a table the plain form, such as "Abc(easy)", remains.
      if (g_GameTranslationTable) {
        char buffer[512];
        text = g_GameTranslationTable->Format(buffer, sizeof buffer, "%s1(%s2)", shown.c_str(), strength.c_str());
      }
      aiItemTexts[n][k] = std::move(text);
      (void)combo.AddItem(aiItemTexts[n][k].c_str(), i);
    }
  }
}

void CVXUIMultiplayerGame::FillPlayerCombos() {
  const TQuietFill quiet;
  const TVXGameSetup& active = GetActiveSetup();
  // Names of the human slots, kept while the combos point at them.
  std::array<i32, SETUP_SLOTS> kinds{};
  // All kinds and names are collected first, because the combo of one slot lists the humans of the
  // others.
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    kinds[s] = SLOT_OPEN;
    if (!GetSlot(s, &humanNames[s], &kinds[s], nullptr, nullptr, nullptr, nullptr, nullptr)) kinds[s] = SLOT_OPEN;
  }
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    auto* combo = static_cast<CUIComboBox*>(GetControl(SlotControl(s, SLOTCTL_PLAYER), CUIComboBox::CLASS_ID));
    if (!combo || !combo->GetList()) continue;
    (void)combo->GetList()->RemoveItems(0, combo->GetList()->GetCount(), 1);
    // A computer's combo offers profiles and strengths; the others offer the other human slots,
    // with the slot number as user value. ComboChanged tells the two apart by the same kind, so
    // the combos must be refilled whenever a slot changes between computer and something else.
    if (kinds[s] == SLOT_COMPUTER) {
      FillAIProfileItems(*combo);
      CUISList* list = combo->GetList();
      for (i32 item = 0; item < list->GetCount(); ++item) {
        const TListItem* it = list->GetItem(item);
        // Both parts have to match, since three neighbouring items share one profile index.
        if (it && it->user1 == active.aiProfile[s] && item % 3 == active.aiDifficulty[s]) {
          combo->SetCurSel(item, 0);
          break;
        }
      }
    } else {
      for (u32 o = 0; o < SETUP_SLOTS; ++o) {
        if (o != s && kinds[o] == SLOT_HUMAN) (void)combo->AddItem(humanNames[o].c_str(), o);
      }
    }
  }
}

// Brings one row in line with the stored slot: first which controls are visible and usable, by
// kind, host and ready state, then their values. It can also store a people for the slot when none
// has been chosen.
void CVXUIMultiplayerGame::RefreshSlot(u32 s) {
  if (!opened || s >= SETUP_SLOTS) return;
  const TVXGameSetup& active = GetActiveSetup();
  std::string name;
  i32 kind = SLOT_UNAVAILABLE;
  i32 colour = 0;
  i32 slotReady = 0;
  i32 race = SLOT_RACE_RANDOM;
  i32 team = 0;
  i32 bonus = 0;
  // A slot past the map's player count keeps the unavailable kind. Within the count, a slot
  // without a present player is shown as open.
  if (s < active.players && !GetSlot(s, &name, &kind, &colour, &slotReady, &race, &team, &bonus)) kind = SLOT_OPEN;
  CWindow* swatch = FindChild(SlotControl(s, SLOTCTL_SWATCH));
  CWindow* readyButton = FindChild(SlotControl(s, SLOTCTL_READY));
  CWindow* player = FindChild(SlotControl(s, SLOTCTL_PLAYER));
  CWindow* state = FindChild(SlotControl(s, SLOTCTL_STATE));
  CWindow* raceCombo = FindChild(SlotControl(s, SLOTCTL_RACE));
  CWindow* teamCombo = FindChild(SlotControl(s, SLOTCTL_TEAM));
  CWindow* bonusCombo = FindChild(SlotControl(s, SLOTCTL_BONUS));
  auto* playerCombo = ObjectCast<CUIComboBox>(player);
  const bool hasItems = playerCombo && playerCombo->GetList() && playerCombo->GetList()->GetCount() > 0;
  const bool network = shell != nullptr;
  const bool local = s == LocalSlot();
  // The ban on bonuses counts in a network game only; it locks the combo and shows item 0 while
  // the stored bonus stays unchanged.
  const bool bonusesOff = network && setup.noBonus != 0;

  // An empty place shows just the player field and the state button. Only a host who is not ready
  // can use them.
  if (kind == SLOT_OPEN || kind == SLOT_CLOSED) {
    for (CWindow* c : {swatch, readyButton, raceCombo, teamCombo, bonusCombo}) {
      if (c) c->ModifyStyle(UIS_INACTIVE, WS_VISIBLE, 1);
    }
    if (playerCombo && playerCombo->GetTextField()) {
      (void)playerCombo->GetTextField()->SetText(SetupTranslate("Empty", nullptr), 1);
    }
    if (!isHost || ready) {
      Show(state, true, false, true);
      Show(player, true, true, false);
      SetNoList(player, true);
    } else {
      Show(state, true, false, false);
      Show(player, true, false, false);
      SetNoList(player, false);
    }
  } else if (kind == SLOT_UNAVAILABLE) {
    for (CWindow* c : {swatch, readyButton, player, raceCombo, teamCombo, bonusCombo}) {
      if (c) c->ModifyStyle(UIS_INACTIVE, WS_VISIBLE, 1);
    }
    if (state) state->ModifyStyle(UIS_INACTIVE, WS_VISIBLE | UIS_DISABLED, 1);
  } else {
    // The rows this player may edit: the own one and, for the host, the computers'. Being ready
    // locks the choices in them, so they cannot change after the player has agreed.
    if (local || (isHost && kind == SLOT_COMPUTER)) {
      if (!network) {
        if (readyButton) readyButton->ModifyStyle(0, WS_VISIBLE, 1);
      } else {
        Show(readyButton, true, kind == SLOT_COMPUTER, false);
      }
      if (isHost) {
        // The own slot's state button is disabled, so the host cannot close or kick himself.
        Show(state, true, false, local || ready);
      } else {
        Show(state, true, false, true);
      }
      const bool active2 = (isHost || kind == SLOT_COMPUTER) && !ready && hasItems;
      Show(player, true, !active2, false);
      SetNoList(player, !active2);
      if (ready) {
        for (CWindow* c : {swatch, raceCombo, teamCombo, bonusCombo}) Show(c, true, true, false);
      } else {
        Show(swatch, true, false, false);
        Show(teamCombo, true, false, false);
        Show(raceCombo, true, !IsRandomOrFree(active, s), false);
        Show(bonusCombo, true, bonusesOff, false);
      }
    } else {
      Show(swatch, true, kind != SLOT_COMPUTER, false);
      if (!network) {
        if (readyButton) readyButton->ModifyStyle(0, WS_VISIBLE, 1);
      } else {
        Show(readyButton, true, true, false);
      }
      for (CWindow* c : {raceCombo, teamCombo, bonusCombo}) Show(c, true, true, false);
      // Another human's row: its choices are locked for everybody here, but a host who is not
      // ready keeps the state button and, if there are items, the player list.
      if (!isHost || ready) {
        Show(state, true, true, true);
        Show(player, true, true, false);
        SetNoList(player, true);
      } else {
        Show(state, true, false, false);
        Show(player, true, !hasItems, false);
        SetNoList(player, !hasItems);
      }
    }
    const TQuietFill quiet;
    if (auto* combo = ObjectCast<CUIComboBox>(bonusCombo)) combo->SetCurSel(bonusesOff ? 0 : bonus, 0);
    // The free marker is not an item of the race combo. It is replaced by the profile's people, or
    // by random if that is free too, and stored so that the slot holds what the combo shows.
    if (race == SETUP_RACE_FREE) {
      race = SetupProfileRace();
      if (race == SETUP_RACE_FREE) race = SLOT_RACE_RANDOM;
      const i32 stored = race;
      const bool savedOpened = opened;
      // The people chosen for the slot is kept without another refresh.
      opened = 0;
      SetSlot(s, nullptr, nullptr, nullptr, nullptr, &stored, nullptr, nullptr);
      opened = savedOpened;
    }
    if (auto* combo = ObjectCast<CUIComboBox>(raceCombo)) combo->SetCurSel(race, 0);
    if (auto* combo = ObjectCast<CUIComboBox>(teamCombo)) combo->SetCurSel(team, 0);
    if (auto* button = ObjectCast<CUIButton>(readyButton)) button->SetCheck(slotReady > 0 ? 1 : 0, 1);
    if (auto* back = ObjectCast<CUIBkgnd>(swatch)) {
      // A slot without a valid colour is painted with entry 0. The stored colour is not changed.
      const u32 index = colour >= 0 && colour < PLAYER_COLOR_COUNT ? static_cast<u32>(colour) : 0;
      const u32 fill = g_PlayerColors[index] & 0xFFFFFF;
      back->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
      back->Invalidate(nullptr, 1);
    }
    if (kind == SLOT_HUMAN && playerCombo && playerCombo->GetTextField()) {
      (void)playerCombo->GetTextField()->SetText(name.c_str(), 1);
    }
  }
  if (auto* button = ObjectCast<CUIButton>(state)) {
    // The check tables have five entries, so the kind is clamped before it is used as an index.
    // The local slot shows check 1 whatever its kind.
    const i32 k = std::clamp(kind, 0, 4);
    button->SetCheck(local ? 1 : (isHost ? HOST_STATE_CHECKS[k] : JOINED_STATE_CHECKS[k]), 1);
  }
}

void CVXUIMultiplayerGame::RefreshAllSlots() {
  for (u32 s = 0; s < SETUP_SLOTS; ++s) RefreshSlot(s);
}

void CVXUIMultiplayerGame::UpdateStartButton() {
  if (!isHost) return;
  // Without a shell this is false from the start and the button ends up disabled, so StartGame
  // calls this only when there is one. Slots for which GetSlot fails do not hold up the start.
  bool allReady = shell != nullptr;
  for (u32 s = 0; allReady && s < SETUP_SLOTS; ++s) {
    i32 slotReady = 0;
    if (GetSlot(s, nullptr, nullptr, nullptr, &slotReady, nullptr, nullptr, nullptr) && slotReady <= 0) allReady = false;
  }
  Show(FindChild(SETUP_START), true, false, !allReady);
}

// Expects the caller to have set ready already. It stores the value in the local slot before the
// start button and the rows are worked out from it. While the host is ready, the settings button
// is disabled.
void CVXUIMultiplayerGame::ReadyToggle() {
  const i32 value = ready;
  SetSlot(LocalSlot(), nullptr, nullptr, nullptr, &value, nullptr, nullptr, nullptr);
  if (isHost) {
    if (CWindow* settings = FindChild(SETUP_SETTINGS)) {
      settings->ModifyStyle(ready ? UIS_DISABLED : 0, ready ? 0 : UIS_DISABLED, 1);
    }
  }
  UpdateStartButton();
  RefreshAllSlots();
}

// Moves a slot to its next kind. An open one becomes a computer if the map allows any control,
// otherwise closed. A human is removed and the slot closed. A computer becomes closed in a network
// game and open in a single game. A closed one opens again.
void CVXUIMultiplayerGame::PressSlotState(u32 s) {
  if (!isHost || s >= SETUP_SLOTS) return;
  i32 kind = SLOT_OPEN;
  if (!GetSlot(s, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr)) kind = SLOT_OPEN;
  const i32 closed = SLOT_CLOSED;
  const i32 open = SLOT_OPEN;
  switch (kind) {
    case SLOT_OPEN: {
      TVXGameSetup& active = GetActiveSetup();
      // Without a usable computer profile the slot stays open.
      if (active.mapCtrl[s] == SETUP_CONTROL_ANY && aiProfileCount > 0) {
        const i32 colour = LowestFreeColour(TakenColours(-1));
        const i32 race = IsRandomOrFree(active, s) ? SLOT_RACE_RANDOM : active.mapRace[s];
        active.aiDifficulty[s] = 1;
        // The product wraps around at 32 bits, and the remainder picks a position among the usable
        // profiles. With 3 profiles a draw of 7 takes position 1.
        const u32 draw = static_cast<u32>(SetupAppTime() * 0x87654321u);
        active.aiProfile[s] = static_cast<u8>(usableProfiles[draw % aiProfileCount]);
        // Profile and strength are published before the slot becomes a computer, and
        // FillPlayerCombos afterwards selects the item that matches them. The slot is stored as
        // ready, so it does not hold up the start.
        PublishSetup();
        const i32 computer = SLOT_COMPUTER;
        const i32 one = 1;
        const i32 zero = 0;
        SetSlot(s, "", &computer, &colour, &one, &race, &zero, &zero);
        FillPlayerCombos();
      } else if (active.mapCtrl[s] != SETUP_CONTROL_ANY) {
        SetSlot(s, nullptr, &closed, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
      break;
    }
    case SLOT_HUMAN:
      // Kicking needs the player number, hence the owner table; the slot is closed only after
      // that.
      KickPlayer(setup.owner[s]);
      SetSlot(s, nullptr, &closed, nullptr, nullptr, nullptr, nullptr, nullptr);
      FillPlayerCombos();
      break;
    case SLOT_COMPUTER:
      SetSlot(s, nullptr, shell ? &closed : &open, nullptr, nullptr, nullptr, nullptr, nullptr);
      FillPlayerCombos();
      break;
    case SLOT_CLOSED:
      SetSlot(s, nullptr, &open, nullptr, nullptr, nullptr, nullptr, nullptr);
      FillPlayerCombos();
      break;
    default:
      break;
  }
  RefreshSlot(s);
}

void CVXUIMultiplayerGame::SelectAIProfileItem(u32 s, i32 item) {
  // The combo must hold the profile items at this point, since position and user value are read as
  // strength and profile. Item 7 gives strength 7 % 3 = 1.
  auto* combo = static_cast<CUIComboBox*>(GetControl(SlotControl(s, SLOTCTL_PLAYER), CUIComboBox::CLASS_ID));
  const TListItem* it = combo && combo->GetList() ? combo->GetList()->GetItem(item) : nullptr;
  if (!it || item < 0) return;
  TVXGameSetup& active = GetActiveSetup();
  active.aiDifficulty[s] = static_cast<u8>(item % 3);
  active.aiProfile[s] = static_cast<u8>(it->user1);
  PublishSetup();
}

void CVXUIMultiplayerGame::OnMouse(u32 event, const TWinPoint* point) {
  i32 step = 0;
  if (event == (UIM_LBUTTONDOWN | UI_PASSED_UP) || event == 0x8113) step = 1;
  if (event == (UIM_RBUTTONDOWN | UI_PASSED_UP) || event == 0x8123) step = -1;
  if (step == 0 || !point) return;
  for (u32 s = 0; s < SETUP_SLOTS; ++s) {
    CWindow* swatch = FindChild(SlotControl(s, SLOTCTL_SWATCH));
    // RefreshSlot marks a swatch inactive when its row is locked or hidden, and this check is what
    // makes such a swatch ignore clicks.
    if (!swatch || swatch->HasStyle(UIS_INACTIVE) || !swatch->HitTest(*point)) continue;
    i32 colour = -1;
    if (!GetSlot(s, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr)) continue;
    colour = StepSlotColour(colour, step, TakenColours(static_cast<i32>(s)));
    SetSlot(s, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
    RefreshSlot(s);
  }
}

void CVXUIMultiplayerGame::Command(u32 id, i32 check) {
  if (id == SETUP_READY) {
    ready = check;
    ReadyToggle();
  } else if (id == SETUP_SETTINGS) {
    OpenMultiplayerSettings(this);
  } else if (id == SETUP_START) {
    // Disabling the button does not take back a command already on its way, so a second one is
    // stopped here. Otherwise two countdowns would lower the same counter.
    if (countingDown) return;
    countingDown = true;
    for (u32 b : {SETUP_START, SETUP_READY, SETUP_BACK, SETUP_SETTINGS}) {
      if (CWindow* c = FindChild(b)) c->ModifyStyle(UIS_DISABLED, 0, 1);
    }
    g_StartCountdown = START_COUNTDOWN_STEPS;
    (void)PostMessage(this, UIM_START_COUNTDOWN, 0, 0, 0);
  } else if (id == SETUP_BACK) {
    // Saving reads the local slot, which in a network game comes from the shell, so it has to
    // happen before the host drops the shell. Without it the host goes to the main menu, while a
    // joined player keeps the shell and returns to the lobby.
    SaveToProfile();
    if (isHost && shell) shell.reset();
    if (g_MenuFrame) g_MenuFrame->ShowMenu(shell ? MakeLobbyPage() : MakeWindow<CVXUIMainMenu>());
  } else if (id >= 4096 && id < 9 * 4096 && id % 4096 == 1) {
    ready = check;
    // The ready button in a row acts for the whole page, so the page's own button is set to the
    // same check.
    if (auto* button = static_cast<CUIButton*>(GetControl(SETUP_READY, CUIButton::CLASS_ID))) button->SetCheck(static_cast<i16>(check), 1);
    ReadyToggle();
  } else if (id >= 4096 && id < 9 * 4096 && id % 4096 == 0x12) {
    PressSlotState(id / 4096 - 1);
  }
}

// The id is taken apart as in Command. The remainders 2, 0x22, 0x32 and 0x42 are the player, race,
// team and bonus combos.
void CVXUIMultiplayerGame::ComboChanged(u32 id, i32 index) {
  const u32 s = id / 4096 - 1;
  const u32 part = id % 4096;
  if (part == 2) {
    i32 kind = SLOT_OPEN;
    if (!GetSlot(s, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr)) kind = SLOT_OPEN;
    if (kind == SLOT_COMPUTER) {
      SelectAIProfileItem(s, index);
    } else {
      auto* combo = static_cast<CUIComboBox*>(GetControl(id, CUIComboBox::CLASS_ID));
      const TListItem* it = combo && combo->GetList() ? combo->GetList()->GetItem(index) : nullptr;
      // The user value is the number of the other human's slot, not the position in the list,
      // because the own slot and those without a human are left out of it.
      if (it) SwapSlots(s, it->user1);
    }
    return;
  }
  const i32 value = index;
  if (part == 0x22) SetSlot(s, nullptr, nullptr, nullptr, nullptr, &value, nullptr, nullptr);
  if (part == 0x32) SetSlot(s, nullptr, nullptr, nullptr, nullptr, nullptr, &value, nullptr);
  if (part == 0x42) SetSlot(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &value);
  RefreshSlot(s);
}

i32 CVXUIMultiplayerGame::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    Command(static_cast<u32>(msg->param1), static_cast<i32>(msg->param2));
  } else if (msg->id == UIM_START_COUNTDOWN) {
    const i32 n = g_StartCountdown;
    g_StartCountdown = n - 1;
    // With a count of 10 the messages see 10 down to 1 and send the start ten times; the one that
    // sees 0 starts the game. Ten waits of 50 ms make about half a second. A single game waits as
    // well but sends nothing.
    if (n != 0) {
      if (isHost && shell) SendStart();
      (void)PostMessage(this, UIM_START_COUNTDOWN, 0, 0, START_COUNTDOWN_MS);
    } else {
      // Cleared before StartGame, because a failed start leaves the page open and the button must
      // work again.
      countingDown = false;
      SaveToProfile();
      StartGame();
    }
    return 0;
  } else if (msg->id == UIM_SETUP_NOTICE) {
    // The text is taken out before the message box opens, since the box waits for its OK and
    // another notice message must not show the same text twice.
    const std::string text = std::move(notice);
    notice.clear();
    if (!text.empty()) SetupMessage(text);
    return 0;
  } else if (msg->id == UIM_SETUP_CANCELLED) {
    OnGameCancelled();
    return 0;
  } else if (msg->id == UIM_COMBO_SELCHANGE) {
    CWindow* sender = nullptr;
    for (u32 s = 0; s < SETUP_SLOTS && !sender; ++s) {
      for (u32 offset : {SLOTCTL_PLAYER, SLOTCTL_RACE, SLOTCTL_TEAM, SLOTCTL_BONUS}) {
        CWindow* c = FindChild(SlotControl(s, offset));
        // The message carries the sender's address, so it is compared with the combos of the
        // slots. Other combos are left to the base class.
        if (c && msg->sender == WindowAddress(c)) {
          sender = c;
          break;
        }
      }
    }
    if (sender) ComboChanged(sender->GetId(), static_cast<i32>(msg->param1));
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIMultiplayerGame::SetSetup(const TVXGameSetup& record) {
  GetActiveSetup() = record;
  if (shell == nullptr) setup = record;
  // RecountSlots publishes only when the counts differ, so the explicit call after it is needed to
  // send the other fields of the new setup.
  RecountSlots();
  PublishSetup();
  RefreshSummary();
}

void CVXUIMultiplayerGame::RefreshSummary() {
  auto* summary = static_cast<CUITextW*>(GetControl(SETUP_SUMMARY, CUITextW::CLASS_ID));
  if (!summary) return;
  // The summary is built from the page's copy, so that is renewed first. The peoples read from the
  // map below also go into this copy.
  setup = GetActiveSetup();
  if (setup.randomMap == 0) {
    const std::string map = SetupText(setup.map, sizeof setup.map);
    if (chat && !FileExists((map + ".bfzp").c_str())) ShowMissingMap(MissingMapText(setup));
    std::unique_ptr<TVXBasicGameSettings> record;
    // A result of zero means success here. If the map's settings cannot be read, the peoples
    // already in the setup stay.
    if (!CreateGameSettings(map.c_str(), record, shell ? GAME_KIND_MULTI : GAME_KIND_SINGLE, nullptr) && record) {
      for (u32 i = 0; i < SETUP_SLOTS; ++i) setup.mapRace[i] = static_cast<u8>(record->playerdata[i].race);
    }
  }
  (void)summary->SetText(BuildSetupSummary(setup, shell != nullptr).c_str(), 1);
  RefreshAllSlots();
  FillPlayerCombos();
}

// Runs at the end of the countdown. Two outcomes leave the page, with the finished record or to
// the main menu; the other two show a message and fall through to the code that makes the page
// usable again.
void CVXUIMultiplayerGame::StartGame() {
  std::unique_ptr<TVXBasicGameSettings> record;
  TSetupStartFailure failure;
  const ESetupStart prepared = PrepareSetupStart(GetActiveSetup(), *this, record, &failure);
  switch (prepared) {
    case ESetupStart::READY:
      g_FrontEndHost->SetEditorMode(0);
      // Set before the frame is told to end, so that IsStarted already answers true while the page
      // is being closed.
      started = 1;
      if (g_MenuFrame) g_MenuFrame->EndWithResult(std::move(record));
      return;
    case ESetupStart::NO_MAP:
      SetupMessage(MissingMapText(GetActiveSetup()));
      if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
      return;
    case ESetupStart::RANDOM_MAP:
      SetupMessage(RandomMapFailedText(failure));
      break;
    case ESetupStart::FAILED:
      SetupMessage(SetupTranslate("The map cannot be played.", nullptr));
      break;
  }
  // The page stays: its buttons come back.
  for (u32 b : {SETUP_START, SETUP_BACK, SETUP_SETTINGS}) {
    if (CWindow* c = FindChild(b)) c->ModifyStyle(0, UIS_DISABLED, 1);
  }
  // The loop has just enabled the start button. In a network game it must again depend on
  // everybody being ready, so this comes after it.
  if (shell) UpdateStartButton();
}

// The form in which PrepareSetupStart reads the slots. It fills the whole record, and a negative
// number is refused before the cast would turn it into a large one.
bool CVXUIMultiplayerGame::GetSlot(i32 slot, TVXSetupSlot& out) {
  if (slot < 0) return false;
  return GetSlot(static_cast<u32>(slot), &out.name, &out.kind, &out.colour, &out.ready, &out.race, &out.team, &out.bonus);
}

u32 CVXUIMultiplayerGame::GetPlayerAddress(i32) { return 0; }

void CVXUIMultiplayerGame::SaveToProfile() {
  const u32 local = LocalSlot();
  TVXSetupSlot s;
  if (!GetSlot(static_cast<i32>(local), s)) return;
  i32 race = s.race;
  // The free marker is not a choice worth keeping, so what the race combo shows is stored in its
  // place, or random if there is no combo.
  if (race == SETUP_RACE_FREE) {
    auto* combo = static_cast<CUIComboBox*>(GetControl(SlotControl(local, SLOTCTL_RACE), CUIComboBox::CLASS_ID));
    race = combo ? combo->GetCurSel() : SLOT_RACE_RANDOM;
  }
  // In a network game the slots array does not hold the players, so null is passed and only the
  // own choices and the setup are stored.
  StoreSetupChoices(s.colour, race, setup, shell ? nullptr : &slots);
}

void SetupMessage(const std::string& text) {
  CLog& log = GetLog();
  // Logged before the checks below, so the text is kept even when there is no application or
  // desktop to show a box.
  if (log.enabled) log.PrintLine("setup: %s", text.c_str());
  CWin32App* app = g_GameShell->OSApp();
  if (!app || !g_Desktop) return;
  (void)UIMessageBox(app, OK_MESSAGE_BOX_INI, text.c_str(), OK_MESSAGE_BOX_TEXT, nullptr, GameControlTypes, nullptr);
}

CVXUIMultiplayerGame* MakeSingleGamePage() {
  auto* page = MakeWindow<CVXUIMultiplayerGame>(true);
  TVXGameSetup& setup = page->GetSetup();
  const u32 now = SetupAppTime();
  if (!SetupProfileLastSetup(setup)) MakeDefaultSetup(setup, now);
  // A reused setup would bring its old seed along, so a new one is always set. The key is computed
  // last because it has to match the setup with that seed.
  setup.seed = static_cast<u32>(now * 0x87654321u);
  setup.key = ComputeSetupKey(setup);
  return page;
}

#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/GameSetup.h"
#include "game/services/BonusScripts.h"
#include "game/modes/TVXGameSetup.h"

class CNGameShell;
class CUIComboBox;

inline constexpr char MP_GAME_MENU_INI[] = "menuini/MPGameMenu.ini";
// The setup pages' message box: OK is 4098, the text 100.
inline constexpr char OK_MESSAGE_BOX_INI[] = "menuini/okmsgbox.ini";
inline constexpr u32 OK_MESSAGE_BOX_TEXT = 100;

// Posted by the setup page to itself.
inline constexpr u32 UIM_START_COUNTDOWN = 0x17000021;
inline constexpr u32 UIM_SETUP_CANCELLED = 0x1a000001;
inline constexpr u32 UIM_SETUP_NOTICE = 0x1a000002;
// Start messages the host sends before its own game starts, 50 ms apart.
inline constexpr i32 START_COUNTDOWN_STEPS = 10;
inline constexpr u32 START_COUNTDOWN_MS = 50;

// Controls of the setup page. A slot's controls are its number times 4096
// plus the SLOTCTL_ offsets.
enum TSetupPageId : u32 {
  SLOTCTL_SWATCH = 4096,
  SLOTCTL_READY = 4097,
  SLOTCTL_PLAYER = 4098,
  SLOTCTL_STATE = 4114,
  SLOTCTL_RACE = 4130,
  SLOTCTL_TEAM = 4146,
  SLOTCTL_BONUS = 4162,
  SETUP_SUMMARY = 36864,
  SETUP_READY = 36865,
  SETUP_CHAT_HISTORY = 36866,
  SETUP_CHAT_INPUT = 36867,
  SETUP_SETTINGS = 36869,
  SETUP_START = 36870,
  SETUP_BACK = 36871,
  SETUP_ADDRESS = 65536,
};
inline constexpr u32 SlotControl(u32 slot, u32 offset) { return slot * 4096 + offset; }

// Style bits the slot controls are locked and shown with.
inline constexpr u32 SETUP_STYLE_NOLIST = 0x800000;

// Whether a slot of that kind holds a player (a computer or a human).
inline constexpr bool SlotTaken(i32 kind) { return kind != SLOT_OPEN && kind != SLOT_CLOSED; }

// The next colour from colour by step (+1 or -1), wrapping over the twelve
// colours, passing the colours in taken (those of the other players' slots).
// A start of -1 (none chosen) steps from 0 - step. When every colour is taken
// the plain step is the answer.
i32 StepSlotColour(i32 colour, i32 step, const std::array<bool, SETUP_COLOURS>& taken);
// The lowest colour not in taken (0 when all are).
i32 LowestFreeColour(const std::array<bool, SETUP_COLOURS>& taken);

// The page on which a game is set up before it starts: eight player slots,
// the options' summary, the settings dialog, ready and start. It serves a
// single game (no lobby shell; the local player is the host) and both sides
// of a network game (with the lobby shell, which then holds the players and
// the shared copy of the setup).
class CVXUIMultiplayerGame : public CVXUIMenu, public IVXSetupSlots {
  ZV_CLASS(CVXUIMultiplayerGame, CVXUIMenu)

 public:
  explicit CVXUIMultiplayerGame(bool host);
  ~CVXUIMultiplayerGame() override;

  [[nodiscard]] TErrorId LoadMenuIni() override { return LoadMenuFile(MP_GAME_MENU_INI); }
  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  // Swatches: a left click steps the slot's colour up, a right click down.
  void OnMouse(u32 event, const TWinPoint* point) override;
  // Moves the chat window with the page.
  void SetRect(const TWinRect& next, i32 invalidate, i32 moveChildren) override;

  // The setup the page shows: the shell's copy in a network game, else its own.
  TVXGameSetup& GetActiveSetup();
  TVXGameSetup& GetSetup() { return setup; }
  // The fields of slot's player (each optional). False, nothing written, when
  // the network player of the slot is not present.
  bool GetSlot(u32 slot, std::string* name, i32* kind, i32* colour, i32* ready, i32* race, i32* team, i32* bonus);
  // Stores the given fields of slot's player; as host the counts of the
  // setup follow.
  void SetSlot(u32 slot, const char* name, const i32* kind, const i32* colour, const i32* ready, const i32* race,
               const i32* team, const i32* bonus);
  // The first slot the player owns, else 0.
  u32 SlotOfPlayer(u32 player) const;
  // The slot of the local player.
  u32 LocalSlot() const;
  // The host's counts of free places and humans into the setup; when they
  // changed, the key is recomputed and the setup sent.
  void RecountSlots();
  void RefreshSlot(u32 slot);
  void RefreshAllSlots();
  void FillPlayerCombos();
  void UpdateStartButton();
  // Gives a changed setup to everybody: recomputes its key, sends it in a
  // network game and copies the active setup into the page's.
  void PublishSetup();
  // Takes a new setup (from the settings dialog): its key is computed, it is
  // sent and shown.
  void SetSetup(const TVXGameSetup& record);
  // The summary of the setup into its text; the map's fixed peoples.
  void RefreshSummary();
  // Ends the front end with the game of the setup and the slots; a missing
  // map pack shows a message and the main menu instead.
  void StartGame();
  // The local slot's colour and people, the setup and (single game) the
  // slots go to the current profile.
  void SaveToProfile();
  // A text the page shows in its message box once it is open and placed
  // (why the game it started last could not be played).
  void ShowWhenOpen(std::string text) { notice = std::move(text); }

  bool IsHost() const { return isHost != 0; }
  bool IsReady() const { return ready != 0; }
  bool IsStarted() const { return started != 0; }
  CNGameShell* GetShell() const { return shell.get(); }
  const std::vector<TBonusScript>& GetBonusList() const { return bonusList; }
  const std::array<TVXSetupSlot, SETUP_SLOTS>& GetSlots() const { return slots; }
  std::array<TVXSetupSlot, SETUP_SLOTS>& Slots() { return slots; }
  u32 GetAIProfileCount() const { return aiProfileCount; }
  // The index in the computer profile list of the n-th usable profile; -1.
  i32 UsableAIProfile(u32 n) const;

  // The slots as the game start reads them.
  bool GetSlot(i32 slot, TVXSetupSlot& out) override;
  i32 GetLocalSlot() override { return static_cast<i32>(LocalSlot()); }
  bool IsNetworkGame() override { return shell != nullptr; }
  u32 GetPlayerAddress(i32 slot) override;

  // The state button of an open, computer, closed or human slot.
  void PressSlotState(u32 slot);
  // The setup's computer player of a slot as the player combo's selection.
  void SelectAIProfileItem(u32 slot, i32 item);

 protected:
  // The network game's side (a joined player's or host's shell). Without a
  // shell nothing of these is called.
  virtual bool GetNetworkSlot(u32 slot, std::string* name, i32* kind, i32* colour, i32* ready, i32* race, i32* team,
                              i32* bonus);
  virtual void SetNetworkSlot(u32 slot, const char* name, const i32* kind, const i32* colour, const i32* ready,
                              const i32* race, const i32* team, const i32* bonus);
  // Sends the page's active setup to every player.
  virtual void SendSetup();
  // The shell's copy of the setup.
  virtual TVXGameSetup& NetworkSetup() { return setup; }
  // The chat window of a network game (made and opened), or null.
  virtual CUIDialog* OpenChat() { return nullptr; }
  // The host removes a player from the game.
  virtual void KickPlayer(u32 player) {}
  // A human moves to another human's slot.
  virtual void SwapSlots(u32 slot, u32 other) {}
  // One start message of the host's countdown.
  virtual void SendStart() {}
  // The game was cancelled by the host or the local player kicked.
  virtual void OnGameCancelled() {}
  // The page the back button of a joined player returns to.
  virtual CVXUIMenu* MakeLobbyPage();
  // The local address the host shows (host order); 0 without the network.
  virtual u32 LocalAddress() { return 0; }
  // A line for the chat window (a missing map pack before the start).
  virtual void ShowMissingMap(const std::string& text) {}

  std::vector<TBonusScript> bonusList;
  i32 isHost{1};
  i32 ready{0};
  i32 started{0};
  // Start was pressed and its countdown runs: a second press (a double
  // click whose command came before the first was handled) starts nothing.
  bool countingDown{false};
  i32 kicked{0};
  TVXGameSetup setup;
  std::array<TVXSetupSlot, SETUP_SLOTS> slots;
  u32 aiProfileCount{0};
  // The texts of the computer player items, three per usable profile.
  std::vector<std::array<std::string, 3>> aiItemTexts;
  // Indexes of the usable profiles in the computer profile list.
  std::vector<u32> usableProfiles;
  CUIDialog* chat{nullptr};
  std::unique_ptr<CNGameShell> shell;
  u8 opened{0};
  std::string notice;

 private:
  void ReadyToggle();
  void FillAIProfileItems(CUIComboBox& combo);
  void Command(u32 id, i32 check);
  void ComboChanged(u32 id, i32 index);
  // The colours of the slots of taken kinds other than except.
  std::array<bool, SETUP_COLOURS> TakenColours(i32 except);
  // Names of the human slots, which the player combos' items point at.
  std::array<std::string, SETUP_SLOTS> humanNames;
};

// The countdown of the start: the start messages left to send.
extern i32 g_StartCountdown;

// Shows text in the setup pages' message box and waits for its OK.
void SetupMessage(const std::string& text);

// The setup page of a single game: the profile's last setup, else the
// default one, with a new seed.
CVXUIMultiplayerGame* MakeSingleGamePage();

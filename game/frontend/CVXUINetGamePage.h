#pragma once

#include <cstdint>
#include <memory>

#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/modes/TVXGameSetup.h"

class CNGameShell;
class CVXUIMPChat;
struct TNGameDesc;
struct TNPlayerEntry;

// The setup page of a network game: the slots are the lobby shell's player
// records (their 24 extra bytes are the slot's fields), the setup is the
// 240-byte extra of the shell's game description. Only the host changes the
// setup; every player changes its own slot. What a peer sends is checked
// before it is shown or applied.
class CVXUINetGamePage : public CVXUIMultiplayerGame {
  ZV_CLASS(CVXUINetGamePage, CVXUIMultiplayerGame)

 public:
  explicit CVXUINetGamePage(bool host) : CVXUIMultiplayerGame(host) {}

  // Takes the lobby shell (its events now reach this page); the joiner's
  // setup comes from the shell's game description.
  void TakeShell(std::unique_ptr<CNGameShell> lobbyShell);
  // Gives the shell back (a failed join: it belongs to the locator).
  CNGameShell* ReleaseShell();

  // The page's side of the shell's events.
  void OnShellEvent(u32 code, intptr_t first, intptr_t second);
  // After a colour collision: the local slot's colour steps up to the next
  // colour no other player holds.
  void ResolveLocalColour();
  // Human players at p and q trade places; on a fixed map each takes the
  // people the map gives the new place.
  void SwapSlots(u32 p, u32 q) override;
  void OnGameCancelled() override;
  bool WasKicked() const { return kicked != 0; }
  // The message the end of the lobby game shows.
  const char* CancelMessageKey() const {
    return kicked ? "You were kicked from the game" : "The game was canceled by the host";
  }
  CVXUIMPChat* GetChat() const;
  // The setup the description carried was refused (another version).
  bool IsSetupRefused() const { return setupRefused; }

 protected:
  bool GetNetworkSlot(u32 slot, std::string* name, i32* kind, i32* colour, i32* ready, i32* race, i32* team,
                      i32* bonus) override;
  void SetNetworkSlot(u32 slot, const char* name, const i32* kind, const i32* colour, const i32* ready,
                      const i32* race, const i32* team, const i32* bonus) override;
  void SendSetup() override;
  TVXGameSetup& NetworkSetup() override { return shared; }
  CUIDialog* OpenChat() override;
  void KickPlayer(u32 player) override;
  void SendStart() override;
  CVXUIMenu* MakeLobbyPage() override;
  u32 LocalAddress() override;
  // The address of the slot's player as its record carries it (the host
  // writes each connection's address into the records it passes on); this
  // machine's own address for its own slot without one.
  u32 GetPlayerAddress(i32 slot) override;
  // A scenario this machine does not have shows as a chat line.
  void ShowMissingMap(const std::string& text) override;

 private:
  // The description's setup when it passes the checks; false leaves the
  // shared setup as it was.
  bool TakeDescribedSetup();
  // A joiner's own place as it last set it: the host's player table, which
  // may arrive after that (carrying the record the host held before), does
  // not undo it; the place is claimed again and sent.
  void ReclaimLocalPlace();

  TVXGameSetup shared;
  bool setupRefused = false;
  bool claimed = false;
  std::string claimName;
  TVXSetupPlayerExtra claimExtra;
};

// The callback of the shells the lobby makes: hands the event to the page
// that holds the shell.
void GameShellEvent(CNGameShell* shell, u32 code, intptr_t first, intptr_t second);

// What this machine can check a peer's records against: its computer
// profiles and bonus scripts.
TSetupCheckLimits LocalSetupLimits();
// The setup a lobby game's description carries: false (out untouched) unless
// it is a whole setup record that passes the checks.
bool ReadDescribedSetup(const TNGameDesc& game, const TSetupCheckLimits& limits, TVXGameSetup& out);
// A lobby player's slot fields from its record: false (out untouched) while
// the record is not valid or its extra fails the checks; such a record is
// never applied.
bool ReadPlayerSlot(const TNPlayerEntry& entry, const TSetupCheckLimits& limits, TVXSetupPlayerExtra& out);

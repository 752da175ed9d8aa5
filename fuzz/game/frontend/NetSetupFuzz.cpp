// What a network game's peers send, as the lobby and the setup page read it.
// The first byte picks the reader. Even: the rest is a found game's
// description (a search answer's 329 bytes after its header) as the lobby
// lists it. Odd: the rest is the host's stream into a joiner whose game
// carries a setup record and 24-byte player extras; then the description's
// setup and every player's slot are read as the page reads them. A setup or
// slot that is taken must pass the checks; the list text stays within the
// name and its numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/CVXUINetGamePage.h"
#include "game/modes/TVXGameSetup.h"
#include "zovm/net/CNGameShell.h"

namespace {

void IgnoreNote(CNGameShell*, u32, intptr_t, intptr_t) {}

const TSetupCheckLimits& Limits() {
  static const TSetupCheckLimits limits{2, 1, "data/RandomMap"};
  return limits;
}

void ReadFoundGame(const uint8_t* data, size_t size) {
  TFoundGame game;
  std::memcpy(game.description, data, size < sizeof game.description ? size : sizeof game.description);
  // The locator terminates the name before anybody reads it.
  game.description[63] = 0;
  const std::string text = FoundGameText(game);
  if (text.size() > 63 + 64) std::abort();
  if (IsGameOfThisVersion(game)) {
    TVXGameSetup setup;
    if (!ReadGameSetup(game.description + LOBBY_SETUP_OFFSET, GAME_SETUP_SIZE, setup)) std::abort();
    if (setup.humans > setup.players || setup.free > setup.players) std::abort();
  }
  (void)HasRoomToJoin(game);
}

void ReadJoinerStream(const uint8_t* data, size_t size) {
  TNGameDesc game;
  game.SetName("Fuzz");
  game.maxPlayers = 8;
  game.playerExtraSize = SETUP_PLAYER_EXTRA_SIZE;
  game.gameExtraSize = GAME_SETUP_SIZE;
  auto joiner = std::make_unique<CNGameShell>(&IgnoreNote, nullptr, nullptr, CTCPAddr(0x7F000001u, 40445), 1, game);
  joiner->FeedStream(0, data, static_cast<u32>(size));
  TVXGameSetup setup;
  if (ReadDescribedSetup(joiner->GetGame(), Limits(), setup) && CheckGameSetup(setup, Limits()) != ESetupFault::OK) {
    std::abort();
  }
  for (u16 id = 0; id < joiner->GetSlotCount(); ++id) {
    TVXSetupPlayerExtra extra;
    if (!ReadPlayerSlot(*joiner->GetPlayer(id), Limits(), extra)) continue;
    if (extra.colour < -1 || extra.colour > 11 || extra.kind < 0 || extra.kind > 4 || extra.team < 0 || extra.team > 4) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  if (data[0] & 1) {
    ReadJoinerStream(data + 1, size - 1);
  } else {
    ReadFoundGame(data + 1, size - 1);
  }
  return 0;
}

#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zovm/net/CNGameShell.h"

// Lobby shells without sockets for the lobby targets: a host with slots 1 to 3
// joined (slot 2 without a record yet) and a joiner in slot 2 of the same
// table, with the host's record. Replies go nowhere.
namespace lobby_fuzz {

inline void FuzzIgnoreNote(CNGameShell*, u32, intptr_t, intptr_t) {}

inline std::unique_ptr<CNGameShell> FuzzHost() {
  const u8 extra[2] = {1, 2};
  auto host = std::make_unique<CNGameShell>(&FuzzIgnoreNote, 7, "Fuzz", "Host", nullptr, nullptr, 4, 2, extra, 6,
                                            "pw");
  host->GetPlayer(0)->active = 1;
  for (i32 s = 1; s <= 3; ++s) {
    TNPlayerEntry* entry = host->GetPlayer(s);
    entry->present = 1;
    entry->active = s == 2 ? 0 : 1;
    entry->record.SetName("Joined");
  }
  host->GetGame().curPlayers = 3;
  return host;
}

inline std::unique_ptr<CNGameShell> FuzzJoiner() {
  TNGameDesc game;
  game.SetName("Fuzz");
  game.maxPlayers = 6;
  game.curPlayers = 1;
  game.playerExtraSize = 4;
  CTCPAddr host(0x7F000001u, 40445);
  auto joiner = std::make_unique<CNGameShell>(&FuzzIgnoreNote, nullptr, nullptr, host, 2, game);
  joiner->GetPlayer(2)->active = 1;
  // The host's record is in, and status datagrams went to it at these times.
  TNPlayerEntry* hostEntry = joiner->GetPlayer(0);
  hostEntry->present = 1;
  hostEntry->active = 1;
  hostEntry->statusSent = {0, 100, 1000};
  joiner->GetGame().curPlayers = 2;
  return joiner;
}

// The table holds together: the player count is the number of valid records
// (a joiner's own counted even before it is valid), a valid slot is in use,
// names and the game's name are terminated.
inline void FuzzCheckTable(const CNGameShell& shell) {
  u16 valid = 0;
  for (u16 s = 0; s < shell.GetSlotCount(); ++s) {
    const TNPlayerEntry* entry = shell.GetPlayer(s);
    if (entry->active && !entry->present) std::abort();
    if (::strnlen(entry->record.name, sizeof(entry->record.name)) >= sizeof(entry->record.name)) std::abort();
    if (entry->present && entry->active) ++valid;
  }
  const TNPlayerEntry* self = shell.GetPlayer(shell.GetLocalSlot());
  if (!shell.IsHost() && !(self->present && self->active)) ++valid;
  if (shell.GetGame().curPlayers != valid) std::abort();
  if (::strnlen(shell.GetGame().name, sizeof(shell.GetGame().name)) >= sizeof(shell.GetGame().name)) std::abort();
  if (shell.GetMessagesInFlight() != 0) std::abort();
}

}  // namespace lobby_fuzz

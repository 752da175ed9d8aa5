#pragma once

#include <string>

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

// What buildings and settlements ask of the running game: the players'
// statistics records and the local player's command list. The game
// implements it while it runs; the defaults below answer while no game runs
// (nothing is counted, nothing rebuilt). Player indices are 0..15; the game
// drops updates for players whose statistics it does not keep.
class IVXBuildingGame {
 public:
  virtual ~IVXBuildingGame() = default;
  // A command's costs were paid: "gold_used" and "food_used" rise.
  virtual void AddSpent(i32 player, u32 gold, u32 food) { (void)player, (void)gold, (void)food; }
  // A paid command was refunded: "gold_used" and "food_used" each fall by
  // their amount when they hold at least that much.
  virtual void RefundSpent(i32 player, u32 gold, u32 food) { (void)player, (void)gold, (void)food; }
  // Gold spent on a script class (by its registry name) is added to, or
  // taken off, the player's per-class gold.
  virtual void AddClassGold(i32 player, const std::string& className, u32 gold) {
    (void)player, (void)className, (void)gold;
  }
  virtual void SubClassGold(i32 player, const std::string& className, u32 gold) {
    (void)player, (void)className, (void)gold;
  }
  // A settlement's gold production pass: "gold_townhall" rises by the whole
  // production, whether it paid a loan or went to the warehouse.
  virtual void AddGoldTownhall(i32 player, i32 gold) { (void)player, (void)gold; }
  // An outpost's tribute: "gold_outpost" rises.
  virtual void AddGoldOutpost(i32 player, i32 gold) { (void)player, (void)gold; }
  // A settlement changed hands holding this much gold: the old owner's
  // "gold_captured" loses it, the new owner's gains it (an index outside
  // 0..15 on either side is skipped).
  virtual void MoveGoldCaptured(i32 oldPlayer, i32 newPlayer, i32 gold) {
    (void)oldPlayer, (void)newPlayer, (void)gold;
  }
  // The local player's offered commands are rebuilt (a loan was set or paid
  // off, so loan-dependent commands change).
  virtual void RebuildCmdList() {}
};
extern TService<IVXBuildingGame> g_BuildingGame;

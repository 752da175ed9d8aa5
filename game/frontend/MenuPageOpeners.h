#pragma once

#include "zovm/base/CObject.h"

// Pages and screens the menus over a running game and the main menu open.
//
// Save kinds: 1 adventure, 2 scenario, 3 replay. Origins: 1 main menu,
// 2 in-game menu, 3 end-of-game menu (0: none, the page returns nowhere).
TErrorId OpenSavePage(i32 kind, i32 origin);
TErrorId OpenLoadPage(i32 kind, i32 origin);

// The statistics screen over the running game (g_StatisticsScreen).
void ShowStatisticsScreen();
void CloseStatisticsScreen();

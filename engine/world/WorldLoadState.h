#pragma once

// Whether a saved game is being read. While it is, objects that are made
// start no scripts of their own: their threads come back from the save. Set
// by the game's load for its duration (CLoadingSavedGameScope).
extern bool g_LoadingSavedGame;
// The "version" of the saved game being read (objects read older layouts by
// it); the version this program writes while no older save is read.
inline constexpr int SAVED_GAME_VERSION = 109;
// The first version that saves the pathfinder's search budget (the routes
// it turned away, PathBudget.h); older saves load with none carried.
inline constexpr int PATH_BUDGET_SAVE_VERSION = 105;
// The first version that saves the talks scripts wait for ("WaitList");
// older saves load with none waiting.
inline constexpr int WAIT_LIST_SAVE_VERSION = 106;
// The first version that saves the routes units ordered together share
// and the walks' searches that reached nothing (SharedRoutes.h); older
// saves load with none kept.
inline constexpr int SHARED_ROUTES_SAVE_VERSION = 107;
// The first version that saves a shared route's search status (a partial
// route is shared too); older saves kept only routes that reached the place.
inline constexpr int SHARED_ROUTE_STATUS_SAVE_VERSION = 109;
extern int g_SavedGameVersion;

// Sets g_LoadingSavedGame for its lifetime and restores the previous value.
class CLoadingSavedGameScope {
 public:
  CLoadingSavedGameScope() : previous(g_LoadingSavedGame) { g_LoadingSavedGame = true; }
  ~CLoadingSavedGameScope() { g_LoadingSavedGame = previous; }
  CLoadingSavedGameScope(const CLoadingSavedGameScope&) = delete;
  CLoadingSavedGameScope& operator=(const CLoadingSavedGameScope&) = delete;

 private:
  bool previous;
};

#pragma once

#include <string>
#include <vector>

#include "game/buildings/CVXTownHall.h"
#include "zovm/base/SeamServices.h"
#include "zovm/gfx/TWinRect.h"

class CScriptVM;
class CVXMap;
class CVXEnvironment;

// The adventure's inns live in the game's environment under "/Inns/": the
// count of indices ever used at "/Inns/", entry i's existence flag at
// "/Inns/<i>" (1 exists, 0 free) and its fields at "/Inns/<i>/<field>"
// ("map_folder", "name", "display_name", "state", "x", "y"). An entry's
// path is its key followed by "/"; "" stands for no entry. The environment
// travels with the saved game, so the entries persist across the maps.

// Entry states: shown open, shown closed, not shown.
inline constexpr i32 INN_OPEN = 1;
inline constexpr i32 INN_CLOSED = 2;
inline constexpr i32 INN_HIDDEN = 3;

inline constexpr char INNS_ROOT[] = "/Inns/";
// The names and texts of an entry are cut to this many bytes when written
// and when read (a save may carry anything).
inline constexpr std::size_t INN_TEXT_LIMIT = 255;
// Indices beyond this are never looked at or made, whatever count a save
// holds at "/Inns/".
inline constexpr i32 INNS_INDEX_LIMIT = 4096;

// What the inns ask of the running game: its current map folder and its map
// table (map folder to map name). The game registers it while it lives;
// without one no map is known.
class IVXInnsGame {
 public:
  virtual ~IVXInnsGame() = default;
  // The folder name of the map the game plays. Default: "".
  virtual std::string CurrentMapFolder() { return {}; }
  // The map name the table holds for a folder; false when the folder is not
  // in it. Default: false.
  virtual bool MapNameOfFolder(const std::string& folder, std::string& name) {
    (void)folder;
    (void)name;
    return false;
  }
  // The folder of the first map (in folder order) whose name equals the
  // argument exactly; false when none. Default: false.
  virtual bool MapFolderOfName(const std::string& name, std::string& folder) {
    (void)name;
    (void)folder;
    return false;
  }
};
extern TService<IVXInnsGame> g_InnsGame;

// The game translation of key with "%s1" standing for name (untranslated
// without a table).
std::string InnText(const char* key, const std::string& name);
// "/Inns/<index>".
std::string InnsEntryKey(i32 index);
// The value of "/Inns/" (negative values read 0).
i32 InnsGetCount(const CVXEnvironment& env);
// The path of entry index while its key holds a non-zero value, else "".
std::string InnsGetPath(const CVXEnvironment& env, i32 index);
// The index a path names (-1 for "" or anything that is no entry path).
i32 InnsIndexOfPath(const std::string& path);
// The first existing entry whose "map_folder" and "name" equal the
// arguments exactly, else "".
std::string InnsFind(const CVXEnvironment& env, const std::string& mapFolder, const std::string& name);
// A new entry for the hall in the first free index (or a new one): on the
// game's current map folder, unnamed, state 3 at (0, 0); the hall takes its
// index. "" (nothing changed) when every index up to the limit is taken.
std::string InnsAddEntry(CVXEnvironment& env, CVXTownHall& hall);
// Frees the entry (its flag 0, its fields erased); the count stays.
void InnsRemoveEntry(CVXEnvironment& env, const std::string& path);

TWinPoint InnsGetPos(const CVXEnvironment& env, const std::string& path);
void InnsSetPos(CVXEnvironment& env, const std::string& path, TWinPoint pos);
std::string InnsGetName(const CVXEnvironment& env, const std::string& path);
std::string InnsGetDisplayName(const CVXEnvironment& env, const std::string& path);
std::string InnsGetMapFolder(const CVXEnvironment& env, const std::string& path);
void InnsSetDisplayName(CVXEnvironment& env, const std::string& path, const std::string& text);
// Writes the name; an empty display name becomes the name too.
void InnsSetName(CVXEnvironment& env, const std::string& path, const std::string& name);
// The state clamped to 1..3 (absent: 1).
i32 InnsGetState(const CVXEnvironment& env, const std::string& path);
void InnsSetState(CVXEnvironment& env, const std::string& path, i32 state);
// The map name of the entry's map folder in the game's table, "" when absent.
std::string InnsGetMapDisplayName(const CVXEnvironment& env, const std::string& path);

// The inns of a map built from its files (its first visit in an
// adventure): every town hall of kind "Inn" with a script name and no entry
// of its own takes the entry of that name on the current map folder, or a
// new one, named after the hall (the name is the entry point a party
// travelling there arrives at) and open. Unnamed halls are left alone: they
// get their entry when a script or the panel first asks for it. Halls are
// taken in the map's scan order. Answers the number of halls given an entry.
i32 InnsNameMapEntries(CVXEnvironment& env, CVXMap& map);

// One line of the inn travel panel: an entry shown open or closed.
struct TInnTravelEntry {
  std::string path;
  std::string name;  // the inn's "name": the entry point the party arrives at
  std::string displayName;
  std::string mapFolder;
  std::string mapName;  // the map table's name of mapFolder ("" unknown)
  i32 state = INN_OPEN;
  TWinPoint pos;
  // "Click to visit this inn (<name>)." or "This inn (<name>) is closed.",
  // through the game's texts when they are loaded.
  std::string text;
  bool CanVisit() const { return state == INN_OPEN; }
};
// The panel's list: the existing entries in index order, those in state 3
// left out.
std::vector<TInnTravelEntry> InnTravelList(const CVXEnvironment& env);

// The trip the panel starts when the player picks an open inn. The adventure
// game answers it (it changes the map when the inn stands on another one);
// without one, false: nobody travels.
class IVXInnTravel {
 public:
  virtual ~IVXInnTravel() = default;
  // Travels the party to the entry's inn; whether the trip starts.
  virtual bool TravelTo(const TInnTravelEntry& entry) {
    (void)entry;
    return false;
  }
};
extern TService<IVXInnTravel> g_InnTravel;
// The panel's pick of line `row` of the list: false for a row outside the
// list or a closed inn, else what the trip answers.
bool InnTravelPick(const std::vector<TInnTravelEntry>& list, std::size_t row);

// The in-game interface's inn travel dialog, which "Building::PopTransportationUI"
// opens for an inn. The running program registers the interface's
// dialog; without it nothing opens.
class IVXInnTravelDialog {
 public:
  virtual ~IVXInnTravelDialog() = default;
  // Opens the dialog for the inn unless one is open. Default: nothing.
  virtual void Open(CVXTownHall& inn) { (void)inn; }
  // Closes the open dialog, if any. Default: nothing.
  virtual void Close() {}
};
extern TService<IVXInnTravelDialog> g_InnTravelDialogHost;
// Closes the inn travel dialog when one is open (the adventure game calls it
// when a map change is asked for; the dialog may be the one picking).
void CloseInnTravelDialog();

// The town hall's view of the inns over g_Environment and g_InnsGame (the
// running game registers it for g_TownHallInns).
class CVXEnvironmentInns : public IVXTownHallInns {
 public:
  std::string EntryPath(i32 index) override;
  std::string EntryName(i32 index) override;
  std::string EntryMapFolder(i32 index) override;
  std::string CurrentMapFolder() override;
};

// "GetInnState" and "SetInnState" by map and inn name and by town hall (the
// game's registrar slot "inn functions").
i32 RegisterInnBindings(CScriptVM& vm);

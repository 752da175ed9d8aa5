#pragma once

#include <string>
#include <vector>

#include "game/frontend/CVXUIMenu.h"

inline constexpr char ADVENTURE_MENU_INI[] = "menuini/AdventureMenu.ini";
// The folder of the adventures: one pack "<name>.bfzp" (any case) each.
inline constexpr char ADVENTURE_FOLDER[] = "adventures/";
// Longest entry name the list takes (the game folder path stays bounded).
inline constexpr u32 ADVENTURE_NAME_LIMIT = 255;

// Controls of the adventure menu's template.
enum TAdventureMenuId : u32 {
  ADVMENU_LIST = 4097,
  ADVMENU_INFO = 4098,
  ADVMENU_DIFFICULTY = 4099,
  ADVMENU_START = 4101,
  ADVMENU_BACK = 4102,
  ADVMENU_CLOSE = 51728,
  ADVMENU_INFO_SCROLL = 0x100206,
  ADVMENU_INFO_SCROLL_DECOR = 0x100205,
  ADVMENU_LIST_SCROLL = 0x100106,
  ADVMENU_LIST_SCROLL_DECOR = 0x100105,
};

// One adventure of the list: its title and its pack's name without the
// extension.
struct TAdventureEntry {
  std::string title;
  std::string folder;
};

// The names of a folder's entries that are adventure packs: files (not
// folders) whose extension after the last "." is "bfzp" in any case; each
// without the extension. Overlong names are left out.
std::vector<std::string> AdventurePackNames(const std::vector<std::pair<std::string, bool>>& entries);

// The page on which the player chooses an adventure and its difficulty
// and starts it.
class CVXUIAdventureMenu : public CVXUIMenu {
  ZV_CLASS(CVXUIAdventureMenu, CVXUIMenu)

 public:
  CVXUIAdventureMenu() = default;
  ~CVXUIAdventureMenu() override;

  [[nodiscard]] TErrorId LoadMenuIni() override { return LoadMenuFile(ADVENTURE_MENU_INI); }
  // Fills the difficulty and the list; without an adventures folder a new
  // main menu replaces the page.
  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  // Lists every adventure whose settings can be made, sorted by title
  // without regard to case. "Unknown error" without the list; the folder
  // search's error (the adventures found so far stay listed).
  [[nodiscard]] TErrorId FillAdventureList();
  void ShowAdventureInfo();
  // Ends the front end with the selected adventure at the chosen
  // difficulty; "Unknown error" (nothing happens) without a selection or
  // when its settings cannot be made.
  [[nodiscard]] TErrorId StartAdventure();

  const std::vector<TAdventureEntry>& GetEntries() const { return entries; }

 private:
  // The listed adventures (the list items point at their titles) and the
  // difficulty texts of the combo box.
  std::vector<TAdventureEntry> entries;
  std::vector<std::string> difficulties;
};

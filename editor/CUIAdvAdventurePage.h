#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/CUIAdvMapsListPage.h"

class CBitmap;
class CUIButton;
class CUIComboBox;

// The top item of an adventure's explorer and its page: on tab 1 the
// adventure's description (name, author, description, start map, start
// player, the people whose interface the adventure shows) and its global
// map picture, imported from a BMP; on tab 2 the maps list.

inline constexpr char ADVENTURE_PAGE[] = "EditorIni/AdvAdventure.ini";
inline constexpr char GLOBAL_MAP_FILE[] = "CurrentGame//global_map.bmp";
inline constexpr char GLOBAL_MAP_TOPIC[] = "global map image";
// The stored picture and its preview on the page.
inline constexpr i16 GLOBAL_MAP_WIDTH = 640;
inline constexpr i16 GLOBAL_MAP_HEIGHT = 480;
inline constexpr i16 GLOBAL_MAP_PREVIEW_WIDTH = 256;
inline constexpr i16 GLOBAL_MAP_PREVIEW_HEIGHT = 192;
// The people of the interface, by number.
inline constexpr const char* INTERFACE_PEOPLES[] = {"Gaul", "Rome", "Carthage", "Iberia"};
enum TAdventureControl : u32 {
  ADVENTURE_NAME = 0x1007002,
  ADVENTURE_AUTHOR = 0x1007005,
  ADVENTURE_DESCRIPTION = 0x1007008,
  ADVENTURE_START_MAP = 0x100700B,
  ADVENTURE_START_PLAYER = 0x100700D,
  ADVENTURE_PEOPLE = 0x100700F,
  ADVENTURE_IMPORT_PATH = 0x1007011,
  ADVENTURE_IMPORT = 0x1007013,
  ADVENTURE_PREVIEW = 0x1007018,
};
// The start player's box lists this many players.
inline constexpr i32 ADVENTURE_PLAYERS = 8;

// The picture at path as the stored global map: 640 x 480, 5-5-5 pixels,
// whatever its size. The load error ("NOBMPFILE" and the like; BADPARAMS
// for pixels neither 15 nor 24 bits) and no picture.
[[nodiscard]] TErrorId LoadGlobalMapPicture(const char* path, std::unique_ptr<CBitmap>& out);
// Stores the picture at path as the global map (target) through a
// replacing write (the old picture stays on any failure).
[[nodiscard]] TErrorId ImportGlobalMap(const char* path, const char* target = GLOBAL_MAP_FILE);

class CUIAdvAdventurePage final : public CUIAdvMapsListPage {
 public:
  CUIAdvAdventurePage(CWindow* dialog, CUIAdvBrowseable* owningItem);
  ~CUIAdvAdventurePage() override;

  void Open() override;
  void Refresh() override;
  void Reload() override;
  [[nodiscard]] TErrorId Apply() override;
  void OnTopicChanged(const char* topic) override;
  i32 OnMessage(TMessage* msg) override;

  // The folders of the start map box's entries, in order.
  const std::vector<std::string>& GetStartMaps() const { return startMaps; }
  const CBitmap* GetPreview() const { return preview.get(); }
  // The error of the last import, null after a good one.
  TErrorId GetImportError() const { return importError; }

 private:
  CUIComboBox* Combo(u32 id);
  void FillStartMaps();
  void BuildPreview();
  void DropPreview();
  void Import();

  std::vector<std::string> startMaps;
  std::vector<std::string> startTitles;
  std::vector<std::string> peoples;
  std::unique_ptr<CBitmap> preview;
  CUIButton* previewButton = nullptr;
  TErrorId importError = nullptr;
};

class CUIAdvAdventureItem final : public CUIAdvBrowseable {
 public:
  CUIAdvAdventureItem();

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;
};

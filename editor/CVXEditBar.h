#pragma once

#include <memory>

#include "zovm/ui/CUIIniDialog.h"

// The two bars' templates.
inline constexpr char EDITOR_INFO_BAR_INI[] = "editorini/infobareditor.ini";
inline constexpr char EDITOR_COMMAND_BAR_INI[] = "editorini/cmdbareditor.ini";
// The command bar sits over the top 80 pixels, the info bar over the bottom 54.
inline constexpr i32 EDITOR_COMMAND_BAR_HEIGHT = 80;
inline constexpr i32 EDITOR_INFO_BAR_HEIGHT = 54;

// The command bar's buttons.
enum TEditBarCommand : u32 {
  EDITCMD_ZOOM_MAP = 4096,
  EDITCMD_RANDOM_MAP = 4097,
  EDITCMD_MAP_TOOLS = 4098,
  EDITCMD_MINIMAP = 4099,
  EDITCMD_EXPLORER = 4100,
  EDITCMD_OBJECT_PROPERTIES = 4101,
  EDITCMD_HIDE_WINDOWS = 4102,
  EDITCMD_NEW_SCENARIO = 4103,
  EDITCMD_NEW_ADVENTURE = 4104,
  EDITCMD_OPEN_ADVENTURE = 4105,
  EDITCMD_OPEN_SCENARIO = 4106,
  EDITCMD_SAVE = 4107,
  EDITCMD_SAVE_AS = 4108,
  EDITCMD_TEST = 4109,
  EDITCMD_QUIT = 4119,
  EDITCMD_NEXT_SEASON = 4120,
};

enum class EVXEditBarKind : u8 { Info, Command };

// One of the editor's two bars: an INI dialog whose controls show their help
// text on the game's status line while the mouse is over them; the command
// bar runs its buttons' commands.
class CVXEditBar : public CUIIniDialog {
  ZV_CLASS(CVXEditBar, CUIIniDialog)

 public:
  // The bar of that kind from its template, opened and placed on the
  // desktop's edge; null when the template cannot be loaded (logged).
  static std::unique_ptr<CVXEditBar> Make(EVXEditBarKind kind, CWindow& desktop);

  CVXEditBar(CWindow* owner, EVXEditBarKind barKind);
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  EVXEditBarKind GetKind() const { return kind; }

 private:
  EVXEditBarKind kind;
};

// What the command bar's button does; also the keys and tests' way in.
void RunEditorCommand(u32 command);
// Quit: with unsaved changes the save question first (yes saves, a new or
// read-only game through save-as; cancel keeps the editor open).
void QuitEditor();

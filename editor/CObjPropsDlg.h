#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "engine/core/Forward.h"
#include "zovm/ui/CUIIniDialog.h"

class CUIComboBox;
class CUISList;
class CVXScriptObj;

// The object properties dialog: one building, one wagon, one unit or several
// objects edited on up to seven pages (the layout of the selection's kind in
// "EditorIni/AdvObjProps.ini"), in a frame of its own. The dialog keeps
// handles only and resolves them at each use: an object deleted meanwhile is
// left out. Every change marks the scenario modified and reaches the map
// objects at once; the pack is written by the editor's save only.

inline constexpr char OBJ_PROPS_INI[] = "EditorIni/AdvObjProps.ini";
inline constexpr char OBJ_PROPS_FRAME_NAME[] = "AdvObjPropsParent";
inline constexpr char OBJ_PROPS_BUILDING[] = "AdvBuildingProps";
inline constexpr char OBJ_PROPS_WAGON[] = "AdvWagonProps";
inline constexpr char OBJ_PROPS_UNIT[] = "AdvUnitProps";
inline constexpr char OBJ_PROPS_MULTIPLE[] = "AdvMultipleUnitsProps";
// The topic the dialog follows (and the items locator sends).
inline constexpr char OBJ_PROPS_TOPIC[] = "ObjProps";
// Each new frame stands this much further right and down than the one
// before; past the wrap the cascade starts at 0 again.
inline constexpr i32 OBJ_PROPS_CASCADE_STEP = 20;
inline constexpr i32 OBJ_PROPS_CASCADE_WRAP = 150;
inline constexpr i32 OBJ_PROPS_FRAME_LEFT = 10;
inline constexpr i32 OBJ_PROPS_FRAME_TOP = 80;
// Numeric limits of the fields.
inline constexpr i32 OBJ_PROPS_MAX_CARGO = 10000;
inline constexpr i32 OBJ_PROPS_MAX_POPULATION = 10000;
// The maximum population of a settlement that has none.
inline constexpr i32 SETTLEMENT_NO_POPULATION = -15000000;

// Controls of the layouts (page = top byte).
enum TObjPropsControl : u32 {
  OBJP_PAGE_BUTTON = 0x30000,  // + page 1..7
  OBJP_LINES = 0x1000002,
  OBJP_OWNER = 0x1000004,
  OBJP_NAME = 0x1000007,
  OBJP_HEALTH = 0x100000A,
  OBJP_SELECT = 0x100000D,
  OBJP_DISPLAY_NAME = 0x1000033,
  OBJP_INN = 0x1000036,
  OBJP_SELECT_ALL = 0x1000037,
  OBJP_GROUP = 0x2000001,
  OBJP_GROUP_ADD = 0x2000002,
  OBJP_GROUPS = 0x2000004,
  OBJP_GROUP_REMOVE = 0x2000005,
  OBJP_TOWN_NAME = 0x3000003,
  OBJP_TOWN_OWNER = 0x3000005,
  OBJP_GOLD = 0x3000008,
  OBJP_FOOD = 0x300000B,
  OBJP_POPULATION_FIRST = 0x300000C,  // the controls a settlement without population hides
  OBJP_POPULATION = 0x3000011,
  OBJP_MAX_POPULATION = 0x3000014,
  OBJP_STATE_HEALTH = 0x4000003,
  OBJP_TEMPLATE = 0x4000006,
  OBJP_MESSENGER = 0x4000008,
  OBJP_PARTY = 0x400000A,
  OBJP_LEVEL = 0x400000B,
  OBJP_CARGO = 0x400001B,
  OBJP_NO_AI = 0x400001F,
  OBJP_NO_FOOD = 0x4000021,
  OBJP_CARGO_GOLD = 0x4020021,
  OBJP_CARGO_FOOD = 0x4020022,
  OBJP_PICTURE = 0x5000003,
  OBJP_CLASS = 0x500000C,
  OBJP_SLOT_FIRST = 0x6000001,  // .. 0x6000004
  OBJP_ITEMS = 0x7000002,
  OBJP_ITEM_REMOVE = 0x7000003,
};
inline constexpr i32 OBJ_PROPS_SLOTS = 4;
inline constexpr i32 OBJ_PROPS_PAGES = 7;

// What the dialog reaches beyond itself; an empty hook does nothing.
struct TObjPropsHooks {
  // The inn positions dialog of the town hall (the inn button).
  std::function<void(THandle hall)> openInnPositions;
  // The groups dialog on one group (a double-click on the objects' groups).
  std::function<void(const std::string& group)> showGroup;
  // A unit named, renamed or unnamed: the explorers' named units follow.
  std::function<void(THandle unit, const std::string& name)> unitNameChanged;
};
extern TObjPropsHooks g_ObjPropsHooks;

// The frame a dialog lives in ("AdvObjPropsParent"): a press brings it to the
// front; one of the editor windows the toggle hides.
class CObjPropsFrame : public CUIIniDialog {
 public:
  explicit CObjPropsFrame(CWindow* owner);
  // Its dialog goes first (it writes what it holds), then the frame leaves
  // the list of frames.
  ~CObjPropsFrame() override;
  void OnMouse(u32 event, const TWinPoint* point) override;
};

class CObjPropsDlg : public CUIAdvObjectPage {
  ZV_CLASS(CObjPropsDlg, CUIAdvObjectPage)

 public:
  // owningItem null for a dialog in a frame of its own.
  CObjPropsDlg(CWindow* frame, CUIAdvBrowseable* owningItem, const std::vector<u16>& handles);
  // Trims and applies the two name fields.
  ~CObjPropsDlg() override;

  i32 OnMessage(TMessage* msg) override;
  // A listed handle, "ObjProps" or "Selection": every page; "Groups" page 2,
  // "Settlements" page 3, "ItemTypes" pages 6 and 7, "Players" pages 1 and 3.
  void OnTopicChanged(const char* topic) override;
  // Fills every page the layout has.
  void Refresh() override;

  // The first object's script name (a unit's through the named-units hook,
  // an outpost's explorer item renamed, an inn's entry named).
  void SetObjectName(const std::string& text);
  // The first object's display name (an inn's entry follows).
  void SetObjectDisplayName(const std::string& text);

  // The live script objects of the list, in list order.
  std::vector<CVXScriptObj*> LiveObjects() const;
  bool HasPage(u32 page) const;

 private:
  void FillPages(u32 pageBits);
  void FillGeneral(const std::vector<CVXScriptObj*>& live);
  void FillGroups(const std::vector<CVXScriptObj*>& live);
  void FillSettlement(const std::vector<CVXScriptObj*>& live);
  void FillState(const std::vector<CVXScriptObj*>& live);
  void FillPicture(const std::vector<CVXScriptObj*>& live);
  void FillSlots(const std::vector<CVXScriptObj*>& live);
  void FillItemList(const std::vector<CVXScriptObj*>& live);

  // The handlers of the controls' notices; true when handled.
  bool OnTextChanged(u32 id);
  bool OnCommand(u32 id, i32 check);
  bool OnComboChanged(u32 id, i32 index);
  bool OnListNotice(u32 id, u32 notice, i32 index);
  void OnGroupButton(bool add);
  void TrimField(u32 id);
  void ApplySlots();
  void PickIntoDefaultTool(const std::vector<THandle>& handles, bool centreOnBox);

  i32 ReadNumber(u32 id) const;
  CUIComboBox* Combo(u32 id) const;
  CUISList* List(u32 id) const;
  bool filling = false;
};

// Opens the dialog over the selection's script objects (a frame of its own
// when frame is null; page 1, or the page given). 0, or the layout's load
// error (the dialog destroyed, the frame left open and empty). Nothing for
// an empty selection, one object of no dialog's kind, or a set already shown
// (its frame comes to the front).
[[nodiscard]] TErrorId OpenObjectProperties(const std::vector<THandle>& selection, CObjPropsFrame* frame = nullptr,
                                            u32 page = 1);
// A dialog that could not open shows on the status line and in the log.
void ReportObjPropsError(TErrorId err);
// The layout's dialog name for the live script objects; null for none.
const char* ObjPropsDialogName(const std::vector<CVXScriptObj*>& live);
// Both lists hold the same handles the same number of times, in any order.
bool SameObjectSet(const std::vector<u16>& a, const std::vector<u16>& b);
// The text without leading and trailing characters of code 32 or below and
// ideographic spaces.
std::string TrimObjectName(const std::string& text);

// The open frames in creation order.
const std::vector<CObjPropsFrame*>& ObjPropsFrames();
void ShowObjPropsFrames();
void HideObjPropsFrames();
// Destroys every frame with its dialog (the session closes).
void CloseObjPropsFrames();
// The offset of the next frame; reset for a new session.
u16 ObjPropsCascade();
void ResetObjPropsCascade();

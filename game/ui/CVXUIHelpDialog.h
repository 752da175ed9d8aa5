#pragma once

#include <memory>
#include <vector>

#include "game/ui/HelpDoc.h"
#include "zovm/ui/CUIIniDialog.h"

class CBitmap;
class CUIScroll;
class CUISList;
struct TListItemSize;

inline constexpr char HELP_TEMPLATE[] = "gameini/Help/Help.ini";
inline constexpr char HELP_FILE[] = "CurrentLang/help.xml";

// Controls of the help browser's template.
enum : u32 {
  HELP_CLOSE = 4113,
  HELP_LIST = 4114,
  HELP_SCROLL = 4116,
  HELP_BACK = 4129,
  HELP_FORWARD = 4130,
  HELP_UP = 4131,
  HELP_PREVIOUS = 4132,
  HELP_NEXT = 4133,
  HELP_HOME = 4134,
};

// Pixels a wheel notch scrolls is four scroll steps.
inline constexpr i32 HELP_SCROLL_STEP = 20;
inline constexpr i32 HELP_WHEEL_STEPS = 4;
// The vertical gap the browser gives its list between two lines.
inline constexpr i16 HELP_LINE_GAP = 2;

// A place of the browser's history.
struct TVXHelpPlace {
  i32 topic = 0;
  i32 scroll = 0;
  bool operator==(const TVXHelpPlace&) const = default;
};

// A shown entry: its picture (owned), text and link in the document's pool.
struct TVXHelpLine {
  std::unique_ptr<CBitmap> image;
  const char* text = nullptr;
  const char* link = nullptr;
  i32 vspacing = 0;
  i32 flags = 0;
  i32 textHeight = 0;
};

// The window that clips the topic's list to the template's list rectangle;
// what it hears goes on to the browser.
class CVXUIHelpListFrame : public CWindow {
 public:
  CVXUIHelpListFrame(CWindow* parent, const TWinRect& rect);
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
};

// The help browser: a topic of the help document as a column of pictures
// and wrapped texts, links to topics and web pages, and a history kept from
// one opening to the next. At most one exists (g_HelpDialog).
class CVXUIHelpDialog : public CUIIniDialog {
 public:
  explicit CVXUIHelpDialog(CWindow* parent);
  ~CVXUIHelpDialog() override;

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;

  // Reads the help file and opens the loaded template; "Unknown error" when
  // help is switched off or the file does not read.
  [[nodiscard]] TErrorId Init(const char* helpFile);
  // A web address (longer than 8 bytes, beginning with the lower-case HTTP
  // scheme) goes to the system's browser; any other link is a topic path
  // from the current topic; null goes to the history's place.
  bool FollowLink(const char* link);
  bool GoToTopic(i32 topic);
  bool ShowTopic(i32 topic, i32 scroll);
  void Refresh();
  // The sibling whose next is the current topic; 0 for the first.
  i32 PreviousSibling() const;

  const TVXHelpDoc& Doc() const { return doc; }
  i32 CurrentTopic() const { return current; }
  i32 ScrollPos() const { return scroll; }
  i32 ContentHeight() const { return contentHeight; }
  const std::vector<TVXHelpLine>& Lines() const { return lines; }
  CUISList* List() const { return list; }

 private:
  static void MeasureLine(CUISList* list, i32 index, TListItemSize* size);
  static void DrawLine(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
  TVXHelpLine* LineOf(CUISList* list, i32 index);
  void HistoryStep();
  // Moves the list so that the frame shows it from the scroll position.
  void ScrollTo(i32 position);
  void Close();
  void StepHistory(i32 direction);

  TVXHelpDoc doc;
  i32 current{0};
  i32 scroll{0};
  i32 contentHeight{0};
  std::vector<TVXHelpLine> lines;
  CUISList* list{nullptr};
  CUIScroll* scrollBar{nullptr};
  CVXUIHelpListFrame* frame{nullptr};
};

extern CVXUIHelpDialog* g_HelpDialog;

// Opens the browser when none is (template null: HELP_TEMPLATE) and follows
// the path; a path that leads nowhere tries the empty one. Null, or the
// error of the opening ("Unknown error" when the path and the empty one
// both fail, the browser then stays open).
TErrorId ShowHelpTopic(const char* path, const char* helpTemplate);
// The same with another help file (the update notes).
TErrorId ShowHelpFile(const char* path, const char* helpTemplate, const char* helpFile);
// "DisableHelp" of "Config.ini": the browser refuses to open while set.
void SetHelpDisabled(bool disabled);
// The kept history and its position (-1: empty); Forget empties it.
const std::vector<TVXHelpPlace>& HelpHistory();
i32 HelpHistoryPos();
void ForgetHelpHistory();

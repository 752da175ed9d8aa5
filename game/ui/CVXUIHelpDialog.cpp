/*
 * Runs a help browser: each topic's entries become rows of a list that slides inside a fixed
 * frame, and links and buttons lead to other topics. FollowLink, GoToTopic and StepHistory all go
 * through ShowTopic, which stores the scroll position of the place being left and rebuilds the
 * lines; they then adjust the history and call Refresh to fill, measure and scroll the list. The
 * history is kept outside the window and outlasts it. The list's static callbacks find their
 * dialog through g_HelpDialog, so it must be set before rows are measured or drawn.
 */
#include "game/ui/CVXUIHelpDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/modes/CVXPauseMenu.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/WrappedText.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/VirtualKeys.h"

CVXUIHelpDialog* g_HelpDialog = nullptr;

namespace {

// The web scheme is compared byte for byte: "HTTP://" is a topic path.
constexpr char WEB_PREFIX[] = "http://";
constexpr size_t WEB_PREFIX_LENGTH = 7;
constexpr size_t WEB_LINK_MIN = 9;
// A bottom edge far below any normal row, so the text is measured in full; it still fits the
// 16-bit edge, whose limit is 32767.
constexpr i16 MEASURE_BOTTOM = 30000;
constexpr i32 IMAGE_GAP = 10;
// Stays under the 16-bit limit with 2767 to spare, which leaves room for the frame's own offset on
// the desktop.
constexpr i32 HELP_CONTENT_LIMIT = 30000;

// Process-wide: the browser finds its last place again when reopened.
std::vector<TVXHelpPlace> g_History;
// Index of the place being shown, -1 while there is none. Users of it check it against the size of
// g_History first.
i32 g_HistoryPos = -1;
bool g_HelpDisabled = false;

bool IsWebLink(const char* link) {
  return std::strlen(link) >= WEB_LINK_MIN && std::memcmp(link, WEB_PREFIX, WEB_PREFIX_LENGTH) == 0;
}

std::u16string Utf16Text(const char* text) {
  if (!text) return {};
  const u32 n = Utf8DecodedLength(text);
  std::u16string out(n, u'\0');
  // The converter is given n + 1 units because the string's own terminator slot follows its n
  // characters. A failed conversion yields an empty text rather than a partly filled one.
  if (n > 0 && !Utf8ToUtf16(out.data(), n + 1, text, static_cast<i32>(n))) out.clear();
  return out;
}

i32 ImageWidth(const TVXHelpLine& line) {
  if (!line.image) return 0;
  const i32 width = line.image->GetWidth();
  // The picture is a strip of three side by side: one 96 pixels wide counts as 32, and DrawLine
  // shows just its left third.
  return (line.flags & HELP_IMAGE3) ? width / 3 : width;
}

// Measuring and drawing both choose the font here; if they differed, the row heights would not fit
// the text drawn into them.
CGlyphFont* LineFont(const CUISList* list, const TVXHelpLine& line) {
  if ((line.flags & HELP_LARGE_FONT) && list->GetBoldFont()) return list->GetBoldFont();
  return list->GetFont();
}

}  // namespace

// --- The list frame ----------------------------------------------------------

CVXUIHelpListFrame::CVXUIHelpListFrame(CWindow* newParent, const TWinRect& frameRect)
    : CWindow(newParent, &frameRect, WS_TRANSPARENT | WS_VISIBLE) {}

// After Init the list is a child of this frame instead of the dialog, so its messages must be
// handed on for clicks and scrolling to work.
i32 CVXUIHelpListFrame::OnMessage(TMessage* msg) { return parent ? parent->OnMessage(msg) : 0; }

void CVXUIHelpListFrame::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (parent) parent->OnKey(event, key, code);
}

// --- The browser ------------------------------------------------------------

CVXUIHelpDialog::CVXUIHelpDialog(CWindow* newParent) : CUIIniDialog(newParent) {}

CVXUIHelpDialog::~CVXUIHelpDialog() {
  // Stores where the reader was, so that opening the browser again without a link can return to
  // the same topic and position.
  if (g_HistoryPos >= 0 && g_HistoryPos < static_cast<i32>(g_History.size())) {
    g_History[static_cast<size_t>(g_HistoryPos)].scroll = scroll;
  }
  // The items point into the lines and the document: they go first.
  if (list) (void)list->RemoveItems(0, list->GetCount(), 0);
  if (g_HelpDialog == this) g_HelpDialog = nullptr;
}

// Expects the controls to be loaded already, since it looks them up by id. Both errors come before
// anything is laid out, and the caller then deletes the dialog.
TErrorId CVXUIHelpDialog::Init(const char* helpFile) {
  if (g_HelpDisabled) return ERR_UNKNOWN;
  if (!doc.Load(helpFile)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Help file %s does not read", helpFile ? helpFile : "");
    return ERR_UNKNOWN;
  }
  list = ObjectCast<CUISList>(FindChild(HELP_LIST));
  scrollBar = ObjectCast<CUIScroll>(FindChild(HELP_SCROLL));
  if (list) {
    list->SetCallbacks(&CVXUIHelpDialog::DrawLine, &CVXUIHelpDialog::MeasureLine);
    // One line a row, each as tall as it measures.
    TWinRect r;
    list->GetRect(&r);
    list->SetItemSize(static_cast<i16>(r.Width()), 1);
    list->SetSpacing(list->GetSpacingX(), HELP_LINE_GAP);
  }
  (void)PlaceTitleImages(this, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT);
  if (desktop) desktop->SetFocus(this);
  Open();
  TWinRect own;
  GetRect(&own);
  if (desktop) {
    TWinRect main;
    desktop->GetRect(&main);
    SetRect(own.CenterOnRect(main), 1, 1);
    StoreLayout();
  }
  // Done after centring, so the frame takes the list's final rectangle. The list then becomes its
  // child and can be moved and made taller by ScrollTo while the frame stays in place.
  if (list) {
    TWinRect r;
    list->GetRect(&r);
    frame = MakeWindow<CVXUIHelpListFrame>(this, r);
    list->SetParent(frame, 1);
    if (desktop) desktop->SetFocus(list);
  }
  return nullptr;
}

TVXHelpLine* CVXUIHelpDialog::LineOf(CUISList* owner, i32 index) {
  const TListItem* item = owner->GetItem(index);
  // user1 is the index into lines that Refresh stored with the item. The pointer returned is good
  // only until lines is next rebuilt.
  if (!item || item->user1 >= lines.size()) return nullptr;
  return &lines[item->user1];
}

void CVXUIHelpDialog::MeasureLine(CUISList* owner, i32 index, TListItemSize* size) {
  *size = TListItemSize{owner->GetItemWidth(), 0};
  auto* dialog = g_HelpDialog;
  TVXHelpLine* line = dialog ? dialog->LineOf(owner, index) : nullptr;
  if (!line) return;
  // The picture and its gap narrow the text: a width of 32 takes 42, so in an item 400 wide the
  // text area's right edge is 400 - 42 - 1 = 357.
  const i32 imageWidth = line->image ? ImageWidth(*line) + IMAGE_GAP : 0;
  const i32 imageHeight = line->image ? line->image->GetHeight() : 0;
  line->textHeight = 0;
  CGlyphFont* font = LineFont(owner, *line);
  if (font && line->text && *line->text) {
    const std::u16string text = Utf16Text(line->text);
    const TWinRect area{0, 0, static_cast<i16>(owner->GetItemWidth() - imageWidth - 1), MEASURE_BOTTOM};
    i16 measured[2] = {0, 0};
    DrawWrappedText(area, measured, font, text.c_str(), static_cast<i32>(text.size()), nullptr, WRAP_NO_PIXEL,
                    WRAP_NO_PIXEL, WRAP_WORDS | WRAP_LINEFEEDS);
    // Kept in the line because DrawLine needs it for vertical centring; a row must therefore be
    // measured before it is drawn.
    line->textHeight = measured[1];
  }
  // Text and picture stand side by side, so the taller one counts: text 30, picture 48 and spacing
  // 6 give a row of 54.
  size->height = std::max(line->textHeight, imageHeight) + line->vspacing;
}

void CVXUIHelpDialog::DrawLine(CUISList* owner, i32 index, CDC* dc, const TWinRect& r) {
  auto* dialog = g_HelpDialog;
  const TVXHelpLine* line = dialog ? dialog->LineOf(owner, index) : nullptr;
  if (!line) return;
  const bool vcentre = (line->flags & HELP_VCENTER) != 0;
  i32 textLeft = r.left;
  if (line->image) {
    const i32 width = ImageWidth(*line);
    const i32 height = line->image->GetHeight();
    i32 y = r.top + line->vspacing;
    if (vcentre) y += (r.Height() - height - line->vspacing) / 2;
    dc->DrawBitmap(line->image.get(), r.left, static_cast<i16>(y), static_cast<i16>(width), static_cast<i16>(height),
                   0, 0, line->image->GetPixel(0, 0), nullptr);
    textLeft += width + IMAGE_GAP;
  }
  CGlyphFont* font = LineFont(owner, *line);
  if (!font || !line->text || !*line->text) return;
  i32 y = r.top + line->vspacing;
  // The spacing lies above the content and is left out of the centring: in a row of 54 with
  // spacing 6, text 30 high moves down (54 - 30 - 6) / 2 = 9 more, 15 in all.
  if (vcentre) y += (r.Height() - line->textHeight - line->vspacing) / 2;
  const std::u16string text = Utf16Text(line->text);
  const TWinRect area{static_cast<i16>(textLeft), static_cast<i16>(y), r.right, r.bottom};
  const u8 flags = WRAP_WORDS | WRAP_LINEFEEDS | ((line->flags & HELP_HCENTER) ? WRAP_CENTRE : WRAP_NONE);
  DrawWrappedText(area, nullptr, font, text.c_str(), static_cast<i32>(text.size()), dc, owner->GetFontPixel(0),
                  WRAP_NO_PIXEL, flags);
}

bool CVXUIHelpDialog::ShowTopic(i32 topic, i32 position) {
  // The topic already on show is a success without any rebuilding; the position asked for is
  // ignored and the scroll stays.
  if (topic == current && current != 0) return true;
  // g_HistoryPos must still name the old place here, so callers change it only after this method
  // returns. The bar is asked first, and the member serves when there is none.
  if (g_HistoryPos >= 0 && g_HistoryPos < static_cast<i32>(g_History.size())) {
    g_History[static_cast<size_t>(g_HistoryPos)].scroll = scrollBar ? scrollBar->GetPos() : scroll;
  }
  const TVXHelpTopic* record = doc.Topic(topic);
  if (!record) return false;
  // The items hold pointers to the lines' texts and indices into lines, so they are removed before
  // the vector is cleared.
  if (list) (void)list->RemoveItems(0, list->GetCount(), 0);
  lines.clear();
  current = topic;
  scroll = position;
  // Entries form a chain by number that ends at 0; an entry that cannot be found ends it early and
  // keeps the lines read so far.
  for (i32 e = record->firstEntry; e != 0;) {
    const TVXHelpEntry* entry = doc.Entry(e);
    if (!entry) break;
    TVXHelpLine line;
    if (const char* image = doc.String(entry->image)) line.image = LoadBmp(image);
    // Text and link point into the document's own strings, so the lines must not outlive it; the
    // picture belongs to the line.
    line.text = doc.String(entry->text);
    line.link = doc.String(entry->link);
    line.vspacing = entry->vspacing;
    line.flags = entry->flags;
    lines.push_back(std::move(line));
    e = entry->next;
  }
  return true;
}

void CVXUIHelpDialog::HistoryStep() {
  // Drops the places ahead, as a web browser does: with four places and position 1, two remain,
  // the new one is added and the position becomes 2. It records current, so ShowTopic must have
  // succeeded first.
  g_History.resize(static_cast<size_t>(g_HistoryPos + 1));
  g_History.push_back(TVXHelpPlace{current, 0});
  g_HistoryPos = static_cast<i32>(g_History.size()) - 1;
}

bool CVXUIHelpDialog::FollowLink(const char* link) {
  if (!doc.IsLoaded()) return false;
  if (link && IsWebLink(link)) {
    COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
    CLog& log = GetLog();
    if ((!app || !app->OpenUrl(link)) && log.enabled) log.Printf("\r\n Web link %s did not open", link);
    // A web link counts as handled whether or not it opened, so ShowHelpFile does not go on to
    // another topic. The history stays as it was.
    return true;
  }
  const bool emptyHistory = g_HistoryPos < 0 || g_HistoryPos >= static_cast<i32>(g_History.size());
  i32 topic = 0;
  i32 position = 0;
  if (link) {
    topic = doc.FindTopic(current, link);
  } else if (!emptyHistory) {
    // Topic and position are copied out before ShowTopic runs, because that writes the scroll
    // bar's present position into this same record.
    topic = g_History[static_cast<size_t>(g_HistoryPos)].topic;
    position = g_History[static_cast<size_t>(g_HistoryPos)].scroll;
  } else {
    topic = doc.FindTopic(0, "");
  }
  if (topic == 0 || !ShowTopic(topic, position)) return false;
  // Going back to the remembered place adds no step; adding one would cut off the places ahead of
  // it.
  if (link || emptyHistory) HistoryStep();
  Refresh();
  return true;
}

bool CVXUIHelpDialog::GoToTopic(i32 topic) {
  // Topic 0 stands for no neighbour in the asked direction, so callers pass parent, sibling and
  // next numbers without testing them.
  if (topic == 0 || !ShowTopic(topic, 0)) return false;
  HistoryStep();
  Refresh();
  return true;
}

// Topics link only forwards, so the one before is found by walking from the first child of the
// parent, or from the home topic at the top level. In the chain 4, 7, 9 with 9 on show, 7 is the
// one whose next is 9; for 4 the result is 0.
i32 CVXUIHelpDialog::PreviousSibling() const {
  const TVXHelpTopic* topic = doc.Topic(current);
  if (!topic) return 0;
  const TVXHelpTopic* parentTopic = doc.Topic(topic->parent);
  i32 sibling = parentTopic ? parentTopic->firstChild : doc.HomeTopic();
  if (sibling == current) return 0;
  // Bounded by the topic count: a chain always ends, but a bound costs nothing.
  for (i32 steps = 0; sibling != 0 && steps < doc.TopicCount(); ++steps) {
    const TVXHelpTopic* s = doc.Topic(sibling);
    if (s->next == current) return sibling;
    sibling = s->next;
  }
  return 0;
}

void CVXUIHelpDialog::Refresh() {
  // Summed in 64 bits; window edges are 16-bit, so a taller topic is cut.
  i64 height = doc.VSpacing();
  if (list) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
      (void)list->AddItem(lines[i].text, nullptr, static_cast<u32>(i), 0, -1, 0);
    }
    // Measured directly so that the full height is known before ScrollTo computes the range; each
    // row adds its gap as well.
    for (i32 i = 0; i < list->GetCount(); ++i) {
      TListItemSize size;
      MeasureLine(list, i, &size);
      height += i64{size.height} + HELP_LINE_GAP;
    }
  }
  contentHeight = static_cast<i32>(std::min<i64>(height, HELP_CONTENT_LIMIT));
  ScrollTo(scroll);
  auto enable = [this](u32 id, bool on) { ModifyChildStyle(id, on ? 0 : UIS_DISABLED, on ? UIS_DISABLED : 0, 1); };
  const auto size = static_cast<i32>(g_History.size());
  // Back and forward need an existing place with a nonzero topic on that side; the bounds are
  // tested before the element is read.
  enable(HELP_BACK, g_HistoryPos > 0 && g_HistoryPos <= size && g_History[static_cast<size_t>(g_HistoryPos - 1)].topic);
  enable(HELP_FORWARD, g_HistoryPos + 1 < size && g_History[static_cast<size_t>(g_HistoryPos + 1)].topic);
  const TVXHelpTopic* topic = doc.Topic(current);
  enable(HELP_UP, topic && topic->parent);
  enable(HELP_PREVIOUS, PreviousSibling() != 0);
  enable(HELP_NEXT, topic && topic->next);
  enable(HELP_HOME, doc.HomeTopic() != 0 && doc.HomeTopic() != current);
  Invalidate(nullptr, 1);
}

void CVXUIHelpDialog::ScrollTo(i32 position) {
  TWinRect frameRect;
  if (frame) frame->GetRect(&frameRect);
  else if (list) list->GetRect(&frameRect);
  const i32 frameHeight = frameRect.Height();
  const i32 maximum = std::max(0, contentHeight - frameHeight);
  // With content 1000 and a frame of 300 the maximum is 700, so 900 is cut to 700. The list's top
  // then lies 700 above the frame's top, and its bottom edge at top + 1000 - 1 - 700 = top + 299,
  // the frame's last line.
  scroll = std::clamp(position, 0, maximum);
  if (list) {
    TWinRect r;
    list->GetRect(&r);
    TWinRect placed;
    placed.Set(frameRect.left, frameRect.top - scroll, frameRect.left + r.Width() - 1,
               frameRect.top + contentHeight - 1 - scroll);
    list->SetRect(placed, 1, 1);
    (void)list->Layout(0, 0, 1, 0);
  }
  if (scrollBar) {
    // A page is nine tenths of the frame, 270 of 300, so some lines stay in sight as a point of
    // reference.
    scrollBar->SetRange(0, maximum, frameHeight * 9 / 10, HELP_SCROLL_STEP, 1);
    scrollBar->SetPos(scroll, 1);
  }
  if (frame) frame->Invalidate(nullptr, 1);
}

void CVXUIHelpDialog::StepHistory(i32 direction) {
  const i32 target = g_HistoryPos + direction;
  if (target < 0 || target >= static_cast<i32>(g_History.size())) return;
  // The position changes only after ShowTopic succeeds: until then the old index is needed to
  // store the old scroll, and a topic that cannot be shown leaves the history where it was.
  const TVXHelpPlace place = g_History[static_cast<size_t>(target)];
  if (!ShowTopic(place.topic, place.scroll)) return;
  g_HistoryPos = target;
  Refresh();
}

void CVXUIHelpDialog::Close() {
  Invalidate(nullptr, 1);
  HideAndDelete(this);
}

i32 CVXUIHelpDialog::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_LIST_SELECT: {
      const i32 selected = list ? list->GetFirstSelected() : -1;
      const TVXHelpLine* line = list && selected >= 0 ? LineOf(list, selected) : nullptr;
      if (line && line->link) {
        // A click tells twice (the old selection cleared, the new one made):
        // the line is let go so that its link is followed once. The link is
        // copied: following it rebuilds the lines.
        const std::string link = line->link;
        (void)list->Select(-1, 0, 0, 1);
        (void)FollowLink(link.c_str());
      }
      return 0;
    }
    case UIM_MOUSEWHEEL + UI_PASSED_UP:
      // The cast through a signed pointer-sized integer keeps the sign of the wheel's turn;
      // positive values scroll towards the top. ScrollTo limits the result to the valid range.
      ScrollTo(scroll - HELP_SCROLL_STEP * HELP_WHEEL_STEPS * static_cast<i32>(static_cast<std::intptr_t>(msg->param2)));
      return 1;
    case UIM_SCROLL_PAGE:
    case UIM_SCROLL_STEP:
    case UIM_SCROLL_DRAG:
      ScrollTo(static_cast<i32>(static_cast<std::intptr_t>(msg->param1)));
      return 0;
    case UIM_COMMAND:
    case UIM_COMMAND + UI_PASSED_UP:
      switch (static_cast<u32>(msg->param1)) {
        case HELP_CLOSE:
          Close();
          return 0;
        case HELP_BACK:
          StepHistory(-1);
          return 0;
        case HELP_FORWARD:
          StepHistory(1);
          return 0;
        case HELP_UP:
        case HELP_PREVIOUS:
        case HELP_NEXT: {
          const TVXHelpTopic* topic = doc.Topic(current);
          if (!topic) return 0;
          const auto id = static_cast<u32>(msg->param1);
          const i32 target = id == HELP_UP ? topic->parent : id == HELP_PREVIOUS ? PreviousSibling() : topic->next;
          (void)GoToTopic(target);
          return 0;
        }
        case HELP_HOME:
          // Asking for home while it is on show does nothing, so no second entry for it joins the
          // history.
          if (doc.HomeTopic() != current) (void)GoToTopic(doc.HomeTopic());
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIHelpDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Takes the release from the dialog itself or passed up by a child, and returns without calling
  // the base class, since Close has handed the object over for deletion.
  if ((event == UIM_KEYUP || event == UIM_KEYUP + UI_PASSED_UP) && key == VKEY_ESCAPE) {
    Close();
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

// --- Opening -----------------------------------------------------------------

TErrorId ShowHelpFile(const char* path, const char* helpTemplate, const char* helpFile) {
  // Template and help file matter only when a window is created; a browser already open keeps its
  // document and just follows the path.
  if (!g_HelpDialog) {
    if (!g_Desktop) return ERR_UNKNOWN;
    auto* dialog = MakeWindow<CVXUIHelpDialog>(g_Desktop);
    TErrorId err = dialog->LoadFromIni(helpTemplate ? helpTemplate : HELP_TEMPLATE, nullptr, nullptr, g_GameControlTypes);
    // Set before Init, because the list callbacks installed there look the dialog up through this
    // pointer. When loading or Init fails it is cleared again before the dialog is deleted.
    g_HelpDialog = dialog;
    if (!err) err = dialog->Init(helpFile ? helpFile : HELP_FILE);
    if (err) {
      g_HelpDialog = nullptr;
      delete dialog;
      return err;
    }
    dialog->ModifyStyle(WS_VISIBLE, 0, 1);
  }
  // A path that leads nowhere is followed by a second lookup, and the error is returned only when
  // both fail. The window stays open in that case.
  if (g_HelpDialog->FollowLink(path)) return nullptr;
  if (g_HelpDialog->FollowLink("")) return nullptr;
  return ERR_UNKNOWN;
}

TErrorId ShowHelpTopic(const char* path, const char* helpTemplate) {
  return ShowHelpFile(path, helpTemplate, HELP_FILE);
}

void SetHelpDisabled(bool disabled) { g_HelpDisabled = disabled; }

const std::vector<TVXHelpPlace>& HelpHistory() { return g_History; }
i32 HelpHistoryPos() { return g_HistoryPos; }

// Position and list are reset together, since -1 is the position that belongs to an empty history.
void ForgetHelpHistory() {
  g_History.clear();
  g_HistoryPos = -1;
}

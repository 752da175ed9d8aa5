/*
 * Maps the type names of dialog files to the functions that read and release each control, and
 * puts translation in front of the engine's readers. A translating reader looks up its key in the
 * control's context, writes the result into the loaded INI data and then lets the engine read the
 * section as usual. While the engine reads such a section, the global translator is taken out so
 * that the text is not translated twice. A translation the file cannot hold is set on the control
 * afterwards where the type allows it.
 */
#include "game/ui/GameControlTypes.h"

#include <cstring>

#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/CVXUIInventory.h"
#include "game/ui/FurtherControls.h"
#include "game/ui/InfobarControls.h"
#include "game/ui/SelectionPanels.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"

namespace {

// A translation goes into the file only when the engine's reader can read it
// back as it stands: it fits a value and holds nothing the reader would
// expand ("%constant%", "#expression#") or a line could not carry.
bool FileCanHold(const std::string& text) {
  // The size must stay below the limit, not reach it, because a value buffer of that size also
  // holds the closing zero.
  return text.size() < UI_INI_VALUE_SIZE && text.find_first_of("%#;\r\n") == std::string::npos;
}

class CGameControlTypeService final : public IVXControlTypes {
 public:
  const TUIControlType* Table() override { return g_GameControlTypes; }
};

}  // namespace

std::string ControlTextContext(const CUIIniReader* reader) {
  std::string context;
  if (reader->dialogSection) {
    context = reader->dialogSection;
    context += ':';
  }
  if (reader->section) context += reader->section;
  return context;
}

TControlText TranslateControlKey(CUIIniReader* reader, const char* key) {
  TControlText out;
  char value[UI_INI_VALUE_SIZE];
  // An absent key leaves every flag false: ReadBase then runs the engine's reader untouched, and
  // the callers set nothing.
  if (reader->GetString(key, value, sizeof value)) return out;
  out.present = true;
  const std::string context = ControlTextContext(reader);
  const char* translated = TranslateText(value, context.c_str());
  out.text = translated ? translated : value;
  if (out.text == value) {
    // The file already holds this very text, so nothing is written, and changed stays false, which
    // leaves the translator in place.
    out.inFile = true;
    return out;
  }
  out.changed = true;
  // SetString returns null on success. If the text is unfit, there is no INI data or the write
  // fails, inFile stays false and the text remains for the caller to apply.
  out.inFile = FileCanHold(out.text) && reader->ini &&
               reader->ini->SetString(reader->section, key, out.text.c_str()) == nullptr;
  return out;
}

void UIReleaseGameControl(CUIControl* control) { UIReleaseHeld(control); }

namespace {

// Runs the engine's reader. When the file holds a translation the engine
// would translate it once more (and record it as a missing key), so its
// translator is out while it reads; the help text it translates for every
// control is then translated here, unless the caller translated it.
TErrorId ReadBase(TUIControlReader base, CWindow** window, CWindow* parent, CUIIniReader* reader,
                  const TControlText& translated, bool helpTranslated) {
  // The translator is removed only if the file now holds a changed text. With a translation that
  // stayed out of the file, the engine reads the written text as ever.
  if (!translated.changed || !translated.inFile) return base(window, parent, reader);
  const TTextTranslateFn translator = GetTextTranslator();
  SetTextTranslator(nullptr);
  const TErrorId err = base(window, parent, reader);
  // Put back before the error is looked at: the translator is global, and a failed control must
  // not leave later ones untranslated.
  SetTextTranslator(translator);
  if (err || helpTranslated) return err;
  char help[UI_INI_VALUE_SIZE];
  auto* control = ObjectCast<CUIControl>(*window);
  // The engine read the help text without a translator, so it is fetched again and translated
  // here, with no context.
  if (control && !reader->GetString("HelpText", help, sizeof help)) control->SetHelpText(TranslateText(help, nullptr));
  return nullptr;
}

}  // namespace

TErrorId UIReadGameText(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  const TControlText text = TranslateControlKey(reader, "Text");
  if (TErrorId err = ReadBase(UIReadTextW, window, parent, reader, text, false)) return err;
  if (text.present && !text.inFile) {
    if (auto* control = ObjectCast<CUITextW>(*window)) {
      // A text that does not fit is reported through the reader, but the control stays and the
      // read still counts as a success.
      if (TErrorId err = control->SetText(text.text.c_str(), 1)) reader->Fail("Text", err, "the text does not fit BufSize");
    }
  }
  return nullptr;
}

TErrorId UIReadGameButton(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  const TControlText help = TranslateControlKey(reader, "HelpText");
  // HelpText is the very key translated here, so ReadBase is told not to translate it again.
  if (TErrorId err = ReadBase(UIReadButton, window, parent, reader, help, true)) return err;
  if (help.present && !help.inFile) {
    if (auto* control = ObjectCast<CUIControl>(*window)) control->SetHelpText(help.text.c_str());
  }
  return nullptr;
}

TErrorId UIReadGameImageButton(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // A translation the file cannot carry leaves the written text on the
  // button: its picture is made from the file's value.
  const TControlText text = TranslateControlKey(reader, "Text");
  return ReadBase(UIReadImageButton, window, parent, reader, text, false);
}

IVXControlTypes& GameControlTypeService() {
  // Made on the first call and kept until the program ends, so the returned reference can be
  // registered for good.
  static CGameControlTypeService service;
  return service;
}

// A name's reader and releaser belong together: types that hold pictures or fonts through the
// game's readers need UIReleaseGameControl. Several names may share a reader, as "TextW", "EditW",
// "Text" and "Edit" do. "VXButton" goes straight to the engine's button reader, so its help text
// does not pass through TranslateControlKey. The record of nulls marks the end and must stay last.
const TUIControlType g_GameControlTypes[] = {
    {"List", UIReadList, UIReleaseList, UI_LIST_STYLES},
    {"SpinButton", UIReadSpin, UIReleaseSpin, UI_CONTROL_STYLES},
    {"Spin", UIReadSpin, UIReleaseSpin, UI_CONTROL_STYLES},
    {"Window", UIReadWindow, nullptr, UI_WINDOW_STYLES},
    {"Control", UIReadControl, nullptr, UI_CONTROL_STYLES},
    {"Combobox", UIReadCombobox, UIReleaseCombobox, UI_COMBO_STYLES},
    {"PlayerCombobox", UIReadPlayerCombobox, UIReleaseGameControl, UI_COMBO_STYLES},
    {"Dialog", UIReadDialog, nullptr, UI_DIALOG_STYLES},
    {"Button", UIReadGameButton, UIReleaseButton, UI_BUTTON_STYLES},
    {"TextW", UIReadGameText, UIReleaseTextW, UI_TEXT_STYLES},
    {"EditW", UIReadGameText, UIReleaseTextW, UI_TEXT_STYLES},
    {"Text", UIReadGameText, UIReleaseTextW, UI_TEXT_STYLES},
    {"Edit", UIReadGameText, UIReleaseTextW, UI_TEXT_STYLES},
    {"Frame", UIReadFrame, UIReleaseFrame, UI_CONTROL_STYLES},
    {"Background", UIReadBackground, nullptr, UI_CONTROL_STYLES},
    {"DarkFrame", UIReadDarkFrame, nullptr, UI_CONTROL_STYLES},
    {"Scroll", UIReadScroll, UIReleaseScroll, UI_SCROLL_STYLES},
    {"ImageButton", UIReadGameImageButton, UIReleaseImageButton, UI_BUTTON_STYLES},
    {"SelectionName", UIReadSelectionName, UIReleaseGameControl, UI_TEXT_STYLES},
    {"SelectionHealth", UIReadSelectionHealth, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"SelectionHealthText", UIReadSelectionHealthText, UIReleaseGameControl, UI_TEXT_STYLES},
    {"UIInventory", UIReadInventory, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"BuildingQueue", UIReadBuildingQueue, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"UIHolder", UIReadHolder, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"VXButton", UIReadButton, UIReleaseButton, UI_BUTTON_STYLES},
    {"Icon", UIReadIcon, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"InfobarIcon", UIReadInfobarIcon, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"InfobarText", UIReadInfobarText, UIReleaseGameControl, UI_TEXT_STYLES},
    {"Thumbnail", UIReadThumbnail, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"BrushSize", UIReadBrushSize, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"BmpScroll", UIReadBmpScroll, UIReleaseGameControl, UI_CONTROL_STYLES},
    {"Combiner", UIReadCombiner, nullptr, UI_CONTROL_STYLES},
    {"VXMenuBack", UIReadMenuBack, UIReleaseGameControl, UI_CONTROL_STYLES},
    {nullptr, nullptr, nullptr, nullptr},
};

/*
 * Reads a table of unit specialities from an ini file and shows up to two of them, each as a
 * picture button with a caption. LoadFrom makes the child controls, fills the map from number to
 * record and looks up the children. After that ShowFor turns a unit into two numbers, and
 * ShowNumbers finds their records and lays them out. The shown records are pointers into the map,
 * so they must be dropped before the map is emptied. Layout also leaves the two rects that a right
 * click is later tested against.
 */
#include "game/ui/CVXUISpecials.h"

#include <algorithm>
#include <cstdlib>

#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CRLCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr u32 SPECIALS_SECTION_BUCKETS = 10;
constexpr u32 SPECIALS_KEY_BUCKETS = 150;
constexpr u32 SPECIALS_HELP_HOVER = 500;
constexpr char SPECIALS_PARAMS[] = "Specials Params";
constexpr char SPECIALS_OBJECTS[] = "Specials Objects";
constexpr char SPECIALS_MAP[] = "Specials Map";
constexpr char PEOPLE_PLACEHOLDER[] = "%r";
constexpr i32 SPECIAL_TABLE_SIZE = 13;

// The flag bit of specials 1 to 13 (bit 0x1000 has none).
constexpr u32 SPECIAL_BITS[SPECIAL_TABLE_SIZE] = {0x1,  0x2,   0x4,   0x8,   0x10,  0x20,  0x40,
                                                  0x80, 0x100, 0x200, 0x400, 0x800, 0x2000};

// Shared by every specials window: one pointer rests at a time.
u32 g_EnteredAt = 0;
// Set by a press and cleared when the pointer enters or leaves, so a release counts only if the
// press came during the same stay over the window.
bool g_RightPressed = false;

// The first table entry from `from` (1-based) whose bit is set; 0 none.
i32 NextSet(u32 flags, i32 from) {
  // Entry n uses bit index n - 1: for flags 0x2004 a search from 1 gives 3, and a search from 4
  // gives 13.
  for (i32 n = from; n <= SPECIAL_TABLE_SIZE; ++n) {
    if (flags & SPECIAL_BITS[n - 1]) return n;
  }
  return 0;
}

// An empty rect adds nothing, so a caller can start from {1, 1, 0, 0} and grow it child by child.
TWinRect UnionRect(const TWinRect& a, const TWinRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// All four edges belong to the rect. The inverted {1, 1, 0, 0} holds no point, as no x is both at
// least 1 and at most 0.
bool Contains(const TWinRect& r, const TWinPoint& p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

void SetVisible(CWindow* window, bool on) {
  if (window) window->ModifyStyle(on ? WS_VISIBLE : 0, on ? 0 : WS_VISIBLE, 1);
}

// A decimal field, as the map's lines give them (0 when it does not parse).
i32 DecimalField(const std::string& text) { return static_cast<i32>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

CVXUISpecials::CVXUISpecials(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

CVXUISpecials::~CVXUISpecials() { ReleaseImages(); }

// Also runs at the start of ReadMap, so a second read begins with an empty table and holds no
// picture twice.
void CVXUISpecials::ReleaseImages() {
  firstShown = secondShown = nullptr;
  for (auto& [number, special] : specials) {
    if (special.image && g_ResourceCache) {
      void* image = special.image;
      (void)g_ResourceCache->Release(RESOURCE_BMP, &image);
    }
    special.image = nullptr;
  }
  specials.clear();
}

const char* CVXUISpecials::PeopleName(i32 race) {
  switch (race) {
    case 1:
      return "Rome";
    case 2:
      return "Carthage";
    case 3:
      return "Iberia";
    default:
      return "Gaul";
  }
}

// When the file does not load, LoadFrom is not reached and the window keeps the children and table
// it had.
TErrorId CVXUISpecials::Load(const char* path) {
  CHashIni ini(SPECIALS_SECTION_BUCKETS, SPECIALS_KEY_BUCKETS);
  if (TErrorId err = ini.Load(path)) return err;
  return LoadFrom(ini);
}

TErrorId CVXUISpecials::LoadFrom(CHashIni& ini) {
  CUIIniReader reader(&ini, SPECIALS_PARAMS, nullptr);
  // An error here does not stop the rest: the map is read and the children that exist are looked
  // up, and the error is returned at the end.
  const TErrorId err = UICreateControlsFromSection(this, &reader, SPECIALS_OBJECTS, nullptr, nullptr,
                                                   g_GameControlTypes);
  reader.Close();
  ReadMap(ini);
  FindChildren();
  TWinRect around{1, 1, 0, 0};
  for (CWindow* child : {static_cast<CWindow*>(firstButton), static_cast<CWindow*>(secondButton),
                         static_cast<CWindow*>(firstCaption), static_cast<CWindow*>(secondCaption),
                         static_cast<CWindow*>(extraText)}) {
    if (!child) continue;
    TWinRect r;
    child->GetRect(&r);
    around = UnionRect(around, r);
  }
  // Without any of the five children the window keeps the rect it was constructed with.
  if (!around.IsEmpty()) SetRect(around, 1, 0);
  Invalidate(nullptr, 1);
  return err;
}

void CVXUISpecials::ReadMap(CHashIni& ini) {
  ReleaseImages();
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  // The name is put in while reading, so the pictures follow the local player of that moment until
  // the map is read again.
  const std::string people = PeopleName(local ? local->race : 0);
  for (TIniKey* key = ini.GetFirstKey(SPECIALS_MAP); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    const char* value = CHashIni::GetKeyValue(key);
    if (!name || !*name || !value) continue;
    const std::string line = value;
    // Five fields need four commas; a shorter line is skipped. Commas past the fourth stay in the
    // last field, so "a, 1, 2, k, t, u" gives the help topic "t, u".
    if (std::count(line.begin(), line.end(), ',') < 4) continue;
    std::string fields[5];
    size_t start = 0;
    for (i32 n = 0; n < 5; ++n) {
      const size_t comma = n < 4 ? line.find(',', start) : std::string::npos;
      fields[n] = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Blanks around a field are the file's layout, not the value.
      const size_t first = fields[n].find_first_not_of(" \t");
      const size_t last = fields[n].find_last_not_of(" \t");
      fields[n] = first == std::string::npos ? std::string() : fields[n].substr(first, last - first + 1);
      start = comma + 1;
    }
    std::string image = fields[0];
    // With race 1, "x%r.bmp" becomes "xRome.bmp". The search goes on behind the inserted name, so
    // inserted text is not searched again.
    for (size_t at = image.find(PEOPLE_PLACEHOLDER); at != std::string::npos;
         at = image.find(PEOPLE_PLACEHOLDER, at + people.size())) {
      image.replace(at, 2, people);
    }
    TVXSpecial special;
    if (g_ResourceCache && !image.empty()) {
      void* loaded = nullptr;
      // A null result means success. A picture that fails to load leaves the image null, but the
      // record still keeps its caption and topic.
      if (g_ResourceCache->Load(RESOURCE_BMP, image.c_str(), &loaded, RESOURCE_EXTRA_NONE) == nullptr) {
        special.image = static_cast<CBitmap*>(loaded);
      }
    }
    special.int1 = DecimalField(fields[1]);
    special.int2 = DecimalField(fields[2]);
    special.captionKey = fields[3];
    special.helpTopic = fields[4];
    // A key that is not a number lands on 0, which ShowNumbers does not show. When two keys give
    // the same number the later line wins, and the earlier picture is given back first.
    TVXSpecial& slot = specials[DecimalField(name)];
    if (slot.image && g_ResourceCache) {
      void* old = slot.image;
      (void)g_ResourceCache->Release(RESOURCE_BMP, &old);
    }
    slot = std::move(special);
  }
}

void CVXUISpecials::FindChildren() {
  firstButton = ObjectCast<CUIButton>(FindChild(SPECIALS_FIRST_BUTTON));
  secondButton = ObjectCast<CUIButton>(FindChild(SPECIALS_SECOND_BUTTON));
  firstCaption = ObjectCast<CUITextW>(FindChild(SPECIALS_FIRST_CAPTION));
  secondCaption = ObjectCast<CUITextW>(FindChild(SPECIALS_SECOND_CAPTION));
  extraText = ObjectCast<CUITextW>(FindChild(SPECIALS_EXTRA_TEXT));
}

// Only the low 16 flag bits count, and lower table numbers go first. Flags 0x6 with speed 0 give
// {2, 3}; with speed 2 feeding takes the first place and the result is {14, 2}.
std::pair<i32, i32> CVXUISpecials::SpecialsOf(u32 unitFlags, i32 feedingSpeed) {
  const u32 flags = unitFlags & 0xFFFF;
  if (feedingSpeed >= SPECIAL_FEEDING_SPEED) return {SPECIAL_FEEDING, NextSet(flags, 1)};
  const i32 first = NextSet(flags, 1);
  if (first == 0 || first == SPECIAL_TABLE_SIZE) return {first, 0};
  return {first, NextSet(flags, first + 1)};
}

void CVXUISpecials::Hide() {
  SetVisible(this, false);
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) SetVisible(child, false);
}

TWinRect CVXUISpecials::LayOut(const TVXSpecial& special, CUIButton* button, CUITextW* caption) {
  TWinRect out{1, 1, 0, 0};
  if (button) {
    (void)button->SetBitmap(special.image, 0, 0, "AAAAA", 1);
    SetVisible(button, true);
    button->GetRect(&out);
  }
  if (caption) {
    (void)caption->SetText(TranslateText(special.captionKey.c_str(), nullptr), 1);
    SetVisible(caption, true);
    TWinRect r;
    caption->GetRect(&r);
    // The area ends with the text, not with the control: left 100 and a line width of 40 give
    // right 139, as edges are inclusive.
    r.right = static_cast<i16>(r.left + caption->GetMaxLineWidth() - 1);
    if (!r.IsEmpty()) out = UnionRect(out, r);
  }
  return out;
}

void CVXUISpecials::ShowFor(const CVXScriptObj* unit) {
  if (!unit) {
    ShowNumbers(0, 0);
    return;
  }
  const auto* asUnit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(unit));
  const CVXScriptClass* scriptClass = unit->GetScriptClass();
  // An unset speed counts as 0, which is below the feeding limit.
  const i32 feeding = scriptClass && scriptClass->feedingSpeed != CLASS_INT_UNSET ? scriptClass->feedingSpeed : 0;
  const auto [first, second] = SpecialsOf(asUnit ? asUnit->dwUnitFlags : 0, feeding);
  ShowNumbers(first, second);
}

void CVXUISpecials::ShowNumbers(i32 first, i32 second) {
  firstShown = secondShown = nullptr;
  // Testing the number itself keeps a record stored under 0 from being shown.
  if (auto found = specials.find(first); first && found != specials.end()) firstShown = &found->second;
  if (auto found = specials.find(second); second && found != specials.end()) secondShown = &found->second;
  // The second place is not shown alone: without a record for the first number the whole window
  // hides.
  if (!firstShown) {
    Hide();
    return;
  }
  SetVisible(this, true);
  // Every direct child is turned on first, the extra text too; the second pair is turned off again
  // below if it has no record.
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) SetVisible(child, true);
  firstRect = LayOut(*firstShown, firstButton, firstCaption);
  if (secondShown) {
    secondRect = LayOut(*secondShown, secondButton, secondCaption);
  } else {
    // An empty rect keeps a click from matching the place of an earlier second special.
    secondRect = TWinRect{1, 1, 0, 0};
    SetVisible(secondButton, false);
    SetVisible(secondCaption, false);
  }
}

u32 CVXUISpecials::Now() const {
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

void CVXUISpecials::OnMouse(u32 event, const TWinPoint* point) {
  // The right button over a special's button or caption reaches the window
  // from that child; entering and leaving count only for the window itself.
  const u32 kind = event == UIM_RBUTTONDOWN + UI_PASSED_UP || event == UIM_RBUTTONUP + UI_PASSED_UP
                       ? event - UI_PASSED_UP
                       : event;
  switch (kind) {
    case MOUSE_ENTER:
      g_EnteredAt = Now();
      g_RightPressed = false;
      break;
    case MOUSE_LEAVE:
      g_RightPressed = false;
      break;
    case UIM_RBUTTONDOWN:
      g_RightPressed = true;
      break;
    case UIM_RBUTTONUP:
      // The unsigned difference stays right when the clock wraps: entered at 0xFFFFFF00 and
      // released at 0x100 gives 512, which is enough.
      if (g_RightPressed && point && Now() - g_EnteredAt >= SPECIALS_HELP_HOVER) {
        const TVXSpecial* special = nullptr;
        if (firstShown && firstButton && Contains(firstRect, *point)) {
          special = firstShown;
        } else if (secondShown && secondButton && Contains(secondRect, *point)) {
          special = secondShown;
        }
        if (special && !special->helpTopic.empty()) (void)ShowHelpTopic(special->helpTopic.c_str(), nullptr);
      }
      break;
    default:
      break;
  }
  // The base class gets the event as it came, with the passed-up offset still in it.
  CUIControl::OnMouse(event, point);
}

/*
 * Decides whether an info-bar control shows itself for the current selection. A control's ini keys
 * become a condition, and each test takes the selection's class and first object from the running
 * user input and weighs them against the local player. That class need not be the object's own:
 * empty, mixed and some single selections are mapped to classes looked up by name, whose interface
 * flags and entries then govern what shows. Without a running user input nothing passes.
 */
#include "game/ui/TVXDisplayCondition.h"

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXHero.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUserInput.h"
#include "zovm/base/Strings.h"
#include "zovm/ui/CUIIniReader.h"

namespace {

struct TKeyBit {
  const char* key;
  u32 bit;
};

constexpr TKeyBit RELATION_KEYS[] = {{"ShowCeaseFire", SHOW_CEASE_FIRE}, {"ShowSupport", SHOW_SUPPORT},
                                     {"ShowCover", SHOW_COVER},          {"ShowVision", SHOW_VISION},
                                     {"ShowControl", SHOW_CONTROL},      {"ShowAll", SHOW_ALL}};
constexpr TKeyBit CONTENT_KEYS[] = {{"holder", CLASS_IFACE_HOLDER},     {"queue", CLASS_IFACE_QUEUE},
                                    {"items", CLASS_IFACE_ITEMS},       {"thumbnail", CLASS_IFACE_THUMB},
                                    {"health", CLASS_IFACE_HEALTH},     {"armyhealth", CLASS_IFACE_ARMY_HEALTH},
                                    {"empty", CLASS_IFACE_EMPTY}};

// A null error means the key was found. Content keys count by presence alone, so their text is
// ignored, while the relation keys also need "yes".
bool KeyPresent(CUIIniReader* reader, const char* key, char* value, u32 size) {
  return reader->GetString(key, value, size) == nullptr;
}

CVXScriptClass* ClassNamed(const char* name) { return g_SCRegistry ? g_SCRegistry->FindClass(name) : nullptr; }

}  // namespace

void TVXDisplayCondition::Read(CUIIniReader* reader, i32 defaultEntry) {
  char value[UI_INI_VALUE_SIZE];
  // Replaces the SHOW_ALL default: with no "Show..." key set, only an entry's flags or the
  // building rule in Passes can still show the control.
  relationMask = 0;
  for (const TKeyBit& key : RELATION_KEYS) {
    if (KeyPresent(reader, key.key, value, sizeof value) && StrICmp(value, "yes") == 0) relationMask |= key.bit;
  }
  entryIndex = defaultEntry;
  i32 number = 0;
  if (UIIniGetSignedInt(reader, "Value", &number)) entryIndex = number;
  u32 content = 0;
  bool anyContent = false;
  for (const TKeyBit& key : CONTENT_KEYS) {
    if (!KeyPresent(reader, key.key, value, sizeof value)) continue;
    content |= key.bit;
    anyContent = true;
  }
  contentMask = anyContent ? static_cast<i32>(content) : DISPLAY_ANY;
}

bool TVXDisplayCondition::Passes(const CVXScriptClass* selectionClass, const CVXScriptObj* first,
                                 const CVXPlayer* local) const {
  if (!selectionClass) return false;
  if (contentMask != DISPLAY_ANY) {
    const u32 wanted = static_cast<u32>(contentMask);
    // Every wanted part must be there: with "queue" and "health" both given, a class that has only
    // the health part stays hidden.
    if ((static_cast<u32>(selectionClass->interfaceFlags) & wanted) != wanted) return false;
  }
  u32 mask = relationMask;
  if (entryIndex != DISPLAY_ANY) {
    // An entry the class cannot have shows nothing.
    if (entryIndex < 0 || entryIndex >= static_cast<i32>(CLASS_VALUES)) return false;
    // The entry's flags replace the relation mask rather than add to it.
    mask = static_cast<u32>(selectionClass->values[static_cast<size_t>(entryIndex)].flags);
  }
  // Tested before the first object is needed, so an empty selection can show too.
  if (mask & SHOW_ALL) return true;
  if (!first) return false;
  const CVXPlayer* owner = first->GetPlayer();
  // The ID is range-checked because it indexes the owner's relations. One shared bit is enough:
  // mask 0x30 passes on a relation of 0x10.
  if (owner && local && local->ID >= 0 && local->ID < static_cast<i32>(PLAYER_COUNT) &&
      (owner->relations[local->ID] & mask)) {
    return true;
  }
  // A building of a settlement that cannot be taken is shown to everyone;
  // one of no settlement has nothing to ask.
  const auto* building = ObjectCast<CVXBuilding>(const_cast<CVXScriptObj*>(first));
  if (!building) return false;
  const CVXSettlement* settlement = building->GetSettlement();
  return settlement && settlement->canBeCaptured == 0;
}

bool TVXDisplayCondition::IsShown() const {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return false;
  return Passes(input->GetSelectionClass(), FirstSelectedObject(), g_Game ? g_Game->GetLocalPlayer() : nullptr);
}

CVXUserInput* ActiveUserInput() {
  if (!g_UserInput.IsRegistered()) return nullptr;
  return dynamic_cast<CVXUserInput*>(&g_UserInput.Get());
}

const CVXScriptClass* CurrentSelectionClass() {
  const CVXUserInput* input = ActiveUserInput();
  return input ? input->GetSelectionClass() : nullptr;
}

CVXScriptObj* FirstSelectedObject() {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return nullptr;
  return ObjectCast<CVXScriptObj>(input->GetSelection().GetFirst());
}

void ShowControlHelp(CWindow* control, const std::string& topic) {
  if (topic.empty()) return;
  // Only the nearest interface panel decides; the walk ends there even if further panels lie above
  // it.
  for (CWindow* up = control ? control->GetParent() : nullptr; up; up = up->GetParent()) {
    if (const auto* panel = dynamic_cast<CVXInterfaceWnd*>(up)) {
      if (!panel->HoverTimeElapsed()) return;
      break;
    }
  }
  (void)ShowHelpTopic(topic.c_str(), nullptr);
}

// A null result hides the control in Passes. It arises for a single object without a script class,
// or when the registry is missing.
const CVXScriptClass* CVXUserInput::GetSelectionClass() const {
  const CVXSelection& selection = current;
  if (selection.Count() == 0) return ClassNamed("Empty");
  if (selection.Count() == 1) {
    auto* object = ObjectCast<CVXScriptObj>(selection.GetFirst());
    if (!object || !object->GetScriptClass()) return nullptr;
    const CVXScriptClass* own = object->GetScriptClass();
    if (own->IsKindOfName("Hero")) {
      const auto* hero = ObjectCast<CVXHero>(object);
      // A hero without an army is treated as a plain unit; one with an army keeps its own class.
      if (hero && hero->ArmySize() == 0) return ClassNamed("Unit");
    }
    if (own->IsKindOfName("Wagon")) {
      const auto* wagon = ObjectCast<CVXWagon>(object);
      return ClassNamed(wagon && wagon->type != 0 ? "WagonFood" : "WagonGold");
    }
    return own;
  }
  const CVXScriptClass* common = selection.GetCommonClass();
  // Several objects get "Wagons" only if their common class is a wagon; otherwise, also without a
  // common class, "Multi".
  return ClassNamed(common && common->IsKindOfName("Wagon") ? "Wagons" : "Multi");
}

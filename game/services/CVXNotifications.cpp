/*
 * Reads notification definitions from XML and turns postings into shown notifications with a zoom
 * map marker, a sound and a console line. A posting goes from the free functions or the script
 * binding to the service, which finds or creates the state of its key; that state merges it into a
 * shown entry nearby or adds a new one. States and entries point at their definition, so
 * definitions are replaced in place. Expired entries are removed only when their key is posted to
 * again, while their markers end by themselves. The service must be loaded first: without it,
 * postings are ignored.
 */
#include "game/services/CVXNotifications.h"

#include <algorithm>
#include <strings.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/ISqrt.h"
#include "engine/render/CVXImage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Projection.h"
#include "engine/world/WorldServices.h"
#include "game/services/CVXNotificationMarker.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"

#include "zovm/base/SyncGuard.h"

TService<IVXNotificationParts> g_NotificationParts;

// Defined here, where CVXImage is a complete type, because destroying or replacing the owned image
// needs its destructor.
TVXNotificationDef::TVXNotificationDef() = default;
TVXNotificationDef::~TVXNotificationDef() = default;
TVXNotificationDef::TVXNotificationDef(TVXNotificationDef&&) noexcept = default;
TVXNotificationDef& TVXNotificationDef::operator=(TVXNotificationDef&&) noexcept = default;

namespace {

// The format must take exactly one string. Nothing is written while the log is disabled.
void NotifyLog(const char* format, const char* argument) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf(format, argument);
}

bool IsPlace(TPoint p) { return p.x != -1 && p.y != -1; }
// Not the opposite of IsPlace: a point such as (-1, 5) is neither. Post avoids such points by
// turning them into NOTIFY_NO_PLACE.
bool IsNoPlace(TPoint p) { return p.x == -1 && p.y == -1; }

// On the current map's bounds, edges included.
bool OnCurrentMap(TPoint p) {
  if (!g_CurrentMap) return false;
  const TRect& b = g_CurrentMap->GetBounds();
  return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
}

// Euclidean distance of two map points; points too far apart for 32 bits
// answer a distance beyond every radius of 32 bits.
inline i64 NotificationDistance(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  const u64 squared = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
  // 65536 apart on one axis squares to 4294967296, one more than 32 bits hold. The answer
  // 2147483648 exceeds the largest i32 radius, so such points do not merge by distance.
  if (squared > 0xFFFFFFFFull) return i64{0x80000000};
  return ISqrt(static_cast<u32>(squared));
}

// Whether a posting at p merges into a shown notification at c: near it, or
// exactly one of the two without a place.
inline bool Merges(TPoint p, TPoint c, i32 radius) {
  // The radius itself is outside: points 3 and 4 apart on the axes are at distance 5, which merges
  // for radius 6 but not for 5. Two points without a place are at distance 0 and so merge for any
  // positive radius.
  return NotificationDistance(p, c) < radius || IsNoPlace(p) != IsNoPlace(c);
}

// The file's "notification" elements into the definitions; every other
// element (the root too) is passed over.
class CNotificationFileHandler final : public CXmlHandler {
 public:
  explicit CNotificationFileHandler(std::map<std::string, TVXNotificationDef, std::less<>>& out) : definitions(out) {}

  // Builds the definition completely before touching the map. Attributes left out keep the
  // struct's defaults, unknown ones are ignored, and a missing id gives the empty key.
  void OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) override {
    if (strcasecmp(element.name, "notification") != 0) return;
    std::string key;
    TVXNotificationDef read;
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const char* name = element.attributes[i].name;
      std::string value = XmlUnescape(element.attributes[i].value);
      auto is = [name](const char* want) { return strcasecmp(name, want) == 0; };
      if (is("id")) key = value;
      else if (is("anim")) read.anim = value;
      else if (is("sound")) read.sound = value;
      else if (is("text")) read.text = value;
      else if (is("objnotifytime")) read.objNotifyTime = StrToInt(value.c_str());
      else if (is("suspendradius")) read.suspendRadius = StrToInt(value.c_str());
      else if (is("activetime")) read.activeTime = StrToInt(value.c_str());
      else if (is("changepositiontime")) read.changePositionTime = StrToInt(value.c_str());
      else if (is("framechangetime")) read.frameChangeTime = StrToInt(value.c_str());
      else if (is("priority")) read.priority = StrToInt(value.c_str());
    }
    // A non-null result is an error. The definition is kept without its image, so its postings
    // still have sound and text but get no marker.
    if (!read.anim.empty() && LoadRLEImageFile(read.anim.c_str(), read.image) != nullptr) {
      read.image.reset();
      NotifyLog("Couldn't load notification animation %s", read.anim.c_str());
    }
    // Translated once, at reading; postings later print the stored text as it is.
    if (g_GameTranslationTable) read.text = g_GameTranslationTable->Translate(read.text.c_str());
    auto found = definitions.find(key);
    if (found == definitions.end()) {
      definitions.emplace(std::move(key), std::move(read));
      return;
    }
    // The shown notifications keep pointing at this definition; the markers
    // that draw its old image go with it.
    if (CVXImage* old = found->second.image.get()) {
      // Deleting a marker erases it from this list and shifts those behind it, so the walk goes
      // from the end, where the indices still to visit stay valid. The inner bound test covers a
      // deletion that shortens the list by more than one.
      for (size_t n = g_NotificationMarkers.size(); n-- > 0;) {
        if (n < g_NotificationMarkers.size() && g_NotificationMarkers[n]->Image() == old) {
          delete g_NotificationMarkers[n];
        }
      }
    }
    // Assigning into the existing element keeps its address, which states and entries hold. It
    // also destroys the old image, so the markers drawing it had to go first.
    found->second = std::move(read);
  }
  void OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) override {}

 private:
  std::map<std::string, TVXNotificationDef, std::less<>>& definitions;
};

std::unique_ptr<CVXNotifications>& NotificationsInstance() {
  // Returned by reference so that loading and unloading can replace or empty the one instance.
  static std::unique_ptr<CVXNotifications> instance;
  return instance;
}

}  // namespace

// ---- A shown notification ----

TPoint TVXActiveNotification::GetPosition(bool force, i64 now) {
  if (IsPlace(fixed)) return fixed;
  // With a last recompute at 1000 and a changePositionTime of 500, the cached average is returned
  // up to 1500 and renewed from 1501. A time of -1 keeps the first average unless force is set.
  if (!force && (def->changePositionTime == -1 || now <= lastRecompute + def->changePositionTime)) return average;
  i64 sumX = 0, sumY = 0, count = 0;
  std::erase_if(objects, [now](const TVXNotifiedObject& o) { return o.expiry < now; });
  for (const TVXNotifiedObject& o : objects) {
    const auto* object = ObjectCast<CVXMapObj>(HandleGet(o.handle));
    // The object may be gone although its time has not run out. It is left out of the average and
    // its record stays until expiry.
    if (!object) continue;
    const TPoint at = object->GetPos();
    if (!IsPlace(at)) continue;
    sumX += at.x;
    sumY += at.y;
    ++count;
  }
  lastRecompute = now;
  // Objects at (10, 20) and (20, 40) average to (15, 30). With none left the result is no place,
  // which also avoids a division by zero.
  average = count ? TPoint{static_cast<i32>(sumX / count), static_cast<i32>(sumY / count)} : NOTIFY_NO_PLACE;
  return average;
}

// Keeps one record per handle, so an object posted repeatedly does not weigh more in the average.
// A new object shifts the average only at the next recompute.
void TVXActiveNotification::TouchObject(THandle handle, i64 now) {
  const i64 expiryNow = now + def->objNotifyTime;
  for (TVXNotifiedObject& o : objects) {
    if (o.handle == handle) {
      o.expiry = expiryNow;
      return;
    }
  }
  objects.push_back({handle, expiryNow});
}

// The flag spares the search for entries that never had a marker. The result can still be null
// when the marker was deleted elsewhere, so callers must allow for that.
CVXNotificationMarker* TVXActiveNotification::Marker() const { return marked ? FindNotificationMarker(id) : nullptr; }

// ---- A key's notifications ----

void TVXNotificationState::Post(const std::string& text, TPoint place, CVXMapObj* object, u32& nextId) {
  const i64 now = g_NotificationParts->Now();
  const TPoint objectPlace = object ? object->GetPos() : NOTIFY_NO_PLACE;
  // Read once: a posting walks every shown entry.
  const i32 radius = def->suspendRadius;
  const i64 expiry = now + def->activeTime;
  // The first entry that accepts the posting ends it: its expiry is extended, and no sound, marker
  // or console line follows. Expired entries met on the way are removed.
  for (auto it = shown.begin(); it != shown.end();) {
    TVXActiveNotification& entry = *it;
    if (now > entry.expiry) {
      // Goes before the erase, since the marker is found through the entry's id. Deleting null
      // does nothing.
      delete entry.Marker();
      it = shown.erase(it);
      continue;
    }
    // A place posted without an object stays where it was posted.
    const TPoint c = IsPlace(entry.fixed) ? entry.fixed : entry.GetPosition(false, now);
    if (object) {
      if (Merges(objectPlace, c, radius)) {
        entry.expiry = expiry;
        entry.TouchObject(object->handle, now);
        return;
      }
    } else if (Merges(place, c, radius)) {
      entry.expiry = expiry;
      // The place follows the postings no more often than changePositionTime allows, and only for
      // an entry whose marker is still alive.
      if (def->changePositionTime != -1 && now > entry.lastRecompute + def->changePositionTime && entry.Marker() &&
          OnCurrentMap(entry.fixed)) {
        entry.fixed = place;
        entry.lastRecompute = now;
      }
      return;
    }
    ++it;
  }
  TVXActiveNotification& entry = shown.emplace_back();
  // The counter belongs to the service and is shared by its keys, which keeps ids distinct across
  // them, as FindActive and the markers need.
  entry.id = nextId++;
  entry.lastRecompute = now;
  entry.expiry = now + def->activeTime;
  entry.fixed = object ? NOTIFY_NO_PLACE : place;
  // Must be set before the calls below, because both TouchObject and GetPosition read their times
  // from it.
  entry.def = def;
  if (object) {
    // The average has not been computed yet, and lastRecompute is already now, so an unforced
    // GetPosition would return the initial value. Hence the forced call after the object is
    // listed.
    entry.TouchObject(object->handle, now);
    (void)entry.GetPosition(true, now);
  }
  if (!def->sound.empty()) g_WorldObjects->PlaySoundFile(def->sound.c_str(), 2000, 6, {-1, -1}, 0, 100);
  const TPoint at = entry.GetPosition(false, now);
  // Without an image or a place on the map there is simply no marker; marked then stays unset and
  // the entry still absorbs later postings.
  if (def->image && IsPlace(at) && OnCurrentMap(at)) {
    entry.marked = MakeNotificationMarker(entry.id, def->image.get(), at, def->frameChangeTime,
                                          static_cast<u32>(def->priority)) != nullptr;
  }
  const std::string& line = text.empty() ? def->text : text;
  // A text equal to the console's last line is not printed again, so separate entries with the
  // same message do not fill the console.
  if (!line.empty() && line != g_NotificationParts->LastConsoleLine()) g_NotificationParts->PrintConsole(line);
}

// ---- The service ----

CVXNotifications::CVXNotifications() = default;

CVXNotifications::~CVXNotifications() {
  // The markers belong to the zoom map; those of this service's entries go
  // now, so none outlives the images it draws.
  for (auto& [key, state] : states) {
    for (const TVXActiveNotification& entry : state.shown) delete entry.Marker();
  }
}

TErrorId CVXNotifications::ReadText(std::string_view text) {
  // CBufFile takes a writable buffer, so the text is copied; the copy lives until the parse is
  // done.
  std::string copy(text);
  CBufFile file(reinterpret_cast<u8*>(copy.data()), static_cast<u32>(copy.size()));
  CNotificationFileHandler handler(definitions);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  // The reader takes four chunks at once: a text shorter than a chunk is
  // read whole by a chunk of its own size (the same reads, less memory).
  return reader.Parse(file, static_cast<u32>(std::min<size_t>(copy.size() + 1, 0x8000)));
}

// Adds to the definitions already there. Those read before an error remain, so a caller wanting
// all or nothing must discard the service, as LoadNotifications does.
TErrorId CVXNotifications::Read(const char* path) {
  CNotificationFileHandler handler(definitions);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.ParseFile(path, 0x8000);
}

const TVXNotificationDef* CVXNotifications::Find(const std::string& key) const {
  auto it = definitions.find(key);
  return it == definitions.end() ? nullptr : &it->second;
}

TVXNotificationState* CVXNotifications::GetState(const std::string& key) {
  // In the editor or without a map there is no state, and the posting is dropped.
  if (g_WorldMode->IsEditor() || !g_CurrentMap) return nullptr;
  if (auto it = states.find(key); it != states.end()) return &it->second;
  const TVXNotificationDef* def = Find(key);
  // Checked before the insertion below, so an unknown key leaves no state without a definition
  // behind.
  if (!def) return nullptr;
  TVXNotificationState& state = states[key];
  state.def = def;
  return &state;
}

void CVXNotifications::Post(const std::string& key, const std::string& text, i32 x, i32 y) {
  TVXNotificationState* state = GetState(key);
  if (!state) return;
  // One coordinate of -1 is enough to make the whole place none: (-1, 40) becomes NOTIFY_NO_PLACE.
  const TPoint place = x == -1 || y == -1 ? NOTIFY_NO_PLACE : TPoint{x, y};
  state->Post(text, place, nullptr, nextId);
  // Remembered for merged postings as well. A posting without a place leaves the previous one
  // standing.
  if (IsPlace(place)) last = place;
}

void CVXNotifications::PostAtObject(const std::string& key, const std::string& text, CVXMapObj* object) {
  TVXNotificationState* state = object ? GetState(key) : nullptr;
  if (!state) return;
  state->Post(text, NOTIFY_NO_PLACE, object, nextId);
  const TPoint at = object->GetPos();
  if (IsPlace(at)) last = at;
}

// Searches the entries of every key. The pointer should not be kept: a later posting can remove
// the entry, which is why markers ask again at each step.
TVXActiveNotification* CVXNotifications::FindActive(u32 id) {
  for (auto& [key, state] : states) {
    for (TVXActiveNotification& entry : state.shown) {
      if (entry.id == id) return &entry;
    }
  }
  return nullptr;
}

// Can include entries whose time has run out, since they stay until the next posting to the key.
size_t CVXNotifications::ShownCount(const std::string& key) const {
  auto it = states.find(key);
  return it == states.end() ? 0 : it->second.shown.size();
}

CVXNotifications* GetNotifications() { return NotificationsInstance().get(); }

void LoadNotifications() {
  auto& instance = NotificationsInstance();
  // Replacing the instance destroys the previous service along with its shown entries and their
  // markers.
  instance = std::make_unique<CVXNotifications>();
  if (!instance->Read(NOTIFICATIONS_FILE)) return;
  // A damaged file defines nothing: half a file would show some events and
  // silently drop others. The game goes on without notifications.
  NotifyLog("%s", "Failed loading vxNotifications.xml");
  instance = std::make_unique<CVXNotifications>();
}

// Deletes the remaining markers through the destructor. Postings after this find no service and do
// nothing.
void UnloadNotifications() { NotificationsInstance().reset(); }

void PostNotification(const char* key, const char* text, i32 x, i32 y) {
  if (CVXNotifications* service = GetNotifications()) service->Post(key ? key : "", text ? text : "", x, y);
}

void PostNotificationAtObject(const char* key, const char* text, CVXMapObj* object) {
  if (CVXNotifications* service = GetNotifications()) {
    service->PostAtObject(key ? key : "", text ? text : "", object);
  }
}

// Converts map to screen coordinates first, as CenterView works on the latter.
void CenterViewOnMapPoint(TPoint at) {
  if (!g_VisibleManager) return;
  const TPoint screen = MapToScreen(g_CurrentMap, at);
  g_VisibleManager->CenterView(screen.x, screen.y);
}

// ---- Script functions ----

namespace {

i32 ShowLastNotificationPos(TScriptStack& /*s*/, const void*) {
  const CVXNotifications* service = GetNotifications();
  // A last place of (-1, -1) means there is nothing to go to, and the view stays where it is.
  if (service && (service->LastX() != -1 || service->LastY() != -1)) {
    CenterViewOnMapPoint({service->LastX(), service->LastY()});
  }
  return SCRIPT_CONTINUE;
}

i32 UserNotification(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse of the registered order: player, point, text, key.
  const i32 player = s.Pop<i32>();
  const TScriptPoint pos = s.PopPoint();
  TScriptStr* text = s.PopStr();
  TScriptStr* key = s.PopStr();
  // Null strings count as empty.
  if (i64{player} - 1 == g_LocalPlayer->Index()) {
    // Script players count from 1 and local indices from 0, so player 1 matches index 0. The
    // subtraction is done in 64 bits so that the smallest i32 cannot overflow.
    PostNotification(ScriptStrText(key), ScriptStrText(text), pos.x, pos.y);
  }
  // Released on both paths, also when the posting was for another player, and only after the
  // posting has used their characters.
  ScriptStrRelease(text);
  ScriptStrRelease(key);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterNotificationBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(ShowLastNotificationPos, "ShowLastNotificationPos", SCRIPT_TYPE_VOID, {}));
  // The type list must agree with the pops in UserNotification, read backwards.
  KeepFirstError(vm, vm.RegisterFunction(UserNotification, "UserNotification", SCRIPT_TYPE_VOID,
                                         {SCRIPT_TYPE_STR, SCRIPT_TYPE_STR, SCRIPT_TYPE_POINT, SCRIPT_TYPE_INT}));
  return 0;
}

#include "game/services/CVXNotifications.h"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/ISqrt.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"

#include "zovm/base/SyncGuard.h"

TService<IVXNotificationParts> g_NotificationParts;

namespace {

// The file's "notification" elements into the definitions; every other
// element (the root too) is passed over.
class CNotificationFileHandler final : public CXmlHandler {
 public:
  explicit CNotificationFileHandler(std::map<std::string, TVXNotificationDef, std::less<>>& out) : definitions(out) {}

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
    if (g_GameTranslationTable) read.text = g_GameTranslationTable->Translate(read.text.c_str());
    definitions[key] = std::move(read);
  }
  void OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) override {}

 private:
  std::map<std::string, TVXNotificationDef, std::less<>>& definitions;
};

// Euclidean distance of two map points; points too far apart for 32 bits
// answer the largest distance.
i64 NotificationDistance(i32 ax, i32 ay, i32 bx, i32 by) {
  const i64 dx = static_cast<i64>(ax) - bx;
  const i64 dy = static_cast<i64>(ay) - by;
  const u64 squared = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
  if (squared > 0xFFFFFFFFull) return 0x10000;
  return ISqrt(static_cast<u32>(squared));
}

std::unique_ptr<CVXNotifications>& NotificationsInstance() {
  static std::unique_ptr<CVXNotifications> instance;
  return instance;
}

}  // namespace

TErrorId CVXNotifications::ReadText(std::string_view text) {
  std::string copy(text);
  CBufFile file(reinterpret_cast<u8*>(copy.data()), static_cast<u32>(copy.size()));
  CNotificationFileHandler handler(definitions);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  // The reader takes four chunks at once: a text shorter than a chunk is
  // read whole by a chunk of its own size (the same reads, less memory).
  return reader.Parse(file, static_cast<u32>(std::min<size_t>(copy.size() + 1, 0x8000)));
}

TErrorId CVXNotifications::Read(const char* path) {
  CNotificationFileHandler handler(definitions);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.ParseFile(path, 0x8000);
}

const TVXNotificationDef* CVXNotifications::Find(const std::string& key) const {
  auto it = definitions.find(key);
  return it == definitions.end() ? nullptr : &it->second;
}

void CVXNotifications::Post(const std::string& key, const std::string& text, i32 x, i32 y) {
  IVXNotificationParts& parts = *g_NotificationParts;
  if (g_WorldMode->IsEditor()) return;
  const TVXNotificationDef* def = Find(key);
  if (!def) return;
  if (x == -1 || y == -1) x = y = -1;
  const u32 now = parts.Now();
  std::vector<TShown>& list = shown[key];
  bool merged = false;
  for (auto it = list.begin(); it != list.end();) {
    if (now > it->expiry) {
      it = list.erase(it);
      continue;
    }
    const bool hereNone = x == -1;
    const bool thereNone = it->x == -1;
    // A posting without a place merges with any shown one, and the reverse.
    if (hereNone != thereNone || NotificationDistance(x, y, it->x, it->y) < def->suspendRadius) {
      it->expiry = now + static_cast<u32>(def->activeTime);
      merged = true;
      break;
    }
    ++it;
  }
  if (!merged) {
    list.push_back({x, y, now + static_cast<u32>(def->activeTime)});
    if (!def->sound.empty()) g_WorldObjects->PlaySoundFile(def->sound.c_str(), 2000, 6, {-1, -1}, 0, 100);
    const std::string& line = text.empty() ? def->text : text;
    if (!line.empty() && line != parts.LastConsoleLine()) parts.PrintConsole(line);
  }
  if (x != -1) {
    lastX = x;
    lastY = y;
  }
}

CVXNotifications* GetNotifications() { return NotificationsInstance().get(); }

void LoadNotifications() {
  auto& instance = NotificationsInstance();
  instance = std::make_unique<CVXNotifications>();
  if (!instance->Read(NOTIFICATIONS_FILE)) return;
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf("%s", "Failed loading vxNotifications.xml");
}

void UnloadNotifications() { NotificationsInstance().reset(); }

void PostNotification(const char* key, const char* text, i32 x, i32 y) {
  if (CVXNotifications* service = GetNotifications()) service->Post(key ? key : "", text ? text : "", x, y);
}

/*
 * Builds a map of named cursors from XML and puts the chosen one on the window and the
 * application. Load runs a CXmlReader over the file, which calls back into OnStartElement for the
 * elements it meets; each "cursor" element becomes an entry owning its cursor and, if it has one,
 * the picture. SetCursor then looks a name up and passes the result to Show. The pointer in
 * current refers into an entry of the map, so an entry that is shown must be replaced on screen
 * before it is freed.
 */
#include "game/sound/CVXCursorSet.h"

#include <algorithm>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/OsServices.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CWinCursor.h"

CVXCursorSet* g_CursorSet = nullptr;

namespace {

constexpr u32 CURSOR_XML_CHUNK = 2048;
constexpr char DEFAULT_CURSOR[] = "default";
constexpr char SYSTEM_PREFIX[] = "IDC_";

struct TCursorAttributes {
  std::string name;
  std::string id;
  std::string id98;
  std::string file;
  i32 transpX = 0;
  i32 transpY = 0;
  i32 hotX = 0;
  i32 hotY = 0;
};

// XmlParseInt answers non-zero on failure, so a malformed coordinate counts as 0 and does not
// reject the cursor.
i32 CursorNumber(const char* text) {
  i32 value = 0;
  return XmlParseInt(text, value) ? 0 : value;
}

TCursorAttributes ReadCursorAttributes(const TXmlElement& element) {
  TCursorAttributes out;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& attribute = element.attributes[i];
    if (!attribute.name || !attribute.value) continue;
    const std::string value = XmlUnescape(attribute.value);
    if (StrICmp(attribute.name, "name") == 0) out.name = value;
    else if (StrICmp(attribute.name, "id") == 0) out.id = value;
    else if (StrICmp(attribute.name, "id98") == 0) out.id98 = value;
    else if (StrICmp(attribute.name, "file") == 0) out.file = value;
    else if (StrICmp(attribute.name, "transpx") == 0) out.transpX = CursorNumber(value.c_str());
    else if (StrICmp(attribute.name, "transpy") == 0) out.transpY = CursorNumber(value.c_str());
    else if (StrICmp(attribute.name, "hotx") == 0) out.hotX = CursorNumber(value.c_str());
    else if (StrICmp(attribute.name, "hoty") == 0) out.hotY = CursorNumber(value.c_str());
  }
  return out;
}

// Limit is a size, at least 1, so the result is a valid index: with 32, an input of 40 gives 31
// and -3 gives 0.
i16 Clamp(i32 value, i32 limit) {
  if (value < 0) return 0;
  return static_cast<i16>(value >= limit ? limit - 1 : value);
}

}  // namespace

// The cursor holds a plain pointer to the image. Members are destroyed in reverse order, so the
// image must stay declared first to outlive the cursor.
struct CVXCursorSet::TEntry {
  std::unique_ptr<CBitmap> image;  // a picture cursor's; null for a system cursor
  std::unique_ptr<CCursor> cursor;
};

CVXCursorSet::CVXCursorSet(COSApp* newApp, COSWindow* newWindow) : app(newApp), window(newWindow) {}

CVXCursorSet::~CVXCursorSet() {
  // The application and window must not keep pointing at cursors freed here.
  if (current) Show(nullptr);
}

TErrorId CVXCursorSet::Load(const char* path) {
  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED));
  // Loading does not clear the map: a second file adds to the cursors already there or replaces
  // those of the same name.
  if (file) return Load(*file);
  // A missing file reads as an empty one.
  return cursors.find(DEFAULT_CURSOR) == cursors.end() ? ERR_INVALIDFORMAT : SetCursor(DEFAULT_CURSOR);
}

TErrorId CVXCursorSet::Load(CFile& file) {
  {
    CXmlReader reader(this, GetDefaultPtrPool(), false);
    // A file that breaks off keeps the cursors read before the fault.
    (void)reader.Parse(file, CURSOR_XML_CHUNK);
  }
  if (cursors.find(DEFAULT_CURSOR) == cursors.end()) return ERR_INVALIDFORMAT;
  return SetCursor(DEFAULT_CURSOR);
}

TErrorId CVXCursorSet::SetCursor(const char* name) {
  TErrorId result = nullptr;
  auto found = name ? cursors.find(name) : cursors.end();
  if (found == cursors.end()) {
    // A null name takes this path too. The error is remembered while "default" is shown in its
    // place.
    result = ERR_NOTFOUND;
    found = cursors.find(DEFAULT_CURSOR);
    if (found == cursors.end()) return ERR_NOTFOUND;
  }
  current = found->second->cursor.get();
  Show(current);
  return result;
}

// Unlike SetCursor there is no fallback to "default". The set keeps ownership, so the pointer is
// good only until that name is replaced or the set is destroyed.
CCursor* CVXCursorSet::Find(const char* name) const {
  if (!name) return nullptr;
  auto found = cursors.find(name);
  return found == cursors.end() ? nullptr : found->second->cursor.get();
}

void CVXCursorSet::Show(CCursor* cursor) {
  if (window) window->SetCursor(cursor);
  if (app) app->SetCursor(cursor);
}

void CVXCursorSet::OnStartElement(CXmlReader&, TXmlElement& element) {
  if (!element.name || StrICmp(element.name, "cursor") != 0) return;
  TCursorAttributes attributes = ReadCursorAttributes(element);
  // No system here is of the 9x family, so "id98" stays unused.
  if (OsIsWin9x() && !attributes.id98.empty()) attributes.id = attributes.id98;
  auto entry = std::make_unique<TEntry>();
  // "IDC_WAIT" with a file is still the system cursor if the name is known. An unknown "IDC_" name
  // uses its file when it has one, and goes to CWinCursor otherwise.
  const bool system = attributes.id.starts_with(SYSTEM_PREFIX) &&
                      (CWinCursor::IsSystemName(attributes.id.c_str()) || attributes.file.empty());
  if (system) {
    entry->cursor = std::make_unique<CWinCursor>(attributes.id.c_str(), 1);
  } else {
    entry->cursor = std::make_unique<CCursor>();
    TErrorId err = nullptr;
    // With no file named, err stays null and the log line below reports ERR_FILENOTFOUND instead.
    entry->image = attributes.file.empty() ? nullptr : LoadBmp(attributes.file.c_str(), &err);
    if (CBitmap* image = entry->image.get()) {
      CCursor& cursor = *entry->cursor;
      cursor.image = image;
      // SDL wants the hot spot on the cursor's picture.
      cursor.hotX = Clamp(attributes.hotX, std::min<i32>(image->GetWidth(), OS_CURSOR_SIZE));
      cursor.hotY = Clamp(attributes.hotY, std::min<i32>(image->GetHeight(), OS_CURSOR_SIZE));
      cursor.transparent = image->GetPixel(attributes.transpX, attributes.transpY);
    } else {
      CLog& log = GetLog();
      if (log.enabled) {
        log.PrintLine("Cursor %s: picture \"%s\" not loaded (%s)", attributes.name.c_str(), attributes.file.c_str(),
                      err ? err : ERR_FILENOTFOUND);
      }
    }
  }
  std::unique_ptr<TEntry>& slot = cursors[attributes.name];
  // A cursor replaced while shown: the new one is shown before the old goes.
  std::unique_ptr<TEntry> old = std::move(slot);
  slot = std::move(entry);
  // The old entry is freed when this function returns, after Show has handed out the new cursor.
  if (old && current == old->cursor.get()) {
    current = slot->cursor.get();
    Show(current);
  }
}

void CVXCursorSet::OnEndElement(CXmlReader&, TXmlElement&) {}

TErrorId SetCursorByName(const char* name) { return g_CursorSet ? g_CursorSet->SetCursor(name) : ERR_NOTFOUND; }

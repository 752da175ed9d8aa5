#pragma once

#include <map>
#include <memory>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CBitmap;
class CCursor;
class CFile;
class COSApp;
class COSWindow;

// The file of the game's cursors.
inline constexpr char CURSOR_SET_FILE[] = "data/cursors.xml";

// The game's mouse cursors by name ("default", "wait"...), from the "cursor"
// elements of "data/cursors.xml": "name", "id", "id98", "file", "hotx",
// "hoty", "transpx", "transpy". An "id" of the system's cursors ("IDC_WAIT",
// CWinCursor::IsSystemName) gives that cursor; any other gives the picture
// of "file" (a BMP read through the file API) with its hot spot at
// ("hotx", "hoty") and the colour at ("transpx", "transpy") see-through. A
// cursor whose picture does not load shows the standard arrow. The set owns
// its cursors: one replaced by a later element of the same name, and all of
// them at the end, are freed.
class CVXCursorSet final : public CXmlHandler {
 public:
  // The cursor chosen goes to both (either may be null).
  CVXCursorSet(COSApp* app, COSWindow* window);
  ~CVXCursorSet();
  CVXCursorSet(const CVXCursorSet&) = delete;
  CVXCursorSet& operator=(const CVXCursorSet&) = delete;

  // Reads the cursors (a file that is missing or breaks off keeps what was
  // read) and shows "default". "INVALIDFORMAT" when no "default" was read.
  [[nodiscard]] TErrorId Load(const char* path);
  // The same from an open file.
  [[nodiscard]] TErrorId Load(CFile& file);
  // Shows the named cursor (names compared exactly); an unknown name shows
  // "default" and still answers "NOTFOUND"; without "default" nothing changes.
  [[nodiscard]] TErrorId SetCursor(const char* name);

  CCursor* Find(const char* name) const;
  CCursor* GetCurrent() const { return current; }
  u32 GetCount() const { return static_cast<u32>(cursors.size()); }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  struct TEntry;
  void Show(CCursor* cursor);

  std::map<std::string, std::unique_ptr<TEntry>> cursors;
  CCursor* current = nullptr;
  COSApp* app = nullptr;
  COSWindow* window = nullptr;
};

// The program's cursor set: made and loaded at start-up, deleted at the end.
extern CVXCursorSet* g_CursorSet;
// SetCursor of g_CursorSet; "NOTFOUND" while there is none.
[[nodiscard]] TErrorId SetCursorByName(const char* name);

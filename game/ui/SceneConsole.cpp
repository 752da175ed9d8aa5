/*
 * Shows two streams of text in one on-screen console: pieces of the log and notes from the
 * pathfinder. The log calls a plain function that carries no object, so a file-wide pointer names
 * the console to print to. The constructor settles the font, builds the console and then connects
 * the streams; the destructor disconnects them first.
 */
#include "game/ui/SceneConsole.h"

#include <cstring>
#include <string>

#include "engine/render/CVXConsole.h"
#include "engine/world/PathServices.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The console the log's echo writes to while a scene console lives.
CVXConsole* g_EchoConsole = nullptr;

// A log piece without its separator and line ends; blank pieces are dropped.
void EchoToConsole(const char* piece) {
  if (!g_EchoConsole || !piece) return;
  while (*piece == '\r' || *piece == '\n' || *piece == ' ') ++piece;
  std::string text(piece);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (!text.empty()) g_EchoConsole->Print(text.c_str());
}

void PathPrint(const char* text) {
  if (g_EchoConsole && text) g_EchoConsole->Print(text);
}

}  // namespace

CGlyphFont* CSceneConsole::Font() const {
  if (ownFont) return ownFont.get();
  return programFont;
}

CSceneConsole::CSceneConsole(ThreadManager* realTimeManager, const CHashIni* constants, CGlyphFont* font, bool shown)
    : programFont(font) {
  if (!font) {
    TErrorId err = nullptr;
    ownFont = LoadAAFont(SCENE_CONSOLE_FONT, &err);
    if (!ownFont && GetLog().enabled) GetLog().PrintLine("Console font %s: %s", SCENE_CONSOLE_FONT, err);
    font = ownFont.get();
  }
  // Without a font the console stays null and nothing is connected; the destructor checks for this
  // and has nothing to undo.
  if (!font) return;
  // Anti-aliased glyphs draw through the shade tables.
  if (!g_TextShadeCache) {
    CreateTextShadeCache();
    ownShades = true;
  }
  TVXConsoleConstants values;
  values.scroll = 1;
  if (constants) LoadConsoleConstants(*constants, values);
  console = std::make_unique<CVXConsole>(font, SCENE_CONSOLE_X, SCENE_CONSOLE_Y, SCENE_CONSOLE_LINES, realTimeManager,
                                         values);
  console->SetShown(shown);
  console->Start();
  g_EchoConsole = console.get();
  // The earlier listener is kept for the destructor; until then EchoToConsole does not forward to
  // it.
  savedEcho = GetLog().echo;
  GetLog().echo = &EchoToConsole;
  pathLines = std::make_unique<TServiceRegistration<IVXPathConsole>>(g_PathConsole, *this);
}

CSceneConsole::~CSceneConsole() {
  if (!console) return;
  // Both streams are cut before the console is destroyed, so no late message reaches a dead
  // object. The shade tables go last because the glyphs draw through them.
  GetLog().echo = savedEcho;
  pathLines.reset();
  if (g_EchoConsole == console.get()) g_EchoConsole = nullptr;
  console.reset();
  if (ownShades) DestroyTextShadeCache();
}

void CSceneConsole::Print(const char* text) { PathPrint(text); }

bool CSceneConsole::OnKey(u32 event, std::uintptr_t key) {
  if (key != SCENE_CONSOLE_KEY) return false;
  // Other events of this key, such as its release, change nothing but are still claimed, even
  // without a console.
  if (event == UIM_KEYDOWN && console) console->SetShown(!console->IsShown());
  return true;
}

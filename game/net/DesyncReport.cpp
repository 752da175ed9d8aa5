/*
 * Writes the desync report and then ends the game over it. ReportDesync builds the path and head,
 * has the file written through a replacement, and only then copies, logs, shows the box and
 * requests the abort. The run name and the box switch are process-wide state. The path is computed
 * from the name at each call, so a part appended later moves later reports to another folder.
 */
#include "game/net/DesyncReport.h"

#include <cstdio>
#include <utility>

#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "game/commands/GameHashes.h"
#include "game/modes/CVXBasicGame.h"
#include "game/services/GameRequests.h"
#include "zovm/base/OsServices.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

std::function<void(const char* path)> g_CopyLogToGlobalPath;

namespace {

std::string g_runLogName;
bool g_desyncBoxShown = true;

TErrorId WriteDesyncReportFile(const std::string& path, const std::string& head, CVXBasicGame* game) {
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), FILE_MODE_CREATE_ALWAYS | FILE_SEQUENTIAL, &error);
  // A missing file without an error still has to answer non-null, since null means the report was
  // written.
  if (!file) return error ? error : ERR_OPENFAIL;
  error = WriteDumpText(*file, head);
  if (!error && game) error = game->DumpDesync(*file);
  if (error) {
    // The file is released before Abandon; on success Commit takes it over instead.
    file.reset();
    replacement.Abandon();
    return error;
  }
  return replacement.Commit(std::move(file));
}

}  // namespace

const std::string& RunLogName() { return g_runLogName; }

void SetRunLogName(const std::string& name) { g_runLogName = name; }

void AppendRunLogName(const char* part) {
  if (!g_runLogName.empty()) g_runLogName += '-';
  g_runLogName += part ? part : "";
}

std::string DesyncReportPath() {
  // Before start-up names the run (tests, tools) the report goes to "logs/" itself.
  if (g_runLogName.empty()) return std::string(DESYNC_REPORT_FOLDER) + DESYNC_REPORT_FILE;
  return std::string(DESYNC_REPORT_FOLDER) + g_runLogName + "/" + DESYNC_REPORT_FILE;
}

std::string DesyncReportHead(u32 tick, u32 hash, u32 comparedTo) {
  char text[96];
  // The text is always 63 characters (9 + 16 + 16 + 22), so it fits with its terminator; a longer
  // head needs a larger buffer.
  std::snprintf(text, sizeof(text), "[DESYNC]\nTick=0x%08x\nHash=0x%08x\nComparedTo=0x%08x\n", tick, hash, comparedTo);
  return text;
}

void SetDesyncBoxShown(bool shown) { g_desyncBoxShown = shown; }

TErrorId ReportDesync(u32 tick, u32 hash, u32 comparedTo, CVXBasicGame* game) {
  // The folder may exist from an earlier report of this run.
  if (!g_runLogName.empty()) (void)FileMakeDir(DESYNC_REPORT_FOLDER, g_runLogName.c_str());
  const std::string path = DesyncReportPath();
  const TErrorId error = WriteDesyncReportFile(path, DesyncReportHead(tick, hash, comparedTo), game);
  // Runs only for a report that was written; calling an empty std::function would throw, hence the
  // second test.
  if (!error && g_CopyLogToGlobalPath) g_CopyLogToGlobalPath(path.c_str());
  CLog& log = GetLog();
  if (log.enabled) {
    log.Printf("\r\n ");
    log.Printf("%s", DESYNC_LOG_LINE);
  }
  if (g_desyncBoxShown) {
    const char* text = g_GameTranslationTable ? g_GameTranslationTable->Translate(DESYNC_BOX_TEXT) : DESYNC_BOX_TEXT;
    (void)MessageBoxUtf8(DESYNC_BOX_TITLE, text, MSGBOX_OK);
  }
  RequestAbort();
  return error;
}

#pragma once

#include <functional>
#include <string>

#include "zovm/base/CObject.h"

class CFile;
class CVXBasicGame;

// The report a machine writes when its game and a peer's stopped agreeing:
// "logs/" + the run's log name + "/desync.txt".
inline constexpr char DESYNC_REPORT_FOLDER[] = "logs/";
inline constexpr char DESYNC_REPORT_FILE[] = "desync.txt";
inline constexpr char DESYNC_BOX_TITLE[] = "DESYNC";
// Translated through the game's table before it shows.
inline constexpr char DESYNC_BOX_TEXT[] = "The game instances have become inconsistent.";
inline constexpr char DESYNC_LOG_LINE[] = "Desync detected.";
// The earliest tick a report may name: the first ticks of a game run before
// every machine's words settle.
inline constexpr u32 DESYNC_FIRST_REPORTED_TICK = 2;

// The run's log name: start-up sets the time of day ("HH-MM-SS"), the
// transport appends "-" and its local address ("HH-MM-SS-127.0.0.2"). Main
// thread only.
const std::string& RunLogName();
void SetRunLogName(const std::string& name);
// Appends "-" + part (just part while the name is empty).
void AppendRunLogName(const char* part);

// Copies a written log into the global log folder ("GlobalLogPath" of
// "Config.ini"); start-up sets it while its configuration lives. Empty: no
// copy.
extern std::function<void(const char* path)> g_CopyLogToGlobalPath;

// "logs/" + RunLogName() + "/desync.txt" ("logs/desync.txt" while the run
// has no name).
std::string DesyncReportPath();
// The report's head: "[DESYNC]\nTick=0x%08x\nHash=0x%08x\nComparedTo=0x%08x\n".
std::string DesyncReportHead(u32 tick, u32 hash, u32 comparedTo);
// Whether the advance whose previous tick is previousTick compares words.
inline bool DesyncReportDue(u32 previousTick) { return previousTick >= DESYNC_FIRST_REPORTED_TICK; }

// The game and a peer disagree: tick is the previous tick at the advance,
// hash the local combined words (TVXGameHashes::Combined), comparedTo the
// peer's. Makes the run's folder, writes the head and the game's dump (game
// may be null: the head alone) and hands the file to g_CopyLogToGlobalPath;
// then, whether the file could be written or not, "Desync detected." on the
// debug log, the message box (unless SetDesyncBoxShown(false)) and the
// request that ends the game (g_GameRequests.abortGame). The answer is the file's error
// (null when it was written).
TErrorId ReportDesync(u32 tick, u32 hash, u32 comparedTo, CVXBasicGame* game);
// Headless runs and tests show no box (it waits for a click).
void SetDesyncBoxShown(bool shown);

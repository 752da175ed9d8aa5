#pragma once

// The start modes of a run after start-up: the front end, the game of the
// settings file, a replay or the batch game in the game view, a network game
// of the command line, the map scene and the control gallery.

#include <string>

#include "zovm/base/CObject.h"

struct TStartOptions;
struct TVXConfig;

// What a run of the main loop needs of the start-up.
struct TGameRun {
  const TStartOptions& options;
  const TVXConfig& config;
  const std::string& logStem;
  // "-test": the unattended batch game of "default.ss".
  bool batch = false;
};

// The rest between two passes of the main loop, in ms.
inline constexpr u32 PASS_REST_MS = 10;

// How the loop's game is made (Request: by the load or replay request a
// page of the front end posted).
enum class EGameStart { Settings, Replay, Batch, Request };

// The loop's game around the view: the replay of "-record=" written and the
// screenshot of "-screenshot=" taken when the loop ends; "-frames=" ends it.
// passesRun (when given) receives the number of passes the loop ran.
TErrorId RunGameInView(const TGameRun& game, TErrorId& screenshotError, EGameStart start, u32* passesRun = nullptr);

// A start-up fallback: on the console and in the log.
void ReportFallback(const std::string& text);

// An error of the run: it fails an unattended run, else it is reported as a
// fallback and the run goes on.
void ReportRunError(const std::string& text);

// "-host" or "-join" (NetworkStart.cpp): with "-lobbyconsole" the console
// lobby on the join screen, then, once the host starts, the lobby's game as a
// multiplayer game with the lobby's addresses (leaving or a lobby that fails
// ends the run without a game); without it the front end's own pages.
TErrorId RunNetworkGame(const TGameRun& game, TErrorId& screenshotError);

// What the start mode does: "-map=FOLDER -info" describes a map folder,
// anything else runs the scene of the mode. The run's status.
int RunStartMode(const TStartOptions& options, const TVXConfig& config, const std::string& logStem);

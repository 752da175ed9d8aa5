#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The run's failure word: an error ended a run nobody watches.
ZV_ERROR_WORD(ERR_UNATTENDEDFAILURE, "UNATTENDEDFAILURE");

// A run nobody watches: a script started it ("-frames=", "-test",
// "-replay=", "-screenshot=") and waits for its status. Nobody would press
// a box's button, so no box waits: what it would say goes to the standard
// error and the log, and an error ends the run with a failure status.
// Main thread only.

// Starts (or ends) the unattended run; logLine (may be null) writes one
// line to the program's log. Clears the failure.
void SetUnattendedRun(bool unattended, void (*logLine)(const char* line));
bool IsUnattendedRun();
// In an unattended run: "zvgame: " + text on the standard error and the text
// in the log; true (the caller shows no box). Otherwise false, nothing written.
bool NoteUnattended(const char* text);
// NoteUnattended, and the first text noted so becomes the run's failure.
bool FailUnattendedRun(const char* text);
// The first error of the unattended run; empty while there is none.
const std::string& UnattendedRunFailure();

// An unattended run for the scope's life.
class CUnattendedRunScope {
 public:
  CUnattendedRunScope(bool unattended, void (*logLine)(const char* line)) { SetUnattendedRun(unattended, logLine); }
  ~CUnattendedRunScope() { SetUnattendedRun(false, nullptr); }
  CUnattendedRunScope(const CUnattendedRunScope&) = delete;
  CUnattendedRunScope& operator=(const CUnattendedRunScope&) = delete;
};

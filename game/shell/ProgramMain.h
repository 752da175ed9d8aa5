#pragma once

// Start-up, the run and shut-down of the program. Returns the exit status.
int ProgramMain(int argc, char** argv);

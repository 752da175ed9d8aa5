#pragma once

#include "zovm/base/Types.h"

// Reads what waits on the descriptor (the standard input by default) without
// waiting for more: the bytes read (at most size), 0 when none wait, -1 at the
// end of the input or when the read fails.
i32 OsReadWaiting(char* buffer, u32 size, i32 fd = 0);

// Stops the process as a debugger's stop does (SIGSTOP); it goes on only when
// something continues it, or ends when something kills it.
void OsStopProcess();

#pragma once

// The debugger output channel: developer text, among it every piece of the log
// and the log's own failures ("Cannot write to log file!"). With no sink
// installed it goes to standard error, so nothing is lost when no log file
// takes it.
using TDebugOutputSink = void (*)(const char* text, void* context);

void OsDebugOutput(const char* text);
// Installs a sink (null removes it: standard error again) and returns the
// previous one; tests capture the channel with it.
TDebugOutputSink OsSetDebugOutputSink(TDebugOutputSink sink, void* context, void** previousContext = nullptr);

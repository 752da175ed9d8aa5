#pragma once

// The debugger output channel: developer text that no file may receive. With
// no sink installed the text is dropped, as it is without a debugger attached.
using TDebugOutputSink = void (*)(const char* text, void* context);

void OsDebugOutput(const char* text);
// Installs a sink (null removes it) and returns the previous one; tests capture
// the channel with it, a developer build may route it to stderr.
TDebugOutputSink OsSetDebugOutputSink(TDebugOutputSink sink, void* context, void** previousContext = nullptr);

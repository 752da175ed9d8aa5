#pragma once

#include <string>

#include "zovm/os/DebugOutput.h"

// The debugger output, where every log line also goes, while it lives.
class DebugCapture {
 public:
  DebugCapture() { previous = OsSetDebugOutputSink(&Capture, this, &previousContext); }
  ~DebugCapture() { OsSetDebugOutputSink(previous, previousContext); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::string text;

 private:
  static void Capture(const char* piece, void* context) { static_cast<DebugCapture*>(context)->text += piece; }
  TDebugOutputSink previous = nullptr;
  void* previousContext = nullptr;
};

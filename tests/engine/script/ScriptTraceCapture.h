#pragma once

// Collects what reaches the script debug trace (Write, DumpCode) while the
// object lives, then puts the previous sink back.

#include <string>

#include "engine/script/ScriptDiagnostics.h"

class CTraceCapture {
 public:
  CTraceCapture() { previous = SetScriptDebugSink(&Collect, this, &previousContext); }
  ~CTraceCapture() { SetScriptDebugSink(previous, previousContext); }
  CTraceCapture(const CTraceCapture&) = delete;
  CTraceCapture& operator=(const CTraceCapture&) = delete;

  std::string text;

 private:
  static void Collect(const char* piece, void* context) { static_cast<CTraceCapture*>(context)->text += piece; }
  TScriptTextSink previous = nullptr;
  void* previousContext = nullptr;
};

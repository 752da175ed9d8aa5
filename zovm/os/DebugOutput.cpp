/*
 * Passes text to an installed sink, or to standard error when there is none; both functions reach
 * the sink and its context through one shared state.
 */
#include "zovm/os/DebugOutput.h"

#include <atomic>
#include <cstdio>

namespace {

struct TSinkState {
  std::atomic<TDebugOutputSink> sink{nullptr};
  std::atomic<void*> context{nullptr};
};

// The debugger channel is process-wide, as the platform's was.
TSinkState& Sink() {
  // Made ready at the first call, so output also works from another file's static constructors.
  static TSinkState state;
  return state;
}

}  // namespace

void OsDebugOutput(const char* text) {
  TSinkState& state = Sink();
  TDebugOutputSink sink = state.sink.load();
  if (!text) return;
  if (sink) {
    sink(text, state.context.load());
  } else {
    std::fputs(text, stderr);
  }
}

TDebugOutputSink OsSetDebugOutputSink(TDebugOutputSink sink, void* context, void** previousContext) {
  TSinkState& state = Sink();
  void* oldContext = state.context.exchange(context);
  if (previousContext) *previousContext = oldContext;
  return state.sink.exchange(sink);
}

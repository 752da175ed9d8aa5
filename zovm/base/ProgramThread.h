#pragma once

#include <functional>
#include <thread>

// Every thread the program starts is started here: its body runs on an
// alternate signal stack of the thread's own, so that a fault on it (a
// stack overflow too) reaches the crash handler and leaves a report. The
// stack is given back when the body returns. A stack that cannot be made
// leaves the thread as a plain one.
std::thread StartProgramThread(std::function<void()> body);

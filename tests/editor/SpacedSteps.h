#pragma once

// The steps of an Xvfb run of the editor, taken by a message filter: events
// pushed a few rounds apart (the map tools take one move a view frame, so a
// drag's moves must not all arrive in one), then each step acts once its
// condition holds, some messages after the step before.

#include <functional>
#include <string>
#include <vector>

#include "zovm/base/Types.h"

struct TSpacedStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TSpacedSteps {
  std::vector<TSpacedStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  std::vector<std::function<void()>> events;
  size_t nextEvent = 0;

  // One message's round: an event, or a step whose condition holds and
  // whom hold (when given) lets act now.
  void Round(u32 settle, u32 eventGap, const std::function<bool()>& hold = nullptr) {
    if (next >= steps.size()) return;
    if (wait > 0) {
      --wait;
      return;
    }
    if (nextEvent < events.size()) {
      events[nextEvent++]();
      wait = eventGap;
      return;
    }
    TSpacedStep& step = steps[next];
    if (!step.ready() || (hold && hold())) return;
    step.act();
    done.push_back(step.name);
    ++next;
    wait = settle;
  }
};

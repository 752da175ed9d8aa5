#pragma once

// Included last by every simulation source (engine core, script VM, world,
// pathfinding, game objects). Simulation state must come out the same on every
// machine and in every replay, so the names below may not appear after this
// header: wall clocks, the C runtime's generator and unordered containers,
// whose iteration order is not part of the simulation. Time is game time,
// randomness the engine's own generator (zovm/base/Random.h), and ordered
// containers or sorted handles give every order. The real-time timer reads the
// clock through zovm/base/Timer.h, which is not a simulation source.
#pragma GCC poison rand srand random_device
#pragma GCC poison clock
// The data model names fields and parameters "time" (a thread's fire time),
// so only a call of time(...) is refused; it names this undeclared function.
#define time(...) wall_clock_time_is_not_allowed_in_simulation_code(__VA_ARGS__)
#pragma GCC poison steady_clock system_clock high_resolution_clock
#pragma GCC poison unordered_map unordered_set unordered_multimap unordered_multiset

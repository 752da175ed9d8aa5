/*
 * Draws each datagram's faults from a seeded generator whose state advances four steps per Decide
 * call.
 */
#include "zovm/net/NetFaults.h"

void CNetFaultSwitch::Set(const TNetFaults& faults) {
  settings = faults;
  state = 0x9E3779B97F4A7C15ull ^ faults.seed;
}

u32 CNetFaultSwitch::Next() {
  // splitmix64: the same numbers on every machine.
  state += 0x9E3779B97F4A7C15ull;
  u64 z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<u32>((z ^ (z >> 31)) >> 32);
}

TNetFaultDecision CNetFaultSwitch::Decide(u32 length) {
  TNetFaultDecision decision;
  decision.lose = Next() % 100 < settings.lossPercent;
  decision.duplicate = Next() % 100 < settings.duplicatePercent;
  decision.reorder = Next() % 100 < settings.reorderPercent;
  // Drawn even for an empty datagram, to keep the sequence in step.
  const u32 corrupt = Next();
  decision.corrupt = length > 0 && corrupt % 100 < settings.corruptPercent;
  if (decision.corrupt) {
    // The offset uses the digits above the percent roll: 1234507 with length 100 rolls 7 and gives
    // offset 45.
    decision.corruptOffset = (corrupt / 100) % length;
    decision.corruptBit = static_cast<u8>((corrupt >> 24) & 7);
  }
  return decision;
}

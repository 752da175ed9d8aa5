#pragma once

#include "zovm/base/Types.h"

// The faults the sockets put on outgoing datagrams, each a chance in percent,
// drawn from a generator seeded with seed: the same seed and the same sends
// give the same faults. All zero (the default) switches the faults off.
struct TNetFaults {
  u32 seed = 0;
  u8 lossPercent = 0;       // the datagram is not sent (the send still succeeds)
  u8 duplicatePercent = 0;  // it is sent twice
  u8 reorderPercent = 0;    // it is held back and sent after the gate's next datagram
  // One bit of one byte is flipped. In the transport's datagrams a bit of a
  // record byte (see CSockGate).
  u8 corruptPercent = 0;

  bool IsOn() const { return lossPercent || duplicatePercent || reorderPercent || corruptPercent; }
};

// What the switch decided for one datagram.
struct TNetFaultDecision {
  bool lose = false;
  bool duplicate = false;
  bool reorder = false;
  bool corrupt = false;
  u32 corruptOffset = 0;  // below the datagram's length
  u8 corruptBit = 0;
};

// The seeded fault switch.
class CNetFaultSwitch {
 public:
  void Set(const TNetFaults& faults);
  const TNetFaults& Get() const { return settings; }
  bool IsOn() const { return settings.IsOn(); }
  // Draws the decision for a datagram of length bytes (four draws, always).
  TNetFaultDecision Decide(u32 length);

 private:
  u32 Next();

  TNetFaults settings;
  u64 state = 0;
};

#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "zovm/net/CNetAddr.h"
#include "zovm/net/CNetShell.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/CSockShell.h"

namespace net_test {

// One event as a handler saw it.
struct TSeen {
  CNetGate* gate = nullptr;
  u32 code = 0;
  TErrorId error = nullptr;
  u32 bytes = 0;
  u32 userValue2 = 0;
  void* buffer = nullptr;
};

// Records every event it gets; an optional reaction runs after recording.
class CRecorder : public CNetCallback {
 public:
  int OnEvent(const TNetEvent* event) override {
    seen.push_back({event->gate, event->code, event->error, event->bytes, event->userValue2, event->buffer});
    if (react) react(*event);
    return 0;
  }
  std::vector<u32> Codes() const {
    std::vector<u32> codes;
    for (const TSeen& s : seen) codes.push_back(s.code);
    return codes;
  }
  bool Saw(u32 code) const {
    for (const TSeen& s : seen) {
      if (s.code == code) return true;
    }
    return false;
  }

  std::vector<TSeen> seen;
  std::function<void(const TNetEvent&)> react;
};

// Polls until the condition holds, for at most about two seconds.
inline bool PollUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    NetPoll();
    if (done()) return true;
    ::usleep(1000);
  }
  return false;
}

// 127.0.0.<host>:port.
inline CTCPAddr Loopback(u8 host, u16 port = 0) { return CTCPAddr(0x7F000000u | host, port); }

// A gate bound to 127.0.0.<host> on a free port; its address comes back in bound.
template <class TGate = CTCPGate>
std::unique_ptr<CNetGate> BoundGate(u8 kind, u8 host, CTCPAddr& bound) {
  auto gate = std::make_unique<TGate>(kind);
  if (gate->Bind(Loopback(host))) return nullptr;
  std::unique_ptr<CNetAddr> local;
  if (gate->GetLocalAddr(local) || !local) return nullptr;
  bound.Assign(*local);
  return gate;
}

}  // namespace net_test

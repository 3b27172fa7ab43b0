// What an asynchronous run's completion method was called with, and on which thread. Point
// gCompletion at a Completion for the test's duration and pass &OnComplete as the method.
#pragma once

#include "host/host.h"
#include "plugin/host_interface.h"

namespace rawfx_test {

struct Completion {
  int calls = 0;
  bool onMainThread = false;
  rawfx::REALobject target = nullptr, effect = nullptr, result = nullptr;
  int32_t outcome = -1;
};
inline Completion* gCompletion = nullptr;

// The result is lent for the call only: the probe keeps a reference of its own, which the
// test releases.
inline void OnComplete(rawfx::REALobject target, rawfx::REALobject effect, rawfx::REALobject result,
                       int32_t outcome) {
  Completion& c = *gCompletion;
  ++c.calls;
  c.onMainThread = rawhost::Host::Current().OnMainThread();
  c.target = target;
  c.effect = effect;
  c.outcome = outcome;
  c.result = result;
  rawhost::Host::Current().Lock(result);
}

}  // namespace rawfx_test

// AbortOrigin: which filter, pin and call lie behind the EC_ERRORABORT being raised on this
// thread.
//
// IMediaEventSink::Notify carries only the HRESULT of an abort, and the graph passes on one
// abort per run and drops those a stop causes, so only the graph knows which abort deserves
// a diagnostics line. A filter built on the base classes raises its aborts through
// CBaseFilter::NotifyStreamError, which describes the failure in an AbortOrigin for the
// length of its (synchronous) Notify call; the graph's event queue reads the description on
// the same thread and writes the one line. Origins nest: an inner one hides the outer one
// until it goes away.
#pragma once

#include <string>

class AbortOrigin {
 public:
  explicit AbortOrigin(std::string description);
  ~AbortOrigin();
  AbortOrigin(const AbortOrigin&) = delete;
  AbortOrigin& operator=(const AbortOrigin&) = delete;

  // The innermost description on this thread; null when no abort is being described.
  static const std::string* Current();

 private:
  std::string description_;
  const AbortOrigin* outer_;  // the origin this one hides, restored on destruction
};

// CountingSink: a renderer of the tests' own with one input pin "In". It accepts any media
// type (or only one major type), never waits for a clock, and records what arrives: every
// sample's size, times, flags and a hash of its bytes, new segments, flushes and end of
// stream; end of stream is reported to the graph as EC_COMPLETE like a renderer does.
//
// A test may hold samples up: the gate, when set, is called on the streaming thread for
// every sample before it is recorded and may block with Hold (which gives up when the sink
// is flushed or stopped, so a test's gate never stalls a seek or a stop).
//
// A flush (a seek) clears the recorded samples, so that after it Samples() holds what the
// new segment delivered; Flushes() counts them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"

namespace componenttest {

struct SampleRecord {
  long size = 0;
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool sync = false;
  bool discontinuity = false;
  bool typeChanged = false;
  uint64_t hash = 0;  // FNV-1a of the sample's bytes
};

class CountingSink;
using SampleGate = std::function<void(CountingSink& sink, const SampleRecord& sample)>;

class CountingSink final : public CBaseFilter {
 public:
  // A new sink holding one reference; `self` (optional) receives the object for the
  // test's own calls (valid while the reference lives).
  static ComPtr<IBaseFilter> Make(CountingSink** self, std::optional<GUID> onlyMajorType = std::nullopt);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin() { return GetPin(0); }
  HRESULT Stop() override;
  HRESULT Pause() override;

  void SetGate(SampleGate gate);
  // For a gate: blocks until `done` holds or the sink is flushed or stopped (then false).
  bool Hold(const std::function<bool()>& done);
  // Wakes a gate waiting in Hold to test its condition again.
  void Poke();

  // Forgets the recorded samples and ends of stream (before a test's next run).
  void ClearRecords();
  std::vector<SampleRecord> Samples();
  size_t Count();
  int EndOfStreams();
  int Flushes();
  std::vector<REFERENCE_TIME> Segments();  // starts of the new segments received
  CMediaType ConnectionType();
  // Waits (up to `ms`) until an end of stream arrived.
  bool WaitForEndOfStream(int ms);
  // Waits (up to `ms`) until at least `n` samples were recorded since the last flush.
  bool WaitForSamples(size_t n, int ms);

  // Used by the pin.
  HRESULT Receive(IMediaSample* sample);
  void OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();
  void OnNewSegment(REFERENCE_TIME start);
  std::optional<GUID> OnlyMajorType() const { return onlyMajorType_; }

 private:
  explicit CountingSink(std::optional<GUID> onlyMajorType);
  ~CountingSink() override;

  std::optional<GUID> onlyMajorType_;
  CCritSec filterLock_;
  CBasePin* pin_;     // owned
  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  SampleGate gate_;
  bool flushing_ = false;
  bool stopped_ = true;      // from the start of Stop until the next Pause
  unsigned generation_ = 0;  // advanced by every flush and stop: ends Hold
  std::vector<SampleRecord> samples_;
  std::vector<REFERENCE_TIME> segments_;
  int endOfStreams_ = 0;
  int flushes_ = 0;
};

}  // namespace componenttest

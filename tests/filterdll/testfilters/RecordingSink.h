// RecordingSink: a renderer of the tests' own with one input pin. It keeps every sample it
// receives (bytes, start and stop time) and counts end of stream, so that a test can check
// what an upstream filter delivered and rebuild a file from samples whose times are byte
// offsets (the way a file writer uses them).
//
// The pin accepts any type unless told to take only one major type, and can state
// allocator requirements to the upstream output pin.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"

namespace testfilters {

struct RecordedSample {
  std::vector<uint8_t> data;
  HRESULT timeResult = S_OK;  // GetTime's answer
  int64_t start = 0;
  int64_t stop = 0;
};

struct RecordingSinkConfig {
  std::optional<GUID> onlyMajorType;
  std::optional<ALLOCATOR_PROPERTIES> requirements;
};

class RecordingSink;
ComPtr<IBaseFilter> MakeRecordingSink(RecordingSinkConfig config, RecordingSink** self);

class RecordingSink : public CBaseFilter {
 public:
  explicit RecordingSink(RecordingSinkConfig config);
  ~RecordingSink() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin() { return GetPin(0); }

  std::vector<RecordedSample> Samples();
  int EndOfStreamCount();
  // Waits (up to `ms`) for an end of stream.
  bool WaitForEndOfStream(int ms);
  // The bytes written at the samples' start offsets, in arrival order.
  std::vector<uint8_t> FileBytes();

  // Used by the pin.
  const RecordingSinkConfig& Config() const { return config_; }
  void Record(RecordedSample sample);
  void RecordEndOfStream();

 private:
  RecordingSinkConfig config_;
  CCritSec filterLock_;
  CBasePin* pin_;     // owned
  std::mutex mutex_;  // guards the fields below
  std::condition_variable ended_;
  std::vector<RecordedSample> samples_;
  int endOfStreams_ = 0;
};

}  // namespace testfilters

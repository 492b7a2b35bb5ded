// CannedSource: a pushing source filter of the tests' own. Its one output pin delivers a
// fixed list of packets (bytes, start time, sync point) with a fixed media type from its
// own streaming thread, then end of stream.
//
// For the tests of the mux filter it can also
//   - offer the encoder settings interface the mux reads its header-flags value from;
//   - hold before delivering packet `holdAt` until Resume() (or until it is stopped), so
//     that a test can act while the graph runs with data in flight;
//   - record every Receive answer it got from downstream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "mux/filter/MuxEncoderSettings.h"
#include "platform/dshow/SourceFilter.h"

namespace testfilters {

enum class SampleTimes { StartAndStop, StartOnly, None };

struct CannedPacket {
  std::vector<uint8_t> data;
  int64_t time = 0;
  bool sync = false;
  SampleTimes times = SampleTimes::StartAndStop;
  int64_t duration = 1;  // stop time = time + duration
};

struct EncoderSettingsAnswer {
  int32_t headerFlags = 0;  // written at byte 44 of the record
  HRESULT result = S_OK;    // what GetSettings answers
};

struct CannedSourceConfig {
  CMediaType type;
  std::vector<CannedPacket> packets;
  bool endOfStream = true;  // deliver end of stream after the last packet
  std::optional<EncoderSettingsAnswer> settings = std::nullopt;
  std::optional<size_t> holdAt = std::nullopt;
};

class CannedSource;

// A source with IMuxEncoderSettings when the configuration asks for it.
ComPtr<IBaseFilter> MakeCannedSource(CannedSourceConfig config, CannedSource** self = nullptr);

class CannedSource : public CSource, public IMuxEncoderSettings {
 public:
  explicit CannedSource(CannedSourceConfig config);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetSettings(void* record) override;

  IPin* OutputPin() { return GetPin(0); }
  // Lets a held source go on.
  void Resume();
  // Waits (up to `ms`) until the source holds before packet holdAt.
  bool WaitUntilHeld(int ms);
  // Downstream's answers to every delivered packet, in order.
  std::vector<HRESULT> DeliveryResults();

  // Used by the pin.
  const CannedSourceConfig& Config() const { return config_; }
  void Held(const std::function<bool()>& stopRequested, size_t index);
  void RecordDelivery(HRESULT hr);

 private:
  CannedSourceConfig config_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::vector<HRESULT> results_;
};

}  // namespace testfilters

// WorkerPreviewSource: the picture source a worker links to its graph's preview sink while
// the window shows "预览" of its task (PreviewRing.h tells the whole path).
//
// The sink calls DeliverPicture on the encoder's streaming thread with every picture the
// encoder offers its preview pin (packed YV12 of the connection's size). At most one
// picture per kPublishIntervalMs is scaled (libswscale, to the ring's size and RGB32) and
// published into the ring; every other one costs a clock read. Nothing here ever waits for
// the window.
//
// Lock: lock_ guards the format, the scaler and the time of the last picture; taken by the
// streaming thread for a delivery and by the worker's request thread when the sink passes
// the format on linking. Never held while calling out.
//
// Ownership: the source owns the ring writer (its mapping); the sink holds the source by
// reference count while linked, and a delivery under way holds its own reference.
#pragma once

#include "transcoder/engine/PreviewInterfaces.h"
#include "transcoder/workers/PreviewRing.h"

#include "platform/com/ComObject.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

struct SwsContext;

class WorkerPreviewSource final : public ComObject<IPrevSource> {
 public:
  // Ten pictures a second (PreviewRing.h says why).
  static constexpr int kPublishIntervalMs = 100;

  explicit WorkerPreviewSource(std::unique_ptr<PreviewRingWriter> ring) : ring_(std::move(ring)) {}
  ~WorkerPreviewSource() override;

  HRESULT DeliverPicture(IMediaSample* sample) override;
  HRESULT NotifyBeginFlush() override { return S_OK; }
  HRESULT NotifyEndFlush() override { return S_OK; }
  HRESULT SetPreviewFormat(const PreviewFormat* format) override;

  PreviewRingWriter& Ring() { return *ring_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::unique_ptr<PreviewRingWriter> ring_;
  std::mutex lock_;
  PreviewFormat format_;          // guarded by lock_
  SwsContext* scaler_ = nullptr;  // owned; guarded by lock_; for format_ to the ring's size
  int outWidth_ = 0, outHeight_ = 0;
  std::vector<uint8_t> picture_;  // the scaled picture before it is published
  Clock::time_point last_{};      // of the last picture published
};

#pragma once
// The mux engine's public interface: CMux (what the mux filter calls), CMuxNotify (what the
// filter implements to receive the file's bytes), and CreateMux.
//
// The engine turns timestamped samples of up to two streams into an ORX file. Producers
// queue samples with PutSample; a writer thread of the engine's own interleaves them by
// time and writes the file through CMuxNotify::OnMuxWrite. It knows nothing of DirectShow.
//
// Results: MuxResult (0 success, −1 bad stream index or argument, 1 refused, 2 failure);
// GetStreamCount and AddStream answer a count and an index (−1: not added).
// Ownership: CreateMux's result is owned by the caller (delete it). The notify sink is
// not owned and must outlive the writing run. Descriptions are copied in and out.
// Calling order: SetNotify; AddStream per input; per run EnableStream, SetStreamDesc,
// SetHeaderFlags, StartWriting; PutSample/PutEndOfStream/flushes from producer threads;
// StopWriting; RemoveStream (never while a run is in progress) and delete.
#include <cstdint>

#include "mux/CMuxStream.h"  // kMuxNoTime
#include "mux/MuxHeldBuffer.h"
#include "mux/MuxResult.h"
#include "mux/MuxStreamDesc.h"

class CMuxNotify {
 public:
  // The writer thread has finished the file (once per run, after the final rewrite).
  virtual int32_t OnMuxEnd() = 0;
  // Write these bytes at this file offset. `data` is valid only during the call; the
  // result is ignored. Called on the writer thread.
  virtual int32_t OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) = 0;
  // The writer has written everything it was given and is about to wait for more: a sink
  // that gathers writes passes them on now. Called on the writer thread.
  virtual void OnMuxIdle() {}

 protected:
  ~CMuxNotify() = default;
};

class CMux {
 public:
  virtual ~CMux() = default;
  virtual int32_t GetStreamCount() = 0;
  // Copies the description in; `userWords` (two words) may be null (−1, −1 then).
  // Answers the new stream's index, −1 on failure.
  virtual int32_t AddStream(const MuxStreamDesc* desc, const int32_t* userWords) = 0;
  virtual MuxResult RemoveStream(int32_t index) = 0;
  virtual MuxResult GetStreamUserData(int32_t index, int32_t* userWords) = 0;
  // Ok, or Refused when the private data could not be copied; BadArgument for a bad index or
  // null pointer.
  virtual MuxResult GetStreamDesc(int32_t index, MuxStreamDesc* desc) = 0;
  virtual MuxResult SetStreamDesc(int32_t index, const MuxStreamDesc* desc) = 0;
  // Copies the sample and queues it; may wait for a free packet of the stream's pool.
  // `time` in 100 ns, or kMuxNoTime. Ok queued, Refused (pool closed), Failed (no memory),
  // BadArgument (bad index, negative length, null data with a length).
  virtual MuxResult PutSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                              uint8_t discontinuity) = 0;
  // PutSample without the copy: the engine holds the producer's buffer (see MuxHeldBuffer)
  // and writes from `data` in place; `hold` is given back once, also when the answer is not
  // Ok. Only for buffers whose holding starves nobody: a producer that must get its buffer
  // back to go on (a fixed allocator pool) would wait for the other stream with the engine.
  virtual MuxResult PutHeldSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                                  uint8_t discontinuity, MuxHeldBuffer hold) = 0;
  virtual MuxResult PutEndOfStream(int32_t index) = 0;
  // Closes the stream's pool: a producer waiting for a packet returns Refused at once.
  virtual MuxResult BeginStreamFlush(int32_t index) = 0;
  // Drops the stream's queued packets and end of stream, and reopens its pool during a run,
  // so that the new segment's samples are queued and written (outside a run the pool stays
  // closed). A stream that had ended takes part again until its next end of stream. Once
  // the writer has finished the file (every stream ended) nothing more is written.
  virtual MuxResult EndStreamFlush(int32_t index) = 0;
  virtual MuxResult EnableStream(int32_t index, uint8_t flag) = 0;
  virtual MuxResult StartWriting() = 0;
  virtual MuxResult StopWriting() = 0;
  virtual MuxResult SetNotify(CMuxNotify* notify) = 0;
  virtual MuxResult SetHeaderFlags(int32_t value) = 0;
};

// A new engine, or null.
CMux* CreateMux();

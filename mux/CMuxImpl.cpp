/*
 * Queues samples per stream on the producers' threads and drains them on one writer thread into a
 * single interleaved file. A producer call looks its stream up, queues there and then signals; Run
 * sleeps until a signal it can use, has WriteNextPacket pick the head with the smallest key, and
 * hands that packet to the CMuxWriter, whose bytes leave through WriteAt to the notify sink.
 * StartWriting and StopWriting wait for the running writer before they replace or free writer_.
 */
#include "mux/CMuxImpl.h"

#include <new>

#include "mux/MuxFormat.h"
#include "platform/kernel/Diagnostics.h"

CMux* CreateMux() {
  try {
    return new CMuxImpl;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CMuxImpl::CMuxImpl() = default;

CMuxImpl::~CMuxImpl() {
  // A writer still running uses the streams and the writer state: it is stopped (it
  // finishes its file) before anything is freed, since a thread cannot be killed here.
  if (HasThread()) WaitForWriter();
  Close();
  writer_.reset();
  streams_.clear();
}

// The lock covers only the lookup. The pointer survives a later AddStream because the vector holds
// unique_ptrs: growing it moves the pointers, not the streams.
CMuxStream* CMuxImpl::StreamAt(int32_t index) {
  std::shared_lock<std::shared_mutex> list(listLock_);
  return index >= 0 && size_t(index) < streams_.size() ? streams_[size_t(index)].get() : nullptr;
}

int32_t CMuxImpl::GetStreamCount() {
  std::shared_lock<std::shared_mutex> list(listLock_);
  return int32_t(streams_.size());
}

int32_t CMuxImpl::AddStream(const MuxStreamDesc* desc, const int32_t* userWords) {
  if (!desc) return -1;
  try {
    // The stream is built and described before the list lock is taken, so producers and the writer
    // are not held up by it, and a failure leaves the list as it was.
    auto stream = std::make_unique<CMuxStream>();
    if (CopyMuxStreamDesc(stream->Desc(), *desc) != 0) return -1;
    if (userWords) stream->Desc().userWords = {userWords[0], userWords[1]};
    std::lock_guard<std::shared_mutex> list(listLock_);  // also left when push_back throws
    streams_.push_back(std::move(stream));
    return int32_t(streams_.size()) - 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

MuxResult CMuxImpl::RemoveStream(int32_t index) {
  std::unique_ptr<CMuxStream> removed;  // destroyed after the guard: outside the list lock
  std::lock_guard<std::shared_mutex> list(listLock_);
  if (index >= 0 && size_t(index) < streams_.size()) {
    removed = std::move(streams_[size_t(index)]);
    // Later streams move down one index: with three streams, removing 1 makes the former 2 answer
    // to 1. A bad index changes nothing and still answers Ok.
    streams_.erase(streams_.begin() + index);
  }
  return MuxResult::Ok;
}

MuxResult CMuxImpl::GetStreamUserData(int32_t index, int32_t* userWords) {
  CMuxStream* s = StreamAt(index);
  if (!s || !userWords) return MuxResult::BadArgument;
  userWords[0] = s->Desc().userWords[0];
  userWords[1] = s->Desc().userWords[1];
  return MuxResult::Ok;
}

MuxResult CMuxImpl::GetStreamDesc(int32_t index, MuxStreamDesc* desc) {
  CMuxStream* s = StreamAt(index);
  if (!s || !desc) return MuxResult::BadArgument;
  return CopyMuxStreamDesc(*desc, s->Desc()) == 0 ? MuxResult::Ok : MuxResult::Refused;
}

MuxResult CMuxImpl::SetStreamDesc(int32_t index, const MuxStreamDesc* desc) {
  CMuxStream* s = StreamAt(index);
  if (!s || !desc) return MuxResult::BadArgument;
  return CopyMuxStreamDesc(s->Desc(), *desc) == 0 ? MuxResult::Ok : MuxResult::Refused;
}

MuxResult CMuxImpl::PutSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                              uint8_t discontinuity) {
  return Put(index, data, length, time, syncPoint, discontinuity, nullptr);
}

MuxResult CMuxImpl::PutHeldSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                                  uint8_t discontinuity, MuxHeldBuffer hold) {
  return Put(index, data, length, time, syncPoint, discontinuity, &hold);
}

MuxResult CMuxImpl::Put(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                        uint8_t discontinuity, MuxHeldBuffer* hold) {
  CMuxStream* s = StreamAt(index);
  if (!s || length < 0 || (!data && length > 0)) {
    // The stream never sees this sample, so the producer's buffer has to be given back here.
    if (hold) hold->Release();
    return MuxResult::BadArgument;
  }
  const MuxResult result = s->Put(data, length, time, syncPoint, discontinuity, hold);
  // Signalling comes after queueing: a writer woken earlier could find the queue still empty, use
  // up the signal and go back to sleep with the packet waiting.
  if (result == MuxResult::Ok)
    Signal(index);
  else if (result == MuxResult::Failed && DiagEnabled(DiagSeverity::Error))
    Diag(DiagSeverity::Error, "mux engine: stream %d: no memory for a sample of %d bytes", index, length);
  return result;
}

MuxResult CMuxImpl::PutEndOfStream(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return MuxResult::BadArgument;
  const MuxResult result = s->PutEnd();
  if (result == MuxResult::Ok) Signal(index);
  return result;
}

MuxResult CMuxImpl::BeginStreamFlush(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return MuxResult::BadArgument;
  s->BeginFlush();
  return MuxResult::Ok;
}

MuxResult CMuxImpl::EndStreamFlush(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return MuxResult::BadArgument;
  // No signal is sent: an emptied queue gives the writer nothing to write, and this stream's next
  // sample or end signals.
  s->EndFlush();
  return MuxResult::Ok;
}

MuxResult CMuxImpl::EnableStream(int32_t index, uint8_t flag) {
  CMuxStream* s = StreamAt(index);
  if (!s) return MuxResult::BadArgument;
  s->SetActive(flag);
  return MuxResult::Ok;
}

MuxResult CMuxImpl::SetNotify(CMuxNotify* notify) {
  notify_ = notify;
  return MuxResult::Ok;
}

MuxResult CMuxImpl::SetHeaderFlags(int32_t value) {
  // Handed to the writer state only by StartWriting, so a change during a run takes effect with
  // the next one.
  headerFlags_ = value;
  return MuxResult::Ok;
}

void CMuxImpl::Signal(int32_t index) {
  std::lock_guard<std::mutex> hold(wakeLock_);
  if (waitingFor_ == kAwake) {
    signalled_ = true;  // the writer may have looked at this stream already: it looks again
    return;
  }
  // Dropping the signal loses nothing, since the packet is already queued and the next round looks
  // from stream 0 again. With waitingFor_ 0, a signal for stream 1 is dropped, while one for 0 or
  // kAnyStream wakes the writer.
  if (index != kAnyStream && waitingFor_ != kAnyStream && waitingFor_ != index) return;
  signalled_ = true;
  wake_.notify_one();
}

void CMuxImpl::WaitForSignal(int32_t needed) {
  std::unique_lock<std::mutex> hold(wakeLock_);
  waitingFor_ = needed;
  // A signal kept while the writer was awake passes at once, whichever stream it came from; at
  // worst that costs one more idle round. The flag also sends spurious wakeups back to sleep.
  wake_.wait(hold, [this] { return signalled_; });
  signalled_ = false;
  waitingFor_ = kAwake;
}

void CMuxImpl::WaitForWriter() {
  // The flag is set before the signal, so the writer it wakes finds it. Without a run the signal
  // stays kept, and the next run's first wait returns at once.
  stop_ = 1;
  Signal(kAnyStream);
  Wait(INFINITE);
}

MuxResult CMuxImpl::StartWriting() {
  WaitForWriter();  // a run in progress finishes its file first
  writer_.reset();
  try {
    writer_ = std::make_unique<CMuxWriter>(this);
  } catch (const std::bad_alloc&) {
    Diag(DiagSeverity::Error, "mux engine: StartWriting: no memory for the writer state");
    return MuxResult::Failed;
  }
  writer_->SetHeaderFlags(headerFlags_);
  failedWrites_ = 0;
  MuxResult result = MuxResult::Ok;
  const int32_t count = GetStreamCount();
  for (int32_t i = 0; i < count; ++i) {
    CMuxStream* s = StreamAt(i);
    if (!s || !s->IsActive()) continue;
    if (!s->Prepare()) {
      ReportUnprepared(i, *s);
      result = MuxResult::Failed;
      // Goes on with the other streams, so that one call reports each stream that cannot be
      // prepared.
      continue;
    }
    // The index is also the number WriteNextPacket passes with each packet, so the two must agree
    // throughout a run.
    writer_->AddStream(uint16_t(i), s->Desc());  // false: the stream writes without a chunk
  }
  if (result != MuxResult::Ok) return result;
  // WaitForWriter set this flag above; left set, it would make the new thread finish its file
  // before writing a packet.
  stop_ = 0;
  Close();
  if (!Start()) {
    Diag(DiagSeverity::Error, "mux engine: StartWriting: the writer thread could not be started");
    return MuxResult::Failed;
  }
  return MuxResult::Ok;
}

void CMuxImpl::ReportUnprepared(int32_t index, const CMuxStream& stream) {
  if (!DiagEnabled(DiagSeverity::Error)) return;
  // Prepare answers only false, so the cause is inferred: an unknown kind is named, and anything
  // else is put down to memory.
  const int32_t kind = stream.Desc().kind;
  if (kind != kMuxKindVideo && kind != kMuxKindAudio)
    Diag(DiagSeverity::Error, "mux engine: StartWriting: stream %d has kind %d, neither video (1) nor audio (2)", index,
         kind);
  else
    Diag(DiagSeverity::Error, "mux engine: StartWriting: no memory for the packet pool of %s stream %d",
         kind == kMuxKindVideo ? "video" : "audio", index);
}

void CMuxImpl::CleanupActiveStreams() {
  const int32_t count = GetStreamCount();
  for (int32_t i = 0; i < count; ++i) {
    CMuxStream* s = StreamAt(i);
    if (s && s->IsActive()) s->Cleanup();
  }
}

MuxResult CMuxImpl::StopWriting() {
  WaitForWriter();
  // Only after the wait, because the writer may be using the streams until its thread has ended.
  CleanupActiveStreams();
  writer_.reset();
  return MuxResult::Ok;
}

int32_t CMuxImpl::WriteAt(uint64_t offset, int32_t length, const uint8_t* data) {
  // Read once, so the null check and the call use the same sink. Without a sink the bytes are
  // dropped and the write counts as a success.
  CMuxNotify* sink = notify_;
  const int32_t result = sink ? sink->OnMuxWrite(offset, length, data) : 0;
  // The engine goes on whatever the sink answers; the first failure of a run is named, the
  // others are counted and reported when the file is finished.
  if (result != 0 && failedWrites_++ == 0 && DiagEnabled(DiagSeverity::Error))
    Diag(DiagSeverity::Error, "mux engine: writing %d bytes at file offset %llu failed (the sink answered %d)", length,
         static_cast<unsigned long long>(offset), result);
  return result;
}

CMuxImpl::Round CMuxImpl::WriteNextPacket(int32_t& needed) {
  const int32_t count = GetStreamCount();
  int32_t candidate = -1;
  CMuxStream* best = nullptr;
  int64_t bestKey = 0;
  uint64_t bestGeneration = 0;
  for (int32_t i = 0; i < count; ++i) {
    CMuxStream* s = StreamAt(i);
    if (!s) continue;
    int64_t key = 0;
    uint64_t generation = 0;
    switch (s->PeekHead(key, generation)) {
      case CMuxStream::Peek::Skip:
        break;
      case CMuxStream::Peek::Empty:
        // Streams found ready before this one do not matter: its next packet could have a smaller
        // key than theirs.
        needed = i;
        return Round::Idle;  // an active stream has nothing yet: wait for it
      case CMuxStream::Peek::Ready:
        // The strict comparison leaves ties with the lower index: keys 40 and 25 in streams 0 and
        // 1 choose stream 1, 25 and 25 choose stream 0.
        if (!best || key < bestKey) {
          candidate = i;
          best = s;
          bestKey = key;
          bestGeneration = generation;
        }
        break;
    }
  }
  if (!best) return Round::Finished;  // every stream inactive or ended
  CMuxPacket* p = best->TakeHead(bestGeneration);
  if (!p) return Round::Changed;  // a flush emptied the queue after the peek: look again
  writer_->WritePacket(uint32_t(candidate), p->payload, p->length, p->time, p->sync != 0, p->discontinuity != 0);
  // Only after the write: the last release gives back a held buffer and clears the payload that
  // WritePacket reads.
  p->Release();
  return Round::Wrote;
}

void CMuxImpl::Run() {
  writer_->WriteHead();
  bool wrote = false;
  int32_t needed = kAnyStream;
  for (;;) {
    if (!wrote) {
      if (CMuxNotify* sink = notify_) sink->OnMuxIdle();
      WaitForSignal(needed);
    }
    wrote = false;
    // Checked between packets too, so a stop does not wait for the queues to drain.
    if (stop_) break;
    needed = kAnyStream;
    const Round round = WriteNextPacket(needed);
    if (round == Round::Finished) break;
    // Changed skips the wait as well: no stream was found empty, so there is none to sleep for
    // until another round has looked.
    wrote = round == Round::Wrote || round == Round::Changed;
  }
  writer_->Finish();
  // WriteAt has already reported the first failure, so a total is worth giving only from the
  // second on.
  if (failedWrites_ > 1 && DiagEnabled(DiagSeverity::Error))
    Diag(DiagSeverity::Error, "mux engine: %d writes of this file failed in all", failedWrites_);
  if (CMuxNotify* sink = notify_) sink->OnMuxEnd();
}

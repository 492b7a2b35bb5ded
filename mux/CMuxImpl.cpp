#include "mux/CMuxImpl.h"

#include <new>

namespace {
constexpr LONG kWakeMax = 0x7FFFFFFF;
}

CMux* CreateMux() {
  try {
    return new CMuxImpl;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CMuxImpl::CMuxImpl() : wake_(CreateSemaphoreW(nullptr, 0, kWakeMax, nullptr)) {
  if (!wake_) throw std::bad_alloc();
  InitializeCriticalSection(&listLock_);
}

CMuxImpl::~CMuxImpl() {
  // A writer still running uses the streams and the writer state: it is stopped (it
  // finishes its file) before anything is freed, since a thread cannot be killed here.
  if (HasThread()) WaitForWriter();
  Close();
  writer_.reset();
  CloseHandle(wake_);
  streams_.clear();
  DeleteCriticalSection(&listLock_);
}

CMuxStream* CMuxImpl::StreamAt(int32_t index) {
  EnterCriticalSection(&listLock_);
  CMuxStream* s = index >= 0 && size_t(index) < streams_.size() ? streams_[size_t(index)].get() : nullptr;
  LeaveCriticalSection(&listLock_);
  return s;
}

int32_t CMuxImpl::GetStreamCount() {
  EnterCriticalSection(&listLock_);
  const int32_t n = int32_t(streams_.size());
  LeaveCriticalSection(&listLock_);
  return n;
}

int32_t CMuxImpl::AddStream(const MuxStreamDesc* desc, const int32_t* userWords) {
  if (!desc) return -1;
  try {
    auto stream = std::make_unique<CMuxStream>();
    if (CopyMuxStreamDesc(stream->desc, *desc) != 0) return -1;
    if (userWords) stream->desc.userWords = {userWords[0], userWords[1]};
    EnterCriticalSection(&listLock_);
    streams_.push_back(std::move(stream));
    const int32_t index = int32_t(streams_.size()) - 1;
    LeaveCriticalSection(&listLock_);
    return index;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int32_t CMuxImpl::RemoveStream(int32_t index) {
  std::unique_ptr<CMuxStream> removed;
  EnterCriticalSection(&listLock_);
  if (index >= 0 && size_t(index) < streams_.size()) {
    removed = std::move(streams_[size_t(index)]);
    streams_.erase(streams_.begin() + index);
  }
  LeaveCriticalSection(&listLock_);
  return 0;  // `removed` is destroyed here, outside the list lock
}

int32_t CMuxImpl::GetStreamUserData(int32_t index, int32_t* userWords) {
  CMuxStream* s = StreamAt(index);
  if (!s || !userWords) return -1;
  userWords[0] = s->desc.userWords[0];
  userWords[1] = s->desc.userWords[1];
  return 0;
}

int32_t CMuxImpl::GetStreamDesc(int32_t index, MuxStreamDesc* desc) {
  CMuxStream* s = StreamAt(index);
  if (!s || !desc) return -1;
  return CopyMuxStreamDesc(*desc, s->desc);
}

int32_t CMuxImpl::SetStreamDesc(int32_t index, const MuxStreamDesc* desc) {
  CMuxStream* s = StreamAt(index);
  if (!s || !desc) return -1;
  return CopyMuxStreamDesc(s->desc, *desc);
}

int32_t CMuxImpl::PutSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                            uint8_t discontinuity) {
  CMuxStream* s = StreamAt(index);
  if (!s || length < 0 || (!data && length > 0)) return -1;
  const int32_t result = s->Put(data, length, time, syncPoint, discontinuity);
  if (result == 0) ReleaseSemaphore(wake_, 1, nullptr);
  return result;
}

int32_t CMuxImpl::PutEndOfStream(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return -1;
  const int32_t result = s->PutEnd();
  if (result == 0) ReleaseSemaphore(wake_, 1, nullptr);
  return result;
}

int32_t CMuxImpl::BeginStreamFlush(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return -1;
  s->BeginFlush();
  return 0;
}

int32_t CMuxImpl::EndStreamFlush(int32_t index) {
  CMuxStream* s = StreamAt(index);
  if (!s) return -1;
  s->EndFlush();
  return 0;
}

int32_t CMuxImpl::EnableStream(int32_t index, uint8_t flag) {
  CMuxStream* s = StreamAt(index);
  if (!s) return -1;
  s->active = flag;
  return 0;
}

int32_t CMuxImpl::SetNotify(CMuxNotify* notify) {
  notify_ = notify;
  return 0;
}

int32_t CMuxImpl::SetHeaderFlags(int32_t value) {
  headerFlags_ = value;
  return 0;
}

void CMuxImpl::WaitForWriter() {
  stop_ = 1;
  ReleaseSemaphore(wake_, 1, nullptr);
  Wait(INFINITE);
}

int32_t CMuxImpl::StartWriting() {
  WaitForWriter();  // a run in progress finishes its file first
  writer_.reset();
  try {
    writer_ = std::make_unique<CMuxWriter>(this);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  writer_->SetHeaderFlags(headerFlags_);
  int32_t result = 0;
  const int32_t count = GetStreamCount();
  for (int32_t i = 0; i < count; ++i) {
    CMuxStream* s = StreamAt(i);
    if (!s || !s->active) continue;
    if (!s->Prepare()) {
      result = 1;
      continue;
    }
    writer_->AddStream(uint16_t(i), s->desc);  // false: the stream writes without a chunk
  }
  if (result != 0) return result;
  stop_ = 0;
  Close();
  if (!Start()) return 2;
  return 0;
}

void CMuxImpl::CleanupActiveStreams() {
  const int32_t count = GetStreamCount();
  for (int32_t i = 0; i < count; ++i) {
    CMuxStream* s = StreamAt(i);
    if (s && s->active) s->Cleanup();
  }
}

int32_t CMuxImpl::StopWriting() {
  WaitForWriter();
  CleanupActiveStreams();
  writer_.reset();
  return 0;
}

int32_t CMuxImpl::WriteAt(uint64_t offset, int32_t length, const uint8_t* data) {
  CMuxNotify* sink = notify_;
  return sink ? sink->OnMuxWrite(offset, length, data) : 0;
}

CMuxImpl::Round CMuxImpl::WriteNextPacket() {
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
        return Round::Idle;  // an active stream has nothing yet: wait for it
      case CMuxStream::Peek::Ready:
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
  writer_->WritePacket(uint32_t(candidate), p->data.get(), p->length, p->time, p->sync != 0, p->discontinuity != 0);
  p->Release();
  return Round::Wrote;
}

void CMuxImpl::Run() {
  writer_->WriteHead();
  bool wrote = false;
  for (;;) {
    if (!wrote) WaitForSingleObject(wake_, INFINITE);
    wrote = false;
    if (stop_) break;
    const Round round = WriteNextPacket();
    if (round == Round::Finished) break;
    wrote = round == Round::Wrote || round == Round::Changed;
  }
  writer_->Finish();
  if (CMuxNotify* sink = notify_) sink->OnMuxEnd();
}

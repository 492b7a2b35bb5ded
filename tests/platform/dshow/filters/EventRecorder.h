// EventRecorder: stands in for the graph of a filter tested on its own. It is the
// IFilterGraph the filter joins and the IMediaEventSink it notifies, and records every event
// raised (from any thread), with how the raiser described an abort (AbortOrigin).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/AbortOrigin.h"
#include "platform/dshow/FilterInterfaces.h"

class EventRecorder final : public ComObject<IFilterGraph, IMediaEventSink> {
 public:
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR) override {
    std::lock_guard lock(mutex_);
    events_.push_back({code, p1});
    const std::string* origin = AbortOrigin::Current();
    origins_.push_back(origin ? *origin : std::string());
    return S_OK;
  }
  // What AbortOrigin said while each event was raised (empty: nothing).
  std::vector<std::string> Origins() {
    std::lock_guard lock(mutex_);
    return origins_;
  }
  std::vector<std::pair<LONG, LONG_PTR>> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t Count(LONG code) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : events_) n += e.first == code;
    return n;
  }

 private:
  std::mutex mutex_;  // Notify may come from a streaming thread
  std::vector<std::pair<LONG, LONG_PTR>> events_;
  std::vector<std::string> origins_;
};

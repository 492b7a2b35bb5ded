/*
 * Builds and runs filter graphs for tests and reads what their pins offer. Plugins register
 * themselves first, so that their classes can then be created by CLSID and added to the graph. A
 * source is put together from a splitter alone or from a reader joined to a splitter, after which
 * the test connects the remaining pins, runs the graph and waits for its end event. Failures come
 * back as HRESULTs, empty pointers or collected text.
 */
#include "tests/components/support/TestGraph.h"

#include <chrono>

#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"

namespace componenttest {

// store_ is a member and so exists before this body runs. A file that fails adds its text to
// failures_ and the loop goes on, so one run names every file that failed.
RegisteredPlugins::RegisteredPlugins(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const std::string path = std::string(ORX_BIN_DIR) + "/" + file;
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (!module) {
      failures_ += file + ": cannot load; ";
      continue;
    }
    auto registerServer = GetProcAddressAs<LPFNDLLREGISTERSERVER>(module, "DllRegisterServer");
    // A missing export is reported like a failed registration.
    const HRESULT hr = registerServer ? registerServer() : E_FAIL;
    if (FAILED(hr)) failures_ += file + ": DllRegisterServer failed; ";
    FreeLibrary(module);
  }
}

TestGraph::TestGraph() {
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(graph_.GetAddressOf()));
  // Without a graph the other interface pointers stay empty too; Create and Add need one.
  if (!graph_) return;
  control_ = graph_.As<IMediaControl>();
  seeking_ = graph_.As<IMediaSeeking>();
  events_ = graph_.As<IMediaEventEx>();
  if (ComPtr<IMediaFilter> filter = graph_.As<IMediaFilter>()) filter->SetSyncSource(nullptr);
}

TestGraph::~TestGraph() {
  // Stops the filters while the interface pointers are still held; the members are released only
  // after this body.
  if (control_) control_->Stop();
}

ComPtr<IBaseFilter> TestGraph::Create(REFCLSID clsid, const char16_t* name, HRESULT* hr) {
  ComPtr<IBaseFilter> filter;
  HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(filter.GetAddressOf()));
  if (SUCCEEDED(result)) result = graph_->AddFilter(filter.Get(), name);
  if (hr) *hr = result;
  // When AddFilter fails, the new filter is not handed out, and the local reference to it is
  // dropped.
  return SUCCEEDED(result) ? filter : ComPtr<IBaseFilter>();
}

HRESULT TestGraph::Add(IBaseFilter* filter, const char16_t* name) { return graph_->AddFilter(filter, name); }

HRESULT TestGraph::Connect(IPin* out, IPin* in) { return graph_->ConnectDirect(out, in, nullptr); }

// When a later step fails, the filters already added stay in the graph, and `splitter` stays set
// if it was created.
HRESULT TestGraph::AddSource(REFCLSID splitterClsid, bool sourceSplitter, const std::u16string& path,
                             ComPtr<IBaseFilter>& splitter) {
  HRESULT hr = S_OK;
  if (sourceSplitter) {
    splitter = Create(splitterClsid, u"splitter", &hr);
    if (FAILED(hr)) return hr;
    ComPtr<IFileSourceFilter> source = splitter.As<IFileSourceFilter>();
    return source ? source->Load(path.c_str(), nullptr) : E_NOINTERFACE;
  }
  ComPtr<IBaseFilter> reader = Create(CLSID_AsyncReader, u"File Reader", &hr);
  if (FAILED(hr)) return hr;
  ComPtr<IFileSourceFilter> source = reader.As<IFileSourceFilter>();
  hr = source ? source->Load(path.c_str(), nullptr) : E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  splitter = Create(splitterClsid, u"splitter", &hr);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IPin>> readerOut = OutputPins(reader.Get());
  ComPtr<IEnumPins> pins;
  splitter->EnumPins(pins.GetAddressOf());
  ComPtr<IPin> input;
  // The first pin the splitter enumerates is taken as its input, without asking for its direction.
  if (pins) pins->Next(1, input.GetAddressOf(), nullptr);
  if (readerOut.empty() || !input) return E_FAIL;
  return Connect(readerOut.front().Get(), input.Get());
}

// The deadline is fixed once, so other events do not extend it: with `ms` 5000 and an unrelated
// event after 1200 ms, the next wait is at most 3800 ms. Less than a whole millisecond left counts
// as 0, and an `ms` of 0 returns Timeout without looking at the queue.
TestGraph::End TestGraph::WaitForEnd(int ms, HRESULT* error) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return End::Timeout;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events_->GetEvent(&code, &p1, &p2, LONG(left.count())) != S_OK) return End::Timeout;
    events_->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) return End::Complete;
    if (code == EC_ERRORABORT) {
      // p1 is a plain HRESULT here, not a pointer, so it can still be read after FreeEventParams.
      if (error) *error = HRESULT(p1);
      return End::ErrorAbort;
    }
  }
}

std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> result;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return result;
  for (;;) {
    ComPtr<IPin> pin;
    if (pins->Next(1, pin.GetAddressOf(), nullptr) != S_OK) break;
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) result.push_back(pin);
  }
  return result;
}

std::u16string PinName(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo hands out a counted reference to the filter, which would keep it alive if not
  // released.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

CMediaType FirstMediaType(IPin* pin) {
  CMediaType type;
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || !types) return type;
  AM_MEDIA_TYPE* first = nullptr;
  if (types->Next(1, &first, nullptr) == S_OK && first) {
    type = *first;
    // The enumerator's structure belongs to the caller; `type` holds a copy of its own.
    DeleteMediaType(first);
  }
  return type;
}

}  // namespace componenttest

// TestGraph: a filter graph for component tests, built the way the program builds its
// graphs (filters created by CLSID, pins joined with ConnectDirect) and run without a clock
// so that streams flow as fast as the filters go. Every wait has a time-out: a test that
// would hang fails instead.
//
// RegisteredPlugins registers plugin files of the program folder (build/bin) into a
// temporary registry store for the test's lifetime, so that CoCreateInstance finds their
// classes as it does in the program.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "tests/filterdll/TempRegistryStore.h"

namespace componenttest {

class RegisteredPlugins {
 public:
  // File names in the program folder, such as "MpegSplitter.ax".
  explicit RegisteredPlugins(const std::vector<std::string>& files);
  // Empty when every file registered; otherwise which did not, and why.
  const std::string& Failures() const { return failures_; }

 private:
  TempRegistryStore store_;
  std::string failures_;
};

class TestGraph {
 public:
  enum class End { Complete, ErrorAbort, Timeout };

  TestGraph();
  ~TestGraph();
  TestGraph(const TestGraph&) = delete;
  TestGraph& operator=(const TestGraph&) = delete;

  IGraphBuilder* Graph() const { return graph_.Get(); }
  IMediaControl* Control() const { return control_.Get(); }
  IMediaSeeking* Seeking() const { return seeking_.Get(); }
  IMediaEventEx* Events() const { return events_.Get(); }

  // CoCreateInstance and AddFilter; empty (with *hr) on failure.
  ComPtr<IBaseFilter> Create(REFCLSID clsid, const char16_t* name, HRESULT* hr = nullptr);
  HRESULT Add(IBaseFilter* filter, const char16_t* name);
  HRESULT Connect(IPin* out, IPin* in);
  // The source as the graph builders add it: File Reader → splitter, or a source-splitter
  // that loads the file itself. *splitter is set when the splitter was created.
  HRESULT AddSource(REFCLSID splitterClsid, bool sourceSplitter, const std::u16string& path,
                    ComPtr<IBaseFilter>& splitter);

  HRESULT Run() { return control_->Run(); }
  HRESULT Stop() { return control_->Stop(); }
  // Waits for EC_COMPLETE or EC_ERRORABORT (its HRESULT into *error) for at most `ms`.
  End WaitForEnd(int ms, HRESULT* error = nullptr);

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IMediaEventEx> events_;
};

// Output pins of a filter, in its order.
std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* filter);
std::u16string PinName(IPin* pin);
// The first type the pin enumerates (empty type when none).
CMediaType FirstMediaType(IPin* pin);

}  // namespace componenttest

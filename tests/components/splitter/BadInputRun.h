// Runs one damaged file through a splitter the way the graph builders would, for the bad
// input and fuzz tests: the file is either refused when the source is added, or the graph
// runs and ends with EC_COMPLETE or EC_ERRORABORT; a refusal or an abort must have written
// an error line naming the file. Anything else (a hang past the time-out, a crash) is the
// fault these tests look for.
#pragma once

#include <string>

#include "tests/components/splitter/SplitterTestSupport.h"
#include "tests/support/DiagRecorder.h"

namespace splittertest {

enum class BadInputOutcome { Refused, Completed, Aborted, Hung, Unreported };

inline const char* OutcomeName(BadInputOutcome o) {
  switch (o) {
    case BadInputOutcome::Refused:
      return "refused";
    case BadInputOutcome::Completed:
      return "completed";
    case BadInputOutcome::Aborted:
      return "aborted";
    case BadInputOutcome::Hung:
      return "hung";
    case BadInputOutcome::Unreported:
      return "failed without naming the file";
  }
  return "?";
}

inline BadInputOutcome RunBadInput(const SplitterClass& splitter, const std::string& file, int timeoutMs) {
  DiagRecorder diag(DiagSeverity::Error);  // error lines only
  componenttest::TestGraph graph;
  ComPtr<IBaseFilter> source;
  const HRESULT hr = graph.AddSource(splitter.clsid, splitter.sourceSplitter, Utf8ToWide(file), source);
  if (FAILED(hr)) return !diag.Matching({file}).empty() ? BadInputOutcome::Refused : BadInputOutcome::Unreported;
  std::vector<ComPtr<IBaseFilter>> sinks;
  for (const ComPtr<IPin>& pin : componenttest::OutputPins(source.Get())) {
    sinks.push_back(componenttest::CountingSink::Make(nullptr));
    graph.Add(sinks.back().Get(), u"sink");
    ComPtr<IEnumPins> pins;
    sinks.back()->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> input;
    pins->Next(1, input.GetAddressOf(), nullptr);
    graph.Connect(pin.Get(), input.Get());
  }
  if (FAILED(graph.Run())) return !diag.Lines().empty() ? BadInputOutcome::Aborted : BadInputOutcome::Unreported;
  HRESULT error = S_OK;
  switch (graph.WaitForEnd(timeoutMs, &error)) {
    case componenttest::TestGraph::End::Complete:
      return BadInputOutcome::Completed;
    case componenttest::TestGraph::End::ErrorAbort:
      return !diag.Matching({file}).empty() ? BadInputOutcome::Aborted : BadInputOutcome::Unreported;
    case componenttest::TestGraph::End::Timeout:
      break;
  }
  return BadInputOutcome::Hung;
}

}  // namespace splittertest

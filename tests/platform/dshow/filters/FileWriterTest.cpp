/*
 * Tests the file writer as a whole filter: samples go in through its input pin, bytes come out in
 * a file and events reach an EventRecorder that plays the graph. Writer creates the filter and
 * puts it in the graph, and each test then moves it between stopped, paused and running. Pause is
 * where the file gets opened, Run lets the end of stream be reported, and Stop comes before the
 * file is read. Several tests check that an end of stream or an error affects only the run it
 * belongs to.
 */
#include "platform/dshow/filters/FileWriter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "EventRecorder.h"
#include "FilterTestSupport.h"
#include "TestSample.h"
#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "tests/support/DiagRecorder.h"

namespace {

// Holds the filter with the interfaces the tests call. No upstream pin is connected: samples are
// handed straight to IMemInputPin. The graph must outlive this object, as a filter keeps no
// reference to the graph it joins, so tests create the recorder first.
struct Writer {
  explicit Writer(EventRecorder* graph) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.GetAddressOf())),
              S_OK);
    filter->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void**>(sink.GetAddressOf()));
    filter->JoinFilterGraph(graph, u"File Writer");
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.GetAddressOf());
    pins->Next(1, pin.GetAddressOf(), nullptr);
    pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()));
  }
  ~Writer() {
    // Some tests end with the filter still running, so it is stopped while the graph it notifies
    // is still joined, and only then taken out.
    filter->Stop();
    filter->JoinFilterGraph(nullptr, nullptr);
  }
  ComPtr<IBaseFilter> filter;
  ComPtr<IFileSinkFilter2> sink;
  ComPtr<IPin> pin;
  ComPtr<IMemInputPin> input;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(FileWriter, WritesOutOfOrderOffsetsAndCompletesWhenRunning) {
  ComScope com;
  ScratchDir dir;
  // These 30 bytes are longer than the 11 written below, so leftovers would show at the end of the
  // file if it were not truncated.
  WriteAll(dir.Narrow("out.orx"), Bytes("stale bytes beyond the new end"));
  auto graph = MakeComObject<EventRecorder>();
  Writer w(graph.Get());
  ASSERT_EQ(w.sink->SetMode(AM_FILE_OVERWRITE), S_OK);
  ASSERT_EQ(w.sink->SetFileName(dir.Wide("out.orx").c_str(), nullptr), S_OK);
  EXPECT_EQ(w.input->Receive(SampleAt(0, Bytes("x")).Get()), VFW_E_WRONG_STATE) << "stopped";

  ASSERT_EQ(w.filter->Pause(), S_OK);
  // The offsets join up without gaps: "body" fills 6 to 9, "HEADER" 0 to 5 and "!" byte 10.
  ASSERT_EQ(w.input->Receive(SampleAt(6, Bytes("body")).Get()), S_OK);
  ASSERT_EQ(w.input->Receive(SampleAt(0, Bytes("HEADER")).Get()), S_OK);
  ASSERT_EQ(w.input->Receive(SampleAt(10, Bytes("!")).Get()), S_OK);
  ASSERT_EQ(w.pin->EndOfStream(), S_OK);
  EXPECT_TRUE(graph->Events().empty()) << "end of stream while paused waits for Run";
  ASSERT_EQ(w.filter->Run(0), S_OK);
  // Read straight after Run without waiting, so the held completion has to be raised before Run
  // returns.
  auto events = graph->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, EC_COMPLETE);
  ASSERT_EQ(w.filter->Stop(), S_OK);
  EXPECT_EQ(ReadAll(dir.Narrow("out.orx")), Bytes("HEADERbody!"));

  LPOLESTR name = nullptr;
  ASSERT_EQ(w.sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), dir.Wide("out.orx"));
  CoTaskMemFree(name);
  DWORD mode = 0;
  EXPECT_EQ(w.sink->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, static_cast<DWORD>(AM_FILE_OVERWRITE));
}

TEST(FileWriter, AWriteErrorEndsWithErrorAbort) {
  ComScope com;
  auto graph = MakeComObject<EventRecorder>();
  Writer w(graph.Get());
  ASSERT_EQ(w.sink->SetFileName(u"/dev/full", nullptr), S_OK);
  ASSERT_EQ(w.filter->Run(0), S_OK);
  const HRESULT diskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  EXPECT_EQ(w.input->Receive(SampleAt(0, Bytes("data")).Get()), diskFull);
  auto events = graph->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, EC_ERRORABORT);
  // The event carries the HRESULT in a LONG_PTR. The cast back keeps the low 32 bits, so the
  // comparison does not depend on how the negative code was widened.
  EXPECT_EQ(static_cast<HRESULT>(events[0].second), diskFull);
  // Origins and events are stored in step, so index 0 describes the abort checked above. Error 112
  // is 0x70, the low part of 0x80070070.
  EXPECT_EQ(graph->Origins()[0],
            "filter \"File Writer\" pin \"in\": writing to \"/dev/full\" failed: 0x80070070 (system error 112)");
  // After the abort the filter answers with a general runtime error instead of trying the device
  // again and reporting disk full.
  EXPECT_EQ(w.input->Receive(SampleAt(0, Bytes("more")).Get()), VFW_E_RUNTIME_ERROR);
}

TEST(FileWriter, PauseFailsWhenTheFileCannotBeOpened) {
  ComScope com;
  ScratchDir dir;
  auto graph = MakeComObject<EventRecorder>();
  Writer w(graph.Get());
  EXPECT_EQ(w.filter->Pause(), E_FAIL) << "no file name";
  ASSERT_EQ(w.sink->SetFileName(dir.Wide("no/such/folder/out").c_str(), nullptr), S_OK);
  // Created after the first failed Pause, so only messages from the second one are counted.
  DiagRecorder diag;
  EXPECT_EQ(w.filter->Pause(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(1u, diag.Matching({"error: filter \"File Writer\": Pause cannot open \"" +
                               dir.Narrow("no/such/folder/out") + "\" for writing: 0x80070003 (system error 3)"})
                    .size())
      << diag.Dump();
  // Starts as State_Running so that the check passes only if GetState really stores State_Stopped.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(w.filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

// The pin's EndOfStream checks the state, then hands the end of stream to the writer. One
// that passed the check before a Stop and reaches the writer after it (the test makes that
// second step itself, after the Stop) belongs to the run that ended: the next run does not
// complete at once, takes its samples and completes on its own end of stream.
TEST(FileWriter, AnEndOfStreamRacingStopDoesNotOutliveTheRun) {
  ComScope com;
  ScratchDir dir;
  auto graph = MakeComObject<EventRecorder>();
  Writer w(graph.Get());
  // EndOfStreamReceived is not reached through the COM interfaces held here, so the test casts to
  // the class. The pointer adds no reference; w.filter keeps the object alive.
  auto* writer = static_cast<CFileWriter*>(w.filter.Get());
  ASSERT_EQ(w.sink->SetFileName(dir.Wide("out.orx").c_str(), nullptr), S_OK);
  ASSERT_EQ(w.filter->Pause(), S_OK);
  ASSERT_EQ(w.filter->Run(0), S_OK);
  ASSERT_EQ(w.filter->Stop(), S_OK);
  writer->EndOfStreamReceived();  // late: the filter stopped after the pin's check

  ASSERT_EQ(w.filter->Pause(), S_OK);
  ASSERT_EQ(w.filter->Run(0), S_OK);
  // The first run got no end of stream through the pin and the recorder is never cleared, so the
  // count covers both runs: 0 here and 1 after the real end of stream.
  EXPECT_EQ(graph->Count(EC_COMPLETE), 0u) << "the new run completed at once";
  EXPECT_EQ(w.input->Receive(SampleAt(0, Bytes("second run")).Get()), S_OK);
  ASSERT_EQ(w.pin->EndOfStream(), S_OK);
  EXPECT_EQ(graph->Count(EC_COMPLETE), 1u);
  ASSERT_EQ(w.filter->Stop(), S_OK);
  EXPECT_EQ(ReadAll(dir.Narrow("out.orx")), Bytes("second run"));
}

// An end of stream handed to a writer that is stopped (and never ran) is not kept for its
// first run either.
TEST(FileWriter, AnEndOfStreamWhileStoppedIsNotKept) {
  ComScope com;
  ScratchDir dir;
  auto graph = MakeComObject<EventRecorder>();
  Writer w(graph.Get());
  auto* writer = static_cast<CFileWriter*>(w.filter.Get());
  ASSERT_EQ(w.sink->SetFileName(dir.Wide("out.orx").c_str(), nullptr), S_OK);
  writer->EndOfStreamReceived();
  // The first Pause and Run after the early call. If it had been kept, Run would report completion
  // at once, as it does for an end of stream received while paused.
  ASSERT_EQ(w.filter->Pause(), S_OK);
  ASSERT_EQ(w.filter->Run(0), S_OK);
  EXPECT_EQ(graph->Count(EC_COMPLETE), 0u);
}

}  // namespace

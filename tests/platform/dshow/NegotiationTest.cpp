// Connecting pins: media type negotiation, allocator decision and connection errors.
#include "tests/platform/dshow/GraphTestFilters.h"

using namespace dshowtest;

// Connects test filters in a graph and checks both the result codes and what the pins hold
// afterwards. The first test runs a table of type lists through a source, transform and sink, with
// a new graph for each row. The second takes one graph through refused connections, a successful
// one and its removal, so its steps depend on their order. The third checks that a pass-through
// leaves a single allocator in use from source to sink, then streams through it.
class NegotiationTest : public ComFixture {};

TEST_F(NegotiationTest, PicksTheFirstTypeBothPinsAccept) {
  struct Case {
    const char* what;
    std::vector<GUID> offered;   // source output types, in order
    std::vector<GUID> accepted;  // transform input types
    std::vector<GUID> outputs;   // transform output proposals
    std::vector<GUID> sinkTakes;
    HRESULT inResult;
    GUID inType;
    HRESULT outResult;
    GUID outType;
  };
  // In the second row the sink refuses RGB32, so the transform's next proposal, YUY2, is agreed.
  // The third row shows two different errors: the source's offers are all refused, while the
  // transform, with its input unconnected, has no type to offer. GUID_NULL fills type fields that
  // are not compared because that connection fails, and an empty sinkTakes accepts everything.
  const Case cases[] = {
      {"second offered type fits",
       {MEDIASUBTYPE_I420, MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_RGB32},
       {},
       S_OK,
       MEDIASUBTYPE_YV12,
       S_OK,
       MEDIASUBTYPE_RGB32},
      {"sink takes only a later output proposal",
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2},
       {MEDIASUBTYPE_YUY2},
       S_OK,
       MEDIASUBTYPE_YV12,
       S_OK,
       MEDIASUBTYPE_YUY2},
      {"nothing fits the input",
       {MEDIASUBTYPE_I420},
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_RGB32},
       {},
       VFW_E_TYPE_NOT_ACCEPTED,
       GUID_NULL,
       VFW_E_NO_ACCEPTABLE_TYPES,
       GUID_NULL},
      {"nothing fits the sink",
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_RGB32},
       {MEDIASUBTYPE_NV12},
       S_OK,
       MEDIASUBTYPE_YV12,
       VFW_E_TYPE_NOT_ACCEPTED,
       GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    auto source = Make<TestSource>();
    auto transform = Make<TestTransform>();
    auto sink = Make<TestSink>();
    source->stream->types.clear();
    for (const GUID& t : c.offered) source->stream->types.push_back(VideoType(t));
    transform->inputs = c.accepted;
    transform->outputs = c.outputs;
    sink->accepted = c.sinkTakes;
    g.Add(source.Get(), u"source");
    g.Add(transform.Get(), u"transform");
    g.Add(sink.Get(), u"sink");

    // A non-fatal check, so the output connection is also tried after the input was refused, as
    // the third row needs.
    EXPECT_EQ(c.inResult, g.Connect(source.Get(), 0, transform.Get(), 0));
    if (c.inResult == S_OK) {
      EXPECT_EQ(c.inType, transform->InputPin()->CurrentMediaType().subtype);
    }
    HRESULT out = g.Connect(transform.Get(), 1, sink.Get(), 0);
    EXPECT_EQ(c.outResult, out);
    if (c.outResult == S_OK) {
      AM_MEDIA_TYPE mt{};
      ASSERT_EQ(S_OK, PinOf(sink.Get(), 0)->ConnectionMediaType(&mt));
      EXPECT_EQ(c.outType, mt.subtype);
      // ConnectionMediaType hands over a copy whose format block belongs to the caller, so it must
      // be freed here.
      FreeMediaType(mt);
    } else {
      IPin* peer = nullptr;
      EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(sink.Get(), 0)->ConnectedTo(&peer));
    }
  }
}

TEST_F(NegotiationTest, GivenTypesPartialTypesAndConnectionErrors) {
  Graph g;
  auto source = Make<TestSource>();
  auto sink = Make<TestSink>();
  auto stray = Make<TestSink>();
  source->stream->types = {VideoType(MEDIASUBTYPE_I420), VideoType(MEDIASUBTYPE_YV12)};
  sink->accepted = {MEDIASUBTYPE_YV12};
  g.Add(source.Get(), u"source");
  g.Add(sink.Get(), u"sink");

  // The source does offer this type, but the sink refuses it. A fully specified type is not
  // replaced by another offer, so YV12 is not tried.
  CMediaType refused = VideoType(MEDIASUBTYPE_I420);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, g.Connect(source.Get(), 0, sink.Get(), 0, &refused));
  EXPECT_EQ(VFW_E_INVALID_DIRECTION,
            g.builder->ConnectDirect(PinOf(sink.Get(), 0).Get(), PinOf(source.Get(), 0).Get(), nullptr));
  EXPECT_EQ(VFW_E_NOT_IN_GRAPH, g.Connect(source.Get(), 0, stray.Get(), 0));

  // A partial type (major type only) is completed from the offered types.
  CMediaType partial(MEDIATYPE_Video);
  // The earlier failures must have left both pins unconnected for this to succeed. I420 is offered
  // first and refused by the sink, so YV12 is the one agreed.
  ASSERT_EQ(S_OK, g.Connect(source.Get(), 0, sink.Get(), 0, &partial));
  EXPECT_EQ(MEDIASUBTYPE_YV12, sink->InputPin()->CurrentMediaType().subtype);
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g.Connect(source.Get(), 0, sink.Get(), 0));

  // The allocator was decided by the source's DecideBufferSize on the sink's allocator.
  IMemAllocator* allocator = sink->InputPin()->PeekAllocator();
  ASSERT_NE(allocator, nullptr);
  ALLOCATOR_PROPERTIES props{};
  allocator->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, 1024);

  ASSERT_EQ(S_OK, g.control->Pause());
  EXPECT_EQ(VFW_E_NOT_STOPPED, PinOf(sink.Get(), 0)->Disconnect());
  g.control->Stop();
  // Disconnecting works on one pin at a time, so both ends are released separately; a further
  // attempt on the sink's pin gives S_FALSE because nothing is connected.
  EXPECT_EQ(S_OK, g.builder->Disconnect(PinOf(sink.Get(), 0).Get()));
  EXPECT_EQ(S_OK, g.builder->Disconnect(PinOf(source.Get(), 0).Get()));
  EXPECT_EQ(S_FALSE, PinOf(sink.Get(), 0)->Disconnect());
}

TEST_F(NegotiationTest, InPlaceTransformSharesOneAllocator) {
  Graph g;
  auto source = Make<TestSource>();
  auto pass = Make<TestPassThrough>();
  auto sink = Make<TestSink>();
  g.Add(source.Get(), u"source");
  g.Add(pass.Get(), u"pass");
  g.Add(sink.Get(), u"sink");
  ASSERT_EQ(S_OK, g.Connect(source.Get(), 0, pass.Get(), 0));
  ASSERT_EQ(S_OK, g.Connect(pass.Get(), 1, sink.Get(), 0));
  EXPECT_TRUE(pass->SharesAllocator());
  CMediaType proposed;
  EXPECT_EQ(E_UNEXPECTED, pass->GetMediaType(0, &proposed)) << "an in-place filter has no types of its own";
  ASSERT_EQ(S_OK, pass->OutputPin()->GetMediaType(0, &proposed));
  EXPECT_TRUE(proposed == source->stream->types[0]);
  EXPECT_EQ(pass->InputPin()->PeekAllocator(), sink->InputPin()->PeekAllocator());

  // These settings matter only while streaming, so they can change after connecting. Without time
  // stamps the sink need not wait for the clock.
  source->stream->count = 4;
  source->stream->timed = false;
  ASSERT_EQ(S_OK, g.control->Run());
  // The counts are read after completion, when the four samples have passed both filters; reading
  // them earlier would race with the streaming thread.
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE));
  EXPECT_EQ(4u, sink->Rendered());
  EXPECT_EQ(4, pass->seen.load());
}

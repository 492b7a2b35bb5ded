// Interfaces called through raw vtable slots (the slot numbers outside code relies on),
// class-factory templates, aggregation and setup registration.
#include "tests/platform/dshow/GraphTestFilters.h"

#include "platform/dshow/FactoryTemplate.h"
#include "platform/dshow/MemAllocator.h"

using namespace dshowtest;

namespace {

// Slot `n` of the vtable of `object`, as a plain function taking `object` first.
template <class Fn>
Fn Slot(void* object, int n) {
  // An interface pointer points at the object's vtable pointer, so one dereference gives the array
  // of slots. Nothing checks that Fn matches the slot: the caller must pair number and signature
  // correctly.
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(vtable[n]);
}

}  // namespace

class VtableTest : public ComFixture {};

TEST_F(VtableTest, GraphInterfacesAnswerAtTheirSlots) {
  Graph g;
  auto source = Make<TestSource>();
  auto sink = Make<TestSink>();
  source->stream->count = 3;
  // Samples without times need no waiting on the clock, so the three of them finish well inside
  // the five seconds GetEvent is given below.
  source->stream->timed = false;

  // IFilterGraph: AddFilter is slot 3, FindFilterByName slot 6, ConnectDirect slot 7.
  IFilterGraph* fg = g.builder.Get();
  using AddFilterFn = HRESULT (*)(IFilterGraph*, IBaseFilter*, LPCWSTR);
  // Slots 0 to 2 belong to IUnknown, so an interface derived directly from it has its first method
  // at slot 3.
  ASSERT_EQ(S_OK, Slot<AddFilterFn>(fg, 3)(fg, source.Get(), u"source"));
  ASSERT_EQ(S_OK, Slot<AddFilterFn>(fg, 3)(fg, sink.Get(), u"sink"));
  using FindFn = HRESULT (*)(IFilterGraph*, LPCWSTR, IBaseFilter**);
  IBaseFilter* found = nullptr;
  ASSERT_EQ(S_OK, Slot<FindFn>(fg, 6)(fg, u"sink", &found));
  EXPECT_EQ(found, static_cast<IBaseFilter*>(sink.Get()));
  // The lookup returned a reference of its own; sink still keeps the filter alive.
  found->Release();
  using ConnectDirectFn = HRESULT (*)(IFilterGraph*, IPin*, IPin*, const AM_MEDIA_TYPE*);
  // The temporary pin pointers live until the end of the full expression, so the raw pins stay
  // valid during the call. The null media type leaves the pins to agree on one.
  ASSERT_EQ(S_OK, Slot<ConnectDirectFn>(fg, 7)(fg, PinOf(source.Get(), 0).Get(), PinOf(sink.Get(), 0).Get(), nullptr));

  // IBaseFilter: GetClassID (IPersist) is slot 3.
  using GetClassIdFn = HRESULT (*)(IBaseFilter*, CLSID*);
  CLSID clsid{};
  // This assignment converts to the IBaseFilter part of the object. Slot takes a void*, so passing
  // source.Get() directly would keep the address of the TestSource, whose first vtable need not be
  // that interface's.
  IBaseFilter* bf = source.Get();
  ASSERT_EQ(S_OK, Slot<GetClassIdFn>(bf, 3)(bf, &clsid));
  EXPECT_EQ(CLSID_TestSource, clsid);

  // IMediaEvent: GetEventHandle is slot 7 and GetEvent slot 8, after IDispatch's four.
  IMediaEventEx* ev = g.events.Get();
  using HandleFn = HRESULT (*)(IMediaEventEx*, OAEVENT*);
  OAEVENT handle = 0;
  ASSERT_EQ(S_OK, Slot<HandleFn>(ev, 7)(ev, &handle));
  EXPECT_NE(handle, 0);

  // IMediaControl: Run is slot 7, Stop slot 9, GetState slot 10.
  IMediaControl* mc = g.control.Get();
  using NoArgFn = HRESULT (*)(IMediaControl*);
  ASSERT_EQ(S_OK, Slot<NoArgFn>(mc, 7)(mc));
  using GetEventFn = HRESULT (*)(IMediaEventEx*, LONG*, LONG_PTR*, LONG_PTR*, LONG);
  LONG code = 0;
  LONG_PTR p1, p2;
  // GetEvent takes the next event in the queue, so this also requires that no other event is
  // waiting ahead of the completion.
  ASSERT_EQ(S_OK, Slot<GetEventFn>(ev, 8)(ev, &code, &p1, &p2, 5000));
  EXPECT_EQ(EC_COMPLETE, code);
  using GetStateFn = HRESULT (*)(IMediaControl*, LONG, OAFilterState*);
  // Starts at a value that is no filter state, so a call that wrote nothing would fail the check
  // below.
  OAFilterState fs = -1;
  ASSERT_EQ(S_OK, Slot<GetStateFn>(mc, 10)(mc, 0, &fs));
  // Reaching the end of the stream does not stop a graph; it stays running until Stop is called.
  EXPECT_EQ(State_Running, fs);
  ASSERT_EQ(S_OK, Slot<NoArgFn>(mc, 9)(mc));

  // IMediaSeeking: SetPositions is slot 14.
  IMediaSeeking* ms = g.seeking.Get();
  using SetPositionsFn = HRESULT (*)(IMediaSeeking*, LONGLONG*, DWORD, LONGLONG*, DWORD);
  LONGLONG zero = 0;
  // The null stop position with flags of 0 leaves the stop time alone; only the start moves.
  EXPECT_EQ(S_OK, Slot<SetPositionsFn>(ms, 14)(ms, &zero, AM_SEEKING_AbsolutePositioning, nullptr, 0));
  // The graph passed the seek on to the source once.
  EXPECT_EQ(1, source->seeks.load());
}

TEST_F(VtableTest, SampleAndAllocatorSlots) {
  ComPtr<IMemAllocator> allocator;
  // Attach takes over the reference instead of adding one, so the ComPtr's own release balances
  // it.
  allocator.Attach(NewMemAllocator());
  IMemAllocator* a = allocator.Get();
  // IMemAllocator: SetProperties 3, Commit 5, GetBuffer 7.
  using SetPropsFn = HRESULT (*)(IMemAllocator*, ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*);
  // One buffer of 32 bytes, which the size check and the overflow check below rely on.
  ALLOCATOR_PROPERTIES want{1, 32, 1, 0}, actual{};
  ASSERT_EQ(S_OK, Slot<SetPropsFn>(a, 3)(a, &want, &actual));
  // Commit has to come before GetBuffer, since an allocator that is not committed hands out no
  // samples.
  ASSERT_EQ(S_OK, Slot<HRESULT (*)(IMemAllocator*)>(a, 5)(a));
  using GetBufferFn = HRESULT (*)(IMemAllocator*, IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD);
  IMediaSample* s = nullptr;
  ASSERT_EQ(S_OK, Slot<GetBufferFn>(a, 7)(a, &s, nullptr, nullptr, 0));
  // IMediaSample: GetSize 4, SetTime 6, GetTime 5, SetActualDataLength 12.
  EXPECT_EQ(32, Slot<LONG (*)(IMediaSample*)>(s, 4)(s));
  REFERENCE_TIME start = 10, stop = 20, t0 = 0, t1 = 0;
  ASSERT_EQ(S_OK, Slot<HRESULT (*)(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)>(s, 6)(s, &start, &stop));
  ASSERT_EQ(S_OK, Slot<HRESULT (*)(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)>(s, 5)(s, &t0, &t1));
  EXPECT_EQ(10, t0);
  // 33 is one byte more than the buffer holds.
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, Slot<HRESULT (*)(IMediaSample*, LONG)>(s, 12)(s, 33));
  // The sample goes back before Decommit, as an allocator can free its memory only when no buffer
  // is still out.
  s->Release();
  allocator->Decommit();
}

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
// The setup tables are chained by pointer, from filter to pins to media types, and the 1 in each
// of the two outer tables is the length of the array it points to. Adding a pin or a type means
// changing that count too.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"In"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kPinTypes}};
const AMOVIESETUP_FILTER kSinkSetup = {&CLSID_TestSink, u"Test Sink", MERIT_DO_NOT_USE, 1, kPins};

CUnknown* NewSink(IUnknown* outer, HRESULT*) { return new TestSink(nullptr, "sink", outer); }

const CFactoryTemplate kTemplates[] = {{u"Test Sink", &CLSID_TestSink, &NewSink, nullptr, &kSinkSetup}};

// An outer object that aggregates a filter and exposes its IBaseFilter.
class Outer final : public IUnknown {
 public:
  // IUnknown is answered here, so that the pair has a single identity; other interfaces come from
  // the inner object. inner must be set before anything but IUnknown is asked for.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, because the test keeps this object on the stack.
  ULONG Release() override { return --refs; }
  // Not owned: the test holds the reference and releases it last.
  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

}  // namespace

TEST_F(VtableTest, FactoryTemplatesCreateAndRefuseAsDocumented) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetClassObjectFromTemplates(kTemplates, CLSID_TestSink, IID_IClassFactory,
                                              reinterpret_cast<void**>(factory.GetAddressOf())));
  void* none = nullptr;
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            GetClassObjectFromTemplates(kTemplates, CLSID_TestSource, IID_IClassFactory, &none));
  // The class is known here, but a class factory does not offer IPersist.
  EXPECT_EQ(E_NOINTERFACE, GetClassObjectFromTemplates(kTemplates, CLSID_TestSink, IID_IPersist, &none));

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())));
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(CLSID_TestSink, clsid);

  // Aggregation: only IID_IUnknown may be asked for; the inner object delegates to the outer.
  Outer outer;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IBaseFilter, &none));
  IUnknown* inner = nullptr;
  // This is the inner object's own IUnknown, the one pointer whose AddRef and Release count on the
  // inner object rather than on the outer.
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  outer.inner = inner;
  IBaseFilter* viaInner = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&viaInner)));
  // Read after the query above, so it already includes the reference held by viaInner.
  ULONG before = outer.refs;
  viaInner->AddRef();
  EXPECT_EQ(before + 1, outer.refs) << "AddRef on an interface of the inner object counts on the outer";
  IUnknown* identity = nullptr;
  viaInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // COM identity: IUnknown asked through any interface of the aggregate must give the outer
  // object.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  // Two releases, one for the query and one for the explicit AddRef. Both must precede the release
  // of inner, because viaInner points into that object.
  viaInner->Release();
  viaInner->Release();
  inner->Release();  // destroys the inner object
}

TEST_F(VtableTest, FilterWithoutSetupDataRegistersNothing) {
  auto sink = Make<TestSink>();
  ComPtr<IAMovieSetup> setup;
  ASSERT_EQ(S_OK, sink->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(setup.GetAddressOf())));
  // S_FALSE is a success code that here means there was nothing to do.
  EXPECT_EQ(S_FALSE, setup->Register());
  EXPECT_EQ(S_FALSE, setup->Unregister());
}

namespace {

// Records what a filter's setup data turns into.
class RecordingMapper final : public IFilterMapper2 {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The mapper lives on the stack and counts no references; the fixed results merely look like a
  // live object.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR, REFCLSID filter) override {
    unregistered = filter;
    // Before any registration this answers as if the entry were not there, which the helper under
    // test must turn into success.
    return registered ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker**, const CLSID* category, LPCOLESTR,
                         const REGFILTER2* rf2) override {
    registered = true;
    clsid = filter;
    this->name = name;
    this->category = *category;
    merit = rf2->dwMerit;
    pins = rf2->cPins;
    // Only the first pin and its first type are read, so the setup data must have at least one of
    // each. Strings and GUIDs are copied, so they stay valid after the caller's structures are
    // gone.
    firstPinName = rf2->rgPins[0].strName;
    firstSubtype = *rf2->rgPins[0].lpMediaType[0].clsMinorType;
    return S_OK;
  }
  HRESULT EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*) override {
    return E_NOTIMPL;
  }
  bool registered = false;
  CLSID clsid{}, unregistered{}, category{}, firstSubtype{};
  std::u16string name, firstPinName;
  DWORD merit = 0;
  ULONG pins = 0;
};

}  // namespace

// The mapper is passed in, so a recording one can stand in its place. The last argument chooses
// the direction: TRUE registers and FALSE unregisters.
TEST(SetupRegistrationTest, SetupDataBecomesAMapperRegistration) {
  RecordingMapper mapper;
  // Unregistering what was never registered counts as success.
  EXPECT_EQ(S_OK, AMovieSetupRegisterFilter2(&kSinkSetup, &mapper, FALSE));
  ASSERT_EQ(S_OK, AMovieSetupRegisterFilter2(&kSinkSetup, &mapper, TRUE));
  EXPECT_EQ(CLSID_TestSink, mapper.clsid);
  EXPECT_EQ(u"Test Sink", mapper.name);
  // The setup data names no category, so the helper has to supply this one.
  EXPECT_EQ(CLSID_LegacyAmFilterCategory, mapper.category);
  EXPECT_EQ(DWORD(MERIT_DO_NOT_USE), mapper.merit);
  EXPECT_EQ(1u, mapper.pins);
  EXPECT_EQ(u"In", mapper.firstPinName);
  EXPECT_EQ(MEDIASUBTYPE_YV12, mapper.firstSubtype);
  EXPECT_EQ(S_OK, AMovieSetupRegisterFilter2(&kSinkSetup, &mapper, FALSE));
  EXPECT_EQ(CLSID_TestSink, mapper.unregistered);
}

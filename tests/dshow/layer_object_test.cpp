// The layer's COM objects against the interface contracts, without a
// running stream: enumerators, pin and filter queries, reference counting,
// aggregation and the class factory.
#include <gtest/gtest.h>
#include <dshow.h>

#include <string>

#include "dshow/class_factory.h"
#include "tests/dshow/pattern_source.h"
#include "tests/support/com_apartment.h"

using dshow::ComPtr;

const dshow::CFactoryTemplate g_Templates[] = {
    {L"Pattern source", &kClsidPatternSource, PatternSource::CreateInstance, nullptr, nullptr},
};
// Nothing derives this from the array, so it must be changed together with the entries above.
const int g_cTemplates = 1;

namespace {

// Each test starts with one unconnected filter and its pin, and must end with every layer object
// gone. A reference that a test forgets to release therefore fails in TearDown, even if the test's
// own checks passed.
class LayerObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    // Catches objects left by an earlier test before they can distort this one's counts.
    ASSERT_EQ(dshow::LiveObjectCount(), 0);
    HRESULT created = S_OK;
    source_ = static_cast<PatternSource*>(PatternSource::CreateInstance(nullptr, &created));
    ASSERT_EQ(created, S_OK);
    // Creation leaves no reference for the caller to release; this query takes the first one, and
    // filter_ holds it. source_ stays a bare pointer, valid only while a filter or pin reference
    // is held.
    ASSERT_EQ(source_->NonDelegatingQueryInterface(IID_IBaseFilter, filter_.PutVoid()), S_OK);
    ASSERT_EQ(filter_->FindPin(L"1", pin_.Put()), S_OK);
  }
  void TearDown() override {
    pin_.Reset();
    filter_.Reset();
    EXPECT_EQ(dshow::LiveObjectCount(), 0);
  }

  // Declared first, so it is destroyed after the two interface pointers below.
  ComApartment apartment_;
  PatternSource* source_ = nullptr;
  ComPtr<IBaseFilter> filter_;
  ComPtr<IPin> pin_;
};

TEST_F(LayerObjectTest, PinEnumeratorFollowsTheContract) {
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter_->EnumPins(pins.Put()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 99;
  // The filter has one pin, so a request for two hands over what there is and says S_FALSE. The
  // pointer handed over carries a reference, which is why it is released by hand.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], pin_.Get());
  got[0]->Release();
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The count may be left out only when a single item is asked for, as in the calls further down;
  // with two the caller could not tell how many it got.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_POINTER);

  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(1), S_OK);
  // Skip(1) has used up the only pin, so there is nothing left to fetch.
  EXPECT_EQ(pins->Next(1, got, nullptr), S_FALSE);

  EXPECT_EQ(pins->Reset(), S_OK);
  ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(clone.Put()), S_OK);
  // Moves the original to its end after the clone was taken at the start; a shared position would
  // make the clone's Next fail.
  ASSERT_EQ(pins->Skip(1), S_OK);
  ComPtr<IPin> fromClone;
  EXPECT_EQ(clone->Next(1, fromClone.Put(), nullptr), S_OK) << "a clone keeps its own position";
}

TEST_F(LayerObjectTest, MediaTypeEnumeratorFollowsTheContract) {
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(pin_->QueryAccept(got[0]), S_OK);
  // The block's last byte is the top byte of biClrImportant, which has no bearing on the picture's
  // layout. Refusing it shows that the comparison covers the block to its end.
  got[0]->pbFormat[sizeof(VIDEOINFOHEADER) - 1] ^= 1;
  EXPECT_EQ(pin_->QueryAccept(got[0]), S_FALSE) << "one differing format byte";
  // The caller owns each type it fetches, structure and format block alike.
  dshow::DeleteMediaType(got[0]);

  EXPECT_EQ(types->Reset(), S_OK);
  ComPtr<IEnumMediaTypes> clone;
  ASSERT_EQ(types->Clone(clone.Put()), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  // The first Skip passed the only type. The clone below still stands at the start and can deliver
  // it.
  EXPECT_EQ(types->Skip(1), S_FALSE);
  EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
  dshow::DeleteMediaType(got[0]);
}

TEST_F(LayerObjectTest, PinAndFilterAnswerTheirQueries) {
  PIN_INFO info;
  ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Pattern");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(info.pFilter, filter_.Get());
  // QueryPinInfo hands out a counted filter pointer; kept, it would leave the filter alive in
  // TearDown.
  info.pFilter->Release();

  LPWSTR id = nullptr;
  ASSERT_EQ(pin_->QueryId(&id), S_OK);
  EXPECT_STREQ(id, L"1");
  CoTaskMemFree(id);
  // Only the exact id finds the pin: neither its neighbours, nor the pin's display name, nor an
  // empty string. The message gives the string's length, which tells the last two from the others.
  for (const wchar_t* wrong : {L"0", L"2", L"Pattern", L""}) {
    ComPtr<IPin> none;
    EXPECT_EQ(filter_->FindPin(wrong, none.Put()), VFW_E_NOT_FOUND) << std::wstring(wrong).size();
    EXPECT_FALSE(none);
  }

  // These calls travel downstream into input pins, so an output pin refuses them.
  EXPECT_EQ(pin_->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(pin_->BeginFlush(), E_UNEXPECTED);
  EXPECT_EQ(pin_->EndFlush(), E_UNEXPECTED);
  EXPECT_EQ(pin_->NewSegment(0, 100, 1.0), S_OK);
  ULONG count = 0;
  EXPECT_EQ(pin_->QueryInternalConnections(nullptr, &count), E_NOTIMPL);
  ComPtr<IPin> peer;
  EXPECT_EQ(pin_->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
  AM_MEDIA_TYPE type = {};
  EXPECT_EQ(pin_->ReceiveConnection(pin_.Get(), &type), VFW_E_INVALID_DIRECTION);

  LPWSTR vendor = nullptr;
  EXPECT_EQ(filter_->QueryVendorInfo(&vendor), E_NOTIMPL);
  ComPtr<IAMovieSetup> setup;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMovieSetup, setup.PutVoid()), S_OK);
  EXPECT_EQ(setup->Register(), S_FALSE);
  EXPECT_EQ(setup->Unregister(), S_FALSE);
  CLSID clsid;
  EXPECT_EQ(filter_->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kClsidPatternSource);
}

TEST_F(LayerObjectTest, GraphMembershipIsUncountedButInfoHandsOutAReference) {
  ComPtr<IFilterGraph> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.PutVoid()),
            S_OK);
  // AddRef returns the count after adding, so one less is the count as it stood. The Release that
  // follows puts it back.
  const ULONG before = graph->AddRef() - 1;
  graph->Release();
  ASSERT_EQ(filter_->JoinFilterGraph(graph.Get(), L"joined"), S_OK);
  // The graph holds references to its filters, so a counted pointer back would form a cycle that
  // keeps both alive.
  EXPECT_EQ(graph->AddRef() - 1, before);
  graph->Release();

  FILTER_INFO info;
  ASSERT_EQ(filter_->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"joined");
  EXPECT_EQ(info.pGraph, graph.Get());
  // The one extra reference is the one in info.pGraph, released below.
  EXPECT_EQ(graph->AddRef() - 1, before + 1);
  graph->Release();
  info.pGraph->Release();
  // Leaves the graph while it still exists: the filter's pointer is uncounted, and the local graph
  // reference ends before the fixture's filter does.
  EXPECT_EQ(filter_->JoinFilterGraph(nullptr, nullptr), S_OK);
}

TEST_F(LayerObjectTest, StreamTimeRunsOnTheSyncSource) {
  REFERENCE_TIME time = 0;
  // Without a sync source there is no time to measure from.
  EXPECT_EQ(source_->StreamTime(time), VFW_E_NO_CLOCK);
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.PutVoid()),
            S_OK);
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  ASSERT_EQ(filter_->SetSyncSource(clock.Get()), S_OK);
  // Passing the clock's present time as the start makes stream time count up from about 0, so the
  // bounds below hold unless the test stalls for ten seconds.
  ASSERT_EQ(filter_->Run(now), S_OK);  // unconnected: no thread starts
  EXPECT_TRUE(SUCCEEDED(source_->StreamTime(time)));  // S_FALSE: clock unchanged since its last read
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 10 * 10000000LL);
  ComPtr<IReferenceClock> got;
  EXPECT_EQ(filter_->GetSyncSource(got.Put()), S_OK);
  EXPECT_EQ(got.Get(), clock.Get());
  EXPECT_EQ(filter_->Stop(), S_OK);
  EXPECT_EQ(filter_->SetSyncSource(nullptr), S_OK);
}

TEST_F(LayerObjectTest, APinReferenceKeepsTheFilterAlive) {
  // Pin counts are the filter's counts.
  const ULONG filterCount = filter_->AddRef();
  EXPECT_EQ(pin_->AddRef(), filterCount + 1);
  pin_->Release();
  filter_->Release();

  // Only the pin's reference is left now, and it must keep both objects usable. Releasing it then
  // destroys the two together.
  filter_.Reset();
  EXPECT_EQ(dshow::LiveObjectCount(), 2) << "filter and pin";
  PIN_DIRECTION direction;
  EXPECT_EQ(pin_->QueryDirection(&direction), S_OK);
  pin_.Reset();
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
}

// An outer object that aggregates the source, the way a client would wrap
// a filter: the inner object's interfaces must send IUnknown calls here.
class Outer : public IUnknown {
 public:
  Outer() {
    HRESULT created = S_OK;
    inner_ = PatternSource::CreateInstance(this, &created);
    // A non-delegating reference keeps the inner object alive without touching count_; a
    // delegating one would come back to this object and count it as its own.
    inner_->NonDelegatingAddRef();
  }
  ~Outer() { inner_->NonDelegatingRelease(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    // IUnknown is answered here, since COM identity requires one IUnknown for the whole aggregate.
    // Other interfaces come from the inner object, and their reference lands on this one.
    if (iid == IID_IUnknown) {
      *result = this;
      AddRef();
      return S_OK;
    }
    return inner_->NonDelegatingQueryInterface(iid, result);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // Does not delete at 0, because the object lives on the test's stack; the initial count of 1
  // stands for that owner.
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  ULONG count() const { return count_; }

 private:
  dshow::CUnknown* inner_;
  ULONG count_ = 1;
};

TEST_F(LayerObjectTest, AnAggregatedFilterDelegatesToItsOuterUnknown) {
  {
    Outer outer;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(outer.QueryInterface(IID_IBaseFilter, filter.PutVoid()), S_OK);
    EXPECT_EQ(outer.count(), 2u) << "the inner interface counted on the outer object";
    ComPtr<IUnknown> unknown;
    // Asked through an inner interface, the query must still arrive at the outer object.
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(&outer));
    unknown.Reset();
    filter.Reset();
    EXPECT_EQ(outer.count(), 1u);
  }
  // The fixture's own filter and pin are still alive.
  EXPECT_EQ(dshow::LiveObjectCount(), 2);
}

TEST_F(LayerObjectTest, ClassFactoryMakesFiltersAndCountsItself) {
  const GUID otherClass = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  // A non-null start value, so that the check for nullptr proves the failed call cleared the
  // pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(dshow::GetClassObject(otherClass, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  none = reinterpret_cast<void*>(1);
  EXPECT_EQ(dshow::GetClassObject(kClsidPatternSource, IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(dshow::GetClassObject(kClsidPatternSource, IID_IUnknown, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);

  ComPtr<IBaseFilter> made;
  ComPtr<IBaseFilter> outerDummy;
  // COM lets an aggregating caller ask only for IUnknown at creation. The fixture's filter merely
  // serves as a non-null outer here.
  EXPECT_EQ(factory->CreateInstance(filter_.Get(), IID_IBaseFilter, outerDummy.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, made.PutVoid()), S_OK);
  EXPECT_EQ(made->AddRef(), 2u);
  made->Release();
  ComPtr<IDispatch> unsupported;
  // A refused interface must not leave a half-made filter behind; the S_OK from CanUnloadNow
  // further down would fail if it did.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, unsupported.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);
  made.Reset();
  factory.Reset();

  pin_.Reset();
  filter_.Reset();
  // With the factory, the made filter and the fixture's objects all released, nothing holds the
  // server.
  EXPECT_EQ(dshow::CanUnloadNow(), S_OK);
  ASSERT_EQ(dshow::GetClassObject(kClsidPatternSource, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE) << "a lock keeps the server";
  ASSERT_EQ(dshow::GetClassObject(kClsidPatternSource, IID_IClassFactory, factory.PutVoid()), S_OK);
  // Undoes the lock through a different factory object from the one that took it, so the lock
  // count has to belong to the server and not to a factory.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(dshow::CanUnloadNow(), S_OK);
}

}  // namespace

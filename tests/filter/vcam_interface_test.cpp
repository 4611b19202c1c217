// The camera's filter and pin against their interface contracts, without a
// stream: query and reference routing, the type check, buffer sizing, media
// type positions, stream configuration and the pin category.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream/video_format.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/producer_process.h"
#include "tests/support/stack_com_object.h"

using dshow::ComPtr;

namespace {

// Calls the camera's filter and output pin directly through their COM interfaces and checks result
// codes, out-parameters and reference counts. The fixture supplies filter, pin, config and stream,
// so a test starts with a camera that exists but is not connected. Types are usually fetched with
// GetFormat, edited in place through the format block, and given back to the pin, whose verdict or
// stored type is then compared. Some tests start a producer process, since the offered modes
// depend on it. Memory from GetFormat, GetStreamCaps and the enumerator belongs to the test, which
// frees it with DeleteMediaType.
ULONG CountOf(IUnknown* unknown) {
  unknown->AddRef();
  return unknown->Release();
}

using VCamInterfaceTest = CameraTest;

TEST_F(VCamInterfaceTest, TheFilterHandsOutItsPinsInterfacesThroughItsOwnParts) {
  ComPtr<IPin> samePin;
  // The fixture's own references are already in this number, so the later checks are relative to
  // it rather than to a fixed count.
  const ULONG before = CountOf(filter.Get());

  // Four interfaces of the same filter are asked in turn, because a COM object with several bases
  // can reach QueryInterface through a different vtable for each of them.
  struct Through {
    const char* name;
    IID iid;
  };
  for (const Through& through : {Through{"IBaseFilter", IID_IBaseFilter}, Through{"IMediaFilter", IID_IMediaFilter},
                                 Through{"IPersist", IID_IPersist}, Through{"IAMovieSetup", IID_IAMovieSetup}}) {
    SCOPED_TRACE(through.name);
    ComPtr<IUnknown> face;
    ASSERT_EQ(filter->QueryInterface(through.iid, face.PutVoid()), S_OK);
    for (const IID& wanted : {IID_IAMStreamConfig, IID_IKsPropertySet}) {
      ComPtr<IUnknown> got;
      ASSERT_EQ(face->QueryInterface(wanted, got.PutVoid()), S_OK);
      // One reference is held by face and one by got. Although got is an interface of the pin, it
      // shows up in the filter's count, so holding a pin interface keeps the filter alive too.
      EXPECT_EQ(CountOf(filter.Get()), before + 2) << "counted on the filter";
      ASSERT_EQ(got->QueryInterface(IID_IPin, samePin.PutVoid()), S_OK);
      EXPECT_EQ(samePin.Get(), pin.Get());
      // Released inside the loop because the next pass expects exactly two extra references; one
      // left in samePin would make it three.
      samePin.Reset();
    }
    EXPECT_EQ(face->QueryInterface(IID_IAMStreamConfig, nullptr), E_POINTER);
  }
  // The ComPtrs of the loop are gone by now, so a different number here means that a routed query
  // leaked a reference or released one too many.
  EXPECT_EQ(CountOf(filter.Get()), before);

  // The filter's IUnknown is its non-delegating one, which does not route.
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ComPtr<IAMStreamConfig> none;
  EXPECT_EQ(unknown->QueryInterface(IID_IAMStreamConfig, none.PutVoid()), E_NOINTERFACE);
}

TEST_F(VCamInterfaceTest, ThePinAnswersThroughItsFourPartsButNotItsUnknown) {
  ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(config->QueryInterface(IID_IKsPropertySet, properties.PutVoid()), S_OK);
  ComPtr<IQualityControl> quality;
  ASSERT_EQ(pin->QueryInterface(IID_IQualityControl, quality.PutVoid()), S_OK);
  // The casts keep each interface's own vtable. Querying for IUnknown instead would yield the
  // pin's identity object, which answers differently, as the end of this test shows.
  for (IUnknown* part : {static_cast<IUnknown*>(pin.Get()), static_cast<IUnknown*>(quality.Get()),
                         static_cast<IUnknown*>(config.Get()), static_cast<IUnknown*>(properties.Get())}) {
    ComPtr<IAMStreamConfig> got;
    EXPECT_EQ(part->QueryInterface(IID_IAMStreamConfig, got.PutVoid()), S_OK);
    ComPtr<IPin> asPin;
    EXPECT_EQ(part->QueryInterface(IID_IPin, asPin.PutVoid()), S_OK);
    EXPECT_EQ(asPin.Get(), pin.Get());
    ComPtr<IBaseFilter> asFilter;
    // Routing goes one way: the filter answers for the pin's interfaces, but the pin does not
    // answer for the filter's.
    EXPECT_EQ(part->QueryInterface(IID_IBaseFilter, asFilter.PutVoid()), E_NOINTERFACE);
  }
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(pin->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ComPtr<IAMStreamConfig> none;
  EXPECT_EQ(unknown->QueryInterface(IID_IAMStreamConfig, none.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(quality->Notify(filter.Get(), Quality{}), E_NOTIMPL);
}

// Drops the fixture's references first, so that one pin interface is all that holds the two
// objects. The pin must still answer a call at that point, and the final Release must take both
// objects with it.
TEST_F(VCamInterfaceTest, TheLastReleaseThroughAPinInterfaceDestroysFilterAndPin) {
  ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(filter->QueryInterface(IID_IKsPropertySet, properties.PutVoid()), S_OK);
  config.Reset();
  pin.Reset();
  filter.Reset();
  EXPECT_EQ(dshow::LiveObjectCount(), 2);
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr), S_OK);
  // Release is called on the raw pointer because its return value is what is tested. Detach must
  // follow, or the ComPtr would release a destroyed object when it leaves scope.
  EXPECT_EQ(properties.Get()->Release(), 0u);
  properties.Detach();
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
}

TEST_F(VCamInterfaceTest, FilterAndPinIdentifyThemselves) {
  FILTER_INFO filterInfo;
  ASSERT_EQ(filter->QueryFilterInfo(&filterInfo), S_OK);
  EXPECT_EQ(filterInfo.pGraph, nullptr);
  CLSID clsid;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VCam);
  PIN_INFO info;
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Quorvia Camera");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  // QueryPinInfo hands out pFilter with a reference added, which the caller has to give back. The
  // filter info above needs no such step, as its pGraph is null outside a graph.
  info.pFilter->Release();
  for (const wchar_t* id : {L"0", L"2"}) {
    ComPtr<IPin> none;
    EXPECT_EQ(filter->FindPin(id, none.Put()), VFW_E_NOT_FOUND);
  }
  EXPECT_EQ(pin->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(pin->BeginFlush(), E_UNEXPECTED);
  EXPECT_EQ(pin->EndFlush(), E_UNEXPECTED);
}

// Gives access to the type's own format block, so writing through the result edits the type in
// place. The block must be non-null and hold a whole VIDEOINFOHEADER.
VIDEOINFOHEADER& Info(AM_MEDIA_TYPE& type) { return *reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat); }

struct TypeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the tables cannot capture anything; a case has to
  // be expressed by constants alone.
  void (*change)(AM_MEDIA_TYPE&);
  bool accepted;
};

// Puts one edited type to both entrances of the type check. The verdict is the same but the
// refusal code is not: CheckMediaType says E_INVALIDARG, while QueryAccept says S_FALSE, which
// SUCCEEDED would take for a yes. The edit is made on a deep copy, so base is unchanged for the
// next case.
void ExpectAcceptance(CVCamStream* stream, IPin* pin, const AM_MEDIA_TYPE& base, const TypeCase& c) {
  AM_MEDIA_TYPE* proposed = dshow::CreateMediaType(&base);
  c.change(*proposed);
  dshow::CMediaType asCMediaType;
  asCMediaType.Set(*proposed);
  EXPECT_EQ(stream->CheckMediaType(&asCMediaType), c.accepted ? S_OK : E_INVALIDARG) << c.name;
  EXPECT_EQ(pin->QueryAccept(proposed), c.accepted ? S_OK : S_FALSE) << c.name;
  dshow::DeleteMediaType(proposed);
}

TEST_F(VCamInterfaceTest, AnyTypeThePinCanFillIsAcceptedUntilAClientChoosesOne) {
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  // Intervals count units of 100 ns, so 10000000 is exactly 1 s and still accepted, while 10000001
  // is not; 99999 is just under the 10 ms limit of 100000. The 87-byte block is one byte short of
  // a VIDEOINFOHEADER.
  const TypeCase cases[] = {
      {"the current type", [](AM_MEDIA_TYPE&) {}, true},
      {"another sample size", [](AM_MEDIA_TYPE& t) { t.lSampleSize = 1; }, true},
      {"fixed-size samples", [](AM_MEDIA_TYPE& t) { t.bFixedSizeSamples = TRUE; }, true},
      {"temporal compression", [](AM_MEDIA_TYPE& t) { t.bTemporalCompression = TRUE; }, true},
      {"another height", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biHeight = 480; }, true},
      {"another subtype", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_YUY2; }, true},
      {"a biSizeImage of 0", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biSizeImage = 0; }, true},
      {"a stale, smaller biSizeImage", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biSizeImage = 1000; }, true},
      {"an interval of 1 s", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 10000000; }, true},
      {"an interval over 1 s", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 10000001; }, false},
      {"an interval under 10 ms", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 99999; }, false},
      {"an odd YUY2 width",
       [](AM_MEDIA_TYPE& t) {
         t.subtype = MEDIASUBTYPE_YUY2;
         // YUY2 stores pixels in pairs that share their colour values, so a row of 641 pixels
         // would end in half a pair.
         Info(t).bmiHeader.biWidth = 641;
       }, false},
      {"a subtype the camera does not stream", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_RGB565; }, false},
      {"a shorter block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 87; }, false},
  };
  for (const TypeCase& c : cases) ExpectAcceptance(stream, pin.Get(), *current, c);

  // Once a client has chosen, only that mode connects, whatever its
  // biSizeImage says, and it is all the pin offers.
  AM_MEDIA_TYPE* chosen = dshow::CreateMediaType(current);
  // Only the size and the rate are edited; biSizeImage keeps the count of the larger picture, and
  // SetFormat must accept the type all the same.
  Info(*chosen).bmiHeader.biWidth = 640;
  Info(*chosen).bmiHeader.biHeight = 480;
  Info(*chosen).AvgTimePerFrame = 333333;
  ASSERT_EQ(config->SetFormat(chosen), S_OK);
  // The refused changes are valid in themselves: 360 rows, YUY2 at an even width and 666667 units
  // all lie within the limits. They fail only because a choice has been made.
  const TypeCase afterChoice[] = {
      {"the chosen mode", [](AM_MEDIA_TYPE&) {}, true},
      {"the chosen mode, stale biSizeImage", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biSizeImage = 7; }, true},
      {"another size", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biHeight = 360; }, false},
      {"another subtype", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_YUY2; }, false},
      {"another rate", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 666667; }, false},
  };
  for (const TypeCase& c : afterChoice) ExpectAcceptance(stream, pin.Get(), *chosen, c);
  dshow::CMediaType atOne;
  // Position 0 is the chosen type itself, so the list ends at position 1 instead of going on
  // through the table of modes.
  EXPECT_EQ(stream->GetMediaType(1, &atOne), VFW_S_NO_MORE_ITEMS);
  dshow::DeleteMediaType(chosen);
  dshow::DeleteMediaType(current);
}

// Stands in for a downstream allocator that grants a chosen buffer size:
// Wine's own allocator always grants what is asked.
class GrantingAllocator : public StackComObject<IMemAllocator> {
 public:
  // The delta is added to the buffer size that the caller requests: -1 grants one byte too few, 0
  // the exact size, 4096 more than needed.
  explicit GrantingAllocator(long delta) : delta_(delta) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** result) override {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    // Saved before the delta is applied, so a test reads what the stream asked for and not what it
    // was granted.
    requested = *request;
    *actual = *request;
    actual->cbBuffer += delta_;
    // Success is reported even when less was granted, as an allocator may do, so the caller has to
    // compare the actual size with its need.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Decommit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }
  ALLOCATOR_PROPERTIES requested = {};

 private:
  long delta_;
};

TEST_F(VCamInterfaceTest, BufferSizingAsksForTwoFramesAndRefusesLess) {
  // 1280 x 720 pixels at 4 bytes each make 3686400 bytes, the size of one whole RGB32 frame.
  const long frame = static_cast<long>(CurrentInfo().bmiHeader.biSizeImage);
  ASSERT_EQ(frame, 3686400);
  struct Case {
    long delta;
    HRESULT expected;
  };
  for (const Case& c : {Case{-1, E_FAIL}, Case{0, S_OK}, Case{4096, S_OK}}) {
    GrantingAllocator allocator(c.delta);
    // The fields are count, size, alignment and prefix. The first two are replaced by the stream's
    // own 2 and one frame; the alignment of 16 and the prefix of 8 must reach the allocator
    // unchanged.
    ALLOCATOR_PROPERTIES downstream = {4, 100, 16, 8};
    EXPECT_EQ(stream->DecideBufferSize(&allocator, &downstream), c.expected) << c.delta;
    EXPECT_EQ(allocator.References(), 1) << "the allocator is the pin's to keep, not the stream's";
    EXPECT_EQ(allocator.requested.cBuffers, 2) << "whatever downstream asked for";
    EXPECT_EQ(allocator.requested.cbBuffer, frame);
    EXPECT_EQ(allocator.requested.cbAlign, 16);
    EXPECT_EQ(allocator.requested.cbPrefix, 8);
  }
}

struct ModeOf {
  GUID subtype;
  LONG width, height;
  REFERENCE_TIME interval;
  DWORD sizeImage;
};

// Reads the block as a VIDEOINFOHEADER without checking, so the type must carry one of at least
// that size.
ModeOf Describe(const AM_MEDIA_TYPE& type) {
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  return {type.subtype, info.bmiHeader.biWidth, info.bmiHeader.biHeight, info.AvgTimePerFrame,
          info.bmiHeader.biSizeImage};
}

bool operator==(const ModeOf& a, const ModeOf& b) {
  return a.subtype == b.subtype && a.width == b.width && a.height == b.height && a.interval == b.interval &&
         a.sizeImage == b.sizeImage;
}

TEST_F(VCamInterfaceTest, MediaTypePositionsFollowTheTable) {
  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400");
  ASSERT_TRUE(producer.ready());
  ClearCaptureFlag();

  dshow::CMediaType atZero;
  EXPECT_EQ(stream->GetMediaType(0, &atZero), S_OK);
  EXPECT_EQ(CaptureFlag(), 0) << "position 0 is the current type, no refresh";
  // The camera was made before this producer started, and its current type stays 1280 wide; the
  // new producer shows only from position 1 onwards.
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(atZero.pbFormat)->bmiHeader.biWidth, 1280);

  // Seven sizes (the producer's is a common one) in six layouts.
  constexpr int kModes = 42;
  dshow::CMediaType untouched;
  // A marker value: if a refused position wrote to the type before failing, the 12345 or the null
  // block pointer checked below would be gone.
  untouched.lSampleSize = 12345;
  EXPECT_EQ(stream->GetMediaType(-1, &untouched), E_INVALIDARG);
  EXPECT_EQ(stream->GetMediaType(kModes + 1, &untouched), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(untouched.lSampleSize, 12345u);
  EXPECT_EQ(untouched.pbFormat, nullptr);

  std::vector<ModeOf> offered;
  for (int position = 1; position <= kModes; ++position) {
    SCOPED_TRACE(position);
    // Cleared on every pass, so the 1 read below must come from this one call and not from an
    // earlier position.
    ClearCaptureFlag();
    dshow::CMediaType type;
    ASSERT_EQ(stream->GetMediaType(position, &type), S_OK);
    // Served from the one read of the header, and still a client's look
    // at the camera's formats, which the producer is told of.
    EXPECT_EQ(CaptureFlag(), 1) << "each look at the modes raises the capture flag";
    EXPECT_EQ(stream->CheckMediaType(&type), S_OK) << "every offered type connects";
    EXPECT_EQ(type.lSampleSize, Describe(type).sizeImage);
    for (const ModeOf& earlier : offered) EXPECT_FALSE(earlier == Describe(type)) << "offered twice";
    // Position p ends up at offered[p - 1]. With six layouts to a size, offered[6] is the first
    // layout of the second size: 3840 x 2160 at 2 bytes a pixel is 16588800 bytes.
    offered.push_back(Describe(type));
  }
  EXPECT_TRUE(offered[0] == (ModeOf{MEDIASUBTYPE_YUY2, 640, 480, 333333, 614400})) << "the producer's own first";
  EXPECT_TRUE(offered[1] == (ModeOf{MEDIASUBTYPE_UYVY, 640, 480, 333333, 614400}));
  EXPECT_TRUE(offered[6] == (ModeOf{MEDIASUBTYPE_YUY2, 3840, 2160, 333333, 16588800}))
      << "then the common sizes, the producer's layout first";
  EXPECT_TRUE(offered[kModes - 1] == (ModeOf{MEDIASUBTYPE_RGB32, 320, 240, 333333, 307200}));

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Put()), S_OK);
  // Four slots more than there are modes, so the request cannot be filled: Next returns S_FALSE
  // and reports 43 types, the current one plus the 42 modes.
  AM_MEDIA_TYPE* all[kModes + 4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(kModes + 4, all, &fetched), S_FALSE);
  EXPECT_EQ(fetched, ULONG(kModes + 1));
  for (ULONG i = 0; i < fetched; ++i) dshow::DeleteMediaType(all[i]);
}

// What GetStreamCaps hands out for a mode: its type and honest ranges.
struct CapsCase {
  const char* name;
  const wchar_t* producer;  // null: none runs
  int count;
  // Counted from 0, unlike media type positions, where 0 is the current type; index 14 is
  // therefore position 15.
  int index;
  ModeOf mode;
  SIZE smallest, largest;
  int stepX, stepY;
};

TEST_F(VCamInterfaceTest, CapabilitiesAreTheModesOfTheTableWithTheirRanges) {
  // A producer at an uncommon size adds six layouts, 42 + 6 = 48; MJPG adds only its own entry, 42
  // + 1 = 43. Index 14 is 2 x 6 + 2, the third layout of the third size: NV12 at 1920 x 1080, with
  // 1.5 bytes a pixel, or 3110400 bytes. MJPG has its smallest and largest size equal, since it is
  // offered only as the producer sends it.
  const CapsCase cases[] = {
      {"no producer: today's first type", nullptr, 42, 0, {MEDIASUBTYPE_RGB32, 1280, 720, 420000, 3686400},
       {80, 60}, {16384, 16384}, 1, 1},
      {"no producer: the last mode", nullptr, 42, 41, {MEDIASUBTYPE_RGB24, 320, 240, 420000, 230400},
       {80, 60}, {16384, 16384}, 1, 1},
      {"YUY2 producer at a size of its own", L"--width 800 --height 600 --format 0 --data-length 960000", 48, 0,
       {MEDIASUBTYPE_YUY2, 800, 600, 333333, 960000}, {80, 60}, {16384, 16384}, 2, 1},
      {"NV12 at a common size", L"--width 640 --height 480 --format 0 --data-length 614400", 42, 14,
       {MEDIASUBTYPE_NV12, 1920, 1080, 333333, 3110400}, {80, 60}, {16384, 16384}, 2, 2},
      {"MJPG only at its own size", L"--width 320 --height 240 --format 7 --data-length 5000", 43, 0,
       {MEDIASUBTYPE_MJPG, 320, 240, 333333, 230400}, {320, 240}, {320, 240}, 1, 1},
      {"then uncompressed at that size", L"--width 320 --height 240 --format 7 --data-length 5000", 43, 1,
       {MEDIASUBTYPE_YUY2, 320, 240, 333333, 153600}, {80, 60}, {16384, 16384}, 2, 1},
  };
  for (const CapsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so one case's producer object is destroyed before the next case
    // makes its own.
    std::unique_ptr<ProducerProcess> producer;
    if (c.producer != nullptr) {
      producer = std::make_unique<ProducerProcess>(c.producer);
      ASSERT_TRUE(producer->ready());
    }
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(size, 128);
    VIDEO_STREAM_CONFIG_CAPS caps;
    // The filler makes a field that GetStreamCaps forgets to write stand out, above all
    // VideoStandard, where 0 is the expected answer.
    std::memset(&caps, 0xCD, sizeof(caps));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetStreamCaps(c.index, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_TRUE(Describe(*type) == c.mode);
    EXPECT_EQ(type->lSampleSize, c.mode.sizeImage);
    ASSERT_EQ(type->cbFormat, 88u);
    dshow::CMediaType sameAsPosition;
    ASSERT_EQ(stream->GetMediaType(c.index + 1, &sameAsPosition), S_OK);
    dshow::CMediaType asCMediaType;
    asCMediaType.Set(*type);
    EXPECT_TRUE(asCMediaType == sameAsPosition) << "capability i is media type position i + 1";
    dshow::DeleteMediaType(type);

    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    EXPECT_EQ(caps.VideoStandard, 0u);
    EXPECT_EQ(caps.InputSize.cx, c.mode.width);
    EXPECT_EQ(caps.InputSize.cy, c.mode.height);
    EXPECT_EQ(caps.MinOutputSize.cx, c.smallest.cx);
    EXPECT_EQ(caps.MinOutputSize.cy, c.smallest.cy);
    EXPECT_EQ(caps.MaxOutputSize.cx, c.largest.cx);
    EXPECT_EQ(caps.MaxOutputSize.cy, c.largest.cy);
    EXPECT_EQ(caps.OutputGranularityX, c.stepX);
    EXPECT_EQ(caps.OutputGranularityY, c.stepY);
    EXPECT_EQ(caps.MinFrameInterval, 100000);
    EXPECT_EQ(caps.MaxFrameInterval, 10000000);
    EXPECT_NEAR(double(caps.MinBitsPerSecond), c.mode.sizeImage * 8.0, 1.0) << "a frame a second";
    // The fastest rate is 100 frames a second, hence 8 x 100 = 800 bits for each byte of a frame.
    // For 3686400 bytes that is 2949120000, more than a LONG can hold, so the expected value is
    // capped at 2147483647.
    EXPECT_NEAR(double(caps.MaxBitsPerSecond), std::min(c.mode.sizeImage * 800.0, 2147483647.0), 1.0);

    // The pointer still holds the address just freed; it is cleared so that the null checks below
    // show whether the call handed anything out.
    type = nullptr;
    EXPECT_EQ(config->GetStreamCaps(c.count, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE) << "index too high";
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(config->GetStreamCaps(-1, &type, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
    EXPECT_EQ(type, nullptr);
  }

  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(config->GetStreamCaps(0, &type, nullptr), E_POINTER);
  EXPECT_EQ(type, nullptr) << "no type is handed out with a failure";
  VIDEO_STREAM_CONFIG_CAPS caps;
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
}

TEST_F(VCamInterfaceTest, SetFormatInstallsOnlyStreamableTypes) {
  const VIDEOINFOHEADER before = CurrentInfo();
  AM_MEDIA_TYPE* valid = nullptr;
  ASSERT_EQ(config->GetFormat(&valid), S_OK);
  // A reference into valid's own block, so edits made through validInfo, here and in the later
  // loop, change what SetFormat receives.
  auto& validInfo = *reinterpret_cast<VIDEOINFOHEADER*>(valid->pbFormat);
  validInfo.bmiHeader.biWidth = 640;
  validInfo.bmiHeader.biHeight = 480;
  validInfo.bmiHeader.biSizeImage = 640 * 480 * 4;
  validInfo.AvgTimePerFrame = 333333;

  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
  struct Case {
    const char* name;
    void (*change)(AM_MEDIA_TYPE&);
  };
  const Case refused[] = {
      {"audio", [](AM_MEDIA_TYPE& t) { t.majortype = MEDIATYPE_Audio; }},
      {"VideoInfo2 format", [](AM_MEDIA_TYPE& t) { t.formattype = FORMAT_VideoInfo2; }},
      {"87-byte block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 87; }},
      {"no block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 0; }},
      {"null block", [](AM_MEDIA_TYPE& t) { t.pbFormat = nullptr; }},
      // Types whose samples the pin could not fill
      {"subtype the camera does not stream", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_RGB565; }},
      {"zero width", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biWidth = 0; }},
      {"negative width", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biWidth = -640; }},
      {"width beyond 16384", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biWidth = 16385; }},
      {"zero height", [](AM_MEDIA_TYPE& t) { Info(t).bmiHeader.biHeight = 0; }},
      {"odd YUY2 width",
       [](AM_MEDIA_TYPE& t) {
         t.subtype = MEDIASUBTYPE_YUY2;
         Info(t).bmiHeader.biWidth = 641;
       }},
      {"interval under 10 ms", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 99999; }},
      {"interval over 1 s", [](AM_MEDIA_TYPE& t) { Info(t).AvgTimePerFrame = 10000001; }},
  };
  for (const Case& c : refused) {
    AM_MEDIA_TYPE bad = *valid;  // shallow copy, with a block of its own
    VIDEOINFOHEADER block = validInfo;
    // Without its own block, bad would share valid's, and a change such as the zero width would
    // carry over into the cases after it. The block is on the stack, so bad must not be passed to
    // DeleteMediaType.
    bad.pbFormat = reinterpret_cast<BYTE*>(&block);
    c.change(bad);
    EXPECT_EQ(config->SetFormat(&bad), VFW_E_INVALIDMEDIATYPE) << c.name;
    const VIDEOINFOHEADER after = CurrentInfo();
    // The comparison is with the header from before the first refusal, so a type that was partly
    // installed and then refused would show up too.
    EXPECT_EQ(0, std::memcmp(&after, &before, sizeof(before))) << c.name << ": current type kept";
  }

  EXPECT_EQ(config->SetFormat(valid), S_OK) << "unconnected: installed, no graph involved";
  AM_MEDIA_TYPE* got = nullptr;
  ASSERT_EQ(config->GetFormat(&got), S_OK);
  dshow::CMediaType installed, given;
  installed.Set(*got);
  given.Set(*valid);
  EXPECT_TRUE(installed == given);
  // Checked apart from the comparison above, because valid still carries the lSampleSize it was
  // fetched with, while its picture is now 640 x 480.
  EXPECT_EQ(got->lSampleSize, 640u * 480 * 4) << "the pin's own count, not the client's stale one";
  dshow::DeleteMediaType(got);

  // The client's biSizeImage, stale from the type it edited or 0, is
  // replaced by the frame's own count; buffers follow that count.
  for (DWORD clientSize : {DWORD(1280 * 720 * 4), DWORD(0), DWORD(100)}) {
    SCOPED_TRACE(clientSize);
    validInfo.bmiHeader.biSizeImage = clientSize;
    valid->lSampleSize = clientSize;
    EXPECT_EQ(config->SetFormat(valid), S_OK);
    EXPECT_EQ(CurrentInfo().bmiHeader.biSizeImage, 640u * 480 * 4);
    ASSERT_EQ(config->GetFormat(&got), S_OK);
    EXPECT_EQ(got->lSampleSize, 640u * 480 * 4);
    dshow::DeleteMediaType(got);
    GrantingAllocator allocator(0);
    ALLOCATOR_PROPERTIES downstream = {1, 1, 1, 0};
    EXPECT_EQ(stream->DecideBufferSize(&allocator, &downstream), S_OK);
    // Sizing uses the installed type: 640 x 480 x 4 = 1228800 bytes, even where the client's own
    // count was 0 or 100.
    EXPECT_EQ(allocator.requested.cbBuffer, 640 * 480 * 4);
  }
  dshow::CMediaType atZero;
  EXPECT_EQ(stream->GetMediaType(0, &atZero), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(atZero.pbFormat)->bmiHeader.biWidth, 640);
  dshow::DeleteMediaType(valid);

  EXPECT_EQ(config->GetFormat(nullptr), E_POINTER);
  int count = 0;
  EXPECT_EQ(config->GetNumberOfCapabilities(&count, nullptr), E_POINTER);
  EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, &count), E_POINTER);
  EXPECT_EQ(count, 0) << "nothing written when one pointer is missing";
}

TEST_F(VCamInterfaceTest, PinCategoryAnswersInTheStatedOrder) {
  ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid()), S_OK);
  const GUID otherSet = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID category = {};
  BYTE small[8];
  DWORD returned = 0;
  struct Case {
    const char* name;
    GUID set;
    DWORD id;
    void* data;
    DWORD size;
    DWORD* returned;
    HRESULT expected;
    DWORD expectedReturned;
  };
  // Each row gets past the check that stopped an earlier one: first the set, then the id, then the
  // pointers, then the room. Both pointers null is an error, but a null buffer with a place for
  // the size is a way to ask for it. The small buffer fails, yet still learns that 16 bytes, one
  // GUID, are needed.
  const Case cases[] = {
      {"other set, other id", otherSet, 5, &category, 16, &returned, E_PROP_SET_UNSUPPORTED, 0},
      {"other id", AMPROPSETID_Pin, 1, &category, 16, &returned, E_PROP_ID_UNSUPPORTED, 0},
      {"nowhere to answer", AMPROPSETID_Pin, 0, nullptr, 0, nullptr, E_POINTER, 0},
      {"size only", AMPROPSETID_Pin, 0, nullptr, 0, &returned, S_OK, 16},
      {"small buffer", AMPROPSETID_Pin, 0, small, 8, &returned, E_UNEXPECTED, 16},
      {"whole answer", AMPROPSETID_Pin, 0, &category, 16, &returned, S_OK, 16},
  };
  for (const Case& c : cases) {
    // Reset for each row, so an expected 0 means that Get left the count alone and a 16 cannot be
    // left over from the row before.
    returned = 0;
    EXPECT_EQ(properties->Get(c.set, c.id, nullptr, 0, c.data, c.size, c.returned), c.expected) << c.name;
    EXPECT_EQ(returned, c.expectedReturned) << c.name;
  }
  // Only the last row of the table is a successful read into category, so this checks the value
  // that row delivered.
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, &category, 16, nullptr), S_OK);

  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 0, &support), S_OK);
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 0, nullptr), S_OK);
  EXPECT_EQ(properties->QuerySupported(otherSet, 1, &support), E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 1, &support), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(properties->Set(AMPROPSETID_Pin, 0, nullptr, 0, &category, 16), E_NOTIMPL);
}

TEST_F(VCamInterfaceTest, CreatingTheFilterMarksTheCameraInUse) {
  // Cleared first, so that a flag raised earlier by the fixture's camera cannot pass for one
  // raised by the new camera.
  ClearCaptureFlag();
  ReleaseCamera();
  ASSERT_TRUE(CreateCamera());
  EXPECT_EQ(CaptureFlag(), 1);
}

}  // namespace

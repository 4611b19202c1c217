// The types the pin takes, as clients hand them over: through
// ConnectDirect to Wine's Sample Grabber (both ends must then report the
// same type), through SetFormat as Wine's capture conformance test does
// (bit count and compression left at 0), with an interval of none, a
// compressed layout at a size the producer does not send, a renderer's
// padded stride, and a new type attached to a sample by the allocator.
// Also how long listing the modes takes while the producer holds its
// mutex.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"

using dshow::ComPtr;

namespace {

constexpr uint32_t kSeed = 71;
constexpr DWORD kFourCcYuy2 = 0x32595559;

VIDEOINFOHEADER& Info(AM_MEDIA_TYPE& type) { return *reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat); }

uint8_t* Pointer(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  return data;
}

dshow::CMediaType PaddedYuy2(const AM_MEDIA_TYPE& offered) {
  dshow::CMediaType padded;
  padded.Set(offered);
  Info(padded).bmiHeader.biWidth = 704;
  Info(padded).bmiHeader.biSizeImage = 704 * 480 * 2;
  Info(padded).rcSource = {0, 0, 640, 480};
  Info(padded).rcTarget = {0, 0, 640, 480};
  padded.lSampleSize = 704 * 480 * 2;
  return padded;
}

class VCamTypeAgreementTest : public CameraGraphTest {
 protected:
  // A task-allocated copy of capability `index`.
  dshow::TaskMediaType Capability(int index) {
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE* type = nullptr;
    if (config->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) return nullptr;
    return dshow::TaskMediaType(type);
  }
  // A producer of a 640 x 480 YUY2 pattern, the camera made in its format,
  // and its first capability made a renderer's type with rows of 704.
  void StartPaddedCase(dshow::CMediaType& padded) {
    producer_ = std::make_unique<ProducerProcess>(
        L"--width 640 --height 480 --format 0 --data-length 614400 --seed " + std::to_wstring(kSeed));
    ASSERT_TRUE(producer_->ready());
    ASSERT_TRUE(RecreateCamera());
    dshow::TaskMediaType offered = Capability(0);
    ASSERT_NE(offered, nullptr);
    padded = PaddedYuy2(*offered);
  }
  std::unique_ptr<ProducerProcess> producer_;
};

// A client edits a capability and connects with it: the grabber's end
// reports what the pin's end reports, whatever the client left out.
TEST_F(VCamTypeAgreementTest, BothEndsOfADirectConnectionReportTheSameType) {
  ProducerProcess producer(L"--width 1280 --height 720 --format 0 --fps 60 --data-length 1843200");
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(RecreateCamera());
  struct Case {
    const char* name;
    LONG width, height;
    WORD bitCount;
    DWORD compression;
    REFERENCE_TIME interval;
  };
  const Case cases[] = {
      {"640 x 480 with biSizeImage 0", 640, 480, 16, kFourCcYuy2, 333333},
      {"bit count and compression 0", 320, 240, 0, 0, 666667},
      {"an interval of none", 1280, 720, 16, kFourCcYuy2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::TaskMediaType type = Capability(0);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->subtype, MEDIASUBTYPE_YUY2);
    Info(*type).bmiHeader.biWidth = c.width;
    Info(*type).bmiHeader.biHeight = c.height;
    Info(*type).bmiHeader.biSizeImage = 0;
    Info(*type).bmiHeader.biBitCount = c.bitCount;
    Info(*type).bmiHeader.biCompression = c.compression;
    Info(*type).AvgTimePerFrame = c.interval;
    type->lSampleSize = 0;
    graph_ = std::make_unique<CaptureGraph>(filter.Get(), true, type.get());
    ASSERT_EQ(graph_->result(), S_OK);
    AM_MEDIA_TYPE ours = {};
    ASSERT_EQ(pin->ConnectionMediaType(&ours), S_OK);
    AM_MEDIA_TYPE theirs = graph_->ConnectedType();
    ASSERT_EQ(theirs.cbFormat, ours.cbFormat);
    const DWORD frameBytes = DWORD(c.width * c.height * 2);
    for (AM_MEDIA_TYPE* end : {&ours, &theirs}) {
      EXPECT_EQ(Info(*end).bmiHeader.biSizeImage, frameBytes);
      EXPECT_EQ(end->lSampleSize, frameBytes);
      EXPECT_EQ(Info(*end).bmiHeader.biBitCount, 16);
      EXPECT_EQ(Info(*end).bmiHeader.biCompression, kFourCcYuy2);
      EXPECT_EQ(Info(*end).AvgTimePerFrame, c.interval != 0 ? c.interval : 166667) << "none: the producer's 60";
    }
    EXPECT_EQ(std::memcmp(ours.pbFormat, theirs.pbFormat, ours.cbFormat), 0) << "the same format block";
    dshow::FreeMediaType(ours);
    dshow::FreeMediaType(theirs);
    if (c.interval == 0) {
      ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
      ASSERT_TRUE(graph_->WaitForSamples(3, 10000));
      graph_->control()->Stop();
      for (const ObservedSample& sample : graph_->Samples()) {
        EXPECT_EQ(sample.stop - sample.start, 166667) << "paced at the producer's rate, not 42 ms";
      }
    }
    graph_.reset();
  }
}

// Wine's capture conformance test sets a format with bit count and
// compression 0, and reads it back; a type with no preference of rate gets
// the producer's; a compressed type is taken only at the producer's size,
// and the ARGB32 subtype not at all.
TEST_F(VCamTypeAgreementTest, SetFormatInstallsWhatTheSubtypeAndTheProducerSay) {
  {
    ProducerProcess producer(L"--width 640 --height 480 --format 0 --fps 60 --data-length 614400");
    ASSERT_TRUE(producer.ready());
    ASSERT_TRUE(RecreateCamera());
    dshow::TaskMediaType type = Capability(0);
    ASSERT_NE(type, nullptr);
    Info(*type).bmiHeader.biBitCount = 0;
    Info(*type).bmiHeader.biCompression = 0;
    Info(*type).AvgTimePerFrame = 0;
    ASSERT_EQ(config->SetFormat(type.get()), S_OK);
    const VIDEOINFOHEADER installed = CurrentInfo();
    EXPECT_EQ(installed.bmiHeader.biCompression, kFourCcYuy2);
    EXPECT_EQ(installed.bmiHeader.biBitCount, 16);
    EXPECT_EQ(installed.AvgTimePerFrame, 166667);

    dshow::TaskMediaType argb = Capability(0);
    argb->subtype = MEDIASUBTYPE_ARGB32;
    Info(*argb).bmiHeader.biBitCount = 32;
    Info(*argb).bmiHeader.biCompression = BI_RGB;
    EXPECT_EQ(config->SetFormat(argb.get()), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(pin->QueryAccept(argb.get()), S_FALSE);
  }
  ProducerProcess producer(L"--width 320 --height 240 --format 7 --data-length 5000");
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(RecreateCamera());
  dshow::TaskMediaType mjpg = Capability(0);
  ASSERT_NE(mjpg, nullptr);
  ASSERT_EQ(mjpg->subtype, MEDIASUBTYPE_MJPG);
  EXPECT_EQ(pin->QueryAccept(mjpg.get()), S_OK) << "at the producer's own size";
  Info(*mjpg).bmiHeader.biWidth = 640;
  Info(*mjpg).bmiHeader.biHeight = 480;
  EXPECT_EQ(pin->QueryAccept(mjpg.get()), S_FALSE);
  EXPECT_EQ(config->SetFormat(mjpg.get()), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(CurrentInfo().bmiHeader.biWidth, 320) << "nothing installed";
}

// The picture a producer sends, as a row of `bytes` bytes at `row`.
std::vector<uint8_t> PatternRow(size_t row, size_t bytes) {
  std::vector<uint8_t> line(bytes);
  for (size_t i = 0; i < bytes; ++i) line[i] = PatternByte(row * bytes + i, kSeed);
  return line;
}

// Rows of a 640 x 480 YUY2 picture, checked at a stride of 704 pixels.
void ExpectPaddedRows(const uint8_t* data, size_t size) {
  constexpr size_t kPictureRow = 640 * 2, kBufferRow = 704 * 2;
  ASSERT_GE(size, kBufferRow * 480);
  for (size_t row : {size_t(0), size_t(1), size_t(2), size_t(239), size_t(479)}) {
    const std::vector<uint8_t> expected = PatternRow(row, kPictureRow);
    EXPECT_EQ(std::memcmp(data + row * kBufferRow, expected.data(), kPictureRow), 0) << "row " << row;
  }
}

// A renderer's type with rows wider than its picture, connected directly:
// each row of the picture starts at the buffer's stride.
TEST_F(VCamTypeAgreementTest, APaddedStrideGetsRowsWrittenAtThatStride) {
  dshow::CMediaType padded;
  ASSERT_NO_FATAL_FAILURE(StartPaddedCase(padded));
  EXPECT_EQ(pin->QueryAccept(&padded), S_OK);
  graph_ = std::make_unique<CaptureGraph>(filter.Get(), true, &padded);
  ASSERT_EQ(graph_->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
  ASSERT_TRUE(graph_->WaitForSamples(2, 10000));
  graph_->control()->Stop();
  const std::vector<ObservedSample> samples = graph_->Samples();
  EXPECT_EQ(samples[0].actualLength, 704 * 480 * 2);
  const std::vector<uint8_t> bytes = graph_->LastSampleBytes();
  ExpectPaddedRows(bytes.data(), bytes.size());
}

// A downstream allocator attaches a new type to a sample (a renderer
// moving to a padded stride): that sample, and those after it, are filled
// in the new type.
TEST_F(VCamTypeAgreementTest, ANewTypeOnASampleIsFilledFromThatSampleOn) {
  dshow::CMediaType padded;
  ASSERT_NO_FATAL_FAILURE(StartPaddedCase(padded));
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             allocator.PutVoid()),
            S_OK);
  ALLOCATOR_PROPERTIES request = {2, long(padded.lSampleSize), 1, 0}, actual;
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ASSERT_EQ(stream->OnThreadCreate(), S_OK);
  for (bool attach : {true, false}) {
    SCOPED_TRACE(attach ? "the sample with the new type" : "the next one");
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    if (attach) {
      ASSERT_EQ(sample->SetMediaType(&padded), S_OK);
    }
    std::memset(Pointer(sample.Get()), 0, size_t(sample->GetSize()));
    ASSERT_EQ(stream->FillBuffer(sample.Get()), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 704 * 480 * 2);
    ExpectPaddedRows(Pointer(sample.Get()), size_t(sample->GetSize()));
  }
  EXPECT_EQ(CurrentInfo().bmiHeader.biWidth, 704) << "the pin's type is the new one";
  allocator->Decommit();
}

// A producer that holds its mutex costs a client that lists the modes a
// short wait, once: the last format known serves the rest.
TEST_F(VCamTypeAgreementTest, ListingTheModesWhileTheProducerHoldsItsMutexIsQuick) {
  ProducerProcess holder(L"--width 640 --height 480 --format 0 --data-length 614400 --then hold");
  ASSERT_TRUE(holder.ready());
  const auto start = std::chrono::steady_clock::now();
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_GT(count, 40);
  for (int i = 0; i < count; ++i) {
    dshow::TaskMediaType type = Capability(i);
    EXPECT_NE(type, nullptr) << i;
  }
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Put()), S_OK);
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    if (types->Next(1, &next, nullptr) != S_OK) break;
    dshow::DeleteMediaType(next);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figures ] %d capabilities and every media type listed in %.2f s while the producer held its mutex\n",
              count, seconds);
  // A wait of a second for each would take over 80 s.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace

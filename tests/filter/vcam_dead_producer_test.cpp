// A producer that dies never leaves a frozen picture: in Wine's real graph,
// with real producer processes (the SDK's tool, and one that knows only the
// protocol guide) killed as a crash ends them. Every frame is 1280 x 720
// RGB32, the notice's own size, so each sample is told apart by its bytes:
// the notice, a whole frame of the protocol producer (every word its mark),
// or anything else. Times are counted generously; the figures are printed.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exchange/frame_region_reader.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/filter/streaming_fixture.h"
#include "tests/support/capture_graph.h"
#include "tests/support/frame_mark.h"
#include "tests/support/producer_process.h"
#include "win32/unique_handle.h"

namespace {

constexpr size_t kFrameBytes = 1280 * 720 * 4;
const wchar_t kSdkProducer[] = L"--format rgb32 --width 1280 --height 720 --pattern bars --fps 30";
const wchar_t kProtocolSize[] = L" --width 1280 --height 720";

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum class Seen { Notice, WholeMarked, Other };

// Tells samples apart by their hash: the notice's, or that of a frame whose
// every word is the mark its first word holds.
class SampleKinds {
 public:
  SampleKinds() {
    LoadPlaceholderFrame();
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 360}}) {
      noticeHashes_[long(width) * height * 4] = NoticeHash(width, height);
    }
  }
  // A whole frame scaled into a smaller type of the same shape is still
  // every word its mark.
  Seen Of(const ObservedSample& sample) {
    const auto notice = noticeHashes_.find(sample.size);
    if (notice != noticeHashes_.end() && sample.hash == notice->second) return Seen::Notice;
    const uint32_t mark = uint32_t(sample.leadingBytes);
    if (mark >> 24 != 0x5D || sample.size <= 0 || sample.size % 4 != 0) return Seen::Other;
    auto known = markHashes_.find({mark, sample.size});
    if (known == markHashes_.end()) {
      const std::vector<uint32_t> words(size_t(sample.size) / 4, mark);
      const uint64_t hash = HashBytes(reinterpret_cast<const uint8_t*>(words.data()), size_t(sample.size));
      known = markHashes_.emplace(std::make_pair(mark, sample.size), hash).first;
    }
    return sample.hash == known->second ? Seen::WholeMarked : Seen::Other;
  }

 private:
  // The notice as the camera fills an RGB32 sample of that size: a stream
  // of a region nobody made.
  static uint64_t NoticeHash(int width, int height) {
    static constexpr FrameRegionNames kNowhere{L"VellomarVCamTestNowhere", L"Global\\VellomarVCamTestNowhere",
                                               {nullptr, nullptr}};
    FrameRegionReader nowhere(kNowhere);
    FrameDelivery delivery(nowhere);
    const SampleFormat format{{PixelLayout::Rgb32, width, height}, size_t(width) * height * 4};
    std::vector<uint8_t> bytes(format.imageSize);
    delivery.Fill(bytes.data(), bytes.size(), format);
    return HashBytes(bytes.data(), bytes.size());
  }
  std::map<long, uint64_t> noticeHashes_;  // by sample size
  std::map<std::pair<uint32_t, long>, uint64_t> markHashes_;
};

// What samples showed between two moments.
struct Tally {
  size_t notice = 0, whole = 0, other = 0;
  std::set<uint32_t> marks;
  double firstNoticeMs = -1, firstWholeMs = -1;  // from the start of the span
};

Tally Count(const std::vector<ObservedSample>& samples, double fromMs, double toMs, SampleKinds& kinds) {
  Tally tally;
  for (const ObservedSample& sample : samples) {
    if (sample.arrivalMs < fromMs || sample.arrivalMs >= toMs) continue;
    switch (kinds.Of(sample)) {
      case Seen::Notice:
        ++tally.notice;
        if (tally.firstNoticeMs < 0) tally.firstNoticeMs = sample.arrivalMs - fromMs;
        break;
      case Seen::WholeMarked:
        ++tally.whole;
        tally.marks.insert(uint32_t(sample.leadingBytes));
        if (tally.firstWholeMs < 0) tally.firstWholeMs = sample.arrivalMs - fromMs;
        break;
      case Seen::Other: ++tally.other; break;
    }
  }
  return tally;
}

class VCamDeadProducerTest : public StreamingCameraTest {
 protected:
  void StartGraph() {
    graph_ = std::make_unique<CaptureGraph>(filter.Get(), true);
    ASSERT_EQ(graph_->result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
    ASSERT_TRUE(graph_->WaitForSamples(2, 10000));
  }
  // The client asks for an RGB32 type of its own size.
  void ChooseSize(LONG width, LONG height) {
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    BITMAPINFOHEADER& bitmap = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
    bitmap.biWidth = width;
    bitmap.biHeight = height;
    bitmap.biSizeImage = DWORD(width * height * 4);
    type->lSampleSize = bitmap.biSizeImage;
    ASSERT_EQ(config->SetFormat(type), S_OK);
    dshow::DeleteMediaType(type);
  }
  // The region kept open as a client that does not stream keeps it.
  static win32::UniqueHandle HoldRegion() {
    return win32::UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, L"VellomarVCam"));
  }
  SampleKinds kinds_;
};

// The SDK's producer tool killed while a client streams: within a second
// the notice, only the notice until another producer sends, then that
// producer's frames.
TEST_F(VCamDeadProducerTest, AKilledProducerGivesWayToTheNoticeThenToTheNextProducer) {
  ReleaseCamera();
  auto first = std::make_unique<ProducerProcess>(kSdkProducer, true);
  ASSERT_TRUE(first->ready());
  ASSERT_TRUE(CreateCamera());
  StartGraph();
  Sleep(500);
  const double killedAt = NowMs();
  first->Stop();  // TerminateProcess, as a crash ends it
  Sleep(2500);
  const double nextAt = NowMs();
  ProducerProcess next(kProtocolOnly, std::wstring(L"--lock --tag --seed 7") + kProtocolSize);
  ASSERT_TRUE(next.ready());
  Sleep(1500);
  graph_->control()->Stop();
  const std::vector<ObservedSample> samples = graph_->Samples();

  const Tally before = Count(samples, 0, killedAt, kinds_);
  const Tally dead = Count(samples, killedAt, nextAt, kinds_);
  const Tally after = Count(samples, nextAt, 1e300, kinds_);
  std::printf("[ figures ] the notice %.0f ms after the producer was killed; the next producer's first frame "
              "%.0f ms after it started\n",
              dead.firstNoticeMs, after.firstWholeMs);
  std::printf("[ figures ] while it lived %u samples, dead %u (%u notices), after %u\n",
              unsigned(before.notice + before.whole + before.other), unsigned(dead.notice + dead.whole + dead.other),
              unsigned(dead.notice), unsigned(after.notice + after.whole + after.other));
  EXPECT_EQ(before.notice, 0u) << "the producer's frames while it lived";
  ASSERT_GE(dead.firstNoticeMs, 0) << "the dead producer's last frame stayed";
  EXPECT_LE(dead.firstNoticeMs, 1200);
  // Once the notice shows, nothing else until the next producer.
  size_t frozenAfterNotice = 0;
  for (const ObservedSample& sample : samples) {
    const double at = sample.arrivalMs - killedAt;
    if (at > dead.firstNoticeMs && sample.arrivalMs < nextAt) frozenAfterNotice += kinds_.Of(sample) != Seen::Notice;
  }
  EXPECT_EQ(frozenAfterNotice, 0u);
  ASSERT_GE(after.firstWholeMs, 0) << "the next producer's frames never came";
  EXPECT_LE(after.firstWholeMs, 1000);
  EXPECT_GE(after.marks.size(), 10u) << "its frames change";
}

// A client that opens the camera after the death, while another client
// keeps the region: it gets the notice from its first sample.
TEST_F(VCamDeadProducerTest, AClientOpeningAfterTheDeathGetsTheNotice) {
  ReleaseCamera();
  win32::UniqueHandle holder;
  {
    ProducerProcess producer(kSdkProducer, true);
    ASSERT_TRUE(producer.ready());
    holder = HoldRegion();
    ASSERT_TRUE(holder);
    producer.Stop();  // TerminateProcess
  }
  ASSERT_TRUE(CreateCamera());
  StartGraph();
  Sleep(1000);
  graph_->control()->Stop();
  const Tally seen = Count(graph_->Samples(), 0, 1e300, kinds_);
  EXPECT_GE(seen.notice, 10u);
  EXPECT_EQ(seen.other, 0u) << "never the dead producer's frame";
}

// A numbering producer that pauses, still owning the producer lock, is no
// dead one: its last picture stays.
TEST_F(VCamDeadProducerTest, APausedProducerKeepsItsPicture) {
  ReleaseCamera();
  ProducerProcess producer(kProtocolOnly, std::wstring(L"--lock --tag --frames 3 --seed 3") + kProtocolSize);
  ASSERT_TRUE(producer.ready());
  Sleep(300);  // its last frame is written
  ASSERT_TRUE(CreateCamera());
  StartGraph();
  Sleep(2000);
  graph_->control()->Stop();
  const Tally seen = Count(graph_->Samples(), 0, 1e300, kinds_);
  EXPECT_EQ(seen.notice, 0u);
  EXPECT_EQ(seen.other, 0u);
  EXPECT_GE(seen.whole, 20u);
  EXPECT_EQ(seen.marks.size(), 1u) << "the one frame it paused on";
}

// An older producer, which never writes offsets 0 to 7, after a numbering
// producer was killed there: whole pictures that change, as it always got,
// in the producer's own type and scaled into a smaller one.
TEST_F(VCamDeadProducerTest, AnOlderProducerAfterAKilledNumberingOneGetsWholeChangingPictures) {
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled into 640 x 360" : "1280 x 720 as sent");
    graph_.reset();
    ReleaseCamera();
    win32::UniqueHandle holder;
    {
      ProducerProcess numbering(kSdkProducer, true);
      ASSERT_TRUE(numbering.ready());
      holder = HoldRegion();
      numbering.Stop();  // TerminateProcess: its number and tag stay in the region
    }
    ProducerProcess older(kProtocolOnly, std::wstring(L"--order bytes-header --slow --seed 5") + kProtocolSize);
    ASSERT_TRUE(older.ready());
    ASSERT_TRUE(CreateCamera());
    if (scaled) ChooseSize(640, 360);
    StartGraph();
    Sleep(2500);
    graph_->control()->Stop();
    const Tally seen = Count(graph_->Samples(), 0, 1e300, kinds_);
    std::printf("[ figures ] an older producer after a killed numbering one, %s: %u whole, %u torn or stale, "
                "%u notices, %u distinct frames\n",
                scaled ? "scaled" : "as sent", unsigned(seen.whole), unsigned(seen.other), unsigned(seen.notice),
                unsigned(seen.marks.size()));
    EXPECT_EQ(seen.other, 0u) << "no torn picture";
    // The dead tag froze it at 1 distinct frame; the slow producer itself
    // writes 11-19 in these 2.5 s on a loaded machine, 20 and more idle.
    EXPECT_GE(seen.marks.size(), 8u) << "the pictures change";
  }
}

// A numbering producer that writes each frame in an order the guide
// allows, faster than the client reads, with the frame's copy racing its
// writes: never a torn sample, also when it sets the wake events (a frame
// its event says is whole is read without the mutex).
TEST_F(VCamDeadProducerTest, ANumberingProducerWritingInAnyOrderTheGuideAllowsNeverTears) {
  for (const wchar_t* order : {L"header-bytes --events", L"counter-bytes-header --events",
                               L"counter-header-back --events", L"fields-counter-bytes --events", L"header-bytes",
                               L"counter-bytes-header", L"counter-header-back", L"fields-counter-bytes"}) {
    SCOPED_TRACE(std::string(order, order + wcslen(order)));
    graph_.reset();
    ReleaseCamera();
    ProducerProcess producer(kProtocolOnly,
                             std::wstring(L"--lock --tag --fps 60 --order ") + order + kProtocolSize);
    ASSERT_TRUE(producer.ready());
    ASSERT_TRUE(CreateCamera());
    StartGraph();
    Sleep(2000);
    graph_->control()->Stop();
    const Tally seen = Count(graph_->Samples(), 0, 1e300, kinds_);
    std::printf("[ figures ] %ls: %u whole, %u torn, %u distinct frames\n", order, unsigned(seen.whole),
                unsigned(seen.other), unsigned(seen.marks.size()));
    EXPECT_EQ(seen.other, 0u);
    EXPECT_GE(seen.marks.size(), 20u);
  }
}

}  // namespace

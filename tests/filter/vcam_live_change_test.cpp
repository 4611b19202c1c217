// What a client sees when the producer and the connection disagree, in
// Wine's real graph with a real producer process: a producer that starts
// after the client connected, stops, or comes back at another size and
// format, and a client that asks for its own size. Each picture is checked
// the way a person would look at it: blocks in their places and colours,
// upright, not mirrored, black where the aspects differ.
#include <cstdlib>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "lodepng.h"
#include "stream/placeholder_frame.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/block_card.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"
#include "pictures/frame_layouts.h"

using dshow::ComPtr;

namespace {

// A PNG of the block card in the test's folder, for the producer to send.
std::wstring WriteBlockCardPng(int width, int height) {
  const std::wstring path = ExecutableFolder() + L"block-card-" + std::to_wstring(width) + L"x" +
                            std::to_wstring(height) + L".png";
  const std::string narrow(path.begin(), path.end());
  EXPECT_EQ(lodepng::encode(narrow, RenderBlockCard(width, height), unsigned(width), unsigned(height)), 0u);
  return path;
}

std::wstring CardProducer(const char* format, int width, int height, const std::wstring& extra = L"") {
  return L"--file \"" + WriteBlockCardPng(width, height) + L"\" --format " +
         std::wstring(format, format + std::strlen(format)) + L" " + extra;
}

class VCamLiveChangeTest : public CameraTest {
 protected:
  void TearDown() override {
    if (graph_) graph_->control()->Stop();
    graph_.reset();
    CameraTest::TearDown();
  }
  CaptureGraph& StartGraph() {
    graph_ = std::make_unique<CaptureGraph>(filter.Get());
    EXPECT_EQ(graph_->result(), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph_->control()->Run()));
    EXPECT_TRUE(graph_->WaitForSamples(2, 10000));
    return *graph_;
  }
  // A sample filled after now, decoded as the connected type shows it.
  std::vector<uint8_t> NextPicture(const char* format, const FrameGeometry& connected) {
    graph_->Clear();
    EXPECT_TRUE(graph_->WaitForSamples(3, 10000));
    const std::vector<uint8_t> bytes = graph_->LastSampleBytes();
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(DecodeFrame(*FindFrameFormat(format), connected.width, connected.height, bytes.data(), bytes.size(),
                            rgba));
    return rgba;
  }
  std::unique_ptr<CaptureGraph> graph_;
};

// The placeholder as a client of `connected` should see it: its rows
// bottom-up (as a bottom-up RGB32 frame shows them), fitted and centred.
// The mean difference per channel over the fitted picture.
double DifferenceFromPlaceholder(const std::vector<uint8_t>& rgba, const FrameGeometry& connected) {
  const auto picture = CurrentPlaceholderFrame();
  const FrameGeometry stored{PixelLayout::Rgb32, int32_t(picture->width), int32_t(picture->height)};
  const FittedRect fit = FitInside(stored, connected);
  double total = 0;
  int count = 0;
  for (int y = fit.y + 4; y < fit.y + fit.height - 4; y += 3) {
    for (int x = fit.x + 4; x < fit.x + fit.width - 4; x += 3) {
      const int sx = (x - fit.x) * int(picture->width) / fit.width;
      const int sy = int(picture->height) - 1 - (y - fit.y) * int(picture->height) / fit.height;
      const uint8_t* p = &picture->pixels[(size_t(sy) * picture->width + sx) * 4];  // blue, green, red
      const Rgb seen = PixelAt(rgba, connected.width, x, y);
      total += std::abs(seen.r - p[2]) + std::abs(seen.g - p[1]) + std::abs(seen.b - p[0]);
      count += 3;
    }
  }
  return total / count;
}

TEST_F(VCamLiveChangeTest, AProducerStartingAfterTheClientIsShownInTheConnectedType) {
  const FrameGeometry connected{PixelLayout::Rgb32, 1280, 720};
  StartGraph();  // no producer yet: connected as 1280 x 720 RGB32
  {
    ProducerProcess producer(CardProducer("yuy2", 640, 480, L"--stop-after 4000"));
    ASSERT_TRUE(producer.ready());
    SCOPED_TRACE("640 x 480 YUY2 into 1280 x 720 RGB32");
    ExpectBlocksInPlace(NextPicture("rgb32", connected), {PixelLayout::Yuy2, 640, 480}, connected);
  }
  // It comes back at another size and format while the client streams on.
  ProducerProcess again(CardProducer("nv12", 1280, 720));
  ASSERT_TRUE(again.ready());
  SCOPED_TRACE("1280 x 720 NV12 into 1280 x 720 RGB32");
  ExpectBlocksInPlace(NextPicture("rgb32", connected), {PixelLayout::Nv12, 1280, 720}, connected);
}

TEST_F(VCamLiveChangeTest, WhenTheProducerStopsAYuvStreamShowsTheNotice) {
  ProducerProcess producer(CardProducer("yuy2", 640, 480, L"--stop-after 2500"));
  ASSERT_TRUE(producer.ready());
  ReleaseCamera();
  ASSERT_TRUE(CreateCamera()) << "made while the producer runs, the camera takes its format";
  const FrameGeometry connected{PixelLayout::Yuy2, 640, 480};
  StartGraph();
  ExpectBlocksInPlace(NextPicture("yuy2", connected), connected, connected);

  Sleep(3000);  // the producer has stopped and left "no frame"
  const std::vector<uint8_t> notice = NextPicture("yuy2", connected);
  const double difference = DifferenceFromPlaceholder(notice, connected);
  std::printf("[ figures ] the notice in 640 x 480 YUY2 differs from the placeholder by %.1f levels on average\n",
              difference);
  EXPECT_LT(difference, 12.0) << "the placeholder's bytes read as YUY2 would differ by far more";
  // 1280 x 720 fits as 640 x 360: black bands above and below.
  EXPECT_LE(ColourDistance(PixelAt(notice, 640, 320, 10), {0, 0, 0}), 2);
  EXPECT_LE(ColourDistance(PixelAt(notice, 640, 320, 470), {0, 0, 0}), 2);
}

TEST_F(VCamLiveChangeTest, AClientsOwnSizeAndFormatAreFilledByScaling) {
  ProducerProcess producer(CardProducer("yuy2", 640, 480));
  ASSERT_TRUE(producer.ready());
  ReleaseCamera();
  ASSERT_TRUE(CreateCamera());
  struct Choice {
    const char* format;
    const GUID* subtype;
    WORD bitCount;
    DWORD compression;
    FrameGeometry geometry;
  };
  const Choice choices[] = {
      {"rgb32", &MEDIASUBTYPE_RGB32, 32, BI_RGB, {PixelLayout::Rgb32, 320, 240}},
      {"nv12", &MEDIASUBTYPE_NV12, 12, MAKEFOURCC('N', 'V', '1', '2'), {PixelLayout::Nv12, 1280, 720}},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.format);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    type->subtype = *choice.subtype;
    auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info.bmiHeader.biWidth = choice.geometry.width;
    info.bmiHeader.biHeight = choice.geometry.height;
    info.bmiHeader.biBitCount = choice.bitCount;
    info.bmiHeader.biCompression = choice.compression;
    info.bmiHeader.biSizeImage = dshow::GetBitmapSize(&info.bmiHeader);
    if (graph_) graph_->control()->Stop();
    EXPECT_EQ(config->SetFormat(type), S_OK);
    dshow::DeleteMediaType(type);
    if (!graph_) {
      StartGraph();
    } else {
      ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
    }
    ExpectBlocksInPlace(NextPicture(choice.format, choice.geometry), {PixelLayout::Yuy2, 640, 480},
                        choice.geometry);
  }
}

}  // namespace

// The sender, feeding camera 1 from a scripted source, watched through the
// camera's frame region as a client's filter reads it: the rate sent
// against the rate chosen, "no frame" on stop and while the source has no
// picture, words for a source that is lost or will not open, the preview
// being exactly what is sent, and the mirror switched while sending.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "producer_app/pipeline/sender.h"
#include "exchange/capture_flag.h"
#include "tests/producer_app/picture_files.h"
#include "quorvia/producer.h"
#include "tests/producer_app/camera_region.h"
#include "tests/producer_app/test_pictures.h"
#include "tests/support/com_apartment.h"
#include "win32/unique_handle.h"

using namespace producer_app;

namespace {

// What the scripted source does; the test changes it while the sender runs.
struct Script {
  std::atomic<SourceSignal> signal{SourceSignal::Picture};
  std::atomic<bool> openFails{false};
  std::atomic<int> opened{0};
  std::atomic<bool> moving{false};  // a new picture at every read, as a live source gives
  // Set: Open waits for `released` (a device that takes long to open).
  std::atomic<bool> openHangs{false};
  win32::UniqueHandle released{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  double rate = 0;
  VideoFrame picture = test_pictures::BlocksFrame(320, 240);
};
Script* script = nullptr;

class ScriptedSource final : public FrameSource {
 public:
  bool Open(std::wstring& error) override {
    ++script->opened;
    if (script->openHangs) WaitForSingleObject(script->released.get(), 30000);
    if (script->openFails) error = L"The scripted source refuses.";
    return !script->openFails;
  }
  SourceReading Read(VideoFrame& frame) override {
    const SourceSignal signal = script->signal;
    if (signal != SourceSignal::Picture) return {signal, L"The scripted source has nothing."};
    if (script->moving) {
      frame = script->picture;
      frame.sequence = ++moved_;
    } else if (frame.sequence != script->picture.sequence) {
      frame = script->picture;
    }
    return {SourceSignal::Picture, L""};
  }
  double NativeRate() const override { return script->rate; }

 private:
  uint64_t moved_ = 1000000;  // apart from the still picture's sequence
};

std::unique_ptr<FrameSource> MakeScripted(const SourceChoice&, const SourceMode&) {
  return std::make_unique<ScriptedSource>();
}

class SenderTest : public testing::Test {
 protected:
  void SetUp() override {
    script = &script_;
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
  }
  void TearDown() override { script = nullptr; }

  static SendRequest Request(int fps, bool mirror = false) {
    SendRequest request;
    request.camera = 1;
    request.output.fps = fps;
    request.mirror = mirror;
    return request;
  }
  bool WaitForFrame(unsigned timeoutMs = 5000) {
    return WaitUntil([&] { return RegionFrame(region_).has_value(); }, timeoutMs);
  }

  Script script_;
  ComApartment apartment_{COINIT_MULTITHREADED};
  FrameRegionReader region_{CameraIdentityOf(1)};
};

TEST_F(SenderTest, FramesGoOutAtTheRateChosen) {
  script_.moving = true;  // a still picture goes as repeats, which keep the frame's number
  for (int fps : {15, 30, 60}) {
    SCOPED_TRACE(fps);
    Sender sender(&MakeScripted);
    ASSERT_TRUE(sender.Start(Request(fps)));
    ASSERT_TRUE(WaitForFrame());
    Sleep(300);
    const uint32_t first = region_.PeekFrameCounter();
    const ULONGLONG start = GetTickCount64();
    Sleep(2000);
    const uint32_t last = region_.PeekFrameCounter();
    const double seconds = double(GetTickCount64() - start) / 1000.0;
    const double measured = double(last - first) / seconds;
    const SendStatus status = sender.Status();
    std::printf("[ rate ] chosen %d, sent %.1f a second (status says %.1f)\n", fps, measured, status.fpsSent);
    EXPECT_GT(measured, fps * 0.6);
    EXPECT_LT(measured, fps * 1.3);
    EXPECT_GT(status.fpsSent, fps * 0.5);
    EXPECT_LT(status.fpsSent, fps * 1.4);
    EXPECT_EQ(status.fps, fps);
    EXPECT_TRUE(status.sending && status.havePicture);
    const std::optional<FrameRegionHeader> header = region_.ReadFrameHeader();
    ASSERT_TRUE(header.has_value());
    EXPECT_NEAR(header->frameInterval, 1e7 / fps, 1) << "the camera states the rate chosen";
  }
}

TEST_F(SenderTest, ThePreviewIsExactlyWhatIsSentAndStopSaysNoFrame) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  const std::optional<VideoFrame> sent = RegionFrame(region_);
  ASSERT_TRUE(sent.has_value());
  VideoFrame preview;
  ASSERT_TRUE(sender.CopyPreview(preview));
  EXPECT_EQ(preview.width, sent->width);
  EXPECT_EQ(preview.height, sent->height);
  EXPECT_TRUE(preview.bgrx == sent->bgrx);
  EXPECT_EQ(test_pictures::CompareBlocks(*sent, false, 0), "");

  sender.Stop();
  EXPECT_TRUE(RegionSaysNoFrame(region_));
  EXPECT_FALSE(sender.Status().sending);
  EXPECT_EQ(DescribeStatus(sender.Status()), L"Stopped.");
}

TEST_F(SenderTest, ASourceWithoutAPictureLeavesTheCameraShowingItsNoticeUntilItHasOneAgain) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  script_.signal = SourceSignal::NoPicture;
  EXPECT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(region_); }, 1000)) << "no frozen frame";
  // The status follows the write of "no frame", a moment later.
  EXPECT_TRUE(WaitUntil([&] { return !sender.Status().havePicture; }, 1000));
  SendStatus status = sender.Status();
  EXPECT_TRUE(status.sending);
  EXPECT_FALSE(status.havePicture);
  EXPECT_EQ(status.problem, L"The scripted source has nothing.");
  EXPECT_NE(DescribeStatus(status).find(L"The scripted source has nothing."), std::wstring::npos);

  script_.signal = SourceSignal::Picture;
  EXPECT_TRUE(WaitForFrame(2000)) << "the picture comes back";
  // The status follows the frame's write.
  EXPECT_TRUE(WaitUntil([&] { return sender.Status().havePicture; }, 1000));
  EXPECT_EQ(sender.Status().problem, L"");
}

TEST_F(SenderTest, ALostSourceLeavesNoFrameSaysWhyAndComesBackWithoutAClick) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  // Gone, and not to be had for a while: every try to open it again fails.
  script_.openFails = true;
  script_.signal = SourceSignal::Lost;
  EXPECT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(region_); }, 1000)) << "no frozen frame";
  Sleep(2500);
  SendStatus status = sender.Status();
  EXPECT_TRUE(status.sending) << "still sending \"no frame\", for the source to come back";
  EXPECT_FALSE(status.havePicture);
  EXPECT_TRUE(RegionSaysNoFrame(region_));
  EXPECT_NE(DescribeStatus(status).find(L"The scripted source has nothing."), std::wstring::npos)
      << testing::PrintToString(DescribeStatus(status));
  const int tries = script_.opened;
  EXPECT_GE(tries, 2) << "looked for again";
  EXPECT_LE(tries, 6) << "about once a second, not at the frame rate";

  // Back: its pictures go on.
  script_.signal = SourceSignal::Picture;
  script_.openFails = false;
  EXPECT_TRUE(WaitForFrame(3000)) << "the picture comes back";
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), false, 0), "");
  EXPECT_TRUE(WaitUntil([&] { return sender.Status().havePicture; }, 1000));
  status = sender.Status();
  EXPECT_TRUE(status.sending && status.havePicture);
  EXPECT_EQ(status.problem, L"");
}

// While the source is lost the camera says "no frame" but stays the
// sender's: no other producer takes it meanwhile, and a client watching
// the notice is still seen.
TEST_F(SenderTest, ALostSourceKeepsTheCameraAndItsClientsSeen) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  script_.openFails = true;
  script_.signal = SourceSignal::Lost;
  ASSERT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(region_); }, 1000));
  ASSERT_TRUE(WaitUntil([&] { return !sender.Status().havePicture; }, 1000));

  quorvia_camera* other = nullptr;
  EXPECT_EQ(quorvia_camera_open_number(1, 64, 48, QUORVIA_RGB32, 30, &other), QUORVIA_ERROR_ALREADY_OPEN)
      << "the camera was let go while the source was lost";
  quorvia_camera_close(other);

  // A client showing the notice raises the capture flag as it takes samples.
  const bool seen = WaitUntil(
      [&] {
        RaiseCaptureFlag(CameraIdentityOf(1));
        return sender.Status().cameraInUse;
      },
      3000);
  EXPECT_TRUE(seen) << "the client of the notice is not seen";
  EXPECT_TRUE(RegionSaysNoFrame(region_)) << "the notice stays while the source is lost";

  sender.Stop();
  EXPECT_TRUE(RegionSaysNoFrame(region_));
  ASSERT_EQ(quorvia_camera_open_number(1, 64, 48, QUORVIA_RGB32, 30, &other), QUORVIA_OK) << "Stop lets it go";
  quorvia_camera_close(other);
}

TEST_F(SenderTest, ASourceThatWillNotOpenIsReportedInWordsAndNothingIsSent) {
  script_.openFails = true;
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  EXPECT_TRUE(WaitUntil([&] { return !sender.Status().sending; }, 2000));
  EXPECT_EQ(sender.Status().problem, L"The scripted source refuses.");
  EXPECT_TRUE(RegionSaysNoFrame(region_));
  VideoFrame preview;
  EXPECT_FALSE(sender.CopyPreview(preview));
}

TEST_F(SenderTest, TheMirrorSwitchesWhileSending) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30, true)));
  ASSERT_TRUE(WaitForFrame());
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), true, 0), "");
  sender.SetMirror(false);
  EXPECT_TRUE(WaitUntil([&] { return test_pictures::CompareBlocks(*RegionFrame(region_), false, 0).empty(); }, 2000));
  sender.SetMirror(true);
  EXPECT_TRUE(WaitUntil([&] { return test_pictures::CompareBlocks(*RegionFrame(region_), true, 0).empty(); }, 2000));
}

TEST_F(SenderTest, AStartWhileSendingReplacesTheSourceAndTheOutput) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  SendRequest bigger = Request(30);
  bigger.output.size = {640, 480};
  ASSERT_TRUE(sender.Start(bigger));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::optional<VideoFrame> frame = RegionFrame(region_);
        return frame && frame->width == 640 && frame->height == 480;
      },
      3000));
  EXPECT_EQ(script_.opened, 2);
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), false, 4), "");
}

// A new size, a new rate or a new source while sending keep the camera
// open: its clients never see "no frame" in between, and no other producer
// can open it meanwhile (here another open in this process, which the
// camera's place refuses while it is open).
TEST_F(SenderTest, ChangesWhileSendingKeepTheCameraOpen) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  std::atomic<bool> watching{true};
  std::atomic<int> noFrame{0}, openedByAnother{0}, looks{0};
  std::thread watcher([&] {
    FrameRegionReader reader(CameraIdentityOf(1));
    while (watching) {
      if (!RegionFrame(reader)) ++noFrame;
      quorvia_camera* other = nullptr;
      if (quorvia_camera_open_number(1, 64, 48, QUORVIA_RGB32, 30, &other) == QUORVIA_OK) {
        ++openedByAnother;
        quorvia_camera_close(other);
      }
      ++looks;
    }
  });
  SendRequest request = Request(30);
  const OutputChoice changes[] = {{{640, 480}, 30}, {{640, 480}, 15}, {{320, 240}, 15}, {{320, 240}, 15}};
  for (const OutputChoice& output : changes) {
    request.output = output;
    ASSERT_TRUE(sender.Start(request));
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::optional<VideoFrame> frame = RegionFrame(region_);
          return frame && frame->width == output.size.width && frame->height == output.size.height;
        },
        3000));
  }
  // The last start asks for what is sent already: the source goes on, not opened again.
  Sleep(500);
  EXPECT_EQ(script_.opened, 4);
  watching = false;
  watcher.join();
  EXPECT_GT(looks, 10);
  EXPECT_EQ(noFrame, 0) << "clients saw \"no frame\" during a change";
  EXPECT_EQ(openedByAnother, 0) << "the camera was let go during a change";
  sender.Stop();
  EXPECT_FALSE(RegionFrame(region_).has_value()) << "Stop still says no frame";
}

// A still picture is composed once and sent again as repeats: the rate
// sent stays, the camera's region is not written again (its number stays,
// so the camera converts nothing again), and the picture sent (the
// preview) stays the one composed, until the picture or the mirror changes.
TEST_F(SenderTest, AStillPictureIsComposedOnceAndSentAgain) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  VideoFrame first, later;
  ASSERT_TRUE(WaitUntil([&] { return sender.CopyPreview(first); }, 3000));
  const uint32_t counter = region_.PeekFrameCounter();
  Sleep(1000);
  EXPECT_EQ(region_.PeekFrameCounter(), counter) << "a repeat wrote the frame again";
  EXPECT_GT(sender.Status().fpsSent, 15) << "the picture keeps going out";
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), false, 4), "");
  ASSERT_TRUE(sender.CopyPreview(later));
  EXPECT_EQ(later.sequence, first.sequence) << "a still picture was composed again";
  sender.SetMirror(true);
  EXPECT_TRUE(WaitUntil(
      [&] {
        sender.CopyPreview(later);
        return later.sequence != first.sequence;
      },
      3000))
      << "the mirror makes a new picture";
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), true, 4), "");
}

TEST_F(SenderTest, APictureLargerThanTheCamerasLargestFrameStillGoesOutSmaller) {
  script_.picture = test_pictures::BlocksFrame(4000, 3000);  // a phone's photo
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(15)));
  ASSERT_TRUE(WaitForFrame()) << testing::PrintToString(sender.Status().problem);
  const std::optional<VideoFrame> sent = RegionFrame(region_);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->width, 3324);
  EXPECT_EQ(sent->height, 2494);
  EXPECT_EQ(test_pictures::CompareBlocks(*sent, false, 4), "");
}

// A still picture is composed once, but an effect chosen while it is sent
// still reaches the camera: the effect runs on every frame (its result
// changes as masks arrive), so its output is never taken for the picture
// sent before.
TEST_F(SenderTest, AnEffectChosenWhileAStillPictureIsSentReachesTheCamera) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring green = std::wstring(folder) + L"sender_test_green.png";
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {10, 200, 30, 255});
  ASSERT_TRUE(WritePng(green, rgba, 64, 48));
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitForFrame());
  ASSERT_TRUE(WaitUntil([&] { return RegionFrame(region_).has_value() &&
                                     test_pictures::CompareBlocks(*RegionFrame(region_), false, 4).empty(); },
                        3000));
  EffectChoice replace;
  replace.kind = EffectKind::kReplace;
  replace.picture = green;
  sender.SetEffect(replace);
  // The scripted blocks hold no person: the replacement covers the frame.
  auto greenAt = [&](const VideoFrame& frame, int x, int y) {
    const uint8_t* pixel = frame.bgrx.data() + (size_t(y) * frame.width + x) * 4;
    return std::abs(pixel[0] - 30) <= 40 && std::abs(pixel[1] - 200) <= 40 && std::abs(pixel[2] - 10) <= 40;
  };
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::optional<VideoFrame> sent = RegionFrame(region_);
        return sent && greenAt(*sent, sent->width / 2, sent->height / 2) && greenAt(*sent, 10, 10) &&
               greenAt(*sent, sent->width - 10, sent->height - 10);
      },
      10000))
      << "the still picture went on without its effect; status: "
      << testing::PrintToString(sender.Status().problem);
  sender.SetEffect(EffectChoice{});
  EXPECT_TRUE(WaitUntil([&] { return test_pictures::CompareBlocks(*RegionFrame(region_), false, 4).empty(); }, 5000))
      << "with the effect off, the picture goes out as it is again";
  sender.Stop();
  DeleteFileW(green.c_str());
}

// Before Start the source runs for the preview only: the camera says "no
// frame"; Start sends the same run's pictures without opening the source
// again, and a stop back to the preview says "no frame" at once while the
// preview goes on.
TEST_F(SenderTest, APreviewRunsTheSourceWithoutSendingAndStartSendsItWithoutReopening) {
  Sender sender(&MakeScripted);
  ASSERT_TRUE(sender.Preview(Request(30)));
  VideoFrame preview;
  ASSERT_TRUE(WaitUntil([&] { return sender.CopyPreview(preview); }, 3000));
  EXPECT_EQ(test_pictures::CompareBlocks(preview, false, 0), "");
  EXPECT_TRUE(sender.Status().havePicture);
  EXPECT_FALSE(sender.Status().sending);
  EXPECT_EQ(DescribeStatus(sender.Status()), L"Stopped.");
  Sleep(300);
  EXPECT_TRUE(RegionSaysNoFrame(region_)) << "the camera got a frame before Start";

  ASSERT_TRUE(sender.Start(Request(30)));
  EXPECT_TRUE(sender.Status().sending);
  ASSERT_TRUE(WaitForFrame(3000));
  EXPECT_EQ(test_pictures::CompareBlocks(*RegionFrame(region_), false, 0), "");
  EXPECT_EQ(script_.opened, 1) << "Start opened the source again";

  ASSERT_TRUE(sender.Preview(Request(30)));
  EXPECT_TRUE(RegionSaysNoFrame(region_)) << "stopped, the camera must say no frame at once";
  EXPECT_FALSE(sender.Status().sending);
  Sleep(300);
  EXPECT_TRUE(RegionSaysNoFrame(region_));
  EXPECT_TRUE(sender.Status().havePicture) << "the preview goes on after Stop";
  EXPECT_TRUE(sender.CopyPreview(preview));
  EXPECT_EQ(script_.opened, 1);
}

// While only previewing, a live source's preview is still made at the size
// the window draws it, at about 10 pictures a second rather than the
// output's 30, and the camera gets nothing.
TEST_F(SenderTest, APreviewBeforeStartIsMadeAtTheDrawnSizeAtTheLowerRate) {
  script_.moving = true;
  Sender sender(&MakeScripted);
  sender.SetPreviewArea(160, 160);
  ASSERT_TRUE(sender.Preview(Request(30)));
  VideoFrame preview;
  ASSERT_TRUE(WaitUntil([&] { return sender.CopyPreview(preview); }, 3000));
  EXPECT_EQ(preview.width, 160);
  EXPECT_EQ(preview.height, 120);  // 320 x 240 fitted, its shape kept
  int made = 0;
  uint64_t seen = preview.sequence;
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < 2000) {
    if (sender.CopyPreview(preview) && preview.sequence != seen) {
      seen = preview.sequence;
      ++made;
    }
    Sleep(5);
  }
  EXPECT_GE(made, 6) << "the preview stopped";
  EXPECT_LE(made, 34) << "a preview alone was made at the output's rate";
  EXPECT_TRUE(RegionSaysNoFrame(region_)) << "the camera got a frame before Start";
}

// A source that takes long to open (a device, a first start) holds up
// neither Start nor Stop on the owner's thread, and a new choice runs at
// once beside it; the old run, when its source opens at last, sends nothing.
TEST_F(SenderTest, StartAndStopNeverWaitForASourceThatIsStillOpening) {
  Sender sender(&MakeScripted);
  script_.openHangs = true;
  const ULONGLONG before = GetTickCount64();
  ASSERT_TRUE(sender.Start(Request(30)));
  ASSERT_TRUE(WaitUntil([&] { return script_.opened == 1; }, 3000));
  sender.Stop();
  ASSERT_TRUE(sender.Start(Request(30)));  // the same choice again: a run of its own
  ASSERT_TRUE(WaitUntil([&] { return script_.opened == 2; }, 3000));
  script_.openHangs = false;
  SendRequest other = Request(15);
  ASSERT_TRUE(sender.Start(other));
  const ULONGLONG returned = GetTickCount64() - before;
  // Without the release the hanging opens would take 30 s each.
  EXPECT_LT(returned, 10000u) << "the owner's thread waited for a source that was opening";
  EXPECT_TRUE(WaitForFrame(5000)) << "the new choice waited for the old one";
  EXPECT_TRUE(sender.Status().sending);
  SetEvent(script_.released.get());  // the old runs' sources open now
  Sleep(500);
  const std::optional<FrameRegionHeader> header = region_.ReadFrameHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_NEAR(header->frameInterval, 1e7 / 15, 1) << "an old run took the camera over";
  sender.Stop();
  EXPECT_TRUE(RegionSaysNoFrame(region_));
}

}  // namespace


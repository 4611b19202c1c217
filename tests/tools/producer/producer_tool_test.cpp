// The producer tool as a process: its test modes write the rate they are
// given into the header, it refuses rates the camera cannot pace by, and a
// test mode that is stopped (also while it holds the frame mutex) leaves
// "no frame" behind, as it says; a second producer of a camera is told it
// is taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "exchange/shared_names.h"
#include "tests/support/producer_process.h"
#include "win32/unique_handle.h"

namespace {

// The header as a client reads it, under the producer's mutex.
FrameRegionHeader ReadHeader() {
  FrameRegionReader reader;
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  EXPECT_TRUE(header) << "no frame region, or its mutex not had";
  return header.value_or(FrameRegionHeader{});
}

TEST(ProducerTool, TestModesWriteTheRateTheyAreGiven) {
  const struct {
    const wchar_t* options;
    int32_t interval;
  } cases[] = {{L"", 333333}, {L"--fps 25", 400000}, {L"--fps 100", 100000}, {L"--fps 1", 10000000}, {L"--fps 0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "options: " << std::string(c.options, c.options + wcslen(c.options)));
    ProducerProcess producer(std::wstring(L"--width 16 --height 16 ") + c.options);
    ASSERT_TRUE(producer.ready());
    EXPECT_EQ(ReadHeader().frameInterval, c.interval);
  }
}

TEST(ProducerTool, RefusesRatesTheCameraCannotPace) {
  for (const wchar_t* fps : {L"1000", L"3e7", L"0.5", L"1e-300", L"-1", L"nan", L"inf"}) {
    SCOPED_TRACE(testing::Message() << "--fps " << std::string(fps, fps + wcslen(fps)));
    std::string output;
    EXPECT_EQ(RunProducer(std::wstring(L"--pattern bars --format yuy2 --stop-after 300 --fps ") + fps, &output), 2u)
        << output;
  }
}

TEST(ProducerTool, AStoppedTestModeLeavesNoFrame) {
  for (const wchar_t* mode : {L"wait", L"hold"}) {
    SCOPED_TRACE(testing::Message() << "--then " << std::string(mode, mode + wcslen(mode)));
    // A client's handle, made first, keeps the region past the producer.
    win32::UniqueHandle client(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 28 + 4096, kFrameRegionName));
    ASSERT_TRUE(client);
    std::string output;
    EXPECT_EQ(RunProducer(std::wstring(L"--width 16 --height 16 --stop-after 800 --then ") + mode, &output), 0u)
        << output;
    EXPECT_NE(output.find("clients show the placeholder"), std::string::npos) << output;
    EXPECT_EQ(ReadHeader().dataLength, 0);
  }
}

TEST(ProducerTool, ASecondProducerSaysWhichCameraIsTakenAndLeavesTheFirstOnesFrames) {
  ProducerProcess first(L"--camera 3 --pattern bars --format yuy2 --width 64 --height 48");
  ASSERT_TRUE(first.ready());
  std::string output;
  EXPECT_EQ(RunProducer(L"--camera 3 --pattern box --format rgb32 --width 32 --height 32 --stop-after 300", &output),
            1u)
      << output;
  EXPECT_NE(output.find("camera 3 is taken"), std::string::npos) << output;
  FrameRegionReader reader(CameraIdentityOf(3).frame);
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 64) << "the first producer's frame, not the second's nor \"no frame\"";
  EXPECT_EQ(header->dataLength, 64 * 48 * 2);
}

}  // namespace

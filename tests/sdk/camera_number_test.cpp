// The SDK's numbered cameras, through the static library: one process
// feeds cameras 1 and 2 at once, each into its own region and with its own
// in-use flag; a number is open once at a time; numbers outside 1 to 8 are
// refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/capture_flag.h"
#include "quorvia/producer.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

namespace {

// The header camera `number`'s clients read.
FrameRegionHeader HeaderOf(int number) {
  FrameRegionHeader header{};
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_READ, FALSE, CameraIdentityOf(number).frame.region));
  if (!region) return header;
  win32::MappedView view(region.get(), FILE_MAP_READ);
  if (view) std::memcpy(&header, view.data(), sizeof header);
  return header;
}

TEST(CameraNumbers, OneProcessFeedsTwoCamerasEachIntoItsOwnRegion) {
  quorvia_camera* first = nullptr;
  quorvia_camera* second = nullptr;
  ASSERT_EQ(quorvia_camera_open(64, 48, QUORVIA_YUY2, 0, &first), QUORVIA_OK);
  ASSERT_EQ(quorvia_camera_open_number(2, 32, 24, QUORVIA_RGB32, 0, &second), QUORVIA_OK);
  const std::vector<uint8_t> frame1(64 * 48 * 2, 0x11), frame2(32 * 24 * 4, 0x22);
  ASSERT_EQ(quorvia_camera_send(first, frame1.data(), frame1.size()), QUORVIA_OK);
  ASSERT_EQ(quorvia_camera_send(second, frame2.data(), frame2.size()), QUORVIA_OK);
  EXPECT_EQ(HeaderOf(1).width, 64);
  EXPECT_EQ(HeaderOf(1).formatCode, QUORVIA_YUY2);
  EXPECT_EQ(HeaderOf(2).width, 32);
  EXPECT_EQ(HeaderOf(2).formatCode, QUORVIA_RGB32);

  // A client of camera 2 marks only camera 2 in use.
  RaiseCaptureFlag(CameraIdentityOf(2));
  EXPECT_EQ(quorvia_camera_in_use(second), 1);
  EXPECT_EQ(quorvia_camera_in_use(first), 0);

  quorvia_camera_close(second);
  EXPECT_EQ(HeaderOf(2).dataLength, 0) << "closing camera 2 leaves it \"no frame\"";
  EXPECT_EQ(HeaderOf(1).dataLength, int32_t(frame1.size())) << "and camera 1 as it was";
  quorvia_camera_close(first);
}

TEST(CameraNumbers, EachNumberOpensOnceAndOnlyOneToEightAreCameras) {
  quorvia_camera* camera = nullptr;
  quorvia_camera* again = reinterpret_cast<quorvia_camera*>(1);
  ASSERT_EQ(quorvia_camera_open_number(3, 64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  EXPECT_EQ(quorvia_camera_open_number(3, 64, 48, QUORVIA_YUY2, 30, &again), QUORVIA_ERROR_ALREADY_OPEN);
  EXPECT_EQ(again, nullptr);
  quorvia_camera_close(camera);
  ASSERT_EQ(quorvia_camera_open_number(3, 64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK) << "open again once closed";
  quorvia_camera_close(camera);

  for (int number : {0, -1, 9, 1000}) {
    quorvia_camera* refused = reinterpret_cast<quorvia_camera*>(1);
    EXPECT_EQ(quorvia_camera_open_number(number, 64, 48, QUORVIA_YUY2, 30, &refused), QUORVIA_ERROR_BAD_CAMERA)
        << number;
    EXPECT_EQ(refused, nullptr);
  }
  EXPECT_STREQ(quorvia_error_text(QUORVIA_ERROR_BAD_CAMERA), "The camera number must be 1 to 8.");
}

}  // namespace

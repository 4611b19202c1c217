// The SDK's repeat of the frame sent last, seen from outside as a client
// reads the camera's region: a repeat writes nothing (the number and the
// bytes stay, which is how the camera knows the picture is the same), and
// it is refused, so that the producer sends the frame itself, whenever the
// region does not hold that frame: before any send, after a change of
// format, and after a client marked "no frame" there
// on finding the frame mutex abandoned.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/frame_counter.h"
#include "quorvia/producer.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

namespace {

constexpr int kCamera = 3;

// Camera kCamera's region as its clients open it.
class Region {
 public:
  Region()
      : mapping_(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, CameraIdentityOf(kCamera).frame.region)),
        mutex_(CreateMutexW(nullptr, FALSE, CameraIdentityOf(kCamera).frame.mutex)) {  // made or opened, as clients do
    if (mapping_) view_ = win32::MappedView(mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE);
  }
  bool ok() const { return static_cast<bool>(view_) && static_cast<bool>(mutex_); }
  FrameRegionHeader Header() const {
    FrameRegionHeader header{};
    std::memcpy(&header, view_.data(), sizeof header);
    return header;
  }
  std::vector<uint8_t> Bytes(size_t count) const {
    return std::vector<uint8_t>(view_.data() + sizeof(FrameRegionHeader),
                                view_.data() + sizeof(FrameRegionHeader) + count);
  }
  // What a client writes on finding the mutex abandoned: "no frame", with
  // the next number and no tag, under the mutex.
  void MarkNoFrame() {
    ASSERT_EQ(WaitForSingleObject(mutex_.get(), 1000), WAIT_OBJECT_0);
    FrameRegionHeader header = Header();
    header.frameCounter = int32_t(NextFrameCounter(uint32_t(header.frameCounter)));
    header.numberingTag = 0;
    header.dataLength = 0;
    std::memcpy(view_.data(), &header, sizeof header);
    ReleaseMutex(mutex_.get());
  }

 private:
  win32::UniqueHandle mapping_, mutex_;
  win32::MappedView view_;
};

TEST(SendRepeat, WritesNothingAndIsRefusedWheneverTheRegionDoesNotHoldTheFrameSentLast) {
  EXPECT_EQ(quorvia_camera_send_repeat(nullptr), QUORVIA_ERROR_NULL_POINTER);
  quorvia_camera* camera = nullptr;
  ASSERT_EQ(quorvia_camera_open_number(kCamera, 64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  EXPECT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_ERROR_NOTHING_TO_REPEAT) << "nothing sent yet";

  std::vector<uint8_t> frame(64 * 48 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13);
  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  Region region;
  ASSERT_TRUE(region.ok());
  const FrameRegionHeader sent = region.Header();
  for (int repeat = 0; repeat < 5; ++repeat) ASSERT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_OK);
  const FrameRegionHeader after = region.Header();
  EXPECT_EQ(std::memcmp(&sent, &after, sizeof sent), 0) << "a repeat changed the header";
  EXPECT_EQ(FrameNumberOf(region.Header()), FrameNumberOf(sent));
  EXPECT_TRUE(region.Bytes(frame.size()) == frame);

  // A client's "no frame" in the region: the repeat is refused, and the
  // frame itself, sent again, is what clients get.
  region.MarkNoFrame();
  EXPECT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_ERROR_NOTHING_TO_REPEAT);
  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  EXPECT_EQ(region.Header().dataLength, int32_t(frame.size()));
  EXPECT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_OK);

  // A new format: the frame sent last is not one of it.
  ASSERT_EQ(quorvia_camera_change_format(camera, 32, 24, QUORVIA_YUY2, 30), QUORVIA_OK);
  EXPECT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_ERROR_NOTHING_TO_REPEAT) << "after a change of format";

  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), 32 * 24 * 2), QUORVIA_OK);
  EXPECT_EQ(quorvia_camera_send_repeat(camera), QUORVIA_OK);
  EXPECT_STRNE(quorvia_error_text(QUORVIA_ERROR_NOTHING_TO_REPEAT), quorvia_error_text(-1000));
  quorvia_camera_close(camera);
}

}  // namespace

// One producer per camera on the machine, with real producer processes: a
// second producer's open is refused and the first one's clients never
// notice; a producer that dies, or closes its camera, lets the next one
// have it; the camera stays taken however the producer's threads come and
// go.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "exchange/frame_region_reader.h"
#include "exchange/producer_presence.h"
#include "exchange/shared_names.h"
#include "win32/process_account.h"
#include "win32/unique_handle.h"
#include "quorvia/producer.h"
#include "tests/support/object_descriptor.h"
#include "tests/support/producer_process.h"

namespace {

constexpr wchar_t kFirstProducer[] = L"--pattern bars --format yuy2 --width 64 --height 48 --fps 30";
constexpr int32_t kFirstFrameBytes = 64 * 48 * 2;

TEST(ProducerLock, ASecondProducerIsRefusedAndTheFirstOnesClientsNeverNotice) {
  ProducerProcess first(kFirstProducer);
  ASSERT_TRUE(first.ready());
  // Other sizes and formats alike: the second producer writes nothing at all.
  const struct {
    int width, height;
    quorvia_format format;
  } seconds[] = {{64, 48, QUORVIA_YUY2}, {320, 240, QUORVIA_RGB32}, {16, 16, QUORVIA_NV12}};
  for (const auto& second : seconds) {
    quorvia_camera* camera = reinterpret_cast<quorvia_camera*>(1);
    EXPECT_EQ(quorvia_camera_open(second.width, second.height, second.format, 30, &camera), QUORVIA_ERROR_CAMERA_TAKEN);
    EXPECT_EQ(camera, nullptr);
    // The refused open left nothing to close; closing null is harmless.
    quorvia_camera_close(camera);
  }

  // What a client reads for a second: the first producer's frames only,
  // numbered on, never "no frame".
  FrameRegionReader reader;
  uint32_t lastCounter = 0;
  int reads = 0;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 1000; Sleep(10)) {
    const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
    ASSERT_TRUE(header);
    ASSERT_EQ(header->dataLength, kFirstFrameBytes) << "after " << reads << " reads";
    ASSERT_EQ(header->width, 64);
    ASSERT_EQ(header->formatCode, int32_t(QUORVIA_YUY2));
    ASSERT_GE(uint32_t(header->frameCounter), lastCounter) << "the first producer's numbers go on";
    lastCounter = uint32_t(header->frameCounter);
    ++reads;
  }

  // The lock is per camera: camera 2 is free.
  quorvia_camera* other = nullptr;
  EXPECT_EQ(quorvia_camera_open_number(2, 64, 48, QUORVIA_YUY2, 30, &other), QUORVIA_OK);
  quorvia_camera_close(other);
}

TEST(ProducerLock, AProducerThatDiesLetsTheNextOneHaveTheCamera) {
  ProducerProcess first(kFirstProducer);
  ASSERT_TRUE(first.ready());
  quorvia_camera* camera = nullptr;
  ASSERT_EQ(quorvia_camera_open(64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_ERROR_CAMERA_TAKEN);
  first.Stop();  // ended without closing: its lock is abandoned
  ASSERT_EQ(quorvia_camera_open(64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  quorvia_camera_close(camera);
}

TEST(ProducerLock, NoFrameSaidWhileOpenKeepsTheCameraTakenUntilTheNextFrame) {
  quorvia_camera* camera = nullptr;
  ASSERT_EQ(quorvia_camera_open(64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  const std::string frame(kFirstFrameBytes, '\x80');
  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  ASSERT_EQ(quorvia_camera_send_no_frame(camera), QUORVIA_OK);
  FrameRegionReader reader;
  std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dataLength, 0) << "clients show the notice";

  // Still this producer's camera: another producer process is refused.
  ProducerProcess second(kFirstProducer, true);
  EXPECT_FALSE(second.ready());
  header = reader.ReadFrameHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dataLength, 0) << "the other producer wrote into the camera";

  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  header = reader.ReadFrameHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dataLength, kFirstFrameBytes) << "the next frame ends the notice";
  quorvia_camera_close(camera);
  EXPECT_EQ(quorvia_camera_send_no_frame(nullptr), QUORVIA_ERROR_NULL_POINTER);
}

TEST(ProducerLock, TheCameraStaysTakenAfterTheThreadThatOpenedItEndsUntilItIsClosed) {
  quorvia_camera* camera = nullptr;
  int opened = -100;
  std::thread opener([&] { opened = quorvia_camera_open(64, 48, QUORVIA_YUY2, 30, &camera); });
  opener.join();
  ASSERT_EQ(opened, QUORVIA_OK);

  const std::wstring secondProducer = L"--pattern bars --format rgb32 --width 32 --height 32 --stop-after 300";
  std::string output;
  EXPECT_EQ(RunProducer(secondProducer, &output), 1u) << output;
  EXPECT_NE(output.find("camera 1 is taken"), std::string::npos) << output;

  // Closed on another thread than the one that opened it.
  quorvia_camera_close(camera);
  EXPECT_EQ(RunProducer(secondProducer, &output), 0u) << output;
}

using test_support::SidString;

// Each SID the lock's DACL allows, with its rights; null when it cannot be read.
std::optional<std::map<std::wstring, DWORD>> AllowedOnLock() {
  const win32::UniqueHandle lock(OpenMutexW(READ_CONTROL, FALSE, kProducerLockName));
  if (!lock) return std::nullopt;
  const test_support::ObjectDescriptor back = test_support::ReadObjectDescriptor(lock.get());
  if (!back.read) return std::nullopt;
  return back.allowed;
}

// The Frame Server's account (LOCAL SERVICE) may ask whether a producer
// owns the lock, and do nothing else with it; the producer's own account
// keeps every right, so that its next producer can take a dead one's lock.
TEST(ProducerLock, TheMediaFoundationSourcesAccountMayOnlyAskWhetherTheLockIsOwned) {
  quorvia_camera* camera = nullptr;
  ASSERT_EQ(quorvia_camera_open(64, 48, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  const std::optional<std::map<std::wstring, DWORD>> allowed = AllowedOnLock();
  quorvia_camera_close(camera);
  ASSERT_TRUE(allowed);
  const win32::ProcessAccount account;
  ASSERT_TRUE(account.ok());
  const struct {
    std::wstring sid;
    DWORD rights;
  } expected[] = {
      {L"S-1-5-19", kProducerPresenceAccess},       // LOCAL SERVICE: the look's one right
      {SidString(account.user()), MUTANT_ALL_ACCESS},
      {L"S-1-5-18", MUTANT_ALL_ACCESS},             // SYSTEM
      {L"S-1-5-32-544", MUTANT_ALL_ACCESS},         // Administrators
  };
  for (const auto& entry : expected) {
    const auto found = allowed->find(entry.sid);
    ASSERT_NE(found, allowed->end()) << std::string(entry.sid.begin(), entry.sid.end());
    EXPECT_EQ(found->second, entry.rights) << std::string(entry.sid.begin(), entry.sid.end());
  }
  EXPECT_EQ(allowed->size(), 4u);
}

}  // namespace

/*
 * Measures what sending frames costs in CPU time and prints it as a table, with one plain memcpy
 * of a frame as the yardstick. Two virtual cameras are registered first, because everything
 * measured later writes to camera 1 or reads camera 2. The decoders and the SDK's send are then
 * timed alone, so that their share of a whole frame's cost can be judged. After that a producer
 * feeds camera 2 in each mode while a Sender in this process carries the frames to camera 1. The
 * window rows come last, before the cameras are unregistered.
 */
#include "tools/bench/producer_app_bench.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "exchange/shared_names.h"
#include "producer_app/pipeline/sender.h"
#include "producer_app/sources/mjpg_decoder.h"
#include "producer_app/sources/wic_decoder.h"
#include "quorvia/producer.h"
#include "tests/producer_app/picture_files.h"
#include "tests/support/producer_process.h"
#include "tools/bench/median_time.h"
#include "tools/bench/producer_window_bench.h"
#include "pictures/test_card.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

using namespace producer_app;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kRate = 30;

// Kernel and user time are summed over all the process's threads, so a difference between two
// calls can exceed the wall time between them. FILETIME counts units of 100 ns in two 32-bit
// halves: a high half of 1 and a low half of 0 is 4294967296 units, about 429.5 s.
double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& time) {
    return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Both values stay zero when no frame was counted, and the row is then printed with zeros.
struct AppCost {
  double cpuUsPerFrame = 0;
  double framesPerSecond = 0;
};

// Sends from camera 2 in `mode` to camera 1 for three seconds, after one to
// settle; the process's CPU over the frames sent (camera 2's own filter
// runs in this process too, as a device's does in an app's).
AppCost MeasureDevice(const SourceMode& mode) {
  SendRequest request;
  request.source = *ParseSourceText(L"device:Quorvia Camera 2");
  request.mode = mode;
  request.camera = 1;
  request.output.fps = kRate;
  Sender sender;
  sender.Start(request);
  FrameRegionReader camera1(CameraIdentityOf(1));
  Sleep(1000);
  const uint32_t firstFrame = camera1.PeekFrameCounter();
  const double firstCpu = ProcessCpuSeconds();
  const ULONGLONG start = GetTickCount64();
  Sleep(3000);
  // Unsigned subtraction keeps the difference right when the counter wraps: from 0xFFFFFFF0 to
  // 0x4A is 90 frames.
  const uint32_t frames = camera1.PeekFrameCounter() - firstFrame;
  const double cpu = ProcessCpuSeconds() - firstCpu;
  // The elapsed time is measured because Sleep may overrun: 90 frames in 3.015 s are 29.9 a
  // second, not 30.
  const double seconds = double(GetTickCount64() - start) / 1000.0;
  // Stopped only after the last readings, so that shutting down is not charged to the frames.
  sender.Stop();
  if (frames == 0) return {};
  // For example, 0.27 s of CPU over 90 frames is 3000 us a frame.
  return {cpu * 1e6 / frames, frames / seconds};
}

}  // namespace

void PrintProducerAppRows() {
  const std::wstring dll = ExecutableFolder() + L"ZelkoraVirtualCameraFilter.dll";
  if (RunCommand(L"regsvr32.exe /s /i:\"cameras=2\" \"" + dll + L"\"") != 0) {
    std::printf("\nproducer application: two cameras could not be registered; no rows\n");
    return;
  }
  // Filling both buffers touches their 3,686,400 bytes beforehand, so the timed copies do not pay
  // for first-use page faults.
  std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 1), to(from.size(), 2);
  const double copy = MedianMicroseconds(31, [&] { std::memcpy(to.data(), from.data(), from.size()); });
  std::printf("\nproducer application, 1280 x 720 at 30 a second from a device (camera 2) to camera 1: the "
              "process's CPU per frame sent, against one copy of the sent RGB32 frame (%.0f us)\n", copy);

  // This one file serves the WIC decoder, the in-memory decoder and the MJPG producer below, so it
  // has to stay until the device rows are done.
  const std::wstring jpeg = ExecutableFolder() + L"bench-card.jpg";
  std::vector<uint8_t> card = RenderTestCard(TestCard::Bars, kWidth, kHeight, 0);
  WriteJpeg(jpeg, card, kWidth, kHeight);
  {
    // The two JPEG decoders on one 1280 x 720 frame, alone (WIC's from the
    // file, which the system has cached).
    std::ifstream file(jpeg.c_str(), std::ios::binary);
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration. With the bytes already in memory, the second decoder's time includes no file
    // access.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WicDecoder wic;
    VideoFrame frame;
    std::wstring error;
    const double wicUs = MedianMicroseconds(21, [&] { wic.DecodeFile(jpeg, frame, error); });
    MjpgDecoder turbo;
    const double turboUs =
        MedianMicroseconds(21, [&] { turbo.Decode(bytes.data(), bytes.size(), kWidth, kHeight, frame); });
    std::printf("one 1280 x 720 MJPG frame decoded to 32 bits: WIC %.0f us, libjpeg-turbo through libyuv %.0f us "
                "(%.2f x one copy); devices use libjpeg-turbo\n",
                wicUs, turboUs, turboUs / copy);
  }
  {
    // The SDK's own part of a frame sent: its send (the copy into the
    // region, the mutex and the wake events) and a repeat, on camera 1.
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 4, 3), yuy2(size_t(kWidth) * kHeight * 2, 4);
    {
      // Its parts: the copy into a shared region, and the Wine server's
      // round trips for the frame mutex and the two wake events.
      const DWORD regionBytes = DWORD(sizeof(FrameRegionHeader) + QUORVIA_LARGEST_FRAME_BYTES);
      // Unnamed and backed by the paging file, so this mapping is separate from camera 1's region
      // and the copy may overwrite it from its first byte.
      const win32::UniqueHandle mapping(
          CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, regionBytes, nullptr));
      const win32::MappedView view(mapping.get(), FILE_MAP_ALL_ACCESS);
      // Created unowned and without a name, so nothing competes for it: the time is that of an
      // uncontended wait and release.
      const win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
      const win32::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (view && mutex && event) {
        const double intoRegion = MedianMicroseconds(31, [&] { std::memcpy(view.data(), rgb.data(), rgb.size()); });
        const double mutexPair = MedianMicroseconds(31, [&] {
          WaitForSingleObject(mutex.get(), 1000);
          ReleaseMutex(mutex.get());
        });
        const double events = MedianMicroseconds(31, [&] {
          ResetEvent(event.get());
          SetEvent(event.get());
        });
        std::printf("a send's parts: the RGB32 frame copied into a shared region %.0f us, the mutex's wait and "
                    "release %.0f us, the wake events' reset and set %.0f us\n",
                    intoRegion, mutexPair, events);
      }
    }
    for (const quorvia_format format : {QUORVIA_RGB32, QUORVIA_YUY2}) {
      quorvia_camera* camera = nullptr;
      // The height is negated for RGB32 only. The buffers differ too: 3,686,400 bytes for RGB32
      // and 1,843,200 for YUY2.
      if (quorvia_camera_open_number(1, kWidth, format == QUORVIA_RGB32 ? -kHeight : kHeight, format, kRate,
                                     &camera) != QUORVIA_OK) {
        continue;
      }
      const std::vector<uint8_t>& frame = format == QUORVIA_RGB32 ? rgb : yuy2;
      const double sendUs = MedianMicroseconds(31, [&] { quorvia_camera_send(camera, frame.data(), frame.size()); });
      // Timed after the sends, so there is already a frame to repeat.
      const double repeatUs = MedianMicroseconds(31, [&] { quorvia_camera_send_repeat(camera); });
      // Closed before the next format opens camera 1 again, and before the Sender below writes to
      // it.
      quorvia_camera_close(camera);
      std::printf("the SDK's send of one 1280 x 720 %s frame: %.0f us (%.2f x one copy); a repeat %.1f us\n",
                  format == QUORVIA_RGB32 ? "RGB32" : "YUY2", sendUs, sendUs / copy, repeatUs);
    }
  }
  std::printf("%-34s %14s %10s %12s\n", "device mode", "CPU us/frame", "/1xcopy", "sent a second");
  struct Row {
    const char* name;
    // Null marks the row whose arguments need the JPEG's path, which is known only at run time.
    const wchar_t* producer;
    SourceMode mode;
  };
  const Row rows[] = {
      {"YUY2 (moving gradient)", L"--pattern gradient", {L"YUY2", kWidth, kHeight, kRate}},
      {"MJPG (a JPEG of the bars)", nullptr, {L"MJPG", kWidth, kHeight, kRate}},
  };
  for (const Row& row : rows) {
    const std::wstring source = row.producer ? std::wstring(row.producer) + L" --format yuy2"
                                             : L"--format mjpg --file \"" + jpeg + L"\"";
    // Lives for the whole iteration, so camera 2 is fed throughout the measurement. The format
    // given here has to match the row's mode, which the Sender asks for.
    ProducerProcess producer(L"--camera 2 --fps 30 --width 1280 --height 720 " + source, true);
    if (!producer.ready()) {
      std::printf("%-34s (the producer of camera 2 did not start)\n", row.name);
      continue;
    }
    const AppCost cost = MeasureDevice(row.mode);
    std::printf("%-34s %14.0f %10.2f %12.1f\n", row.name, cost.cpuUsPerFrame, cost.cpuUsPerFrame / copy,
                cost.framesPerSecond);
  }
  DeleteFileW(jpeg.c_str());
  // Has to run while both cameras are still registered. Passing the same copy time gives both
  // tables one divisor.
  PrintProducerWindowRows(copy);
  RunCommand(L"regsvr32.exe /s /u \"" + dll + L"\"");
}

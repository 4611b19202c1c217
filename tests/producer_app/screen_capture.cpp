// Feeds camera 1 from the screen (monitor 1) and saves what a client of
// camera 1 then gets as a PNG, for screen_source_test to compare with a
// screenshot of the X display:
//   producer_app_screen_capture OUT.png [--mirror]
// Exit code 0 with the picture saved, 1 when none came.
#include <cstdio>
#include <string>

#include "producer_app/pipeline/sender.h"
#include "producer_app/sources/source_lists.h"
#include "tests/producer_app/camera_client.h"
#include "tests/producer_app/camera_region.h"
#include "tests/producer_app/picture_files.h"
#include "win32/com_apartment.h"

using namespace producer_app;

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: producer_app_screen_capture OUT.png [--mirror]\n");
    return 2;
  }
  win32::ComApartment apartment;
  const std::vector<MonitorEntry> monitors = ListMonitors();
  if (monitors.empty()) {
    std::fprintf(stderr, "no monitor is listed\n");
    return 1;
  }
  SendRequest request;
  request.source = *ParseSourceText(L"screen:1");
  request.camera = 1;
  request.output.fps = 15;
  request.mirror = argc > 2 && std::wstring(argv[2]) == L"--mirror";
  Sender sender;
  if (!sender.Start(request)) return 1;
  FrameRegionReader region(CameraIdentityOf(1));
  if (!WaitUntil([&] { return !RegionSaysNoFrame(region); }, 10000)) {
    std::fprintf(stderr, "nothing was sent: %ls\n", DescribeStatus(sender.Status()).c_str());
    return 1;
  }
  CameraClient client(1);
  ClientPicture picture;
  const bool got = WaitUntil(
      [&] { return client.Latest(picture, 3000) && picture.width == monitors[0].width && picture.height == monitors[0].height; },
      10000);
  sender.Stop();
  if (!got) {
    std::fprintf(stderr, "the client got no %d x %d picture (%d x %d)\n", monitors[0].width, monitors[0].height,
                 picture.width, picture.height);
    return 1;
  }
  if (!WritePng(argv[1], picture.rgba, picture.width, picture.height)) return 1;
  std::printf("saved %d x %d\n", picture.width, picture.height);
  return 0;
}

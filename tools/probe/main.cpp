// A capture client that a user runs to check the camera: lists the video
// input devices and a device's capabilities, captures frames through a real
// graph and saves them as pictures, and reads the producer's shared region
// directly.
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "exchange/capture_flag.h"
#include "exchange/frame_region_reader.h"
#include "exchange/pixel_format.h"
#include "lodepng.h"
#include "pictures/frame_layouts.h"
#include "tools/probe/capture.h"
#include "tools/probe/mode_request.h"
#include "devices/video_devices.h"

namespace {

constexpr char kUsage[] =
    "usage: probe COMMAND [options]\n"
    "  devices                      list the video input devices (name, CLSID)\n"
    "  caps [--device NAME]         list a device's capabilities\n"
    "  capture [--device NAME] [--frames N] [--out PREFIX] [--raw]\n"
    "          [--size WxH] [--fps N] [--format NAME]\n"
    "                               capture N frames (default 5) through a real graph and save\n"
    "                               each as PREFIX-NNN.png (as a client shows it; compressed\n"
    "                               formats as .bin), or with --raw the sample bytes as .raw.\n"
    "                               --size, --fps and --format (yuy2, uyvy, nv12, iyuv, rgb24,\n"
    "                               rgb32, mjpg, h264) ask the device for a mode with SetFormat\n"
    "                               before connecting, as capture applications do\n"
    "  shared-frame                 read the producer's newest frame as the camera does\n"
    "  --help                       show this text\n"
    "The device defaults to \"Quorvia Camera\". Exit codes: 0 fine, 2 bad arguments,\n"
    "3 device missing, 4 capture failed, 1 no producer frame (shared-frame).\n";

// Holds the defaults, which Parse overwrites only for the options given.
struct Arguments {
  std::wstring device = L"Quorvia Camera";
  int frames = 5;
  std::string out = "probe";
  bool raw = false;
  ModeRequest mode;
};

// The length for -1 includes the terminator: "cam" gives 4, so the string gets 3 characters and
// the second call writes its null over the string's own. A failed conversion gives an empty
// string.
std::wstring Widen(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length - 1 : 0), L'\0');
  if (length > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  return wide;
}

// Starts after the program name and the command. Except for --raw, each flag takes the next
// argument as its value, so "--frames 3 --raw" is read as a pair and a lone flag. A flag without
// its value or an unknown flag fails the parse, and a repeated one overwrites the earlier value.
bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--raw") {
      args.raw = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--device") args.device = Widen(value);
    else if (flag == "--frames") args.frames = std::atoi(value);
    else if (flag == "--out") args.out = value;
    else if (flag == "--size") {
      if (!ParseSize(value, args.mode.width, args.mode.height)) return false;
    } else if (flag == "--fps") {
      args.mode.fps = std::atof(value);
      // Written as a negated range so that NaN, which atof accepts as text, is refused too.
      if (!(args.mode.fps > 0 && args.mode.fps <= 1000)) return false;
    } else if (flag == "--format") {
      if (FindFrameFormat(value) == nullptr) return false;
      args.mode.format = value;
    } else return false;
  }
  // Text that is not a number becomes 0 in atoi and is refused here. The upper limit keeps file
  // numbers within three digits (000 to 999) and the capture timeout at 205000 ms or less.
  return args.frames > 0 && args.frames <= 1000;
}

// Uncompressed types are told apart by bit depth, with every depth but 24 taken as rgb32. For the
// others the four bytes of biCompression are the name in memory order: 0x32595559 is stored as 59
// 55 59 32, "YUY2". The fifth, zero byte ends the string. Null means the format is not known.
const FrameFormat* FormatOf(const VIDEOINFOHEADER& info) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  if (header.biCompression == BI_RGB) return FindFrameFormat(header.biBitCount == 24 ? "rgb24" : "rgb32");
  char fourCc[5] = {};
  std::memcpy(fourCc, &header.biCompression, 4);
  return FindFrameFormat(fourCc);
}

std::string DescribeType(const AM_MEDIA_TYPE& type) {
  // The cast below is valid only for this format type with a block at least as large as the
  // structure.
  if (type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER)) return "(not a video info type)";
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const FrameFormat* format = FormatOf(info);
  char text[160];
  // AvgTimePerFrame counts units of 100 ns, so 333333 prints as 33.3 ms. The height keeps its
  // sign, which is negative for top-down RGB rows.
  std::snprintf(text, sizeof text, "%ld x %ld %s, %lu bytes, frame interval %.1f ms", long(info.bmiHeader.biWidth),
                long(info.bmiHeader.biHeight), format != nullptr ? format->name : "(unknown format)",
                static_cast<unsigned long>(info.bmiHeader.biSizeImage), double(info.AvgTimePerFrame) / 10000.0);
  return text;
}

int Devices() {
  std::vector<VideoDevice> devices = ListVideoDevices();
  if (devices.empty()) std::puts("no video input devices are registered");
  for (const VideoDevice& device : devices) std::printf("%ls  %ls\n", device.friendlyName.c_str(), device.clsid.c_str());
  return 0;
}

int Caps(const Arguments& args) {
  dshow::ComPtr<IBaseFilter> device = OpenVideoDevice(args.device);
  if (!device) return 3;
  dshow::ComPtr<ICaptureGraphBuilder2> builder;
  dshow::ComPtr<IAMStreamConfig> config;
  if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                              builder.PutVoid())) ||
      FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device.Get(), IID_IAMStreamConfig,
                                    config.PutVoid()))) {
    std::fprintf(stderr, "probe: \"%ls\" has no capture pin with stream configuration\n", args.device.c_str());
    return 4;
  }
  int count = 0, size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  std::printf("\"%ls\": %d capabilities\n", args.device.c_str(), count);
  // GetStreamCaps fills a structure of the size the device stated, so nothing is read unless that
  // size is the one declared here.
  for (int i = 0; i < count && size == int(sizeof(VIDEO_STREAM_CONFIG_CAPS)); ++i) {
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)))) continue;
    std::printf("  %d: %s; output %ld x %ld to %ld x %ld, frame interval %.1f to %.1f ms\n", i,
                DescribeType(*type).c_str(), caps.MinOutputSize.cx, caps.MinOutputSize.cy, caps.MaxOutputSize.cx,
                caps.MaxOutputSize.cy, double(caps.MinFrameInterval) / 10000.0,
                double(caps.MaxFrameInterval) / 10000.0);
    // The device allocated this type for the caller, who frees it once the line is printed.
    dshow::DeleteMediaType(type);
  }
  return 0;
}

// Pads the number so that names sort in capture order: prefix "probe", index 7 and "png" give
// "probe-007.png".
std::string FramePath(const std::string& prefix, size_t index, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "-%03u.%s", unsigned(index), extension);
  return prefix + name;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode matters on Windows, where text mode would write each 0x0A byte as 0x0D 0x0A.
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

int CaptureCommand(const Arguments& args) {
  dshow::ComPtr<IBaseFilter> device = OpenVideoDevice(args.device);
  if (!device) return 3;
  // The mode has to be set before CaptureFrames connects the pin, since the connection then uses
  // it.
  if (!args.mode.empty()) {
    const char* failedStep = "";
    const HRESULT chosen = RequestMode(device.Get(), args.mode, failedStep);
    if (FAILED(chosen)) {
      std::fprintf(stderr, "probe: the device refused the mode while %s (0x%08lx)\n", failedStep,
                   static_cast<unsigned long>(chosen));
      return 4;
    }
  }
  Capture capture;
  // The allowance is 5 seconds for starting up plus 200 ms a frame: the default 5 frames get 6000
  // ms.
  CaptureFrames(device.Get(), args.frames, 5000 + DWORD(args.frames) * 200, capture);
  if (FAILED(capture.result)) {
    std::fprintf(stderr, "probe: capture failed while %s (0x%08lx)\n", capture.failedStep,
                 static_cast<unsigned long>(capture.result));
    return 4;
  }
  std::printf("\"%ls\": %s\n", args.device.c_str(), DescribeType(capture.type).c_str());
  // A capture that timed out still reports success, so an empty list is caught here, before
  // front() and back() are used below.
  if (capture.frames.empty()) {
    std::fprintf(stderr, "probe: no frame arrived\n");
    return 4;
  }
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(capture.type.pbFormat);
  const FrameFormat* format = FormatOf(info);
  std::printf("time stamps (ms):");
  for (const CapturedFrame& frame : capture.frames) std::printf(" %.0f-%.0f", frame.start / 1e4, frame.stop / 1e4);
  std::printf("\n");
  for (size_t i = 0; i < capture.frames.size(); ++i) {
    const std::vector<uint8_t>& bytes = capture.frames[i].bytes;
    std::vector<uint8_t> rgba;
    std::string path;
    if (args.raw) {
      path = FramePath(args.out, i, "raw");
      WriteBytes(path, bytes);
    } else if (format != nullptr && DecodeFrame(*format, info.bmiHeader.biWidth, info.bmiHeader.biHeight,
                                                bytes.data(), bytes.size(), rgba)) {
      path = FramePath(args.out, i, "png");
      // biHeight may be negative for top-down rows; the PNG needs its magnitude.
      lodepng::encode(path, rgba, unsigned(info.bmiHeader.biWidth), unsigned(std::abs(info.bmiHeader.biHeight)));
    } else {
      // Bytes that cannot be turned into a picture are kept as they came.
      path = FramePath(args.out, i, "bin");
      WriteBytes(path, bytes);
    }
    // Names only the first and the last file, so a long capture does not flood the console.
    if (i == 0 || i + 1 == capture.frames.size()) std::printf("saved %s\n", path.c_str());
  }
  std::printf("received: %ld x %ld %s, %u-byte samples, %.2f frames a second stated\n", long(info.bmiHeader.biWidth),
              long(std::abs(info.bmiHeader.biHeight)), format != nullptr ? format->name : "(unknown format)",
              unsigned(capture.frames.front().bytes.size()),
              info.AvgTimePerFrame > 0 ? 1e7 / double(info.AvgTimePerFrame) : 0.0);
  const size_t n = capture.frames.size();
  // The tick counts are unsigned, so the difference stays right even if GetTickCount wraps between
  // the two frames.
  const double seconds = (capture.frames.back().arrivedMs - capture.frames.front().arrivedMs) / 1000.0;
  std::printf("%u frames received", unsigned(n));
  // n frames span n - 1 intervals: 5 frames over 160 ms give 4 / 0.16 = 25.0 a second. One frame,
  // or all within one tick, gives no rate.
  if (n > 1 && seconds > 0) std::printf(", %.1f frames a second", double(n - 1) / seconds);
  std::printf("\n");
  // A partial capture keeps its files but exits with 4.
  return int(n) == args.frames ? 0 : 4;
}

// Takes one byte of the code, with shifts 0, 8, 16 and 24 giving its characters in order. Anything
// outside printable ASCII becomes '?' so it cannot upset the console.
char FourCcChar(uint32_t compression, int shift) {
  const char c = char((compression >> shift) & 0xFF);
  return c >= ' ' && c <= '~' ? c : '?';
}

// Copies the header out of the visit and sums the frame bytes there, without keeping the frame.
// The header starts zeroed, so a length still 0 after the visit means there was no frame.
int SharedFrame() {
  FrameRegionReader reader;
  FrameRegionHeader header{};
  size_t copied = 0;
  uint32_t checksum = 0;
  reader.VisitFrame([&](const FrameRegionHeader& read, const uint8_t* frame, size_t available) {
    header = read;
    if (read.dataLength <= 0) return;
    // The announced length comes from the producer, so it is capped by what is available. The last
    // line prints both numbers, which shows a frame cut short.
    copied = std::min<size_t>(size_t(read.dataLength), available);
    // Multiplying by 31 makes the sum depend on byte order: bytes 1, 2 give 33 and 2, 1 give 63.
    // It wraps modulo 2^32.
    for (size_t i = 0; i < copied; ++i) checksum = checksum * 31 + frame[i];
  });
  if (header.dataLength == 0) {
    std::puts("no producer frame: the camera would show its placeholder");
    return 1;
  }
  RaiseCaptureFlag();
  const PixelFormatEntry& format = LookupPixelFormat(header.formatCode);
  // Prints the code of the table entry that was found, not the header's value as read.
  std::printf("frame %d x %d, format code %d (", int(header.width), int(header.height), int(format.formatCode));
  if (format.compression == 0) {
    std::printf("RGB%u", unsigned(format.bitCount));
  } else {
    for (int shift = 0; shift < 32; shift += 8) std::putchar(FourCcChar(format.compression, shift));
  }
  std::printf("), %d bytes announced, %u copied, checksum %08x\n", int(header.dataLength), unsigned(copied),
              unsigned(checksum));
  return 0;
}

}  // namespace

// Arguments are checked before the command name, so a bad option on an unknown command prints only
// the usage. The shared-frame command returns before COM is started; the device commands run
// between the two COM calls.
int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Arguments args;
  if (command.empty() || !Parse(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (command == "shared-frame") return SharedFrame();
  if (command != "devices" && command != "caps" && command != "capture") {
    std::fprintf(stderr, "probe: unknown command %s\n%s", command.c_str(), kUsage);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Each command holds its interface pointers in its own scope, so they are released by the time
  // CoUninitialize runs.
  int code = command == "devices" ? Devices() : command == "caps" ? Caps(args) : CaptureCommand(args);
  CoUninitialize();
  return code;
}

#include "tools/producer/options.h"

#include <cstdio>
#include <cstdlib>

const char kProducerUsage[] =
    "usage: producer [options]\n"
    "Writes frames into the camera's shared frame region until stopped (Ctrl+C),\n"
    "then leaves a region that says \"no frame\" so clients show the placeholder.\n"
    "  --format NAME|CODE   yuy2 (default), uyvy, nv12, iyuv, rgb24, rgb32, mjpg, h264,\n"
    "                       or a raw header code\n"
    "  --width N --height N frame size (default 640 x 480)\n"
    "  --pattern NAME       bars (default; with a frame counter), gradient, box, or\n"
    "                       bytes (a fixed byte pattern that tests can check)\n"
    "  --file PATH          a PNG picture to send, or, with another extension, a file\n"
    "                       whose bytes go in unchanged (MJPG/H264 data, a raw frame)\n"
    "  --stdin              send raw frames of --format, --width and --height read from\n"
    "                       standard input, until it ends, e.g. from\n"
    "                       ffmpeg ... -f rawvideo -pix_fmt yuyv422 -\n"
    "  --fps N              frames a second (default 30); 0: one frame for pictures,\n"
    "                       frames as they come for --stdin\n"
    "  --seed N             seed of the bytes pattern (default 0)\n"
    "  --data-length N      override the header's byte count (negative or larger\n"
    "                       than the frame to see how clients cope)\n"
    "  --region-size N      size of the region in bytes (default 28 + data length)\n"
    "  --then MODE          with one frame: wait (default) until stopped; hold: keep the\n"
    "                       frame mutex until killed; abandon: exit 300 ms later, still holding it\n"
    "  --capture-region N   first create the capture flag region with N bytes\n"
    "  --read-capture-flag  print the capture flag and exit (exit code 3: no region)\n"
    "  --ready NAME         set the named event NAME once the first frame is written\n"
    "  --stop-after MS      stop as Ctrl+C does after MS milliseconds\n"
    "  --help               show this text\n";

namespace {

bool ParseNumber(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 0);
  return end != text && *end == '\0';
}

int Fail(const char* message, const std::string& detail = "") {
  std::fprintf(stderr, "producer: %s%s\n", message, detail.c_str());
  return 2;
}

int Check(const ProducerOptions& o) {
  if (o.then != "wait" && o.then != "hold" && o.then != "abandon") return Fail("--then takes wait, hold or abandon");
  if (o.picture == Picture::Bytes || o.picture == Picture::Raw) return 0;
  if (o.format == nullptr) return Fail("pictures need a known format: ", FrameFormatNames());
  if (o.format->passThrough) return Fail("mjpg and h264 take their bytes from a file: --file PATH");
  const bool sized = o.picture == Picture::Card || o.picture == Picture::Stdin;
  if (sized && (o.width <= 0 || o.height <= 0 || o.width > 16384 || o.height > 16384)) {
    return Fail("width and height must be between 1 and 16384");
  }
  if (sized && o.format->evenWidth && o.width % 2 != 0) {
    return Fail("this format shares chroma between pixel pairs: the width must be even");
  }
  if (sized && o.format->evenHeight && o.height % 2 != 0) {
    return Fail("this format shares chroma between row pairs: the height must be even");
  }
  if (o.fps < 0 || o.fps > 1000) return Fail("--fps takes 0 to 1000");
  return 0;
}

}  // namespace

int ParseProducerOptions(int argc, char** argv, ProducerOptions& o) {
  o.format = FrameFormatForCode(o.formatCode);
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      std::fputs(kProducerUsage, stdout);
      return -1;
    }
    if (flag == "--read-capture-flag") {
      o.readCaptureFlag = true;
      continue;
    }
    if (flag == "--stdin") {
      o.picture = Picture::Stdin;
      continue;
    }
    if (i + 1 >= argc) return Fail("this option needs a value: ", flag);
    const std::string value = argv[++i];
    if (flag == "--then") {
      o.then = value;
    } else if (flag == "--ready") {
      o.readyEvent = value;
    } else if (flag == "--format") {
      long long code = 0;
      if (ParseNumber(value.c_str(), code)) {
        o.formatCode = int32_t(code);
        o.format = FrameFormatForCode(o.formatCode);
      } else if (const FrameFormat* format = FindFrameFormat(value)) {
        o.format = format;
        o.formatCode = format->code;
      } else {
        return Fail("unknown format: ", value + " (known: " + FrameFormatNames() + ")");
      }
    } else if (flag == "--pattern") {
      if (value == "bytes") {
        o.picture = Picture::Bytes;
      } else if (FindTestCard(value, o.card)) {
        o.picture = Picture::Card;
      } else {
        return Fail("unknown pattern: ", value + " (known: bars, gradient, box, bytes)");
      }
    } else if (flag == "--file") {
      o.file = value;
      const bool png = value.size() > 4 && (value.substr(value.size() - 4) == ".png" ||
                                            value.substr(value.size() - 4) == ".PNG");
      o.picture = png ? Picture::Png : Picture::Raw;
    } else if (flag == "--fps") {
      char* end = nullptr;
      o.fps = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0') return Fail("--fps wants a number, not ", value);
    } else {
      long long number = 0;
      if (!ParseNumber(value.c_str(), number)) return Fail("this option wants a number: ", flag + " " + value);
      if (flag == "--width") o.width = int32_t(number);
      else if (flag == "--height") o.height = int32_t(number);
      else if (flag == "--data-length") o.dataLength = number;
      else if (flag == "--region-size") o.regionSize = number;
      else if (flag == "--seed") o.seed = uint32_t(number);
      else if (flag == "--capture-region") o.captureRegionSize = number;
      else if (flag == "--stop-after") o.stopAfterMs = number;
      else return Fail("unknown option: ", flag + " (see --help)");
    }
  }
  return Check(o);
}

// The producer's command line: parsing and the checks that make a run
// sensible before anything is opened. One thread.
#include "tools/producer/options.h"

#include <cstdio>
#include <cstdlib>

// The pieces are joined into one string when compiled, and --help prints it whole. A const at
// namespace scope is private to its source file unless an extern declaration comes first, so the
// include of options.h above is needed for other files to link to it.
const char kProducerUsage[] =
    "usage: producer [options]\n"
    "Writes frames into the camera's shared frame region until stopped (Ctrl+C),\n"
    "then leaves a region that says \"no frame\" so clients show the placeholder.\n"
    "  --camera K           camera K's region, 1 to 8 (default 1: \"Quorvia Camera\")\n"
    "  --format NAME|CODE   yuy2 (default), uyvy, nv12, iyuv, rgb24, rgb32, mjpg, h264,\n"
    "                       or a raw header code\n"
    "  --width N --height N frame size (default 640 x 480)\n"
    "  --pattern NAME       bars (default; with a frame counter), gradient, box, or\n"
    "                       bytes (a fixed byte pattern that tests can check)\n"
    "  --file PATH          a PNG picture to send, or, with another extension, a file\n"
    "                       whose bytes go in unchanged (MJPG/H264 data, a raw frame)\n"
    "  --stdin              send raw frames of --width and --height read from standard\n"
    "                       input, until it ends; their layout is --pix-fmt or --format\n"
    "  --pix-fmt NAME       with --stdin: frames in ffmpeg's own layout of that name\n"
    "                       (bgr24, bgra, bgr0, yuyv422, uyvy422, nv12, yuv420p), e.g.\n"
    "                       ffmpeg ... -f rawvideo -pix_fmt bgr24 - | producer --stdin\n"
    "                       --pix-fmt bgr24 --width W --height H\n"
    "                       (with --format instead, frames in the camera's layout: RGB\n"
    "                       rows padded to 4 bytes, bottom-up, top-down for a negative\n"
    "                       --height)\n"
    "  --fps N              frames a second, 1 to 100 (default 30); 0: one frame for\n"
    "                       pictures, frames as they come for --stdin\n"
    "  --seed N             seed of the bytes pattern (default 0)\n"
    "  --data-length N      override the header's byte count (negative or larger\n"
    "                       than the frame to see how clients cope)\n"
    "  --region-size N      size of the region in bytes (default 28 + data length)\n"
    "  --then MODE          with one frame: wait (default) until stopped; hold: keep the\n"
    "                       frame mutex until stopped or killed; abandon: exit 300 ms\n"
    "                       later, still holding it\n"
    "  --capture-region N   first create the capture flag region with N bytes\n"
    "  --read-capture-flag  print the capture flag and exit (exit code 3: no region)\n"
    "  --ready NAME         set the named event NAME once the first frame is written\n"
    "  --stop-after MS      stop as Ctrl+C does after MS milliseconds\n"
    "  --help               show this text\n";

namespace {

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10. Empty
// text fails because strtoll moves nowhere, and "12k" fails because something is left after the
// number. A number too large for long long is clamped to its limit, not refused.
bool ParseNumber(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 0);
  return end != text && *end == '\0';
}

// Returns 2, the exit code for a bad command line, so that a caller can print and leave in one
// return statement.
int Fail(const char* message, const std::string& detail = "") {
  std::fprintf(stderr, "producer: %s%s\n", message, detail.c_str());
  return 2;
}

// Runs once every option is known, since they may come in any order and depend on each other: a
// height of -480 is right for --stdin with rgb24 and wrong for a test card. The first rule broken
// is the one reported.
int Check(const ProducerOptions& o) {
  // Zero is how the parser marks a camera number outside 1 to 8.
  if (o.camera == 0) return Fail("--camera takes a camera number, 1 to 8");
  if (o.then != "wait" && o.then != "hold" && o.then != "abandon") return Fail("--then takes wait, hold or abandon");
  // The camera paces by the header's interval, 10 ms to 1 s; NaN is refused too.
  if (o.fps != 0 && !(o.fps >= 1 && o.fps <= 100)) return Fail("--fps takes 0, or 1 to 100");
  if (o.piped != nullptr && o.picture != Picture::Stdin) return Fail("--pix-fmt describes frames read with --stdin");
  // These two send bytes as they are, so they need neither a known format nor a sensible size.
  // Returning here is what lets an unknown header code through, and it must come before the null
  // check on the format.
  if (o.picture == Picture::Bytes || o.picture == Picture::Raw) return 0;
  if (o.format == nullptr) return Fail("pictures need a known format: ", FrameFormatNames());
  if (o.format->passThrough) return Fail("mjpg and h264 take their bytes from a file: --file PATH");
  // A PNG is left out of the size rules below; LoadSource turns down a picture that does not suit
  // the format.
  const bool sized = o.picture == Picture::Card || o.picture == Picture::Stdin;
  // The camera's RGB layout may be top-down (a negative height) on input.
  const bool topDown = o.picture == Picture::Stdin && o.piped == nullptr && o.height < 0 &&
                       (o.formatCode == 1 || o.formatCode == 2);
  // With --stdin --format rgb24, a height of -480 becomes 480 rows and passes. With --pix-fmt it
  // stays -480 and is refused below, because SentGeometry does the negating for ffmpeg's frames
  // itself.
  const int32_t rows = topDown ? -o.height : o.height;
  // At the limit a frame has 16384 x 16384 pixels, which at 4 bytes each is 2^30 bytes and still
  // fits the header's int32_t byte count.
  if (sized && (o.width <= 0 || rows <= 0 || o.width > 16384 || rows > 16384)) {
    return Fail("width and height must be between 1 and 16384 (with --stdin --format rgb24 or rgb32, a negative "
                "height means top-down rows)");
  }
  if (sized && o.format->evenWidth && o.width % 2 != 0) {
    return Fail("this format shares chroma between pixel pairs: the width must be even");
  }
  if (sized && o.format->evenHeight && o.height % 2 != 0) {
    return Fail("this format shares chroma between row pairs: the height must be even");
  }
  return 0;
}

}  // namespace

// Reads the arguments from left to right, so a repeated option takes its last value. It stops at
// the first error, leaving the options half filled, so they are usable only when 0 is returned.
int ParseProducerOptions(int argc, char** argv, ProducerOptions& o) {
  // Looks up the default code first, so that a run without --format or --pix-fmt does not reach
  // Check with a null format.
  o.format = FrameFormatForCode(o.formatCode);
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      std::fputs(kProducerUsage, stdout);
      return -1;
    }
    // Options without a value must be handled before the value is fetched below, or they would
    // swallow the argument after them.
    if (flag == "--read-capture-flag") {
      o.readCaptureFlag = true;
      continue;
    }
    if (flag == "--stdin") {
      o.picture = Picture::Stdin;
      continue;
    }
    if (i + 1 >= argc) return Fail("this option needs a value: ", flag);
    // The next argument is taken whatever it looks like, so "--height -480" works although the
    // value starts with a dash.
    const std::string value = argv[++i];
    if (flag == "--then") {
      o.then = value;
    } else if (flag == "--ready") {
      o.readyEvent = value;
    } else if (flag == "--format") {
      long long code = 0;
      // A number is tried before a name. An unknown code is kept with a null format, which Check
      // accepts only for the bytes pattern and for raw files.
      if (ParseNumber(value.c_str(), code)) {
        o.formatCode = int32_t(code);
        o.format = FrameFormatForCode(o.formatCode);
      } else if (const FrameFormat* format = FindFrameFormat(value)) {
        o.format = format;
        o.formatCode = format->code;
      } else {
        return Fail("unknown format: ", value + " (known: " + FrameFormatNames() + ")");
      }
    } else if (flag == "--pix-fmt") {
      o.piped = FindPipedLayout(value);
      if (o.piped == nullptr) return Fail("unknown --pix-fmt: ", value + " (known: " + PipedLayoutNames() + ")");
      // The header code comes from the layout the camera is sent, not from ffmpeg's name: bgra and
      // bgr0 both end up as Rgb32.
      o.formatCode = int32_t(o.piped->sent);
      o.format = FrameFormatForCode(o.formatCode);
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
      // The length test comes first because substr would throw for a path shorter than four
      // characters. Only these two spellings count, so "a.Png" is sent as raw bytes.
      const bool png = value.size() > 4 && (value.substr(value.size() - 4) == ".png" ||
                                            value.substr(value.size() - 4) == ".PNG");
      o.picture = png ? Picture::Png : Picture::Raw;
    } else if (flag == "--fps") {
      char* end = nullptr;
      // strtod also accepts "nan" and "inf"; Check's range test refuses both.
      o.fps = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0') return Fail("--fps wants a number, not ", value);
    } else {
      // What is left takes a whole number. A camera number outside 1 to 8 is stored as 0, so
      // "--camera 9" is reported by Check and not here.
      long long number = 0;
      if (!ParseNumber(value.c_str(), number)) return Fail("this option wants a number: ", flag + " " + value);
      if (flag == "--width") o.width = int32_t(number);
      else if (flag == "--height") o.height = int32_t(number);
      else if (flag == "--data-length") o.dataLength = number;
      else if (flag == "--region-size") o.regionSize = number;
      else if (flag == "--seed") o.seed = uint32_t(number);
      else if (flag == "--capture-region") o.captureRegionSize = number;
      else if (flag == "--stop-after") o.stopAfterMs = number;
      else if (flag == "--camera") o.camera = int(number < 1 || number > 8 ? 0 : number);
      else return Fail("unknown option: ", flag + " (see --help)");
    }
  }
  return Check(o);
}

/*
 * Turns the process's arguments into a CommandLine of choices and lays those over the kept
 * settings. ParseProcessCommandLine splits the system's command line and hands the words to
 * ParseCommandLine, which stops at the first one it cannot take and puts the reason in `error`.
 * ApplyCommandLine then overrides only what was named. Number ranges come from the setting table
 * for the checks, the messages and the usage text alike, so the three agree.
 */
#include "producer_app/settings/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "producer_app/settings/setting_table.h"
#include "win32/local_memory.h"

namespace producer_app {

std::wstring CommandLineUsage() {
  return L"Usage: quorvia-producer [options]\n"
         L"  --source SOURCE   what the camera shows:\n"
         L"                      device:NAME    a video input device by its name\n"
         L"                      screen[:N]     the whole of monitor N (1, the primary one, by default)\n"
         L"                      window:TITLE   the window with this title\n"
         L"                      picture:PATH   a PNG, JPEG or BMP file\n"
         L"                      file:PATH      a video file, looping\n"
         L"  --camera K        feed camera K (" + kCameraSetting.RangeText() + L"; " +
         std::to_wstring(kCameraSetting.defaultValue) + L" by default)\n"
         L"  --size WxH        send at this size (the source's own by default):\n"
         L"                    " + SizeLimitText() + L"\n"
         L"  --fps N           send N frames a second, " + kRateSetting.RangeText() +
         L" (the source's own by default)\n"
         L"  --mirror          flip the picture left to right\n"
         L"  --effect EFFECT   the camera's background: none, blur (the person kept sharp),\n"
         L"                      or replace:PATH (a PNG, JPEG or BMP file behind the person)\n"
         L"  --start           start the virtual camera at once\n"
         L"  --minimized       start in the notification area\n"
         L"  --help            print these options and exit\n"
         L"What the command line names is used for this run only; the window's own\n"
         L"choices are kept for the next start.\n";
}

namespace {

// Digits only, at most 9 of them: any larger number is out of every range.
bool ParseDigits(const std::wstring& text, int64_t& value) {
  // The length is checked before any arithmetic, so the sum cannot overflow. Signs and spaces fail
  // as non-digits, leading zeros pass ("0720" is 720), and `value` is left alone on failure.
  if (text.empty() || text.size() > 9) return false;
  int64_t number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + (c - L'0');
  }
  value = number;
  return true;
}

bool ParseNumber(const std::wstring& text, const NumberSetting& setting, int& value) {
  int64_t number = 0;
  // The range is checked on the 64-bit number, before it is narrowed to int.
  if (!ParseDigits(text, number) || !setting.Takes(number)) return false;
  value = static_cast<int>(number);
  return true;
}

// Empty when `text` is a size the camera takes; else the words why not.
std::wstring ParseSize(const std::wstring& text, OutputSize& size) {
  // Split at the first x of either case. "1280x720x2" leaves "720x2" as the height and "x720"
  // leaves an empty width; ParseDigits refuses both.
  const size_t cross = text.find_first_of(L"xX");
  int64_t width = 0, height = 0;
  if (cross == std::wstring::npos || !ParseDigits(text.substr(0, cross), width) ||
      !ParseDigits(text.substr(cross + 1), height)) {
    return L"--size takes WIDTHxHEIGHT, such as 1280x720.";
  }
  if (!IsSendableSize(width, height)) {
    return L"--size " + text + L" is not a size the camera takes: " + SizeLimitText() + L".";
  }
  size = {static_cast<int>(width), static_cast<int>(height)};
  return L"";
}

}  // namespace

// Options are read left to right, and a value given twice keeps the later one. --help does not end
// the reading, so a wrong option after it still sets `error` beside `help`.
CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine result;
  auto fail = [&](const std::wstring& words) {
    if (result.error.empty()) result.error = words;
    // Returns a copy that still holds the options read before the failure, so `error` has to be
    // looked at before the rest is used.
    return result;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (option == L"--help" || option == L"-h" || option == L"/?") {
      result.help = true;
    } else if (option == L"--mirror") {
      result.mirror = true;
    } else if (option == L"--start") {
      result.start = true;
    } else if (option == L"--minimized") {
      result.minimized = true;
    } else if (option == L"--source" || option == L"--camera" || option == L"--size" || option == L"--fps" ||
               option == L"--effect") {
      if (!hasValue) return fail(option + L" needs a value.");
      // The next word is the value whatever it looks like: in "--source --mirror" the second word
      // goes to ParseSourceText and does not turn mirroring on.
      const std::wstring& value = arguments[++i];
      if (option == L"--source") {
        result.source = ParseSourceText(value);
        if (!result.source) return fail(L"--source " + value + L" is not device:NAME, screen[:N], window:TITLE, picture:PATH or file:PATH.");
      } else if (option == L"--effect") {
        result.effect = ParseEffectText(value);
        if (!result.effect) return fail(L"--effect " + value + L" is not none, blur or replace:PATH.");
      } else if (option == L"--camera") {
        int camera = 0;
        if (!ParseNumber(value, kCameraSetting, camera)) {
          return fail(L"--camera takes a camera number from " + kCameraSetting.RangeText() + L".");
        }
        result.camera = camera;
      } else if (option == L"--size") {
        OutputSize size;
        const std::wstring problem = ParseSize(value, size);
        if (!problem.empty()) return fail(problem);
        result.size = size;
      } else {
        int fps = 0;
        if (!ParseNumber(value, kRateSetting, fps)) {
          return fail(L"--fps takes a rate from " + kRateSetting.RangeText() + L".");
        }
        result.fps = fps;
      }
    } else {
      return fail(L"Unknown option " + option + L" (see --help).");
    }
  }
  return result;
}

CommandLine ParseProcessCommandLine() {
  int count = 0;
  win32::LocalMemory memory;
  // The pointers and the strings they point to lie in one block, which `memory` takes over; the
  // words are therefore copied into `arguments` before this function returns.
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  *memory.Put() = words;
  std::vector<std::wstring> arguments;
  // Word 0 is the program's own name. If the split failed, `words` is null and parsing goes on
  // with no arguments, which leaves every choice unnamed.
  for (int i = 1; words != nullptr && i < count; ++i) arguments.emplace_back(words[i]);
  return ParseCommandLine(arguments);
}

// Works on its own copy, so the caller's settings stay as they were. `error` and `help` are not
// looked at here.
AppSettings ApplyCommandLine(AppSettings settings, const CommandLine& commandLine) {
  if (commandLine.source) {
    // A mode belongs to the device it was chosen for, so another source drops it; naming the
    // source already kept leaves its mode in place.
    if (*commandLine.source != settings.source) settings.mode = {};
    settings.source = *commandLine.source;
  }
  // Has to come before the effect below, because Effect() picks the entry by settings.camera:
  // "--camera 2 --effect blur" must change effects[1], not the entry of the camera kept before.
  if (commandLine.camera) settings.camera = *commandLine.camera;
  if (commandLine.size) settings.output.size = *commandLine.size;
  if (commandLine.fps) settings.output.fps = *commandLine.fps;
  // The option can only turn mirroring on; without it the kept choice stands.
  if (commandLine.mirror) settings.mirror = true;
  if (commandLine.effect) {
    // The strength stays the camera's own; the command line names the kind.
    const int strength = settings.Effect().blurStrength;
    // This assignment replaces the whole choice, strength included, which is why the strength is
    // saved before it and put back after.
    settings.Effect() = *commandLine.effect;
    settings.Effect().blurStrength = strength;
  }
  return settings;
}

}  // namespace producer_app

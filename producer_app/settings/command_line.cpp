#include "producer_app/settings/command_line.h"

#include <windows.h>
#include <shellapi.h>


#include "win32/local_memory.h"

namespace producer_app {

const wchar_t kCommandLineUsage[] =
    L"Usage: quorvia-producer [options]\n"
    L"  --source SOURCE   what the camera shows:\n"
    L"                      device:NAME    a video input device by its name\n"
    L"                      screen[:N]     the whole of monitor N (1, the primary one, by default)\n"
    L"                      window:TITLE   the window with this title\n"
    L"                      picture:PATH   a PNG, JPEG or BMP file\n"
    L"                      file:PATH      a video file, looping\n"
    L"  --camera K        feed camera K (1 to 8; 1 by default)\n"
    L"  --size WxH        send at this size (the source's own by default)\n"
    L"  --fps N           send N frames a second, 1 to 100 (the source's own by default)\n"
    L"  --mirror          flip the picture left to right\n"
    L"  --effect EFFECT   the camera's background: none, blur (the person kept sharp),\n"
    L"                      or replace:PATH (a PNG, JPEG or BMP file behind the person)\n"
    L"  --start           start the virtual camera at once\n"
    L"  --minimized       start in the notification area\n"
    L"  --help            print these options and exit\n"
    L"What the command line names is used for this run only; the window's own\n"
    L"choices are kept for the next start.\n";

namespace {

bool ParseNumber(const std::wstring& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + (c - L'0');
  }
  if (number < low || number > high) return false;
  value = number;
  return true;
}

bool ParseSize(const std::wstring& text, OutputSize& size) {
  const size_t cross = text.find_first_of(L"xX");
  if (cross == std::wstring::npos) return false;
  int width = 0, height = 0;
  if (!ParseNumber(text.substr(0, cross), 2, 16384, width) ||
      !ParseNumber(text.substr(cross + 1), 2, 16384, height)) {
    return false;
  }
  size = {width, height};
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine result;
  auto fail = [&](const std::wstring& words) {
    if (result.error.empty()) result.error = words;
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
      const std::wstring& value = arguments[++i];
      if (option == L"--source") {
        result.source = ParseSourceText(value);
        if (!result.source) return fail(L"--source " + value + L" is not device:NAME, screen[:N], window:TITLE, picture:PATH or file:PATH.");
      } else if (option == L"--effect") {
        result.effect = ParseEffectText(value);
        if (!result.effect) return fail(L"--effect " + value + L" is not none, blur or replace:PATH.");
      } else if (option == L"--camera") {
        int camera = 0;
        if (!ParseNumber(value, 1, 8, camera)) return fail(L"--camera takes a camera number from 1 to 8.");
        result.camera = camera;
      } else if (option == L"--size") {
        OutputSize size;
        if (!ParseSize(value, size)) return fail(L"--size takes WIDTHxHEIGHT, such as 1280x720.");
        result.size = size;
      } else {
        int fps = 0;
        if (!ParseNumber(value, 1, 100, fps)) return fail(L"--fps takes a rate from 1 to 100.");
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
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  *memory.Put() = words;
  std::vector<std::wstring> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) arguments.emplace_back(words[i]);
  return ParseCommandLine(arguments);
}

AppSettings ApplyCommandLine(AppSettings settings, const CommandLine& commandLine) {
  if (commandLine.source) {
    if (*commandLine.source != settings.source) settings.mode = {};
    settings.source = *commandLine.source;
  }
  if (commandLine.camera) settings.camera = *commandLine.camera;
  if (commandLine.size) settings.output.size = *commandLine.size;
  if (commandLine.fps) settings.output.fps = *commandLine.fps;
  if (commandLine.mirror) settings.mirror = true;
  if (commandLine.effect) {
    // The strength stays the camera's own; the command line names the kind.
    const int strength = settings.Effect().blurStrength;
    settings.Effect() = *commandLine.effect;
    settings.Effect().blurStrength = strength;
  }
  return settings;
}

}  // namespace producer_app

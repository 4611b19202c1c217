/*
 * Sends text to the standard stream the caller picks. WriteText expands the line ends first, then
 * asks the handle itself whether it is a console: a console gets the wide text in chunks, while a
 * file or pipe gets it converted to UTF-8. Nothing is returned, so a missing handle or a failed
 * write just ends the output.
 */
#include "console/console_text.h"

#include <windows.h>

#include <string>

namespace {

std::wstring WithWindowsLineEnds(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size() + 8);
  for (wchar_t c : text) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  return lines;
}

void WriteToConsole(HANDLE console, const std::wstring& text) {
  const wchar_t* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    // A call may take fewer characters than it was offered, so the loop advances by what was
    // written. 20000 characters go out as 16384 and then 3616 when both calls write in full.
    const DWORD chunk = DWORD(left < 16384 ? left : 16384);
    if (!WriteConsoleW(console, next, chunk, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

void WriteUtf8(HANDLE file, const std::wstring& text) {
  if (text.empty()) return;
  // This first call only measures. The length is passed explicitly, so no terminator is counted or
  // written.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), bytes, nullptr, nullptr);
  const char* next = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(file, next, DWORD(left), &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

}  // namespace

void WriteText(std::wstring_view text, bool toError) {
  const HANDLE handle = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const std::wstring lines = WithWindowsLineEnds(text);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, lines);
  } else {
    WriteUtf8(handle, lines);
  }
}

// Which source the camera shows, as the user picks it and as the command
// line and the settings write it: "device:NAME", "screen" or "screen:N"
// (monitor N, from 1), "window:TITLE", "picture:PATH", "file:PATH".
#pragma once

#include <optional>
#include <string>

namespace producer_app {

enum class SourceKind { Device, Screen, Window, Picture, File };

struct SourceChoice {
  SourceKind kind = SourceKind::Screen;
  // The device's name, the window's title or the file's path; empty for
  // the screen, whose monitor is `monitor`.
  std::wstring name;
  int monitor = 1;  // 1 is the primary monitor

  bool operator==(const SourceChoice& other) const {
    return kind == other.kind && name == other.name && (kind != SourceKind::Screen || monitor == other.monitor);
  }
  bool operator!=(const SourceChoice& other) const { return !(*this == other); }
};

// "device:Quorvia Camera 2", "screen:2", "picture:C:\\a.png", ...
std::wstring FormatSourceText(const SourceChoice& choice);

// Nothing for text that is none of the forms above (an empty name, a
// monitor that is not a number from 1).
std::optional<SourceChoice> ParseSourceText(const std::wstring& text);

// Words for a list or a status line: "Screen 1", "Window \"Notes\"", ...
std::wstring DescribeSource(const SourceChoice& choice);

}  // namespace producer_app

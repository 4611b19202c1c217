/*
 * Turns a source choice into its text form and back, and into words for display. One table of
 * prefixes serves both directions; the screen is handled apart because it carries a number instead
 * of a name. Formatting does not check the name, so a choice of another kind with an empty name
 * gives text that parsing refuses.
 */
#include "producer_app/sources/source_choice.h"

#include <cwchar>

namespace producer_app {
namespace {

struct KindName {
  SourceKind kind;
  const wchar_t* prefix;
};
constexpr KindName kKindNames[] = {
    {SourceKind::Device, L"device"}, {SourceKind::Screen, L"screen"}, {SourceKind::Window, L"window"},
    {SourceKind::Picture, L"picture"}, {SourceKind::File, L"file"},
};

const wchar_t* PrefixOf(SourceKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.prefix;
  }
  return L"screen";
}

std::optional<int> ParseMonitor(const std::wstring& text) {
  // Two digits at most keep the number within 99, clear of overflow: "12" builds up as 1, then 12.
  // "0" and "00" pass here and are refused after the loop.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + (c - L'0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

}  // namespace

std::wstring FormatSourceText(const SourceChoice& choice) {
  if (choice.kind == SourceKind::Screen) return L"screen:" + std::to_wstring(choice.monitor);
  return std::wstring(PrefixOf(choice.kind)) + L":" + choice.name;
}

std::optional<SourceChoice> ParseSourceText(const std::wstring& text) {
  const size_t colon = text.find(L':');
  // Only the first colon splits, so "picture:C:\a.png" keeps "C:\a.png" as its name; with no colon
  // the whole text is the prefix.
  const std::wstring prefix = text.substr(0, colon);
  const std::wstring rest = colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
  for (const KindName& entry : kKindNames) {
    if (_wcsicmp(prefix.c_str(), entry.prefix) != 0) continue;
    SourceChoice choice;
    choice.kind = entry.kind;
    if (entry.kind == SourceKind::Screen) {
      // A bare "screen" keeps the default monitor 1, while "screen:" has an empty number and is
      // refused.
      if (colon == std::wstring::npos) return choice;
      std::optional<int> monitor = ParseMonitor(rest);
      if (!monitor) return std::nullopt;
      choice.monitor = *monitor;
      return choice;
    }
    if (rest.empty()) return std::nullopt;
    choice.name = rest;
    return choice;
  }
  return std::nullopt;
}

std::wstring DescribeSource(const SourceChoice& choice) {
  switch (choice.kind) {
    case SourceKind::Device: return choice.name;
    case SourceKind::Screen: return L"Screen " + std::to_wstring(choice.monitor);
    case SourceKind::Window: return L"Window \"" + choice.name + L"\"";
    case SourceKind::Picture: return choice.name.empty() ? L"Picture file..." : L"Picture " + choice.name;
    case SourceKind::File: return choice.name.empty() ? L"Video file..." : L"Video file " + choice.name;
  }
  return L"";
}

}  // namespace producer_app

// The application's command line, for scripts and tests. Whatever it names
// overrides the settings for that run only.
//
//   --source device:NAME | screen[:N] | window:TITLE | picture:PATH | file:PATH
//   --camera K  --size WxH  --fps N  --mirror  --effect none|blur|replace:PATH
//   --start  --minimized  --help
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "producer_app/settings/app_settings.h"

namespace producer_app {

struct CommandLine {
  std::optional<SourceChoice> source;
  std::optional<int> camera;
  std::optional<OutputSize> size;
  std::optional<int> fps;
  bool mirror = false;
  std::optional<EffectChoice> effect;  // for the camera fed
  bool start = false;      // start sending at once
  bool minimized = false;  // start in the notification area
  bool help = false;
  std::wstring error;      // words for the first option that could not be read; empty when all could
};

// The options' words, as --help prints them, with the limits of the
// settings' table.
std::wstring CommandLineUsage();

// `arguments` without the program's name.
CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

// The process's own command line, split as Windows splits it.
CommandLine ParseProcessCommandLine();

// `settings` with what the command line names put over them.
AppSettings ApplyCommandLine(AppSettings settings, const CommandLine& commandLine);

}  // namespace producer_app

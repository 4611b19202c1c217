// Text for the user on standard output or error: wide text that reaches
// them whole, whatever characters a path holds and whatever code page the
// console uses (quorvia-setup's report, the application's command line).
// Called from one thread at a time.
#pragma once

#include <string_view>

// Writes `text` to standard output (or to standard error with `toError`):
// through the console's wide API when the handle is a console, and as UTF-8
// bytes when it is redirected to a file or a pipe. Each "\n" becomes "\r\n",
// as Windows tools write lines.
void WriteText(std::wstring_view text, bool toError = false);

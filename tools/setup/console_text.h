// quorvia-setup's output: wide text that reaches the user whole, whatever
// characters a path holds and whatever code page the console uses. Called
// from the tool's one thread.
#pragma once

#include <string_view>

// Writes `text` to standard output (or to standard error with `toError`):
// through the console's wide API when the handle is a console, and as UTF-8
// bytes when it is redirected to a file or a pipe. Each "\n" becomes "\r\n",
// as Windows tools write lines.
void WriteText(std::wstring_view text, bool toError = false);

// The Start menu's "Quorvia Producer" shortcut to quorvia-producer.exe of
// the machine's own architecture, in the package's x64\ (64-bit Windows)
// or x86\ folder beside quorvia-setup.exe. Install registers the cameras for
// every user of the machine, as administrator, so the shortcut goes into
// the Start menu of all users (FOLDERID_CommonPrograms) too.
//
// Threads: the tool's one thread; initialises COM for its own calls.
#pragma once

#include <string>

struct ShortcutResult {
  bool ok;            // false: something is wrong, and `line` says what
  std::wstring line;  // what to print
};

// Makes (or makes again) the shortcut to `folder`quorvia-producer.exe,
// `folder` being the machine's architecture's folder (with a trailing
// "\"); when the program is missing, says so and makes none, which is no
// failure.
ShortcutResult AddProducerShortcut(const std::wstring& folder);

// Deletes the shortcut, if there is one.
ShortcutResult RemoveProducerShortcut();

// What the shortcut opens, as status prints it.
ShortcutResult ProducerShortcutStatus();

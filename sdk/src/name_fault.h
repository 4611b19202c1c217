// Why one of a camera's mutex names cannot be had. Any process, of any user
// and session, may create an object in the global namespace before the
// camera's own: then opening it fails with ERROR_INVALID_HANDLE when the
// name holds an object of another kind, and with ERROR_ACCESS_DENIED when
// it holds one this account may not open with the rights the SDK asks for
// (another account's, or one whose descriptor admits nobody). Asks without
// creating anything. The SDK asks after a refusal, so that it says
// what is true instead of "another producer" or "held for over a second".
//
// Threads: any.
#pragma once

#include <windows.h>

enum class NameFault {
  kNone,        // a mutex of this name can be created or opened
  kOtherKind,   // an object of another kind holds the name
  kDenied,      // an object this account may not open holds it
};

// `access`: what the SDK asks for when it opens that mutex.
NameFault MutexNameFault(const wchar_t* name, DWORD access);

// A Win32 error code as quorvia-setup prints it: the number, for searching,
// and the system's own sentence, for reading. Any thread.
#pragma once

#include <windows.h>

#include <string>

// "error 193: probe.exe is not a valid Win32 application.": the sentence
// without its line end, `subject` standing in for the "%1" that some
// sentences hold; the number alone when the system has no text for it.
std::wstring Win32ErrorText(DWORD error, const std::wstring& subject);

// An HRESULT as "0x80070005", for searching.
std::wstring HresultText(HRESULT result);

/*
 * Turns error codes into message text, with the system's sentence for a Win32 code.
 */
#include "tools/setup/error_text.h"

#include <iterator>

std::wstring Win32ErrorText(DWORD error, const std::wstring& subject) {
  std::wstring text = L"error " + std::to_wstring(error);
  wchar_t sentence[512] = {};
  // No insert arguments are passed, so inserts are ignored and "%1" survives for the loop below.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), sentence, DWORD(std::size(sentence)), nullptr);
  std::wstring said(sentence, length);
  while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' ')) said.pop_back();
  // The search resumes after the inserted subject, so a "%1" inside it cannot loop forever.
  for (size_t at = said.find(L"%1"); at != std::wstring::npos; at = said.find(L"%1", at + subject.size())) {
    said.replace(at, 2, subject);
  }
  if (!said.empty()) text += L": " + said;
  return text;
}

std::wstring HresultText(HRESULT result) {
  wchar_t text[16];
  wsprintfW(text, L"0x%08lX", static_cast<unsigned long>(result));
  return text;
}

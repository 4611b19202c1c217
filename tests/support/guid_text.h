// A GUID as the registry writes it: "{8E14549A-DB61-...}".
#pragma once

#include <objbase.h>

#include <string>

inline std::wstring GuidText(REFGUID guid) {
  wchar_t text[39] = {};
  StringFromGUID2(guid, text, 39);
  return text;
}

// The COM server keys of a class under HKEY_CLASSES_ROOT\CLSID.
#pragma once

#include <windows.h>

#include <string>

namespace dshow {

// "CLSID\{clsid}", the class's key under HKEY_CLASSES_ROOT.
std::wstring ClassKeyPath(REFCLSID clsid);

// Writes CLSID\{clsid} (description), its server-type subkey (path) and the
// subkey's ThreadingModel. A failing registry call's error comes back as
// 0x80070000 | error; keys written before it stay.
HRESULT AMovieSetupRegisterServer(REFCLSID clsid, const wchar_t* description, const wchar_t* path,
                                  const wchar_t* threadingModel, const wchar_t* serverType);
// Deletes CLSID\{clsid} with every subkey. S_OK also when there was none;
// the registry's error otherwise (access denied, for one).
HRESULT AMovieSetupUnregisterServer(REFCLSID clsid);

}  // namespace dshow

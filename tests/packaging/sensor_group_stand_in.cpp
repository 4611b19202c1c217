// Stands in for Windows 11's mfsensorgroup.dll in the setup tool's tests
// (placed in the test prefix's system folder, where setup looks for it):
// MFCreateVirtualCamera hands out a virtual camera that writes each call
// setup makes, one line each, to the file QUORVIA_SENSOR_LOG names. The
// camera "exists" while the file QUORVIA_SENSOR_LOG.camera does: Start
// makes it and gives the camera its symbolic link, Remove deletes it and
// says whether the source's class was still there.
// QUORVIA_SENSOR_FAIL=Call=0xHRESULT makes that call (MFCreateVirtualCamera,
// Start or Remove) fail with that result.
#include <windows.h>
#include <mfapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "dshow/com_ptr.h"
#include "tools/setup/virtual_camera_interface.h"
#include "win32/registry_key.h"

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t text[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, text, 1024);
  return length > 0 && length < 1024 ? text : L"";
}

void Log(const std::wstring& line) {
  const std::wstring path = Environment(L"QUORVIA_SENSOR_LOG");
  if (path.empty()) return;
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), bytes, nullptr, nullptr);
  std::fprintf(file, "%s\n", text.c_str());
  std::fclose(file);
}

std::wstring CameraFile() { return Environment(L"QUORVIA_SENSOR_LOG") + L".camera"; }

// The result the environment asks `call` to fail with, or S_OK.
HRESULT Forced(const wchar_t* call) {
  const std::wstring fail = Environment(L"QUORVIA_SENSOR_FAIL");
  const std::wstring prefix = std::wstring(call) + L"=";
  if (fail.compare(0, prefix.size(), prefix) != 0) return S_OK;
  return HRESULT(std::wcstoul(fail.c_str() + prefix.size(), nullptr, 16));
}

std::wstring GuidText(REFGUID guid) {
  wchar_t text[39] = {};
  StringFromGUID2(guid, text, 39);
  return text;
}

constexpr wchar_t kSourceClassKey[] = L"Software\\Classes\\CLSID\\{F4959070-C4EC-4420-831E-209A267E13C7}";
constexpr wchar_t kLink[] = L"\\\\?\\SWD#VCAMDEVAPI#stand-in#{e5323777-f976-4f5b-9b55-b94699c46e44}";

class StandInCamera final : public VirtualCamera {
 public:
  explicit StandInCamera(dshow::ComPtr<IMFAttributes> store) : store_(std::move(store)) {
    // A camera opened again carries its link, as a started one does.
    if (GetFileAttributesW(CameraFile().c_str()) != INVALID_FILE_ATTRIBUTES) {
      store_->SetString(kSymbolicLinkAttribute, kLink);
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (iid == IID_IUnknown || iid == __uuidof(IMFAttributes) || iid == __uuidof(VirtualCamera)) {
      *result = static_cast<VirtualCamera*>(this);
      AddRef();
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

#define STAND_IN_FORWARD(name, params, args) \
  HRESULT STDMETHODCALLTYPE name params override { return store_->name args; }
  STAND_IN_FORWARD(GetItem, (REFGUID k, PROPVARIANT* v), (k, v))
  STAND_IN_FORWARD(GetItemType, (REFGUID k, MF_ATTRIBUTE_TYPE* t), (k, t))
  STAND_IN_FORWARD(CompareItem, (REFGUID k, REFPROPVARIANT v, WINBOOL* r), (k, v, r))
  STAND_IN_FORWARD(Compare, (IMFAttributes* a, MF_ATTRIBUTES_MATCH_TYPE t, WINBOOL* r), (a, t, r))
  STAND_IN_FORWARD(GetUINT32, (REFGUID k, UINT32* v), (k, v))
  STAND_IN_FORWARD(GetUINT64, (REFGUID k, UINT64* v), (k, v))
  STAND_IN_FORWARD(GetDouble, (REFGUID k, double* v), (k, v))
  STAND_IN_FORWARD(GetGUID, (REFGUID k, GUID* v), (k, v))
  STAND_IN_FORWARD(GetStringLength, (REFGUID k, UINT32* l), (k, l))
  STAND_IN_FORWARD(GetString, (REFGUID k, LPWSTR v, UINT32 s, UINT32* l), (k, v, s, l))
  STAND_IN_FORWARD(GetAllocatedString, (REFGUID k, LPWSTR* v, UINT32* l), (k, v, l))
  STAND_IN_FORWARD(GetBlobSize, (REFGUID k, UINT32* s), (k, s))
  STAND_IN_FORWARD(GetBlob, (REFGUID k, UINT8* b, UINT32 s, UINT32* w), (k, b, s, w))
  STAND_IN_FORWARD(GetAllocatedBlob, (REFGUID k, UINT8** b, UINT32* s), (k, b, s))
  STAND_IN_FORWARD(GetUnknown, (REFGUID k, REFIID i, LPVOID* r), (k, i, r))
  STAND_IN_FORWARD(SetItem, (REFGUID k, REFPROPVARIANT v), (k, v))
  STAND_IN_FORWARD(DeleteItem, (REFGUID k), (k))
  STAND_IN_FORWARD(DeleteAllItems, (), ())
  STAND_IN_FORWARD(SetUINT32, (REFGUID k, UINT32 v), (k, v))
  STAND_IN_FORWARD(SetUINT64, (REFGUID k, UINT64 v), (k, v))
  STAND_IN_FORWARD(SetDouble, (REFGUID k, double v), (k, v))
  STAND_IN_FORWARD(SetGUID, (REFGUID k, REFGUID v), (k, v))
  STAND_IN_FORWARD(SetString, (REFGUID k, LPCWSTR v), (k, v))
  STAND_IN_FORWARD(SetBlob, (REFGUID k, const UINT8* b, UINT32 s), (k, b, s))
  STAND_IN_FORWARD(SetUnknown, (REFGUID k, IUnknown* u), (k, u))
  STAND_IN_FORWARD(LockStore, (), ())
  STAND_IN_FORWARD(UnlockStore, (), ())
  STAND_IN_FORWARD(GetCount, (UINT32* c), (c))
  STAND_IN_FORWARD(GetItemByIndex, (UINT32 i, GUID* k, PROPVARIANT* v), (i, k, v))
  STAND_IN_FORWARD(CopyAllItems, (IMFAttributes* d), (d))
#undef STAND_IN_FORWARD

  HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR) override { return Logged(L"AddDeviceSourceInfo", E_NOTIMPL); }
  HRESULT STDMETHODCALLTYPE AddProperty(const void*, ULONG, const BYTE*, ULONG) override {
    return Logged(L"AddProperty", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR, LPCWSTR, DWORD, const BYTE*, ULONG) override {
    return Logged(L"AddRegistryEntry", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE Start(IUnknown*) override {
    const HRESULT result = Forced(L"Start");
    if (SUCCEEDED(result)) {
      FILE* file = _wfopen(CameraFile().c_str(), L"w");
      if (file != nullptr) std::fclose(file);
      store_->SetString(kSymbolicLinkAttribute, kLink);
    }
    return Logged(L"Start", result);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return Logged(L"Stop", S_OK); }
  // Says whether the source's class was still registered when the camera
  // went, as the Frame Server needs it to be.
  HRESULT STDMETHODCALLTYPE Remove() override {
    const HRESULT result = Forced(L"Remove");
    if (SUCCEEDED(result)) DeleteFileW(CameraFile().c_str());
    win32::RegistryKey key;
    const bool classThere = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceClassKey, 0, KEY_READ | KEY_WOW64_64KEY,
                                          key.Put()) == ERROR_SUCCESS;
    return Logged(classThere ? L"Remove class=present" : L"Remove class=gone", result);
  }
  HRESULT STDMETHODCALLTYPE GetMediaSource(IUnknown**) override { return Logged(L"GetMediaSource", E_NOTIMPL); }
  HRESULT STDMETHODCALLTYPE SendCameraProperty(REFGUID, ULONG, ULONG, void*, ULONG, void*, ULONG, ULONG*) override {
    return Logged(L"SendCameraProperty", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE CreateSyncEvent(REFGUID, ULONG, ULONG, HANDLE, IUnknown**) override {
    return Logged(L"CreateSyncEvent", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(REFGUID, ULONG, ULONG, HANDLE, LONG, IUnknown**) override {
    return Logged(L"CreateSyncSemaphore", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return Logged(L"Shutdown", S_OK); }

 private:
  ~StandInCamera() = default;
  static HRESULT Logged(const wchar_t* call, HRESULT result) {
    wchar_t text[16];
    wsprintfW(text, L" 0x%08lX", static_cast<unsigned long>(result));
    Log(call + std::wstring(text));
    return result;
  }

  dshow::ComPtr<IMFAttributes> store_;
  LONG references_ = 1;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE MFCreateVirtualCamera(
    VirtualCameraType type, VirtualCameraLifetime lifetime, VirtualCameraAccess access, LPCWSTR name,
    LPCWSTR source, const GUID* categories, ULONG categoryCount, VirtualCamera** camera) {
  std::wstring line = L"MFCreateVirtualCamera type=" + std::to_wstring(type) + L" lifetime=" +
                      std::to_wstring(lifetime) + L" access=" + std::to_wstring(access) + L" name=" +
                      (name ? name : L"(null)") + L" source=" + (source ? source : L"(null)") + L" categories=";
  for (ULONG i = 0; categories != nullptr && i < categoryCount; ++i) line += (i ? L"," : L"") + GuidText(categories[i]);
  if (categories == nullptr) line += L"(none)";
  const HRESULT forced = Forced(L"MFCreateVirtualCamera");
  wchar_t text[16];
  wsprintfW(text, L" 0x%08lX", static_cast<unsigned long>(forced));
  Log(line + text);
  if (camera == nullptr) return E_POINTER;
  *camera = nullptr;
  if (FAILED(forced)) return forced;
  MFStartup(MF_VERSION, MFSTARTUP_LITE);
  dshow::ComPtr<IMFAttributes> store;
  const HRESULT made = MFCreateAttributes(store.Put(), 4);
  if (FAILED(made)) return made;
  *camera = new StandInCamera(std::move(store));
  return S_OK;
}

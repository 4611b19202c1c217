// Stands in for Windows 11's mfsensorgroup.dll in the setup tool's tests
// (placed in the test prefix's system folder, where setup looks for it):
// MFCreateVirtualCamera hands out a virtual camera that writes each call
// setup makes, one line each, to the file QUORVIA_SENSOR_LOG names. A
// camera is keyed off every parameter MFCreateVirtualCamera takes (type,
// lifetime, access, friendly name, source class, categories), as Windows
// keys it: the same parameters open the same camera again, another name is
// another camera. A camera "exists" while its file does,
// QUORVIA_SENSOR_LOG.{class}.KEYHASH, whose first line is the key and whose
// second is the camera's symbolic link (which names the class and the
// key's hash). Opened again, an existing camera carries its link at once;
// Start makes it and gives it the link, Remove deletes it and says whether
// the source's class was still there.
// QUORVIA_SENSOR_FAIL=Call=0xHRESULT makes that call (MFCreateVirtualCamera,
// Start or Remove) fail with that result; Start:{class}=0xHRESULT (or
// Remove:{class}) fails only that source class's; several such, separated
// by ";", each apply.
#include <windows.h>
#include <mfapi.h>

#include <cstdint>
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

void WriteUtf8Line(FILE* file, const std::wstring& line);

void Log(const std::wstring& line) {
  const std::wstring path = Environment(L"QUORVIA_SENSOR_LOG");
  if (path.empty()) return;
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  WriteUtf8Line(file, line);
  std::fclose(file);
}

// The result the environment asks `call` to fail with, or S_OK.
HRESULT Forced(const std::wstring& call) {
  const std::wstring fail = Environment(L"QUORVIA_SENSOR_FAIL");
  const std::wstring prefix = call + L"=";
  for (size_t start = 0; start < fail.size();) {
    size_t end = fail.find(L';', start);
    if (end == std::wstring::npos) end = fail.size();
    const std::wstring entry = fail.substr(start, end - start);
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      return HRESULT(std::wcstoul(entry.c_str() + prefix.size(), nullptr, 16));
    }
    start = end + 1;
  }
  return S_OK;
}

std::wstring GuidText(REFGUID guid) {
  wchar_t text[39] = {};
  StringFromGUID2(guid, text, 39);
  return text;
}

// FNV-1a over the key's UTF-16 units: names the camera's file and link.
std::wstring KeyHash(const std::wstring& key) {
  uint32_t hash = 2166136261u;
  for (wchar_t unit : key) {
    hash ^= uint32_t(unit);
    hash *= 16777619u;
  }
  wchar_t text[9];
  wsprintfW(text, L"%08lx", static_cast<unsigned long>(hash));
  return text;
}

// One camera's identity: what MFCreateVirtualCamera was given.
struct CameraKey {
  std::wstring text;    // "type=.. lifetime=.. access=.. name=.. source=.. categories=.."
  std::wstring source;  // the source class
  std::wstring name;

  std::wstring File() const { return Environment(L"QUORVIA_SENSOR_LOG") + L"." + source + L"." + KeyHash(text); }
  std::wstring Link() const {
    return L"\\\\?\\SWD#VCAMDEVAPI#stand-in" + source + L"." + KeyHash(text) +
           L"#{e5323777-f976-4f5b-9b55-b94699c46e44}";
  }
  bool Exists() const { return GetFileAttributesW(File().c_str()) != INVALID_FILE_ATTRIBUTES; }
};

void WriteUtf8Line(FILE* file, const std::wstring& line) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), bytes, nullptr, nullptr);
  std::fprintf(file, "%s\n", text.c_str());
}

class StandInCamera final : public VirtualCamera {
 public:
  StandInCamera(dshow::ComPtr<IMFAttributes> store, CameraKey key) : store_(std::move(store)), key_(std::move(key)) {
    // A camera opened again carries its link, as a started one does.
    if (key_.Exists()) store_->SetString(kSymbolicLinkAttribute, key_.Link().c_str());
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
    HRESULT result = Forced(L"Start");
    if (result == S_OK) result = Forced(L"Start:" + key_.source);
    if (SUCCEEDED(result)) {
      FILE* file = _wfopen(key_.File().c_str(), L"wb");
      if (file != nullptr) {
        WriteUtf8Line(file, key_.text);
        WriteUtf8Line(file, key_.Link());
        std::fclose(file);
      }
      store_->SetString(kSymbolicLinkAttribute, key_.Link().c_str());
    }
    return Logged(L"Start name=" + key_.name + L" source=" + key_.source, result);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return Logged(L"Stop", S_OK); }
  // Says whether the source's class was still registered when the camera
  // went, as the Frame Server needs it to be.
  HRESULT STDMETHODCALLTYPE Remove() override {
    HRESULT result = Forced(L"Remove");
    if (result == S_OK) result = Forced(L"Remove:" + key_.source);
    if (SUCCEEDED(result)) DeleteFileW(key_.File().c_str());
    win32::RegistryKey key;
    const std::wstring classKey = L"Software\\Classes\\CLSID\\" + key_.source;
    const bool classThere = RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                                          key.Put()) == ERROR_SUCCESS;
    return Logged(L"Remove name=" + key_.name + L" source=" + key_.source +
                      (classThere ? L" class=present" : L" class=gone"),
                  result);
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
  static HRESULT Logged(const std::wstring& call, HRESULT result) {
    wchar_t text[16];
    wsprintfW(text, L" 0x%08lX", static_cast<unsigned long>(result));
    Log(call + std::wstring(text));
    return result;
  }

  dshow::ComPtr<IMFAttributes> store_;
  const CameraKey key_;
  LONG references_ = 1;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE MFCreateVirtualCamera(
    VirtualCameraType type, VirtualCameraLifetime lifetime, VirtualCameraAccess access, LPCWSTR name,
    LPCWSTR source, const GUID* categories, ULONG categoryCount, VirtualCamera** camera) {
  CameraKey key;
  key.name = name ? name : L"(null)";
  key.source = source ? source : L"(null)";
  key.text = L"type=" + std::to_wstring(type) + L" lifetime=" + std::to_wstring(lifetime) + L" access=" +
             std::to_wstring(access) + L" name=" + key.name + L" source=" + key.source + L" categories=";
  for (ULONG i = 0; categories != nullptr && i < categoryCount; ++i) {
    key.text += (i ? L"," : L"") + GuidText(categories[i]);
  }
  if (categories == nullptr) key.text += L"(none)";
  const HRESULT forced = Forced(L"MFCreateVirtualCamera");
  wchar_t text[16];
  wsprintfW(text, L" 0x%08lX", static_cast<unsigned long>(forced));
  Log(L"MFCreateVirtualCamera " + key.text + text);
  if (camera == nullptr) return E_POINTER;
  *camera = nullptr;
  if (FAILED(forced)) return forced;
  MFStartup(MF_VERSION, MFSTARTUP_LITE);
  dshow::ComPtr<IMFAttributes> store;
  const HRESULT made = MFCreateAttributes(store.Put(), 4);
  if (FAILED(made)) return made;
  *camera = new StandInCamera(std::move(store), std::move(key));
  return S_OK;
}

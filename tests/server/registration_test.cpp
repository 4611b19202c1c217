// Self-registration in the prefix's real registry and filter mapper: Wine's
// regsvr32, the system device enumerator, and COM creating the camera from
// what registration wrote.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <string>
#include <thread>

#include "dshow/com_ptr.h"
#include "tests/support/camera_module.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "devices/video_devices.h"
#include "win32/registry_key.h"

using dshow::ComPtr;

namespace {

// Registers and unregisters the camera server, through regsvr32 or the module's own calls, and
// checks the outcome from outside: the class key under HKEY_CLASSES_ROOT and the list of video
// input devices. The tests share that one registry, so the fixture unregisters before and after
// each of them and they must not run side by side. The last test needs no registration and streams
// from a copied DLL's class factory.
const CLSID kCameraClsid = {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x33}};
// The same CLSID as text; the two spellings must change together.
const wchar_t kClassKey[] = L"CLSID\\{8E14549A-DB61-4309-AAA1-3578E927E933}";
const std::wstring kServerKey = std::wstring(kClassKey) + L"\\InprocServer32";

// A null value name reads the key's default value. A missing key, another value type or a string
// too long for the buffer all give the marker text, so a failed read shows up as a mismatch.
std::wstring ReadString(const std::wstring& key, const wchar_t* value) {
  wchar_t data[1024] = {};
  // RegGetValueW takes the size in bytes, not characters.
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return data;
}

// Failure to open for any reason, not just absence, counts as no key.
bool ClassKeyExists() {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// The video input devices named "Quorvia Camera".
std::vector<VideoDevice> ListedCameras() {
  std::vector<VideoDevice> found;
  for (VideoDevice& device : ListVideoDevices()) {
    if (device.friendlyName == L"Quorvia Camera") found.push_back(device);
  }
  return found;
}

// Windows file names ignore case, so the registered path may differ from the expected one in
// casing alone.
bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

class RegistrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    CameraModule module;
    ASSERT_TRUE(module.loaded());
    module.unregisterServer();  // whatever an earlier run left
  }
  // gtest runs this even after a fatal failure in SetUp or the test body, so an aborted test still
  // gets its clean-up.
  void TearDown() override {
    CameraModule module;
    module.unregisterServer();
  }
  // The quotes keep a path with spaces in one argument.
  static DWORD Regsvr32(const std::wstring& flags, const std::wstring& dll) {
    return RunCommand(L"regsvr32.exe " + flags + L" \"" + dll + L"\"");
  }

  // As a member it is built before SetUp and destroyed after TearDown, so COM is up for both.
  ComApartment apartment_;
};

TEST_F(RegistrationTest, Regsvr32MakesTheCameraADeviceThatComCreates) {
  const std::wstring dll = CameraModule::DefaultPath();
  // The second round runs over the first one's entries; the single device expected below shows
  // that it replaced them instead of adding another.
  for (int round = 0; round < 2; ++round) ASSERT_EQ(Regsvr32(L"/s", dll), 0u) << "registering twice is harmless";

  EXPECT_EQ(ReadString(kClassKey, nullptr), L"Quorvia Camera");
  EXPECT_TRUE(SamePath(ReadString(kServerKey, nullptr), dll)) << ReadString(kServerKey, nullptr).size();
  EXPECT_EQ(ReadString(kServerKey, L"ThreadingModel"), L"Both");

  auto cameras = ListedCameras();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].clsid, L"{8E14549A-DB61-4309-AAA1-3578E927E933}");
  {
    ComPtr<IBaseFilter> filter;
    // Binding the moniker makes COM find the class key and load the DLL from the path stored
    // there, so this tries the written entries end to end.
    ASSERT_EQ(cameras[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    CLSID clsid;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kCameraClsid);
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"1", pin.Put()), S_OK);
    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Quorvia Camera");
    // QueryPinInfo returns the owning filter with a reference added, which no ComPtr holds here;
    // without this Release the filter would outlive the block.
    info.pFilter->Release();
  }
  cameras.clear();

  ASSERT_EQ(Regsvr32(L"/u /s", dll), 0u);
  EXPECT_FALSE(ClassKeyExists());
  EXPECT_TRUE(ListedCameras().empty());
}

TEST_F(RegistrationTest, TheRegistryHoldsTheRealPathOfAnyDirectory) {
  // Czech, accented and Japanese letters in one name: a path narrowed to a typical legacy code
  // page would lose some of them and no longer match.
  const std::wstring folder = ExecutableFolder() + L"Kamera \u010C\u017E\u00E9 \u65E5\u672C\\";
  const std::wstring copy = folder + L"ZelkoraVirtualCameraFilter.dll";
  // The result goes unchecked because a folder left by an earlier run will do; FALSE in the copy
  // likewise lets it overwrite an old file.
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(CameraModule::DefaultPath().c_str(), copy.c_str(), FALSE));
  {
    CameraModule module(copy);
    ASSERT_TRUE(module.loaded());
    ASSERT_EQ(module.registerServer(), S_OK);
    EXPECT_TRUE(SamePath(ReadString(kServerKey, nullptr), copy));
    EXPECT_EQ(ListedCameras().size(), 1u);
    EXPECT_EQ(module.unregisterServer(), S_OK);
    EXPECT_FALSE(ClassKeyExists());
  }
  // Windows does not delete a DLL that is still loaded, so the module's block ends first.
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST_F(RegistrationTest, AThreadInTheMultithreadedApartmentRegistersAndUnregisters) {
  CameraModule module;
  HRESULT registered = E_FAIL, unregistered = E_FAIL, stillMta = E_FAIL;
  // A new thread is needed because the fixture has already initialised COM on this one, and a
  // thread cannot change its apartment type while initialised.
  std::thread([&] {
    ComApartment mta(COINIT_MULTITHREADED);
    registered = module.registerServer();
    unregistered = module.unregisterServer();
    // S_FALSE means COM was already initialised here in the same mode. S_OK would show that
    // registration had uninitialised it once too often.
    stillMta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Each successful CoInitializeEx, S_FALSE included, needs its own CoUninitialize.
    if (SUCCEEDED(stillMta)) CoUninitialize();
  }).join();
  EXPECT_EQ(registered, S_OK);
  EXPECT_EQ(unregistered, S_OK) << "COM is usable on such a thread";
  EXPECT_FALSE(ClassKeyExists());
  EXPECT_TRUE(ListedCameras().empty());
  EXPECT_EQ(stillMta, S_FALSE) << "the thread's own COM initialisation is left as it was";
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotThereSucceedsAndLeavesNoKeys) {
  CameraModule module;
  EXPECT_EQ(module.unregisterServer(), S_OK) << "on a clean system";
  EXPECT_EQ(module.unregisterServer(), S_OK) << "twice";

  // Someone removed the device entry and left the server keys behind.
  const std::wstring dll = CameraModule::DefaultPath();
  ASSERT_EQ(Regsvr32(L"/s", dll), 0u);
  {
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.PutVoid()),
              S_OK);
    ASSERT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kCameraClsid), S_OK);
  }
  ASSERT_TRUE(ClassKeyExists());
  // With the device entry already gone, unregistering must not stop there but go on to the class
  // key.
  EXPECT_EQ(Regsvr32(L"/u /s", dll), 0u);
  EXPECT_FALSE(ClassKeyExists()) << "no ghost keys";
}

TEST_F(RegistrationTest, UnderAnotherFileNameTheCameraStreamsWithoutThePlaceholder) {
  const std::wstring copy = ExecutableFolder() + L"RenamedCamera.dll";
  ASSERT_TRUE(CopyFileW(CameraModule::DefaultPath().c_str(), copy.c_str(), FALSE));
  {
    CameraModule module(copy);
    ASSERT_TRUE(module.loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(kCameraClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    {
      CaptureGraph graph(filter.Get());
      ASSERT_EQ(graph.result(), S_OK);
      ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
      ASSERT_TRUE(graph.WaitForSamples(1, 10000));
      graph.control()->Stop();
      std::vector<uint8_t> bytes = graph.LastSampleBytes();
      ASSERT_EQ(bytes.size(), 3686400u);
      // With the size asserted above, this count means that each byte of the last sample is zero.
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 3686400) << "nothing copied into fresh buffers";
    }
    // The graph has gone with its block; filter and factory must follow before the module can
    // report that it may unload.
    filter.Reset();
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
  }
  DeleteFileW(copy.c_str());
}

}  // namespace

// Several cameras from one module, registered with Wine's regsvr32 /i in
// the prefix's real registry: the device enumerator lists each with its
// own name and device path, each streams its own producer's frames and
// raises only its own capture flag, one client holds two at once, and each
// shows its owner's picture (or the built-in notice when the picture
// cannot be used) while no producer runs.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "exchange/camera_identity.h"
#include "exchange/capture_flag.h"
#include "lodepng.h"
#include "tests/support/camera_module.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "tests/support/guid_text.h"
#include "tests/support/owner_picture_support.h"
#include "tests/support/producer_process.h"
#include "devices/video_devices.h"
#include "tools/producer/test_pattern.h"
#include "win32/registry_key.h"

using dshow::ComPtr;

namespace {

// The path is relative to HKEY_CLASSES_ROOT. This key describes the COM class, with the server's
// path in a subkey.
std::wstring ClassKeyOf(int number) { return L"CLSID\\" + GuidText(CameraIdentityOf(number).clsid); }
// The entry under the video input category is what makes the device enumerator list a camera. It
// is separate from the class key, so either can exist without the other, and the uninstall test
// checks both.
std::wstring DeviceEntryOf(int number) {
  return L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" +
         GuidText(CameraIdentityOf(number).clsid);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const std::wstring& path) {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// The two placeholder texts tell a missing property bag from a missing value in a failed
// comparison. The variant is initialised before Read, which looks at its type, and cleared after
// the string has been copied out, which frees the BSTR.
std::wstring ReadBagString(IMoniker* moniker, const wchar_t* name) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) return L"<no bag>";
  VARIANT value;
  VariantInit(&value);
  std::wstring text = L"<missing>";
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

// This module's cameras among the video input devices, by camera number.
struct ListedCamera {
  int number;
  VideoDevice device;
};
// Goes through the system's whole device list and keeps the entries whose class matches one of the
// camera numbers, so other devices on the machine do not disturb the counts. A camera registered
// twice appears twice and fails a size check. Sorting lets the tests index by camera without
// relying on enumeration order.
std::vector<ListedCamera> ListedCameras() {
  std::vector<ListedCamera> found;
  for (VideoDevice& device : ListVideoDevices()) {
    for (int number = kFirstCamera; number <= kLastCamera; ++number) {
      if (device.clsid == GuidText(CameraIdentityOf(number).clsid)) found.push_back({number, device});
    }
  }
  std::sort(found.begin(), found.end(), [](const ListedCamera& a, const ListedCamera& b) { return a.number < b.number; });
  return found;
}

// Rebuilds the picture expected from a producer started with the same seed, so received samples
// can be compared byte for byte or by hash.
std::vector<uint8_t> PatternFrame(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = PatternByte(i, seed);
  return frame;
}

// The tests change the prefix's shared registry, so two of them must not run at once against the
// same prefix. Registration is undone both before and after each test.
class CamerasTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    ASSERT_TRUE(module_.loaded());
    module_.unregisterServer();  // whatever an earlier run left
  }
  // GoogleTest also runs this after a failed assertion, so a broken test does not leave its
  // cameras to the next one.
  void TearDown() override { module_.unregisterServer(); }

  // regsvr32 /i calls DllRegisterServer (camera 1) first, then DllInstall;
  // with /n only DllInstall.
  static DWORD Install(const std::wstring& options, const wchar_t* flags = L"/s") {
    // The options and the module path are quoted because names and folders may hold spaces, as in
    // "Studio Cam". The default /s keeps regsvr32 from showing a message box that would hold up an
    // unattended run.
    return RunCommand(L"regsvr32.exe " + std::wstring(flags) + L" /i:\"" + options + L"\" \"" +
                      CameraModule::DefaultPath() + L"\"");
  }
  static DWORD Uninstall() { return RunCommand(L"regsvr32.exe /s /u \"" + CameraModule::DefaultPath() + L"\""); }

  // Camera `number`'s filter, made through the device enumerator's moniker.
  static ComPtr<IBaseFilter> OpenCamera(int number) {
    // Looks the list up afresh on each call, so it sees the latest registration. An unlisted
    // number gives an empty pointer, which callers must test.
    for (ListedCamera& camera : ListedCameras()) {
      if (camera.number != number) continue;
      ComPtr<IBaseFilter> filter;
      camera.device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
      return filter;
    }
    return {};
  }

  // One sample of camera `number` with no producer running.
  static std::vector<uint8_t> SampleWithoutProducer(int number) {
    // Any step that fails returns an empty vector, so callers check the size before trusting a
    // comparison. The graph is stopped before its last sample is read, so that no newer one
    // arrives meanwhile.
    ComPtr<IBaseFilter> filter = OpenCamera(number);
    if (!filter) return {};
    CaptureGraph graph(filter.Get());
    if (graph.result() != S_OK || FAILED(graph.control()->Run()) || !graph.WaitForSamples(1, 10000)) return {};
    graph.control()->Stop();
    return graph.LastSampleBytes();
  }

  // Members are destroyed in reverse order, so the COM apartment outlives the module.
  ComApartment apartment_;
  CameraModule module_;
};

TEST_F(CamerasTest, InstallListsEachCameraWithItsOwnNameClassAndDevicePath) {
  // Only camera 2 is given a name; cameras 1 and 3 must fall back to their own default names.
  ASSERT_EQ(Install(L"cameras=3;name2=Studio Cam"), 0u);
  std::vector<ListedCamera> cameras = ListedCameras();
  ASSERT_EQ(cameras.size(), 3u);
  const wchar_t* names[] = {L"Quorvia Camera", L"Studio Cam", L"Quorvia Camera 3"};
  std::set<std::wstring> paths;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cameras[i].number, i + 1);
    EXPECT_EQ(cameras[i].device.friendlyName, names[i]);
    const std::wstring path = ReadBagString(cameras[i].device.moniker.Get(), L"DevicePath");
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(path.rfind(L"quorvia-camera:", 0), 0u) << Narrow(path);
    paths.insert(path);
  }
  // The class ids are spelled out because ListedCameras matches through CameraIdentityOf and would
  // follow a change made there without noticing.
  EXPECT_EQ(cameras[0].device.clsid, L"{8E14549A-DB61-4309-AAA1-3578E927E933}") << "camera 1 keeps its class";
  EXPECT_EQ(cameras[1].device.clsid, L"{8E14549A-DB61-4309-AAA1-3578E927E934}");
  EXPECT_EQ(paths.size(), 3u) << "every camera has a device path of its own";

  // A client opens each by the name it lists, and gets that camera.
  for (int i = 0; i < 3; ++i) {
    ComPtr<IBaseFilter> filter = OpenVideoDevice(names[i]);
    ASSERT_TRUE(filter) << Narrow(names[i]);
    CLSID clsid;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CameraIdentityOf(i + 1).clsid)) << i;
  }

  // Asking for fewer leaves exactly those.
  ASSERT_EQ(Install(L"cameras=2"), 0u);
  cameras = ListedCameras();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[1].device.friendlyName, L"Quorvia Camera 2") << "a camera installed without a name has its own";
  EXPECT_FALSE(KeyExists(ClassKeyOf(3)));
}

TEST_F(CamerasTest, UninstallRemovesEveryCameraGhostsIncluded) {
  ASSERT_EQ(Install(L"cameras=4"), 0u);
  // Ghosts: camera 6's server keys pointing at a missing file, camera 7's
  // device entry without them.
  {
    win32::RegistryKey key;
    // RegCreateKeyW also creates the missing parent, so camera 6 gets a class key but no device
    // entry. An uninstall that walked only the listed devices would pass it by.
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (ClassKeyOf(6) + L"\\InprocServer32").c_str(), key.Put()), ERROR_SUCCESS);
    // With no subkey named, this writes the key's default value, where COM looks for the server's
    // path.
    ASSERT_EQ(RegSetValueW(key.get(), nullptr, REG_SZ, L"C:\\gone\\ZelkoraVirtualCameraFilter.dll", 0), ERROR_SUCCESS);
    win32::RegistryKey entry;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, DeviceEntryOf(7).c_str(), entry.Put()), ERROR_SUCCESS);
  }
  ASSERT_EQ(Uninstall(), 0u);
  for (int number = kFirstCamera; number <= kLastCamera; ++number) {
    EXPECT_FALSE(KeyExists(ClassKeyOf(number))) << number;
    EXPECT_FALSE(KeyExists(DeviceEntryOf(number))) << number;
  }
  EXPECT_TRUE(ListedCameras().empty());
  EXPECT_EQ(Uninstall(), 0u) << "again, with nothing there";
}

TEST_F(CamerasTest, TheCommandLineIsCheckedBeforeAnythingIsRegistered) {
  // Covers counts out of range or not a number, a name or picture for a camera beyond the count,
  // an unknown option, empty values and an option without a value.
  const wchar_t* refused[] = {
      L"cameras=9", L"cameras=0", L"cameras=two", L"cameras=2;name3=Three", L"name9=Nine", L"colour=red",
      L"cameras=2;name2=", L"cameras", L"cameras=2;picture3=C:\\p.png", L"picture=",
  };
  for (const wchar_t* options : refused) {
    // /n matters here: without it regsvr32 would first call DllRegisterServer, camera 1 would be
    // registered whatever the options say, and the empty list below would fail.
    EXPECT_NE(Install(options, L"/s /n"), 0u) << Narrow(options);
    EXPECT_TRUE(ListedCameras().empty()) << Narrow(options);
  }
}

TEST_F(CamerasTest, TwoProducersFeedTwoCamerasInOneClientEachItsOwnFrames) {
  ASSERT_EQ(Install(L"cameras=2"), 0u);
  // The producers differ in both size and seed, so a frame delivered to the wrong camera shows in
  // its byte count as well as its hash. Both are waited for before a graph runs, so that the
  // samples come from them and not from the picture shown without a producer.
  ProducerProcess first(L"--camera 1 --width 640 --height 480 --format 0 --seed 11");
  ProducerProcess second(L"--camera 2 --width 320 --height 240 --format 0 --seed 22");
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(second.ready());

  ComPtr<IBaseFilter> camera1 = OpenCamera(1), camera2 = OpenCamera(2);
  ASSERT_TRUE(camera1);
  ASSERT_TRUE(camera2);
  CaptureGraph graph1(camera1.Get()), graph2(camera2.Get());
  ASSERT_EQ(graph1.result(), S_OK);
  ASSERT_EQ(graph2.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph1.control()->Run()));
  ASSERT_TRUE(SUCCEEDED(graph2.control()->Run()));
  ASSERT_TRUE(graph1.WaitForSamples(3, 10000));
  ASSERT_TRUE(graph2.WaitForSamples(3, 10000));
  graph1.control()->Stop();
  graph2.control()->Stop();

  // This format takes two bytes per pixel: 614400 bytes for camera 1 and 153600 for camera 2.
  const std::vector<uint8_t> frame1 = PatternFrame(640 * 480 * 2, 11), frame2 = PatternFrame(320 * 240 * 2, 22);
  // Checks each sample the graph recorded, including those beyond the three waited for.
  for (const ObservedSample& sample : graph1.Samples()) {
    EXPECT_EQ(sample.size, 640 * 480 * 2);
    EXPECT_EQ(sample.hash, HashBytes(frame1.data(), frame1.size()));
  }
  for (const ObservedSample& sample : graph2.Samples()) {
    EXPECT_EQ(sample.size, 320 * 240 * 2);
    EXPECT_EQ(sample.hash, HashBytes(frame2.data(), frame2.size()));
  }
}

// A file that cannot be opened yields an empty vector, which the tests then report as 0 bytes.
std::vector<uint8_t> ReadBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The probe, a client process of its own, capturing raw samples of a
// camera it finds by name; the samples' bytes.
std::vector<std::vector<uint8_t>> ProbeCapture(const std::wstring& device, const std::wstring& prefix, int frames) {
  const DWORD exitCode = RunCommand(L"\"" + ExecutableFolder() + L"probe.exe\" capture --raw --frames " +
                                    std::to_wstring(frames) + L" --device \"" + device + L"\" --out \"" + prefix +
                                    L"\"");
  std::vector<std::vector<uint8_t>> samples;
  if (exitCode != 0) return samples;
  for (int i = 0; i < frames; ++i) {
    // The probe's files carry a three-digit number, so index 2 is "-002"; the fixed zeros would
    // give a wrong name from 10 on.
    const std::wstring number = L"-00" + std::to_wstring(i);  // frames < 10
    samples.push_back(ReadBytes(prefix + number + L".raw"));
    DeleteFileW((prefix + number + L".raw").c_str());
  }
  return samples;
}

TEST_F(CamerasTest, TwoClientProcessesEachSeeOnlyTheirOwnCamerasFrames) {
  ASSERT_EQ(Install(L"cameras=2;name2=Studio Cam"), 0u);
  ProducerProcess first(L"--camera 1 --width 640 --height 480 --format 0 --seed 31");
  ProducerProcess second(L"--camera 2 --width 320 --height 240 --format 0 --seed 32");
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(second.ready());
  std::vector<std::vector<uint8_t>> seen1, seen2;
  // ProbeCapture returns only when its probe has ended, so each client needs a thread for the two
  // to overlap. Each thread writes its own vector and its own file prefix, and the vectors are
  // read only after both joins.
  std::thread client1([&] { seen1 = ProbeCapture(L"Quorvia Camera", ExecutableFolder() + L"cameras-1", 3); });
  std::thread client2([&] { seen2 = ProbeCapture(L"Studio Cam", ExecutableFolder() + L"cameras-2", 3); });
  client1.join();
  client2.join();
  ASSERT_EQ(seen1.size(), 3u);
  ASSERT_EQ(seen2.size(), 3u);
  const std::vector<uint8_t> frame1 = PatternFrame(640 * 480 * 2, 31), frame2 = PatternFrame(320 * 240 * 2, 32);
  for (int i = 0; i < 3; ++i) {
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of whole frames.
    EXPECT_TRUE(seen1[i] == frame1) << "camera 1's client, sample " << i << ": " << seen1[i].size() << " bytes";
    EXPECT_TRUE(seen2[i] == frame2) << "camera 2's client, sample " << i << ": " << seen2[i].size() << " bytes";
  }
}

TEST_F(CamerasTest, AClientOfOneCameraRaisesOnlyThatCamerasFlag) {
  ASSERT_EQ(Install(L"cameras=3"), 0u);
  // The results are dropped on purpose: this keeps flags raised by earlier clients out of the
  // checks at the end.
  for (int number : {1, 2, 3}) TakeCaptureFlag(CameraIdentityOf(number));
  ComPtr<IBaseFilter> camera2 = OpenCamera(2);
  ASSERT_TRUE(camera2);
  {
    CaptureGraph graph(camera2.Get());
    ASSERT_EQ(graph.result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
    ASSERT_TRUE(graph.WaitForSamples(3, 10000));
    graph.control()->Stop();
  }
  // Using the middle camera of three lets the test catch a flag that spills to the number below or
  // above.
  EXPECT_EQ(TakeCaptureFlag(CameraIdentityOf(2)), 1);
  EXPECT_EQ(TakeCaptureFlag(CameraIdentityOf(1)), 0);
  EXPECT_EQ(TakeCaptureFlag(CameraIdentityOf(3)), 0);
}

TEST_F(CamerasTest, EachCameraShowsItsOwnersPictureOrTheNoticeWhenItCannotBeUsed) {
  const std::wstring folder = ExecutableFolder() + L"owner pictures\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::vector<uint8_t> rgba = OwnerPictureRgba();
  ASSERT_TRUE(WriteOwnerPicture(folder + L"studio.png", rgba));
  {
    // A valid PNG 4 pixels wide and one row over the 4096 limit, so its height is the only reason
    // to refuse it. The enclosing block also closes the text file, and so flushes it, before the
    // cameras read it.
    std::vector<uint8_t> tall(4097 * 4 * 4, 0x80);
    ASSERT_EQ(lodepng::encode(Narrow(folder + L"too tall.png"), tall, 4, 4097), 0u);
    std::ofstream text(Narrow(folder + L"not a png.png"), std::ios::binary);
    text << "not a picture";
    ASSERT_TRUE(text.good());
  }
  // Camera 1 gets no picture, so its sample serves as the reference notice for the others.
  ASSERT_EQ(Install(L"cameras=5;picture2=" + folder + L"studio.png;picture3=" + folder + L"missing.png;picture4=" +
                    folder + L"not a png.png;picture5=" + folder + L"too tall.png"),
            0u);

  const std::vector<uint8_t> notice = SampleWithoutProducer(1);
  ASSERT_EQ(notice.size(), 1280u * 720 * 4);
  // An all-zero notice would let the fallback cameras pass by showing plain black, so some nonzero
  // byte is required first.
  ASSERT_GT(std::count_if(notice.begin(), notice.end(), [](uint8_t b) { return b != 0; }), 0) << "the notice shows";

  const std::vector<uint8_t> owners = SampleWithoutProducer(2);
  ASSERT_EQ(owners.size(), notice.size());
  EXPECT_TRUE(owners == AsBottomUpRgb32(rgba)) << "camera 2 shows its owner's picture, byte for byte";

  struct Fallback {
    int camera;
    const char* why;
  } fallbacks[] = {{3, "a missing file"}, {4, "a file that is not a PNG"}, {5, "a picture taller than 4096"}};
  for (const Fallback& fallback : fallbacks) {
    EXPECT_TRUE(SampleWithoutProducer(fallback.camera) == notice) << fallback.why << " shows the notice";
  }
  // RemoveDirectoryW removes only an empty folder, so the files go first.
  for (const wchar_t* name : {L"studio.png", L"too tall.png", L"not a png.png"}) DeleteFileW((folder + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

// Every camera its own Media Foundation source, created the way the Frame
// Server creates one (the class registered by regsvr32 /i, CoCreateInstance,
// IMFActivate, ActivateObject) and read through Wine's real source reader:
// camera 2's source shows camera 2's producer, never camera 1's, through
// camera 2's own global objects, and camera 2's owner's picture while no
// producer sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "mfsource/media_types.h"
#include "mfsource/source_activate.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/guid_text.h"
#include "tests/support/owner_picture_support.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"
#include "win32/registry_key.h"
#include "win32/unique_handle.h"

using dshow::ComPtr;

namespace {

bool SourceClassRegistered(int camera) {
  win32::RegistryKey key;
  const std::wstring path = L"CLSID\\" + GuidText(CameraIdentityOf(camera).sourceClsid) + L"\\InprocServer32";
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

std::vector<uint8_t> PatternFrame(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = PatternByte(i, seed);
  return frame;
}

// One camera's source as the Frame Server has it, with a reader that leaves
// the source to its user.
struct CameraSource {
  explicit CameraSource(int camera) {
    ComPtr<IMFActivate> activate;
    created = CoCreateInstance(CameraIdentityOf(camera).sourceClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMFActivate,
                               activate.PutVoid());
    if (FAILED(created)) return;
    created = activate->ActivateObject(IID_IMFMediaSource, source.PutVoid());
    if (FAILED(created)) return;
    ComPtr<IMFAttributes> attributes;
    MFCreateAttributes(attributes.Put(), 1);
    attributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, TRUE);
    created = MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), reader.Put());
  }
  ~CameraSource() {
    reader.Reset();
    if (source) source->Shutdown();
  }
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  HRESULT Choose(const CameraMode& mode) {
    ComPtr<IMFMediaType> type;
    const HRESULT made = CreateModeMediaType(mode, type);
    return FAILED(made) ? made : reader->SetCurrentMediaType(kVideo, nullptr, type.Get());
  }
  // Reads until a sample holds `expected` (true), or for `milliseconds`;
  // `unwanted` must never come.
  bool ReadsUntil(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& unwanted, int milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < DWORD(milliseconds)) {
      const ReadFrame frame = ReadOneFrame(reader.Get());
      if (FAILED(frame.result)) return false;
      EXPECT_FALSE(!unwanted.empty() && frame.bytes == unwanted) << "another camera's frame";
      if (frame.bytes == expected) return true;
    }
    return false;
  }

  HRESULT created = E_FAIL;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFSourceReader> reader;
};

class CameraSourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mf_.result(), S_OK);
    ASSERT_TRUE(module_.loaded());
    module_.unregisterServer();  // whatever an earlier run left
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    module_.unregisterServer();
  }
  static DWORD Install(const std::wstring& options) {
    return RunCommand(L"regsvr32.exe /s /i:\"" + options + L"\" \"" + CameraModule::DefaultPath() + L"\"");
  }

  ComApartment com_{COINIT_MULTITHREADED};
  MediaFoundation mf_;
  CameraModule module_;
};

TEST_F(CameraSourcesTest, EachInstalledCameraHasItsOwnSourceClassAndNoOtherHasOne) {
  ASSERT_EQ(Install(L"cameras=3"), 0u);
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    EXPECT_EQ(SourceClassRegistered(camera), camera <= 3) << "camera " << camera;
  }
  EXPECT_EQ(GuidText(CameraIdentityOf(1).sourceClsid), GuidText(mfsource::CLSID_VCamMediaSource))
      << "camera 1 keeps the class it always had";
  ASSERT_EQ(Install(L"cameras=1"), 0u);
  for (int camera = 2; camera <= kLastCamera; ++camera) EXPECT_FALSE(SourceClassRegistered(camera)) << camera;
  EXPECT_EQ(RunCommand(L"regsvr32.exe /s /u \"" + CameraModule::DefaultPath() + L"\""), 0u);
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) EXPECT_FALSE(SourceClassRegistered(camera));
}

// A producer process of camera `camera` on the SDK alone, sending the
// pattern of `seed` at 320 x 240 YUY2, 30 a second, for 20 s; started once
// its first frame is sent.
struct SdkProducer {
  SdkProducer(int camera, uint32_t seed)
      : readyName(L"QuorviaSdkProducerReady" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(camera)),
        ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str())),
        process(L"\"" + ExecutableFolder() + L"sdk_producer.exe\" " + std::to_wstring(camera) + L" 320 240 " +
                std::to_wstring(seed) + L" " + readyName + L" 20000") {}
  bool started() { return process.started() && WaitForSingleObject(ready.get(), 10000) == WAIT_OBJECT_0; }

  std::wstring readyName;
  win32::UniqueHandle ready;
  ChildProcess process;
};

TEST_F(CameraSourcesTest, CameraTwosSourceShowsCameraTwosProducerThroughItsOwnGlobalRegion) {
  ASSERT_EQ(Install(L"cameras=2"), 0u);
  // The same size and layout, so that only the bytes tell the cameras apart.
  SdkProducer first(1, 11), second(2, 22);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  const std::vector<uint8_t> frame1 = PatternFrame(320 * 240 * 2, 11), frame2 = PatternFrame(320 * 240 * 2, 22);
  const CameraMode mode{PixelLayout::Yuy2, 320, 240, 333333};

  CameraSource camera2(2);
  ASSERT_EQ(camera2.created, S_OK);
  ASSERT_EQ(camera2.Choose(mode), S_OK);
  EXPECT_TRUE(camera2.ReadsUntil(frame2, frame1, 5000)) << "camera 2's producer's frame, byte for byte";

  // Camera 2's producer copies its frames into camera 2's global region
  // once it sees that region's source read (at most a second later): the
  // path from another session.
  FrameRegionReader global2(CameraIdentityOf(2).globalFrame, CameraIdentityOf(2));
  std::optional<FrameRegionHeader> header;
  const DWORD start = GetTickCount();
  do {
    camera2.ReadsUntil(frame2, frame1, 100);
    header = global2.ReadFrameHeader();
  } while ((!header || header->dataLength == 0) && GetTickCount() - start < 6000);
  ASSERT_TRUE(header) << "camera 2's source made camera 2's global region";
  EXPECT_EQ(header->dataLength, int32_t(frame2.size())) << "camera 2's producer mirrors into it";
  EXPECT_TRUE(camera2.ReadsUntil(frame2, frame1, 3000)) << "still camera 2's frames";
  FrameRegionReader global1(CameraIdentityOf(1).globalFrame, CameraIdentityOf(1));
  EXPECT_FALSE(global1.ReadFrameHeader()) << "no camera 1 source reads, so nothing made camera 1's global region";

  // Camera 1's source, beside it, shows camera 1's frames.
  CameraSource camera1(1);
  ASSERT_EQ(camera1.created, S_OK);
  ASSERT_EQ(camera1.Choose(mode), S_OK);
  EXPECT_TRUE(camera1.ReadsUntil(frame1, frame2, 5000)) << "camera 1's producer's frame";
}

// A producer in another session reaches the source only through the
// global region: two mirror-only producers, one for each camera.
std::wstring MirrorProducerCommand(int camera, uint32_t seed, const std::wstring& readyName) {
  return L"\"" + ExecutableFolder() + L"mirror_producer.exe\" 320 240 " + std::to_wstring(int(PixelLayout::Yuy2)) +
         L" " + std::to_wstring(seed) + L" " + readyName + L" 20000 " + std::to_wstring(camera);
}

TEST_F(CameraSourcesTest, MirrorOnlyProducersReachOnlyTheirOwnCamerasSource) {
  ASSERT_EQ(Install(L"cameras=2"), 0u);
  const CameraMode mode{PixelLayout::Yuy2, 320, 240, 333333};
  CameraSource camera1(1), camera2(2);
  ASSERT_EQ(camera1.created, S_OK);
  ASSERT_EQ(camera2.created, S_OK);
  ASSERT_EQ(camera1.Choose(mode), S_OK);
  ASSERT_EQ(camera2.Choose(mode), S_OK);
  ASSERT_EQ(ReadOneFrame(camera1.reader.Get()).result, S_OK) << "camera 1's source reads";
  ASSERT_EQ(ReadOneFrame(camera2.reader.Get()).result, S_OK) << "camera 2's source reads";

  const std::wstring ready = L"QuorviaCameraSourcesReady" + std::to_wstring(GetCurrentProcessId());
  win32::UniqueHandle ready1(CreateEventW(nullptr, TRUE, FALSE, (ready + L"a").c_str()));
  win32::UniqueHandle ready2(CreateEventW(nullptr, TRUE, FALSE, (ready + L"b").c_str()));
  ChildProcess producer1(MirrorProducerCommand(1, 31, ready + L"a"));
  ChildProcess producer2(MirrorProducerCommand(2, 32, ready + L"b"));
  ASSERT_TRUE(producer1.started());
  ASSERT_TRUE(producer2.started());
  ASSERT_EQ(WaitForSingleObject(ready1.get(), 10000), WAIT_OBJECT_0) << "camera 1's producer found its source";
  ASSERT_EQ(WaitForSingleObject(ready2.get(), 10000), WAIT_OBJECT_0) << "camera 2's producer found its source";

  const std::vector<uint8_t> frame1 = PatternFrame(320 * 240 * 2, 31), frame2 = PatternFrame(320 * 240 * 2, 32);
  EXPECT_TRUE(camera2.ReadsUntil(frame2, frame1, 5000)) << "camera 2's frame through camera 2's global region";
  EXPECT_TRUE(camera1.ReadsUntil(frame1, frame2, 5000)) << "camera 1's frame through camera 1's global region";
}

TEST_F(CameraSourcesTest, WithoutAProducerEachSourceShowsItsOwnersPictureOrTheNotice) {
  const std::wstring folder = ExecutableFolder() + L"source pictures\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::vector<uint8_t> rgba = OwnerPictureRgba();
  ASSERT_TRUE(WriteOwnerPicture(folder + L"studio.png", rgba));
  ASSERT_EQ(Install(L"cameras=2;picture2=" + folder + L"studio.png"), 0u);
  const CameraMode mode{PixelLayout::Rgb32, 1280, 720, 333333};
  {
    CameraSource camera2(2);
    ASSERT_EQ(camera2.created, S_OK);
    ASSERT_EQ(camera2.Choose(mode), S_OK);
    const ReadFrame owners = ReadOneFrame(camera2.reader.Get());
    ASSERT_EQ(owners.result, S_OK);
    EXPECT_TRUE(owners.bytes == AsBottomUpRgb32(rgba)) << "camera 2 shows its owner's picture, byte for byte";

    CameraSource camera1(1);
    ASSERT_EQ(camera1.created, S_OK);
    ASSERT_EQ(camera1.Choose(mode), S_OK);
    const ReadFrame notice = ReadOneFrame(camera1.reader.Get());
    ASSERT_EQ(notice.result, S_OK);
    ASSERT_EQ(notice.bytes.size(), owners.bytes.size());
    EXPECT_FALSE(notice.bytes == owners.bytes) << "camera 1, with no picture, shows the built-in notice";
  }
  DeleteFileW((folder + L"studio.png").c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

// What an SDK producer in a process of its own learns of, and reaches, a
// Media Foundation source made from the built DLL's class factory and read
// through Wine's source reader: quorvia_camera_in_use says the camera is
// in use while the source reads, and a still picture sent once, before the
// source started, reaches the global region the Frame Server's source reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dshow/com_ptr.h"
#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/in_use_producer_process.h"
#include "tools/producer/test_pattern.h"
#include "win32/unique_handle.h"

using dshow::ComPtr;

namespace {

const CLSID kSourceClsid = {0xF4959070, 0xC4EC, 0x4420, {0x83, 0x1E, 0x20, 0x9A, 0x26, 0x7E, 0x13, 0xC7}};
constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

class ProducerReachTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mf.result(), S_OK);
    ASSERT_TRUE(module.loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(kSourceClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMFActivate, activate.PutVoid()), S_OK);
  }
  void TearDown() override {
    reader.Reset();
    if (source) source->Shutdown();
  }
  // The source made and read as an application reads a camera.
  void StartReading() {
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, source.PutVoid()), S_OK);
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(MFCreateAttributes(attributes.Put(), 1), S_OK);
    attributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, TRUE);
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), reader.Put()), S_OK);
    // The producer's own layout and size, so that samples carry its bytes.
    for (const ComPtr<IMFMediaType>& type : NativeTypes(reader.Get())) {
      GUID subtype = GUID_NULL;
      UINT32 width = 0, height = 0;
      type->GetGUID(MF_MT_SUBTYPE, &subtype);
      MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height);
      if (subtype != MFVideoFormat_YUY2 || width != UINT32(kWidth) || height != UINT32(kHeight)) continue;
      ASSERT_EQ(reader->SetCurrentMediaType(kVideo, nullptr, type.Get()), S_OK);
      return;
    }
    FAIL() << "no native 640 x 480 YUY2 type";
  }

  ComApartment com{COINIT_MULTITHREADED};
  // The DLL goes after Media Foundation is shut down: until then its work
  // queues may still call into the source (the reader's last EndGetEvent).
  CameraModule module;
  MediaFoundation mf;
  ComPtr<IMFActivate> activate;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFSourceReader> reader;
};

// In the Frame Server the source raises the capture flag of its own
// session, which the producer never sees. Here both lose the flag to an
// object of another kind under its name, so only what the source tells
// producers of every session can say that it reads.
TEST_F(ProducerReachTest, InUseSaysSoWhileAMediaFoundationSourceReads) {
  win32::UniqueHandle takenFlagName(CreateEventW(nullptr, TRUE, FALSE, CameraIdentityOf(1).captureRegion));
  ASSERT_TRUE(takenFlagName);
  InUseProducerProcess producer(1, kWidth, kHeight, 11, /*still=*/false, 60000);
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(producer.WaitUntilIdle(5000)) << "no client yet";

  StartReading();
  bool seen = false;
  const DWORD start = GetTickCount();
  while (!seen && GetTickCount() - start < 8000) {
    ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
    seen = producer.WaitUntilInUse(0);
  }
  std::printf("[ figures ] in use %.1f s after the source started reading\n", (GetTickCount() - start) / 1000.0);
  EXPECT_TRUE(seen) << "the producer learns that a Media Foundation source reads";

  reader.Reset();
  ASSERT_EQ(source->Shutdown(), S_OK);
  source.Reset();
  EXPECT_TRUE(producer.WaitUntilIdle(8000)) << "and that it stopped";
}

// A producer that sends one picture and nothing more, before any source
// reads: the source that starts later gets it in the global region (the
// only one a source in the Frame Server's session can see), byte for byte.
TEST_F(ProducerReachTest, AStillPictureSentBeforeTheSourceStartsReachesIt) {
  constexpr uint32_t kSeed = 29;
  InUseProducerProcess producer(1, kWidth, kHeight, kSeed, /*still=*/true, 60000);
  ASSERT_TRUE(producer.ready());
  Sleep(1500);  // the picture's write, and the mirror's look then, are long past
  std::vector<uint8_t> expected(kFrameBytes);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = PatternByte(i, kSeed);

  StartReading();
  FrameRegionReader global(CameraIdentityOf(1).globalFrame, CameraIdentityOf(1));
  bool reached = false;
  const DWORD start = GetTickCount();
  while (!reached && GetTickCount() - start < 8000) {
    ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
    global.VisitFrame([&](const FrameRegionHeader& header, const uint8_t* bytes, size_t available) {
      reached = header.dataLength == int32_t(kFrameBytes) && available >= kFrameBytes &&
                std::equal(expected.begin(), expected.end(), bytes);
    });
  }
  std::printf("[ figures ] in the global region %.1f s after the source started reading\n",
              (GetTickCount() - start) / 1000.0);
  EXPECT_TRUE(reached) << "the still picture, byte for byte, where the Frame Server's source reads";
  bool shown = false;
  for (int i = 0; i < 60 && !shown; ++i) shown = ReadOneFrame(reader.Get()).bytes == expected;
  EXPECT_TRUE(shown) << "and the source's samples carry it";
}

}  // namespace

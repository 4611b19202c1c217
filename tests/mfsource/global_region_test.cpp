// The transport to a source in another session, with real kernel objects:
// the source's global region, and a producer's mirror that copies frames in
// only while the source reads. The source and the producer run in separate
// processes where the frames cross.
#include <gtest/gtest.h>

#include <string>

#include "exchange/frame_counter.h"
#include "exchange/frame_region_reader.h"
#include "exchange/global_region_names.h"
#include "mfsource/global_frame_region.h"
#include "mfsource/media_source.h"
#include "mfsource/media_types.h"
#include "sdk/src/global_region_mirror.h"
#include "stream/placeholder_frame.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"
#include "win32/unique_handle.h"

using dshow::ComPtr;

namespace {

constexpr uint32_t kSeed = 91;

FrameRegionHeader HeaderOf(uint32_t counter, int32_t dataLength) {
  return FrameRegionHeader{int32_t(counter), 0, 333333, 64, 48, dataLength, int32_t(PixelLayout::Yuy2)};
}

std::optional<FrameRegionHeader> GlobalHeader() {
  FrameRegionReader reader(kGlobalRegionNames);
  return reader.ReadFrameHeader();
}

TEST(GlobalRegionTest, WithoutASourceTheMirrorCopiesNothing) {
  GlobalRegionMirror mirror;
  std::vector<uint8_t> frame(64 * 48 * 2, 7);
  mirror.Write(HeaderOf(1, int32_t(frame.size())), frame.data(), frame.size());
  EXPECT_FALSE(mirror.attached());
  EXPECT_FALSE(GlobalHeader()) << "the mirror only opens the region a source made";
}

TEST(GlobalRegionTest, TheMirrorCopiesWhileTheSourceReadsAndLeavesNoFrameWhenItStops) {
  GlobalFrameRegion source;
  ASSERT_TRUE(source.ok());
  GlobalRegionMirror mirror;
  std::vector<uint8_t> frame(64 * 48 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, kSeed);
  mirror.Write(HeaderOf(5, int32_t(frame.size())), frame.data(), frame.size());
  ASSERT_TRUE(mirror.attached());
  FrameRegionReader reader(kGlobalRegionNames);
  bool same = false;
  reader.VisitFrame([&](const FrameRegionHeader& header, const uint8_t* bytes, size_t available) {
    EXPECT_EQ(header.frameCounter, 5);
    EXPECT_EQ(header.dataLength, int32_t(frame.size()));
    same = available >= frame.size() && std::equal(frame.begin(), frame.end(), bytes);
  });
  EXPECT_TRUE(same) << "the frame, byte for byte";

  // The source stops reading: within the idle time and one look, the
  // mirror leaves "no frame" and lets go.
  const DWORD start = GetTickCount();
  uint32_t counter = 5;
  while (mirror.attached() && GetTickCount() - start < 8000) {
    counter = NextFrameCounter(counter);
    mirror.Write(HeaderOf(counter, int32_t(frame.size())), frame.data(), frame.size());
    Sleep(50);
  }
  EXPECT_FALSE(mirror.attached());
  const std::optional<FrameRegionHeader> left = GlobalHeader();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->dataLength, 0);
  EXPECT_EQ(uint32_t(left->frameCounter), NextFrameCounter(counter - 1)) << "numbered after the last frame";
}

// The mirror-only producer's command line.
std::wstring MirrorProducerCommand(const std::wstring& readyName, int milliseconds) {
  return L"\"" + ExecutableFolder() + L"mirror_producer.exe\" 640 480 " + std::to_wstring(int(PixelLayout::Nv12)) +
         L" " + std::to_wstring(kSeed) + L" " + readyName + L" " + std::to_wstring(milliseconds);
}

TEST(GlobalRegionTest, ASourceReadsFramesAProducerProcessSendsOnlyThroughTheGlobalRegion) {
  ComApartment com(COINIT_MULTITHREADED);
  MediaFoundation mf;
  ASSERT_EQ(mf.result(), S_OK);
  LoadPlaceholderFrame();
  ComPtr<IMFMediaSource> source;
  ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
  ComPtr<IMFSourceReader> reader;
  ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, reader.Put()), S_OK);
  ComPtr<IMFMediaType> type;
  // Made before any producer is known: the common rates, the producer's
  // 30 a second among them.
  ASSERT_EQ(CreateModeMediaType({PixelLayout::Nv12, 640, 480, 333333}, type), S_OK);
  ASSERT_EQ(reader->SetCurrentMediaType(kVideo, nullptr, type.Get()), S_OK);
  ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK) << "the source reads: its state block is fresh";

  const std::wstring readyName = L"QuorviaMirrorReady" + std::to_wstring(GetCurrentProcessId());
  win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  ChildProcess producer(MirrorProducerCommand(readyName, 20000));
  ASSERT_TRUE(producer.started());
  ASSERT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0) << "the producer found the source";

  std::vector<uint8_t> expected(640 * 480 * 3 / 2);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = PatternByte(i, kSeed);
  bool arrived = false;
  const DWORD start = GetTickCount();
  while (!arrived && GetTickCount() - start < 5000) arrived = ReadOneFrame(reader.Get()).bytes == expected;
  EXPECT_TRUE(arrived) << "the producer's frame, byte for byte, through the global region";

  // A source made now, as the Frame Server makes one to list the camera's
  // types, sees the producer through the global region alone.
  ComPtr<IMFMediaSource> listing;
  ASSERT_EQ(mfsource::MediaSource::Create(listing), S_OK);
  const ComPtr<IMFMediaTypeHandler> handler = StreamTypeHandler(listing.Get());
  ASSERT_TRUE(handler);
  ComPtr<IMFMediaType> first;
  ASSERT_EQ(handler->GetMediaTypeByIndex(0, first.Put()), S_OK);
  const std::optional<CameraMode> firstMode = ModeOfMediaType(first.Get());
  ASSERT_TRUE(firstMode);
  EXPECT_EQ(*firstMode, (CameraMode{PixelLayout::Nv12, 640, 480, 333333})) << "the producer's size and rate first";
  listing->Shutdown();
  reader.Reset();
  source->Shutdown();
}

}  // namespace

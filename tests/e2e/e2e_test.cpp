// The registered camera end to end: Wine's regsvr32, the probe tool as the
// capture client (device enumeration, capture graph builder, sample
// grabber, null renderer), and the producer tool as a second process.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "exchange/frame_region_reader.h"
#include "stream/placeholder_frame.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "pictures/frame_layouts.h"
#include "pictures/test_card.h"

using dshow::ComPtr;

namespace {

// The size of most pictures here; the placeholder and the tests compared with it use 1280 x 720.
constexpr int kWidth = 320, kHeight = 240;

// Keeps a path with spaces together as one command-line argument.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }
std::wstring CameraDll() { return ExecutableFolder() + L"ZelkoraVirtualCameraFilter.dll"; }
std::wstring OutputFolder() { return ExecutableFolder() + L"e2e-output\\"; }

// A file that cannot be opened gives an empty vector, which then fails the caller's comparison.
std::vector<uint8_t> ReadBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the probe's capture; its output, exit code, and the raw samples.
struct ProbeRun {
  DWORD exitCode = 0;
  std::string output;
  std::vector<std::vector<uint8_t>> frames;
};
// Runs the probe to its end and reads back one file per frame, such as name-000.raw and
// name-001.raw. The result holds as many entries as frames were asked for, with an empty one where
// a file is missing. The name decides the file names, so two runs at the same time need different
// ones.
ProbeRun RunProbe(const std::wstring& probe, const std::wstring& name, int frames,
                  const std::wstring& options = L"") {
  ProbeRun run;
  const std::wstring prefix = OutputFolder() + name;
  run.exitCode = RunCommand(Quoted(probe) + L" capture --raw --frames " + std::to_wstring(frames) + L" --out " +
                                Quoted(prefix) + L" " + options,
                            &run.output);
  for (int i = 0; i < frames; ++i) {
    std::wstring number = std::to_wstring(i);
    // Pads to three digits: "7" gets two zeros. The min keeps the unsigned subtraction from
    // wrapping for numbers of four digits or more.
    number.insert(0, 3 - std::min<size_t>(3, number.size()), L'0');
    run.frames.push_back(ReadBytes(prefix + L"-" + number + L".raw"));
  }
  return run;
}

// Registers the camera once for the whole suite and removes it at the end. Each test first checks
// that the registration worked, so a failure is reported as such and not as a broken capture.
class EndToEndTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The result is ignored because the folder may be there from an earlier run.
    CreateDirectoryW(OutputFolder().c_str(), nullptr);
    registered_ = RunCommand(L"regsvr32.exe /s " + Quoted(CameraDll())) == 0;
  }
  static void TearDownTestSuite() { RunCommand(L"regsvr32.exe /u /s " + Quoted(CameraDll())); }
  void SetUp() override { ASSERT_TRUE(registered_) << "regsvr32 could not register the camera"; }

  static std::wstring Probe() { return ExecutableFolder() + L"probe.exe"; }
  // Static because the suite's set-up runs without a test object; SetUp reads it for each test.
  static bool registered_;
};
bool EndToEndTest::registered_ = false;

void PrintRate(const char* what, const std::string& output) {
  const size_t at = output.find("frames received");
  // Goes back to the start of the line that holds the words and prints from there to the end of
  // the output. On the first line rfind finds no line break, and npos + 1 wraps to 0, which is the
  // start.
  std::printf("[ rate ] %s: %s", what, at == std::string::npos ? "(none)\n" : output.substr(output.rfind('\n', at) + 1).c_str());
}

TEST_F(EndToEndTest, WithoutAProducerTheClientGetsThePlaceholderExactly) {
  LoadPlaceholderFrame();  // this executable carries the same edition as the DLL
  const auto& expected = CurrentPlaceholderFrame()->pixels;
  // 1280 * 720 * 4 bytes, the placeholder's mode as rgb32.
  ASSERT_EQ(expected.size(), 3686400u);
  ProbeRun run = RunProbe(Probe(), L"placeholder", 3);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("1280 x 720 rgb32"), std::string::npos) << run.output;
  // The comparison covers the length too, so a sample with extra bytes would fail here.
  for (const auto& frame : run.frames) EXPECT_TRUE(frame == expected);
  PrintRate("placeholder", run.output);
}

TEST_F(EndToEndTest, EveryPixelFormatArrivesAsTheProducerWroteIt) {
  const auto picture = RenderTestCard(TestCard::Bars, kWidth, kHeight, 0);
  // Compressed formats travel as a file's bytes: any bytes will do.
  std::vector<uint8_t> compressed(50000);
  // Neighbouring bytes differ, and the pattern repeats after 256 bytes, so shifted or blank data
  // is noticed.
  for (size_t i = 0; i < compressed.size(); ++i) compressed[i] = uint8_t(i * 7 + 3);
  const std::wstring compressedFile = OutputFolder() + L"compressed.bin";
  std::ofstream(compressedFile.c_str(), std::ios::binary)
      .write(reinterpret_cast<const char*>(compressed.data()), std::streamsize(compressed.size()));

  for (const char* name : {"yuy2", "uyvy", "nv12", "iyuv", "rgb24", "rgb32", "mjpg", "h264"}) {
    SCOPED_TRACE(name);
    const FrameFormat& format = *FindFrameFormat(name);
    // A compressed frame goes to a client once: a stream of them needs a
    // producer that keeps sending.
    std::wstring options = L"--format " + std::wstring(name, name + strlen(name)) + L" --width 320 --height 240";
    options += format.passThrough ? L" --fps 30 --file " + Quoted(compressedFile) : L" --fps 0 --pattern bars";
    // Lives for one pass of the loop, so each format is sent by a producer of its own.
    ProducerProcess producer(options);
    ASSERT_TRUE(producer.ready());

    ProbeRun run = RunProbe(Probe(), std::wstring(L"format-") + std::wstring(name, name + strlen(name)), 2);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find(std::string("320 x 240 ") + name), std::string::npos) << run.output;
    // Compressed bytes must arrive as they are in the file; the other formats are compared with
    // the same picture encoded here.
    const std::vector<uint8_t> expected = format.passThrough ? compressed : EncodeFrame(format, kWidth, kHeight, picture);
    for (const auto& frame : run.frames) {
      // A sample may be longer than the frame, so only its leading bytes are compared. The check
      // also keeps std::equal from reading past the end of a short sample.
      ASSERT_GE(frame.size(), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin())) << "bytes differ";
    }
  }
}

// The probe's "time stamps (ms): 0-67 67-134 ..." line as start and stop pairs.
std::vector<std::pair<int, int>> StampsOf(const std::string& output) {
  std::vector<std::pair<int, int>> stamps;
  const std::string label = "time stamps (ms):";
  const size_t at = output.find(label);
  if (at == std::string::npos) return stamps;
  // Cuts out the rest of the label's line. If no line break follows, the computed length is huge
  // and substr stops at the end of the text.
  std::istringstream line(output.substr(at + label.size(), output.find('\n', at) - at - label.size()));
  std::string pair;
  while (line >> pair) {
    const size_t dash = pair.find('-');
    if (dash == std::string::npos) break;
    // atoi stops at the first character that is no digit, so "67-134" gives 67, and the text after
    // the dash gives 134.
    stamps.emplace_back(std::atoi(pair.c_str()), std::atoi(pair.c_str() + dash + 1));
  }
  return stamps;
}

// The probe asks for a mode with SetFormat, as capture applications do:
// the camera delivers that size, format and rate from any producer frame.
TEST_F(EndToEndTest, AClientGetsTheModeItAsksFor) {
  // The producer's size and format both differ from what the client asks for, so the camera has to
  // scale and convert.
  ProducerProcess producer(L"--format rgb32 --width 640 --height 480 --fps 0 --pattern bars");
  ASSERT_TRUE(producer.ready());
  ProbeRun run = RunProbe(Probe(), L"chosen", 3, L"--size 320x240 --fps 15 --format yuy2");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  // yuy2 takes 2 bytes a pixel: 320 * 240 * 2 = 153600.
  EXPECT_NE(run.output.find("received: 320 x 240 yuy2, 153600-byte samples, 15.00 frames a second stated"),
            std::string::npos)
      << run.output;
  // Each sample is stamped with the time it was taken, so only its length
  // is the chosen interval exactly; starts follow the clock.
  const std::vector<std::pair<int, int>> stamps = StampsOf(run.output);
  ASSERT_EQ(stamps.size(), 3u) << run.output;
  for (size_t i = 0; i < stamps.size(); ++i) {
    // A fifteenth of a second is 66.67 ms, and the stamps are printed in whole milliseconds, so
    // the difference comes out as 66 or 67.
    EXPECT_GE(stamps[i].second - stamps[i].first, 66) << run.output;
    EXPECT_LE(stamps[i].second - stamps[i].first, 67) << run.output;
    if (i > 0) {
      EXPECT_GT(stamps[i].first, stamps[i - 1].first) << run.output;
    }
  }
  // Drawn directly at the size asked for, whereas the camera's picture was scaled down from 640 x
  // 480.
  const auto bars = RenderTestCard(TestCard::Bars, kWidth, kHeight, 0);
  for (const auto& frame : run.frames) {
    ASSERT_EQ(frame.size(), 153600u);
    std::vector<uint8_t> seen;
    ASSERT_TRUE(DecodeFrame(*FindFrameFormat("yuy2"), kWidth, kHeight, frame.data(), frame.size(), seen));
    double difference = 0;
    for (size_t i = 0; i < seen.size(); ++i) difference += std::abs(int(seen[i]) - int(bars[i]));
    // Scaling and the shared colour of yuy2 pixels blur the edges of the bars, so the mean
    // difference per byte is limited instead of asking for equal bytes. An empty picture fails as
    // well: 0 / 0 is not a number and compares as not less.
    EXPECT_LT(difference / double(seen.size()), 8.0) << "the producer's bars, scaled and converted";
  }

  // A size the layout does not allow is refused before any connection.
  ProbeRun refused = RunProbe(Probe(), L"refused", 1, L"--size 321x240 --format yuy2");
  // yuy2 stores its colour for pairs of pixels, so an odd width such as 321 has no layout.
  EXPECT_EQ(refused.exitCode, 4u) << refused.output;
  EXPECT_NE(refused.output.find("refused the mode while setting the format"), std::string::npos) << refused.output;
}

TEST_F(EndToEndTest, TheCameraTellsTheProducerItIsInUse) {
  // The producer makes the flag region and keeps it, as a real one would.
  ProducerProcess producer(L"--width 320 --height 240 --format 0 --data-length 153600 --capture-region 100");
  ASSERT_TRUE(producer.ready());
  // Cleared first, so that a 1 read afterwards comes from the probe's capture and not from an
  // earlier test.
  ClearCaptureFlag();
  ProbeRun run = RunProbe(Probe(), L"flag", 1);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  std::string flag;
  // The flag is read through another process and after the client has exited, so it must be
  // visible across processes and stay set.
  EXPECT_EQ(RunProducer(L"--read-capture-flag", &flag), 0u);
  EXPECT_EQ(flag.substr(0, 1), "1") << flag;
}

TEST_F(EndToEndTest, TwoClientsInTwoProcessesCaptureAtOnce) {
  ProducerProcess producer(L"--format rgb32 --width 320 --height 240 --fps 0 --pattern bars");
  ASSERT_TRUE(producer.ready());
  const auto expected = EncodeFrame(*FindFrameFormat("rgb32"), kWidth, kHeight,
                                    RenderTestCard(TestCard::Bars, kWidth, kHeight, 0));
  ProbeRun first, second;
  // Each run blocks until its probe exits, so the second needs a thread to overlap with the first.
  // It writes to second, which may be read only after the join. The two names keep the clients'
  // files apart.
  std::thread other([&] { second = RunProbe(Probe(), L"client-b", 20); });
  first = RunProbe(Probe(), L"client-a", 20);
  other.join();
  for (ProbeRun* run : {&first, &second}) {
    ASSERT_EQ(run->exitCode, 0u) << run->output;
    for (const auto& frame : run->frames) EXPECT_TRUE(frame == expected);
  }
  PrintRate("client a", first.output);
  PrintRate("client b", second.output);
}

// Streams from the registered device in this process while producers come
// and go.
TEST_F(EndToEndTest, ThePlaceholderComesBackWhenTheProducerStopsAndFramesWhenItReturns) {
  // Declared before the COM pointers, so it is destroyed after they have let go of their objects.
  ComApartment apartment;
  LoadPlaceholderFrame();
  const auto& placeholder = CurrentPlaceholderFrame()->pixels;
  const uint64_t placeholderHash = HashBytes(placeholder.data(), placeholder.size());

  // Sends the placeholder's size, so one connection can carry both pictures. The 1500 ms must
  // cover finding the device, building the graph and seeing at least one frame of bars.
  ProducerProcess first(L"--format rgb32 --width 1280 --height 720 --fps 0 --pattern bars --stop-after 1500");
  ASSERT_TRUE(first.ready());
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devices.PutVoid()),
            S_OK);
  ComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE with no enumerator, so S_OK is asked for before the loop
  // uses it.
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
  ComPtr<IBaseFilter> camera;
  // Takes the first device that binds, and goes on to the next when one does not. The test relies
  // on that device being the registered camera.
  for (ComPtr<IMoniker> moniker; monikers->Next(1, moniker.Put(), nullptr) == S_OK && !camera;) {
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.PutVoid());
  }
  ASSERT_TRUE(camera);
  {
    // The inner block ends the graph before the camera and the apartment go.
    CaptureGraph graph(camera.Get());
    ASSERT_EQ(graph.result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
    // Hashes the newest sample, so a picture counts as soon as it is the one being delivered.
    auto lastHash = [&] {
      auto bytes = graph.LastSampleBytes();
      return HashBytes(bytes.data(), bytes.size());
    };
    const auto bars = EncodeFrame(*FindFrameFormat("rgb32"), 1280, 720, RenderTestCard(TestCard::Bars, 1280, 720, 0));
    const uint64_t barsHash = HashBytes(bars.data(), bars.size());
    auto waitFor = [&](uint64_t hash) {
      // Up to 200 looks, 25 ms apart: about 5 seconds before the wait gives up.
      for (int i = 0; i < 200; ++i, Sleep(25)) {
        if (lastHash() == hash) return true;
      }
      return false;
    };
    // The order of the waits matters: seeing the bars first proves that the placeholder found next
    // is a return to it, not the picture from before any producer frame.
    EXPECT_TRUE(waitFor(barsHash)) << "producer frames";
    EXPECT_TRUE(waitFor(placeholderHash)) << "the placeholder after the producer stopped";
    // Draws a different picture from the first producer, so a leftover frame of bars cannot pass
    // for a new one.
    ProducerProcess second(L"--format rgb32 --width 1280 --height 720 --fps 0 --pattern box");
    ASSERT_TRUE(second.ready());
    const auto box = EncodeFrame(*FindFrameFormat("rgb32"), 1280, 720, RenderTestCard(TestCard::Box, 1280, 720, 0));
    EXPECT_TRUE(waitFor(HashBytes(box.data(), box.size()))) << "frames again from a new producer";
    graph.control()->Stop();
  }
}

// A client keeps the region of a producer that sent small frames; a
// producer started later at a larger size gets that region, not its own.
TEST(ProducerToolTest, AnExistingSmallerRegionIsWrittenOnlyAsFarAsItGoes) {
  // Declared outside the block below, so it still holds the region after the small producer is
  // gone; a named mapping lives as long as someone has it open.
  FrameRegionReader client;
  {
    ProducerProcess small(L"--width 16 --height 16 --data-length 512");
    ASSERT_TRUE(small.ready());
    // A missing header becomes an empty one, which fails the comparison instead of throwing.
    ASSERT_EQ(client.ReadFrameHeader().value_or(FrameRegionHeader{}).dataLength, 512);
  }
  std::string output;
  // One frame is now 1280 * 720 * 4 = 3686400 bytes, far more than the region made for 512 bytes.
  // The tool must still end normally and say why the picture is cut.
  const DWORD exitCode =
      RunProducer(L"--format rgb32 --width 1280 --height 720 --fps 0 --pattern bars --stop-after 500", &output);
  EXPECT_EQ(exitCode, 0u) << output;
  EXPECT_NE(output.find("older, smaller frame region"), std::string::npos) << output;
  const std::optional<FrameRegionHeader> header = client.ReadFrameHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->dataLength, 0) << "a clean stop, not a crash";
}

}  // namespace

#if defined(_WIN64)
// Both builds registered in one 64-bit prefix: a 64-bit producer feeds a
// 32-bit client and the other way round, over the same named objects.
TEST(CrossArchitectureTest, ProducersAndClientsOfEitherBuildMeet) {
  // Expects the builds side by side: from the folder of this executable, two levels up and down
  // into x86\bin.
  const std::wstring x64 = ExecutableFolder();
  const std::wstring x86 = x64 + L"..\\..\\x86\\bin\\";
  if (GetFileAttributesW((x86 + L"ZelkoraVirtualCameraFilter.dll").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "the x86 build is not there (./run test builds both)";
  }
  CreateDirectoryW(OutputFolder().c_str(), nullptr);
  // A DLL can be loaded only by a process of its own width, so the 32-bit one needs the 32-bit
  // regsvr32, which 64-bit Windows keeps in syswow64. Each registration goes to its own view of
  // the registry, so neither replaces the other.
  const std::wstring regsvr32x86 = L"C:\\windows\\syswow64\\regsvr32.exe";
  ASSERT_EQ(RunCommand(L"regsvr32.exe /s " + Quoted(x64 + L"ZelkoraVirtualCameraFilter.dll")), 0u);
  ASSERT_EQ(RunCommand(regsvr32x86 + L" /s " + Quoted(x86 + L"ZelkoraVirtualCameraFilter.dll")), 0u);

  // One expected frame serves both directions, since the bytes must not depend on which build
  // wrote or read them.
  const auto expected =
      EncodeFrame(*FindFrameFormat("yuy2"), kWidth, kHeight, RenderTestCard(TestCard::Bars, kWidth, kHeight, 0));
  struct Pairing {
    const wchar_t* name;
    std::wstring producerFolder, probeFolder;
  };
  for (const Pairing& pairing : {Pairing{L"x64-to-x86", x64, x86}, Pairing{L"x86-to-x64", x86, x64}}) {
    SCOPED_TRACE(std::string(pairing.name, pairing.name + wcslen(pairing.name)));
    std::string producerOutput;
    // A producer of the other build, started as a plain process.
    const std::wstring producerCommand = Quoted(pairing.producerFolder + L"producer.exe") +
                                         L" --format yuy2 --width 320 --height 240 --fps 0 --stop-after 4000";
    // RunCommand returns when the producer exits, so it needs a thread of its own while the probe
    // runs.
    std::thread producer([&] { RunCommand(producerCommand, &producerOutput); });
    // There is no ready signal here, so the producer gets a second to start. It stops after 4000
    // ms, which leaves about three seconds for the probe to take its two frames.
    Sleep(1000);
    ProbeRun run = RunProbe(pairing.probeFolder + L"probe.exe", pairing.name, 2);
    // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    producer.join();
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    for (const auto& frame : run.frames) {
      ASSERT_GE(frame.size(), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin()));
    }
  }
  RunCommand(L"regsvr32.exe /u /s " + Quoted(x64 + L"ZelkoraVirtualCameraFilter.dll"));
  RunCommand(regsvr32x86 + L" /u /s " + Quoted(x86 + L"ZelkoraVirtualCameraFilter.dll"));
}
#endif

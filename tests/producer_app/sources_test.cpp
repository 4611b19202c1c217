// Each source reaching a client of camera 1 with the right picture, with
// the project's own cameras registered in the prefix: camera 2, fed by the
// producer tool, is the video device (uncompressed and MJPG modes), and its
// producer stopping, or being killed, is the device showing no live
// picture; picture files come through
// WIC. The client is a real capture graph on camera 1, as apps use it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "exchange/camera_identity.h"
#include "producer_app/app_model.h"
#include "producer_app/sources/device_source.h"
#include "producer_app/sources/source_lists.h"
#include "stream/placeholder_frame.h"
#include "tests/producer_app/camera_client.h"
#include "tests/producer_app/camera_region.h"
#include "tests/producer_app/picture_files.h"
#include "tests/producer_app/test_pictures.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"

using namespace producer_app;
using test_pictures::CompareBlocks;

namespace {

constexpr wchar_t kCamera2[] = L"Quorvia Camera 2";

// CreateDirectoryW fails when the folder is already there, which is fine, so its result is not
// looked at. The tests here share the folder and overwrite their pictures in it.
std::wstring Folder() {
  const std::wstring folder = ExecutableFolder() + L"producer-app-files\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Registers two cameras once for the suite, and for each test enters COM and clears the saved
// settings. The tests look at camera 1 from two sides: camera1_ reads what is written for the
// camera, while a CameraClient sees what an application gets. They share the registered cameras
// and one settings key, so they cannot run side by side.
class SourcesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CameraModule module;
    ASSERT_TRUE(module.loaded());
    module.unregisterServer();
    // regsvr32 hands the text after /i: to the module's DllInstall, which is how the number of
    // cameras gets there. Unregistering first keeps cameras left by an earlier run out of the
    // lists the tests check.
    ASSERT_EQ(RunCommand(L"regsvr32.exe /s /i:\"cameras=2\" " + Quoted(CameraModule::DefaultPath())), 0u);
    LoadPlaceholderFrame();
    // 1280 x 720 pixels of four bytes are 3686400 bytes; a placeholder of another size stops the
    // suite here, before a test waits for the notice.
    ASSERT_EQ(CurrentPlaceholderFrame()->pixels.size(), 1280u * 720u * 4u);
  }
  static void TearDownTestSuite() {
    RunCommand(L"regsvr32.exe /s /u " + Quoted(CameraModule::DefaultPath()));
  }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    RegDeleteTreeW(HKEY_CURRENT_USER, settingsPath_.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, settingsPath_.c_str()); }

  // Camera 2 fed by the producer tool with the blocks picture.
  static std::wstring FeedCamera2(const wchar_t* format, const std::wstring& file, const wchar_t* more = L"") {
    return L"--camera 2 --format " + std::wstring(format) + L" --width 320 --height 240 --fps 30 --file " +
           Quoted(file) + L" " + more;
  }
  static std::wstring BlocksPng() {
    const std::wstring path = Folder() + L"blocks.png";
    // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function that
    // returns a path cannot do.
    EXPECT_TRUE(WritePng(path, test_pictures::BlocksRgba(320, 240), 320, 240));
    return path;
  }
  static std::wstring BlocksJpeg() {
    const std::wstring path = Folder() + L"blocks.jpg";
    EXPECT_TRUE(WriteJpeg(path, test_pictures::BlocksRgba(320, 240), 320, 240));
    return path;
  }

  AppSettings Settings(const std::wstring& source, OutputSize size = {}) {
    AppSettings settings;
    // The text must be a valid source form, as the parsed optional is dereferenced without a
    // check. The default size leaves the output at the source's own size.
    settings.source = *ParseSourceText(source);
    settings.camera = 1;
    settings.output.size = size;
    return settings;
  }

  // Waits until a client of camera 1 sees the blocks (mirrored or not).
  static std::string ClientSeesBlocks(CameraClient& client, bool mirrored, int tolerance, unsigned timeoutMs = 8000) {
    // An empty result means that the picture matched. After a timeout the text holds the last
    // mismatch, or still these words if no picture came, so comparing it with "" prints the
    // reason.
    std::string last = "no picture came";
    WaitUntil(
        [&] {
          ClientPicture picture;
          if (!client.Latest(picture, 3000)) return false;
          last = CompareBlocks(picture.rgba, picture.width, picture.height, mirrored, tolerance);
          return last.empty();
        },
        timeoutMs);
    return last;
  }
  static bool ClientSeesTheNotice(CameraClient& client, unsigned timeoutMs = 5000) {
    return WaitUntil([&] { return client.ShowsTheNotice(); }, timeoutMs);
  }

  // Members are destroyed in reverse order, so COM stays entered until the region reader below is
  // gone; a test's own clients and models end even before that.
  ComApartment apartment_;
  const std::wstring settingsPath_ = L"Software\\Quorvia\\ProducerSourcesTest";
  FrameRegionReader camera1_{CameraIdentityOf(1)};
};

TEST_F(SourcesTest, TheDeviceListLeavesOutTheCameraBeingFed) {
  const std::vector<std::wstring> feeding1 = ListDeviceNames(1), feeding2 = ListDeviceNames(2);
  auto has = [](const std::vector<std::wstring>& names, const wchar_t* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // The number passed is the camera being fed. It is missing from its own list, since as a source
  // it would be given its own picture; the other camera stays.
  EXPECT_TRUE(has(feeding1, kCamera2));
  EXPECT_FALSE(has(feeding1, L"Quorvia Camera"));
  EXPECT_TRUE(has(feeding2, L"Quorvia Camera"));
  EXPECT_FALSE(has(feeding2, kCamera2));

  AppModel model(Settings(L"screen"), SettingsStore(settingsPath_));
  const std::vector<CameraEntry> cameras = model.Cameras();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].number, 1);
  EXPECT_EQ(cameras[0].name, L"Quorvia Camera");
  EXPECT_EQ(cameras[1].number, 2);
  EXPECT_EQ(cameras[1].name, kCamera2);
}

TEST_F(SourcesTest, ADeviceReachesAClientOfCamera1InTheClientsOwnFormat) {
  ProducerProcess producer(FeedCamera2(L"yuy2", BlocksPng()));
  ASSERT_TRUE(producer.ready());
  const std::vector<SourceMode> modes = ListDeviceModes(kCamera2);
  EXPECT_NE(std::find(modes.begin(), modes.end(), SourceMode{L"YUY2", 320, 240, 30}), modes.end());
  EXPECT_NE(std::find(modes.begin(), modes.end(), SourceMode{L"RGB24", 640, 480, 30}), modes.end());

  // The device's modes, and the client's own format and size (its first
  // offer, or one it sets).
  const ClientMode clientYuy2{MEDIASUBTYPE_YUY2, 640, 480}, clientRgb24{MEDIASUBTYPE_RGB24, 320, 240};
  struct Case {
    SourceMode mode;
    const ClientMode* client;
  };
  // The output is 640 x 480 in each case. The first scales the device's 320 x 240 up to it, and
  // the third has the client ask for 320 x 240 again, so the size changes on either side of the
  // camera.
  const Case cases[] = {{{L"YUY2", 320, 240, 30}, nullptr},
                        {{L"RGB24", 640, 480, 30}, &clientYuy2},
                        {{L"NV12", 640, 480, 30}, &clientRgb24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(FormatModeText(c.mode)));
    AppSettings settings = Settings(std::wstring(L"device:") + kCamera2, {640, 480});
    settings.mode = c.mode;
    AppModel model(settings, SettingsStore(settingsPath_));
    model.Start();
    CameraClient client(1, c.client);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(ClientSeesBlocks(client, false, 14), "");
    if (c.client != nullptr) {
      ClientPicture picture;
      ASSERT_TRUE(client.Latest(picture));
      EXPECT_EQ(picture.width, c.client->width);
      EXPECT_EQ(picture.height, c.client->height);
    }
    const SendStatus status = model.Status();
    EXPECT_TRUE(status.sending && status.havePicture) << testing::PrintToString(model.StatusText());
    // The status tells the size sent, not the device's 320 of the first case nor the client's 320
    // of the last.
    EXPECT_EQ(status.width, 640);
  }
}

TEST_F(SourcesTest, AnMjpgDeviceModeReachesTheClientDecoded) {
  ProducerProcess producer(FeedCamera2(L"mjpg", BlocksJpeg()));
  ASSERT_TRUE(producer.ready());
  const std::vector<SourceMode> modes = ListDeviceModes(kCamera2);
  const SourceMode mjpg{L"MJPG", 320, 240, 30};
  ASSERT_NE(std::find(modes.begin(), modes.end(), mjpg), modes.end());

  // The mode asked for; the device's own for none, or for one it does not offer.
  for (const SourceMode& wanted : {mjpg, SourceMode{}, SourceMode{L"YUY2", 1000, 1000, 30}}) {
    // One expected mode covers three requests: the MJPG mode itself, an empty mode, and 1000 x
    // 1000, which the device does not offer. The last two fall back to the device's own mode
    // instead of making Open fail.
    DeviceSource source(kCamera2, wanted);
    std::wstring error;
    ASSERT_TRUE(source.Open(error)) << testing::PrintToString(error);
    EXPECT_EQ(source.ConnectedMode(), mjpg) << testing::PrintToString(FormatModeText(wanted));
  }
  {
    // Without this, the loop above would also pass if the request were ignored and MJPG were
    // picked each time.
    const SourceMode yuy2{L"YUY2", 640, 480, 30};
    DeviceSource source(kCamera2, yuy2);
    std::wstring error;
    ASSERT_TRUE(source.Open(error)) << testing::PrintToString(error);
    EXPECT_EQ(source.ConnectedMode(), yuy2) << "another mode the device offers";
  }

  AppSettings settings = Settings(std::wstring(L"device:") + kCamera2);
  settings.mode = mjpg;
  AppModel model(settings, SettingsStore(settingsPath_));
  model.Start();
  CameraClient client(1);
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(ClientSeesBlocks(client, false, 16), "");
}

TEST_F(SourcesTest, WhenTheDeviceVanishesCamera1ShowsTheNoticeAndTheAppSaysSo) {
  FrameRegionReader camera2(CameraIdentityOf(2));
  AppModel model(Settings(std::wstring(L"device:") + kCamera2, {1280, 720}), SettingsStore(settingsPath_));
  {
    // The producer ends by itself inside this block; --stop-after has to leave enough time for the
    // client to see the blocks first.
    ProducerProcess producer(FeedCamera2(L"yuy2", BlocksPng(), L"--stop-after 4000"));
    ASSERT_TRUE(producer.ready());
    model.Start();
    CameraClient client(1);
    ASSERT_TRUE(client.ok());
    ASSERT_EQ(ClientSeesBlocks(client, false, 14), "");

    ASSERT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(camera2); }, 10000)) << "the producer of camera 2 stops";
    const ULONGLONG vanished = GetTickCount64();
    EXPECT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(camera1_); }, 3000));
    const ULONGLONG latency = GetTickCount64() - vanished;
    std::printf("[ vanish ] camera 1 said \"no frame\" %llu ms after camera 2's producer stopped\n",
                static_cast<unsigned long long>(latency));
    EXPECT_TRUE(ClientSeesTheNotice(client));
  }
  // The producer and the client are gone here, but the model was not stopped. It goes on without a
  // picture and names the device in its problem text.
  const SendStatus status = model.Status();
  EXPECT_FALSE(status.havePicture);
  EXPECT_NE(status.problem.find(kCamera2), std::wstring::npos) << testing::PrintToString(status.problem);
  EXPECT_NE(model.StatusText().find(L"notice"), std::wstring::npos) << testing::PrintToString(model.StatusText());

  // The device comes back: so does its picture, without a restart.
  ProducerProcess again(FeedCamera2(L"yuy2", BlocksPng()));
  // The model is still started, so it has to pick up the device's picture again on its own. Only
  // the client is new, since the first one ended with the block.
  ASSERT_TRUE(again.ready());
  CameraClient client(1);
  EXPECT_EQ(ClientSeesBlocks(client, false, 14), "");
}

TEST_F(SourcesTest, WhenTheDevicesProducerIsKilledCamera1ShowsTheNoticeAndTheAppSaysSo) {
  // Camera 2's producer ends as a crash ends it: no "no frame" is written,
  // and camera 2 goes on delivering samples (its last frame, or its notice).
  AppModel model(Settings(std::wstring(L"device:") + kCamera2, {1280, 720}), SettingsStore(settingsPath_));
  CameraClient client(1);
  ASSERT_TRUE(client.ok());
  {
    ProducerProcess producer(FeedCamera2(L"yuy2", BlocksPng()));
    ASSERT_TRUE(producer.ready());
    model.Start();
    ASSERT_EQ(ClientSeesBlocks(client, false, 14), "");
    producer.Stop();  // TerminateProcess
  }
  const ULONGLONG killed = GetTickCount64();
  // The model cannot go by samples ceasing, since camera 2 still delivers them; it has to tell
  // that those coming in are no longer live, and do so within three seconds.
  EXPECT_TRUE(WaitUntil([&] { return RegionSaysNoFrame(camera1_); }, 3000)) << "camera 1 left frozen";
  std::printf("[ killed ] camera 1 said \"no frame\" %llu ms after camera 2's producer was killed\n",
              static_cast<unsigned long long>(GetTickCount64() - killed));
  EXPECT_TRUE(ClientSeesTheNotice(client));
  // One of camera 2's samples taken for a live picture would bring camera 1 back. The pause gives
  // that time to happen before the second look.
  Sleep(1500);
  EXPECT_TRUE(RegionSaysNoFrame(camera1_)) << "and it stays so";
  const SendStatus status = model.Status();
  // sending and havePicture are separate answers: nobody has stopped the camera, so sending stays
  // true while there is no picture to send.
  EXPECT_TRUE(status.sending);
  EXPECT_FALSE(status.havePicture);
  EXPECT_NE(status.problem.find(kCamera2), std::wstring::npos) << testing::PrintToString(status.problem);
  EXPECT_EQ(model.StatusText().find(L"Sending 1280"), std::wstring::npos) << testing::PrintToString(model.StatusText());

  // A producer feeds camera 2 again: its picture goes on, without a click.
  ProducerProcess again(FeedCamera2(L"yuy2", BlocksPng()));
  ASSERT_TRUE(again.ready());
  EXPECT_EQ(ClientSeesBlocks(client, false, 14), "");
  EXPECT_TRUE(model.Status().havePicture);
}

TEST_F(SourcesTest, PicturesReachTheClientMirroredOrNotAndStopBringsTheNotice) {
  struct Case {
    std::wstring path;
    bool mirror;
    int tolerance;
  };
  const Case cases[] = {{BlocksPng(), false, 2}, {BlocksJpeg(), false, 10}, {BlocksPng(), true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path) + (c.mirror ? " mirrored" : ""));
    AppSettings settings = Settings(L"picture:" + c.path, {1280, 720});
    settings.mirror = c.mirror;
    AppModel model(settings, SettingsStore(settingsPath_));
    EXPECT_STREQ(model.StartStopLabel(), L"Start Virtual Camera");
    model.Start();
    EXPECT_STREQ(model.StartStopLabel(), L"Stop Virtual Camera");
    CameraClient client(1);
    ASSERT_TRUE(client.ok());
    // The picture is 4:3 in a 16:9 output: compare the middle 960 columns.
    std::string problem = "no picture came";
    // The 320 x 240 picture fitted to 720 rows is 720 * 4 / 3 = 960 columns wide, which leaves
    // (1280 - 960) / 2 = 160 columns on each side.
    WaitUntil(
        [&] {
          ClientPicture picture;
          // The copy below counts in rows of 1280 pixels, so a picture of another size must be
          // turned away before it; the wait then tries again with a later one.
          if (!client.Latest(picture, 3000) || picture.width != 1280 || picture.height != 720) return false;
          std::vector<uint8_t> middle(size_t(960) * 720 * 4);
          for (int y = 0; y < 720; ++y) {
            // Row y is read from 160 pixels in: for y = 1 the copy begins at byte (1280 + 160) * 4
            // = 5760 and takes 3840 bytes, which land at byte 3840 of middle.
            std::copy_n(&picture.rgba[(size_t(y) * 1280 + 160) * 4], 960 * 4, &middle[size_t(y) * 960 * 4]);
          }
          problem = CompareBlocks(middle, 960, 720, c.mirror, c.tolerance);
          return problem.empty();
        },
        8000);
    EXPECT_EQ(problem, "");
    model.Stop();
    EXPECT_STREQ(model.StartStopLabel(), L"Start Virtual Camera");
    // Looked at without waiting: the region must say "no frame" by the time Stop returns. The
    // client is given time, as the notice still has to pass through its graph.
    EXPECT_TRUE(RegionSaysNoFrame(camera1_));
    EXPECT_TRUE(ClientSeesTheNotice(client));
  }
}

// The colour at the middle of the client's picture: R, G or B, or '?'.
char MiddleColour(const ClientPicture& picture) {
  // For 320 x 180 this is row 90, column 160: byte (90 * 320 + 160) * 4 = 115840. The picture must
  // not be empty; the caller checks its width first.
  const uint8_t* pixel = &picture.rgba[(size_t(picture.height / 2) * picture.width + picture.width / 2) * 4];
  const int r = pixel[0], g = pixel[1], b = pixel[2];
  // The main channel must be above 170 and the other two below 90. A blend of two colours falls in
  // between and gives '?', which the caller passes over.
  if (r > 170 && g < 90 && b < 90) return 'R';
  if (g > 170 && r < 90 && b < 90) return 'G';
  if (b > 170 && r < 90 && g < 90) return 'B';
  return '?';
}

TEST_F(SourcesTest, AVideoFileLoopsAtItsOwnPaceWhateverTheRateSent) {
  // One second each of red, green and blue, with a sound track, as ffmpeg
  // made it (make_video_clips).
  const std::wstring clip = Folder() + L"colours.mp4";
  ASSERT_NE(GetFileAttributesW(clip.c_str()), INVALID_FILE_ATTRIBUTES) << "make_video_clips makes it";
  // 0 leaves the rate to the file, 25 here. 15 is lower, so some of the file's frames cannot be
  // sent, and the colours must still last as long as before.
  for (int chosenFps : {0, 15}) {
    SCOPED_TRACE(chosenFps);
    AppSettings settings = Settings(L"file:" + clip);
    settings.output.fps = chosenFps;
    AppModel model(settings, SettingsStore(settingsPath_));
    model.Start();
    CameraClient client(1);
    ASSERT_TRUE(client.ok());
    // The colours as the client sees them over seven seconds, each change
    // with when it came.
    std::string seen;
    std::vector<ULONGLONG> changes;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 7000) {
      ClientPicture picture;
      if (client.Latest(picture, 3000) && picture.width > 0) {
        const char colour = MiddleColour(picture);
        // A colour is noted once, when it differs from the one before, so seen reads like RGBRGBR
        // and changes[i] is the time at which letter i came.
        if (colour != '?' && (seen.empty() || seen.back() != colour)) {
          seen += colour;
          changes.push_back(GetTickCount64());
        }
      }
      Sleep(30);
    }
    std::string spans;
    for (size_t i = 1; i < changes.size(); ++i) spans += " " + std::to_string(changes[i] - changes[i - 1]);
    std::printf("[ video ] rate chosen %d: colours %s, ms between changes:%s\n", chosenFps, seen.c_str(), spans.c_str());
    // The client may join at any colour, and seven seconds still hold this run: from green on, the
    // letters are GBRGBRG.
    EXPECT_NE(seen.find("RGBR"), std::string::npos) << "in order, and round again: " << seen;
    // The first span is left out, because its colour may have been half over when the client came,
    // and so is the last. With seven changes, i runs from 2 to 5 and four spans are measured.
    for (size_t i = 2; i + 1 < changes.size(); ++i) {
      // Each colour lasts its second in the file, at any rate sent.
      EXPECT_GT(changes[i] - changes[i - 1], 600u) << i;
      EXPECT_LT(changes[i] - changes[i - 1], 1500u) << i;
    }
    const SendStatus status = model.Status();
    EXPECT_TRUE(status.sending && status.havePicture) << testing::PrintToString(model.StatusText());
    EXPECT_EQ(status.width, 320);
    EXPECT_EQ(status.height, 180);
    EXPECT_EQ(status.fps, chosenFps == 0 ? 25 : chosenFps) << "the file's own rate unless one is chosen";
    EXPECT_GT(status.fpsSent, status.fps * 0.6);
  }
}

TEST_F(SourcesTest, AVideoFileThatCannotBeReadIsReportedInWords) {
  const std::wstring notVideo = Folder() + L"not a video.mp4";
  {
    std::ofstream file(NarrowPath(notVideo), std::ios::binary);
    file << "this is no video at all";
  }
  for (const std::wstring& path : {Folder() + L"no such clip.mp4", notVideo}) {
    SCOPED_TRACE(testing::PrintToString(path));
    AppModel model(Settings(L"file:" + path), SettingsStore(settingsPath_));
    model.Start();
    EXPECT_TRUE(WaitUntil([&] { return !model.IsSending(); }, 5000));
    EXPECT_NE(model.StatusText().find(path), std::wstring::npos) << testing::PrintToString(model.StatusText());
    EXPECT_EQ(model.StatusText().find(L"cannot be sent yet"), std::wstring::npos);
    EXPECT_TRUE(RegionSaysNoFrame(camera1_));
  }
}

TEST_F(SourcesTest, WithTheCamerasUninstalledTheStatusSaysSoAndHowToInstallThem) {
  const std::wstring picture = BlocksPng();
  AppModel model(Settings(L"picture:" + picture), SettingsStore(settingsPath_));
  model.Start();
  ASSERT_TRUE(WaitUntil([&] { return model.StatusText().rfind(L"Sending 320", 0) == 0; }, 5000))
      << testing::PrintToString(model.StatusText());

  // What setup's uninstall does underneath, in this architecture.
  ASSERT_EQ(RunCommand(L"regsvr32.exe /s /u " + Quoted(CameraModule::DefaultPath())), 0u);
  auto saysNotInstalled = [](const std::wstring& text) {
    return text.find(L"Camera 1 is not installed") == 0 && text.find(L"\"quorvia-setup install\"") != std::wstring::npos;
  };
  EXPECT_TRUE(WaitUntil([&] { return saysNotInstalled(model.StatusText()); }, 3000))
      << testing::PrintToString(model.StatusText());
  {
    // One started afterwards says it at once; camera 2's words name it.
    AppModel restarted(Settings(L"picture:" + picture), SettingsStore(settingsPath_ + L"2"));
    AppSettings camera2 = Settings(L"picture:" + picture);
    camera2.camera = 2;
    AppModel second(camera2, SettingsStore(settingsPath_ + L"3"));
    // model and restarted both feed camera 1, so the first is stopped before the other starts. The
    // 2 and 3 added to the settings path keep the saved choices of the three models apart.
    model.Stop();
    restarted.Start();
    second.Start();
    EXPECT_TRUE(WaitUntil([&] { return saysNotInstalled(restarted.StatusText()); }, 3000))
        << testing::PrintToString(restarted.StatusText());
    EXPECT_TRUE(WaitUntil([&] { return second.StatusText().find(L"--cameras 2") != std::wstring::npos; }, 3000))
        << testing::PrintToString(second.StatusText());
    EXPECT_EQ(second.StatusText().find(L"Sending"), std::wstring::npos);

    // Installed again: it says "Sending" again, without a click.
    ASSERT_EQ(RunCommand(L"regsvr32.exe /s /i:\"cameras=2\" " + Quoted(CameraModule::DefaultPath())), 0u);
    EXPECT_TRUE(WaitUntil([&] { return restarted.StatusText().rfind(L"Sending 320", 0) == 0; }, 3000))
        << testing::PrintToString(restarted.StatusText());
  }
  // TearDown deletes settingsPath_ itself, and these two keys stand beside it, not below it.
  RegDeleteTreeW(HKEY_CURRENT_USER, (settingsPath_ + L"2").c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, (settingsPath_ + L"3").c_str());
}

TEST_F(SourcesTest, TheCameraBeingFedIsRefusedAsItsOwnSource) {
  // Settings chooses camera 1, and this is that camera's device name, so source and target are the
  // same camera.
  AppModel model(Settings(L"device:Quorvia Camera"), SettingsStore(settingsPath_));
  model.Start();
  EXPECT_TRUE(WaitUntil([&] { return !model.IsSending(); }, 3000));
  EXPECT_NE(model.StatusText().find(L"is the camera being fed"), std::wstring::npos)
      << testing::PrintToString(model.StatusText());
  EXPECT_TRUE(RegionSaysNoFrame(camera1_));
  // Stopped, then another camera chosen: the error's cause is gone, and so is the error.
  model.Stop();
  EXPECT_NE(model.StatusText().find(L"is the camera being fed"), std::wstring::npos) << "kept until a new choice";
  model.SetCamera(2);
  EXPECT_EQ(model.StatusText(), L"Stopped.");
}

TEST_F(SourcesTest, AMissingPictureIsReportedInWords) {
  AppModel model(Settings(L"picture:" + Folder() + L"no such picture.png"), SettingsStore(settingsPath_));
  model.Start();
  EXPECT_TRUE(WaitUntil([&] { return !model.IsSending(); }, 3000));
  EXPECT_STREQ(model.StartStopLabel(), L"Start Virtual Camera") << "the button offers to try again";
  const std::wstring words = L"The file " + Folder() + L"no such picture.png was not found.";
  EXPECT_NE(model.StatusText().find(words), std::wstring::npos) << testing::PrintToString(model.StatusText());
  EXPECT_EQ(model.StatusText().find(L"0x"), std::wstring::npos) << "words, not a code";
  EXPECT_TRUE(RegionSaysNoFrame(camera1_));
}

// Stopped, an old error goes with the next choice, an effect's included:
// the status describes the new choice. With the preview wanted the source
// runs again, and an error whose cause remains comes back in its words.
TEST_F(SourcesTest, ChoosingAnEffectClearsAStoppedCamerasOldError) {
  struct Case {
    const char* name;
    EffectKind kind;
  };
  const Case cases[] = {{"blur", EffectKind::kBlur}, {"replace", EffectKind::kReplace}, {"none", EffectKind::kNone}};
  const std::wstring missing = L"The file " + Folder() + L"no such picture.png was not found.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model(Settings(L"picture:" + Folder() + L"no such picture.png"), SettingsStore(settingsPath_));
    model.Start();
    ASSERT_TRUE(WaitUntil([&] { return !model.IsSending(); }, 3000));
    model.Stop();
    ASSERT_NE(model.StatusText().find(missing), std::wstring::npos) << "kept until a new choice";
    EffectChoice effect;
    effect.kind = c.kind;
    // The replacing picture is a good file, so the error that comes back below can be put down to
    // the missing source picture and not to the effect.
    if (c.kind == EffectKind::kReplace) effect.picture = BlocksPng();
    model.SetEffect(effect);
    EXPECT_EQ(model.StatusText(), L"Stopped.");
    // Wanting the preview runs the source though the camera is stopped. It fails again, and the
    // reason shows while IsSending stays false.
    model.SetPreviewWanted(true);
    EXPECT_TRUE(WaitUntil([&] { return model.StatusText().find(missing) != std::wstring::npos; }, 3000))
        << testing::PrintToString(model.StatusText());
    EXPECT_FALSE(model.IsSending());
    EXPECT_TRUE(RegionSaysNoFrame(camera1_));
  }
}

// Before Start, with the preview wanted, the chosen picture fills the
// preview and the camera gets nothing; Start sends it, Stop keeps the preview.
TEST_F(SourcesTest, APictureIsPreviewedBeforeStartAndAfterStop) {
  AppModel model(Settings(L"picture:" + BlocksPng()), SettingsStore(settingsPath_));
  model.SetPreviewWanted(true);
  VideoFrame preview;
  // CopyPreview gives false until a picture is there, so it is polled. The frame it fills is
  // compared with the blocks directly, without a camera in between.
  ASSERT_TRUE(WaitUntil([&] { return model.CopyPreview(preview); }, 5000)) << testing::PrintToString(model.StatusText());
  EXPECT_EQ(test_pictures::CompareBlocks(preview, false, 4), "");
  EXPECT_EQ(model.StatusText(), L"Stopped.");
  Sleep(300);
  EXPECT_TRUE(RegionSaysNoFrame(camera1_)) << "the camera got the picture before Start";
  CameraClient client(1);
  ASSERT_TRUE(client.ok());
  model.Start();
  EXPECT_EQ(ClientSeesBlocks(client, false, 12), "");
  model.Stop();
  EXPECT_TRUE(RegionSaysNoFrame(camera1_));
  EXPECT_TRUE(ClientSeesTheNotice(client));
  EXPECT_TRUE(model.Status().havePicture) << "Stop keeps the preview";
  // Stopped and with no preview wanted, nothing needs the source any more, and the status has
  // dropped its picture by the time this call returns.
  model.SetPreviewWanted(false);
  EXPECT_FALSE(model.Status().havePicture);
}

}  // namespace


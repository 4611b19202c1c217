// The application's choices as text and as kept values: the source's
// written form, the command line and its rule that it overrides the
// settings for one run, and the settings' round trip through the user's
// registry, where a damaged value keeps its default.
#include <gtest/gtest.h>

#include <windows.h>

#include "producer_app/app_model.h"
#include "producer_app/settings/command_line.h"
#include "producer_app/settings/setting_table.h"
#include "producer_app/settings/settings_store.h"
#include "win32/registry_key.h"

using namespace producer_app;

namespace {

TEST(SourceTextTest, EachFormReadsBackAsItWasWritten) {
  struct Case {
    const wchar_t* text;
    SourceKind kind;
    const wchar_t* name;
    int monitor;
  };
  // The finer rules of the form: the word before the colon is read without regard to case, the
  // name starts after the first colon, so that "Cam: with colon" keeps its own, and the monitor is
  // 1 where no number is written.
  const Case cases[] = {
      {L"device:Quorvia Camera 2", SourceKind::Device, L"Quorvia Camera 2", 1},
      {L"DEVICE:Cam: with colon", SourceKind::Device, L"Cam: with colon", 1},
      {L"screen", SourceKind::Screen, L"", 1},
      {L"screen:2", SourceKind::Screen, L"", 2},
      {L"window:Untitled - Notepad", SourceKind::Window, L"Untitled - Notepad", 1},
      {L"picture:C:\\Pictures\\studio.png", SourceKind::Picture, L"C:\\Pictures\\studio.png", 1},
      {L"file:D:\\clip.mp4", SourceKind::File, L"D:\\clip.mp4", 1},
  };
  for (const Case& c : cases) {
    const std::optional<SourceChoice> choice = ParseSourceText(c.text);
    ASSERT_TRUE(choice.has_value()) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(choice->kind, c.kind);
    EXPECT_EQ(choice->name, c.name);
    EXPECT_EQ(choice->monitor, c.monitor);
    // Compares two optionals, so a written form that no longer parses fails here instead of being
    // dereferenced.
    EXPECT_EQ(ParseSourceText(FormatSourceText(*choice)), choice) << "round trip";
  }
}

TEST(SourceTextTest, MalformedFormsAreRefused) {
  // A form that needs a name is refused without one, with or without its colon, while a bare
  // "screen" is valid above. Monitor numbers are bounded on both sides: 0 and -1 are too low, 123
  // is too high.
  for (const wchar_t* text : {L"", L"device", L"device:", L"picture:", L"screen:0", L"screen:x", L"screen:-1",
                              L"screen:123", L"camera:1", L"window"}) {
    EXPECT_FALSE(ParseSourceText(text).has_value()) << testing::PrintToString(std::wstring(text));
  }
}

// ParseModeText has no optional result: text it cannot read gives a mode whose Empty() is true,
// and that is how a caller tells a refusal from a mode.
TEST(ModeTextTest, ModesReadBackAndNonsenseGivesNoMode) {
  const SourceMode mode{L"MJPG", 1280, 720, 30};
  EXPECT_EQ(ParseModeText(FormatModeText(mode)), mode);
  const SourceMode odd{L"YUY2", 640, 480, 29.97};
  EXPECT_EQ(ParseModeText(FormatModeText(odd)), odd);
  for (const wchar_t* text : {L"", L"MJPG", L"MJPG 0x720@30", L"MJPG 99999x720@30", L"MJPG 1280x720@-5"}) {
    EXPECT_TRUE(ParseModeText(text).Empty()) << testing::PrintToString(std::wstring(text));
  }
}

TEST(CommandLineTest, EveryOptionIsRead) {
  const CommandLine line = ParseCommandLine({L"--source", L"picture:C:\\a b.png", L"--camera", L"3", L"--size",
                                             L"1280x720", L"--fps", L"25", L"--mirror", L"--start", L"--minimized"});
  EXPECT_EQ(line.error, L"");
  ASSERT_TRUE(line.source.has_value());
  EXPECT_EQ(line.source->kind, SourceKind::Picture);
  EXPECT_EQ(line.source->name, L"C:\\a b.png");
  EXPECT_EQ(line.camera, 3);
  EXPECT_EQ(line.size, (OutputSize{1280, 720}));
  EXPECT_EQ(line.fps, 25);
  EXPECT_TRUE(line.mirror && line.start && line.minimized);
  EXPECT_FALSE(line.help);
  EXPECT_TRUE(ParseCommandLine({L"--help"}).help);
}

TEST(CommandLineTest, BadValuesAreNamedInWords) {
  // Where an option has a range, the cases stand just outside it: camera 0 and 9, rates 0 and 101.
  // 30.5 is refused because the rate is a whole number, and a --camera at the end has no value to
  // read.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"--camera", L"0"},  {L"--camera", L"9"},    {L"--camera"},          {L"--fps", L"0"},
      {L"--fps", L"101"},   {L"--fps", L"30.5"},    {L"--size", L"1280"},   {L"--size", L"0x720"},
      {L"--size", L"x"},    {L"--source", L"tv:1"}, {L"--unknown"},         {L"--size", L"99999x720"},
  };
  for (const auto& arguments : cases) {
    const CommandLine line = ParseCommandLine(arguments);
    EXPECT_NE(line.error, L"") << testing::PrintToString(arguments);
  }
}

// The command line and the store take the same sizes: those the camera
// takes (sides from 1, at most its largest frame's pixels), so that a
// size it would refuse is never allocated and converted first.
TEST(SettingLimitsTest, TheCommandLineAndTheStoreTakeWhatTheCameraTakes) {
  struct Case {
    int width, height;
    bool taken;
  };
  // Two limits meet here. The pixel limit is 3840 x 2160 = 8294400: 16384 x 506 = 8290304 fits, as
  // does the upright 2160 x 3840, while 3840 x 2162 = 8302080 does not. 16385 x 2 has just 32770
  // pixels and is still refused, so a side has a limit of its own, and 16384 is within it.
  const Case cases[] = {{1, 1, true},          {3840, 2160, true},     {16384, 506, true}, {2160, 3840, true},
                        {16384, 16384, false}, {3840, 2162, false},    {16385, 2, false},  {0, 720, false},
                        {7680, 4320, false},   {1920, 1080, true}};
  const std::wstring path = L"Software\\Quorvia\\ProducerLimitsTest" + std::to_wstring(GetCurrentProcessId());
  for (const Case& c : cases) {
    const std::wstring text = std::to_wstring(c.width) + L"x" + std::to_wstring(c.height);
    const CommandLine line = ParseCommandLine({L"--size", text});
    EXPECT_EQ(line.error.empty(), c.taken) << testing::PrintToString(text);
    if (!c.taken) {
      EXPECT_NE(line.error.find(L"3840 \u00d7 2160"), std::wstring::npos) << "the limit in words, not only a refusal";
    }
    // The same key is opened again for each case and both values are overwritten, so nothing of
    // the case before is left for Load to find.
    win32::RegistryKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                              nullptr),
              ERROR_SUCCESS);
    const DWORD width = DWORD(c.width), height = DWORD(c.height);
    RegSetValueExW(key.get(), L"Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width), sizeof width);
    RegSetValueExW(key.get(), L"Height", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&height), sizeof height);
    const OutputSize loaded = SettingsStore(path).Load().output.size;
    // A refused size is not cut down to the limit; the store gives the default OutputSize instead.
    const OutputSize expected = c.taken ? OutputSize{c.width, c.height} : OutputSize{};
    EXPECT_EQ(loaded, expected) << testing::PrintToString(text);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  EXPECT_NE(CommandLineUsage().find(L"1 to " + std::to_wstring(QUORVIA_LAST_CAMERA)), std::wstring::npos);
}

TEST(CommandLineTest, WhatItNamesOverridesTheSettingsAndTheRestStays) {
  AppSettings kept;
  kept.source = *ParseSourceText(L"device:Desk Cam");
  kept.mode = {L"MJPG", 1920, 1080, 30};
  kept.camera = 2;
  kept.output = {{640, 480}, 15};
  kept.mirror = false;

  // An empty command line must change nothing: an option not given has to be told apart from one
  // given with its default value, or the defaults would overwrite the kept choices.
  const AppSettings untouched = ApplyCommandLine(kept, ParseCommandLine({}));
  EXPECT_EQ(untouched, kept);

  const AppSettings overridden =
      ApplyCommandLine(kept, ParseCommandLine({L"--source", L"screen:1", L"--fps", L"60", L"--mirror"}));
  EXPECT_EQ(overridden.source, *ParseSourceText(L"screen:1"));
  EXPECT_TRUE(overridden.mode.Empty()) << "another source's mode does not apply";
  EXPECT_EQ(overridden.camera, 2);
  // The command line named a rate but no size, so the two halves of output come from different
  // places: the size from the settings, the rate of 60 from the command line.
  EXPECT_EQ(overridden.output.size, (OutputSize{640, 480}));
  EXPECT_EQ(overridden.output.fps, 60);
  EXPECT_TRUE(overridden.mirror);

  // Naming a source is not enough to clear the mode; the source must differ from the kept one,
  // because a mode belongs to the device it was chosen for.
  const AppSettings sameSource = ApplyCommandLine(kept, ParseCommandLine({L"--source", L"device:Desk Cam"}));
  EXPECT_EQ(sameSource.mode, kept.mode) << "the same device keeps its mode";
}

TEST(CommandLineTest, TheEffectIsReadForTheCameraFed) {
  // --effect stands before --camera and still ends up with camera 3, so it can be given to a
  // camera only once the whole line is read.
  const CommandLine blur = ParseCommandLine({L"--effect", L"blur", L"--camera", L"3"});
  ASSERT_TRUE(blur.error.empty()) << blur.error;
  ASSERT_TRUE(blur.effect.has_value());
  EXPECT_EQ(blur.effect->kind, EffectKind::kBlur);
  const CommandLine replace = ParseCommandLine({L"--effect", L"replace:C:\\sea view.jpg"});
  ASSERT_TRUE(replace.effect.has_value());
  EXPECT_EQ(replace.effect->kind, EffectKind::kReplace);
  EXPECT_EQ(replace.effect->picture, L"C:\\sea view.jpg");
  // Unlike the words of a source, those of an effect are read with their case, so "Blur" is
  // refused; "replace:" needs a path after the colon.
  for (const wchar_t* bad : {L"sparkle", L"replace:", L"Blur", L""}) {
    EXPECT_FALSE(ParseCommandLine({L"--effect", bad}).error.empty()) << testing::PrintToString(std::wstring(bad));
  }
  EXPECT_FALSE(ParseCommandLine({L"--effect"}).error.empty());

  AppSettings kept;
  // effects is indexed from 0 while cameras count from 1: index 2 belongs to camera 3, the one
  // this command line chooses.
  kept.effects[2].blurStrength = 9;
  const AppSettings run = ApplyCommandLine(kept, blur);
  EXPECT_EQ(run.camera, 3);
  EXPECT_EQ(run.Effect().kind, EffectKind::kBlur);
  EXPECT_EQ(run.Effect().blurStrength, 9) << "the camera's own strength stays";
  EXPECT_EQ(run.effects[0].kind, EffectKind::kNone) << "other cameras keep theirs";
  // Applied on top of run, whose camera is 3. This command line names no camera, so it is camera
  // 3's effect that goes.
  const AppSettings none = ApplyCommandLine(run, ParseCommandLine({L"--effect", L"none"}));
  EXPECT_EQ(none.Effect().kind, EffectKind::kNone);
}

// Gives each test an empty key. Deleting before the test removes what a broken-off run with the
// same process id may have left; when there is no key, RegDeleteTreeW returns an error that does
// not matter here.
class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  const std::wstring path_ = L"Software\\Quorvia\\ProducerSettingsTest" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(SettingsStoreTest, NothingKeptGivesTheDefaults) {
  EXPECT_EQ(SettingsStore(path_).Load(), AppSettings());
}

TEST_F(SettingsStoreTest, WhatIsSavedComesBack) {
  AppSettings settings;
  settings.source = *ParseSourceText(L"window:Notes \u00e9t\u00e9");
  settings.mode = {L"YUY2", 640, 480, 30};
  settings.camera = 4;
  settings.output = {{1280, 720}, 24};
  settings.mirror = true;
  settings.effects[0].kind = EffectKind::kBlur;
  settings.effects[0].blurStrength = 3;
  settings.effects[3].kind = EffectKind::kReplace;
  settings.effects[3].picture = L"C:\\Pictures\\beach \u00e9t\u00e9.png";
  ASSERT_TRUE(SettingsStore(path_).Save(settings));
  EXPECT_EQ(SettingsStore(path_).Load(), settings);

  // Saved over the settings above, which had a mode, a size, a rate and effects. Load must bring
  // none of them back, so Save has to replace or remove older values even where the new ones are
  // defaults.
  AppSettings own;  // the source's own size and rate
  own.source = *ParseSourceText(L"screen:2");
  ASSERT_TRUE(SettingsStore(path_).Save(own));
  EXPECT_EQ(SettingsStore(path_).Load(), own);
}

TEST_F(SettingsStoreTest, DamagedValuesKeepTheirDefaults) {
  win32::RegistryKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                            nullptr),
            ERROR_SUCCESS);
  // A REG_SZ value is stored with its ending null, so the count is one character more than the
  // string holds, in bytes: "nonsense" takes (8 + 1) * 2 = 18.
  auto text = [&](const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
  };
  auto number = [&](const wchar_t* name, DWORD value) {
    RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  // The values are damaged in different ways: text that cannot be read, the wrong registry type,
  // half of a pair, a number out of range. One comparison with the defaults then covers them
  // together.
  text(L"Source", L"nonsense");
  text(L"Camera", L"3");  // a number kept as text
  number(L"Width", 1280);  // a width without a height
  number(L"Fps", 1000);
  text(L"Mode", L"garbage");
  text(L"Effect 1", L"sparkle");
  number(L"Blur strength 1", 99);
  number(L"Effect 2", 1);  // a text kept as a number
  EXPECT_EQ(SettingsStore(path_).Load(), AppSettings());
  number(L"Camera", 9);
  EXPECT_EQ(SettingsStore(path_).Load().camera, 1);
}

// Follows two sets of settings: those of the run, read from the model, and those in the registry.
// A setter changes both, but in the registry just the part it names, so a value from the command
// line is saved only once the user chooses it.
TEST_F(SettingsStoreTest, TheModelKeepsTheUsersChoicesAndNotTheCommandLines) {
  AppSettings kept;
  kept.source = *ParseSourceText(L"screen:1");
  kept.camera = 1;
  ASSERT_TRUE(SettingsStore(path_).Save(kept));
  // This run: --source picture:... --mirror --fps 60.
  const AppSettings run = ApplyCommandLine(
      SettingsStore(path_).Load(),
      ParseCommandLine({L"--source", L"picture:C:\\away.png", L"--mirror", L"--fps", L"60"}));
  {
    AppModel model(run, SettingsStore(path_));
    EXPECT_EQ(model.Settings(), run);
    model.SetCamera(2);
    // Starts from kept and not from run, and takes over one choice after each setter. Comparing
    // the whole then shows anything that leaked in from the command line.
    AppSettings expected = kept;
    expected.camera = 2;
    EXPECT_EQ(SettingsStore(path_).Load(), expected) << "the command line's source, mirror and rate stay this run's";
    EXPECT_TRUE(model.Settings().mirror);
    EXPECT_EQ(model.Settings().camera, 2);

    model.SetSource(run.source);  // the user picks what the command line named
    expected.source = run.source;
    EXPECT_EQ(SettingsStore(path_).Load(), expected) << "a choice equal to the run's is still kept";
    model.SetMirror(true);
    expected.mirror = true;
    EXPECT_EQ(SettingsStore(path_).Load(), expected);
    model.SetOutput({{640, 480}, 60});
    expected.output = {{640, 480}, 60};
    EXPECT_EQ(SettingsStore(path_).Load(), expected);
    EffectChoice blur;
    blur.kind = EffectKind::kBlur;
    blur.blurStrength = 4;
    model.SetEffect(blur);
    expected.effects[1] = blur;  // camera 2's
    EXPECT_EQ(SettingsStore(path_).Load(), expected);
  }
  AppModel next(SettingsStore(path_).Load(), SettingsStore(path_));
  EXPECT_EQ(next.Settings().camera, 2) << "the choices come back at the next start";
  EXPECT_TRUE(next.Settings().mirror);
}

// A choice that cannot be saved says so in the status line: a key made
// volatile cannot hold the store's lasting key below it.
TEST(SettingsSaveTest, AFailedSaveIsSaidInTheStatus) {
  const std::wstring parent = L"Software\\Quorvia\\ProducerVolatileTest" + std::to_wstring(GetCurrentProcessId());
  // A key left over would be opened as it is, lasting or not, so it is removed first for the
  // create below to make a volatile one.
  RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
  {
    win32::RegistryKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
  }
  const SettingsStore store(parent + L"\\Producer");
  ASSERT_FALSE(store.Save(AppSettings())) << "the fixture: this store cannot be written";
  AppModel model(AppSettings(), store);
  // The failed Save above was the test's own call, so the model has nothing to report until one of
  // its setters tries to save.
  EXPECT_EQ(model.StatusText().find(L"could not be saved"), std::wstring::npos) << "nothing chosen yet";
  model.SetMirror(true);
  EXPECT_NE(model.StatusText().find(L"could not be saved"), std::wstring::npos) << model.StatusText();
  RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
}

}  // namespace

// DllInstall's command line: what each accepted line registers, and that
// every faulty one is refused whole.
#include <gtest/gtest.h>

#include "server/install_options.h"

namespace {

// Feeds ParseInstallOptions raw command lines and checks what comes back: accepted lines are read
// field by field, while refused ones need only give an empty result. Keys count cameras from one
// and the arrays from zero, so name2 lands in names[1].
TEST(InstallOptions, AnEmptyLineIsCameraOneAlone) {
  for (const wchar_t* line : {static_cast<const wchar_t*>(nullptr), L"", L"  ;  "}) {
    const auto options = ParseInstallOptions(line);
    // A refusal has to end the test here, since the lines below read through the result.
    ASSERT_TRUE(options);
    EXPECT_EQ(options->cameras, 1);
    EXPECT_TRUE(options->names[0].empty());
    EXPECT_TRUE(options->pictures[0].empty());
  }
}

TEST(InstallOptions, NamesAndPicturesGoToTheirCamerasAndACommonPictureToTheRest) {
  // Case, order and the spaces around keys and values do not matter, but the space inside a value
  // stays. A bare Name is camera 1's alone, whereas a bare picture serves each registered camera
  // without its own, here 1 and 2.
  const auto options =
      ParseInstallOptions(L" CAMERAS=3 ; name2 = Studio Cam ;Name=Desk;picture=C:\\all.png;Picture3=D:\\own pic.png");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->cameras, 3);
  EXPECT_EQ(options->names[0], L"Desk");
  EXPECT_EQ(options->names[1], L"Studio Cam");
  EXPECT_TRUE(options->names[2].empty());
  EXPECT_EQ(options->pictures[0], L"C:\\all.png");
  EXPECT_EQ(options->pictures[1], L"C:\\all.png");
  EXPECT_EQ(options->pictures[2], L"D:\\own pic.png");
  EXPECT_TRUE(options->pictures[3].empty()) << "no picture for a camera not registered";
}

TEST(InstallOptions, RefusesEveryFaultyLine) {
  const struct {
    const wchar_t* line;
    const char* fault;
  } cases[] = {
      {L"cameras=9", "too many cameras"},
      {L"cameras=0", "no cameras"},
      {L"cameras=12", "two digits"},
      {L"cameras=", "no count"},
      {L"cameras", "no ="},
      {L"cameras=2;name3=Three", "a name beyond the count"},
      {L"picture4=C:\\p.png", "a picture beyond the count"},
      {L"name9=Nine", "no camera 9"},
      {L"names=X", "a misspelt key"},
      {L"colour=red", "an unknown key"},
      {L"name=", "an empty name"},
      {L"name=Tab\there", "a control character"},
      {L"picture=", "an empty path"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseInstallOptions(c.line)) << c.fault;
  // The limit is inclusive: exactly kLongestCameraName characters pass, one more is refused.
  const std::wstring longest(kLongestCameraName, L'x');
  EXPECT_TRUE(ParseInstallOptions((L"name=" + longest).c_str()));
  EXPECT_FALSE(ParseInstallOptions((L"name=" + longest + L"x").c_str())) << "a name too long";
}

}  // namespace

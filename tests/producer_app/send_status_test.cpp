// The words the window and its notification icon give for what is sent:
// the icon's tip never says "sending" of a camera no app can see, nor of
// a picture that is not there.
#include <gtest/gtest.h>

#include <string>

#include "producer_app/pipeline/send_status.h"

using namespace producer_app;

namespace {

TEST(SendStatusWords, TheTrayTipSaysWhatTheCameraGets) {
  struct Case {
    bool sending, havePicture, installed;
    const wchar_t* tip;
  } cases[] = {
      {false, false, true, L"Quorvia Producer: stopped, for Studio Cam"},
      {true, true, true, L"Quorvia Producer: sending to Studio Cam"},
      {true, false, true, L"Quorvia Producer: no picture for Studio Cam (it shows its notice)"},
      {true, true, false, L"Quorvia Producer: Studio Cam is not installed"},
      {true, false, false, L"Quorvia Producer: Studio Cam is not installed"},
  };
  for (const Case& c : cases) {
    SendStatus status;
    status.sending = c.sending;
    status.havePicture = c.havePicture;
    status.cameraInstalled = c.installed;
    const std::wstring tip = DescribeForTray(status, L"Studio Cam");
    EXPECT_EQ(tip, c.tip);
    EXPECT_LT(tip.size(), 128u) << "longer than a notification icon's tip";
  }
}

}  // namespace

// The published identity of each camera: camera 1 exactly as producers and
// clients have always known it, camera k with the number appended to each
// name and 0x32 + k as its class's last byte, and every camera distinct.
#include <gtest/gtest.h>
#include <objbase.h>

#include <set>
#include <string>

#include "exchange/camera_identity.h"

namespace {

// A braced GUID is 38 characters, so 39 leaves room for the terminator. StringFromGUID2 writes
// uppercase hex digits, which is why the expected class texts in this file are uppercase too.
std::wstring ClassText(const CLSID& clsid) {
  wchar_t text[39] = {};
  StringFromGUID2(clsid, text, 39);
  return text;
}

// Each expected value is spelled out in full, so a slip in the rule that builds the numbered names
// can't also slip into this check. Camera 1 carries no number at all: its region ends in "VCam",
// not "VCam1".
TEST(CameraIdentity, CameraOneKeepsTheOriginalClassNameAndObjects) {
  const CameraIdentity& camera = CameraIdentityOf(1);
  EXPECT_EQ(camera.number, 1);
  EXPECT_EQ(ClassText(camera.clsid), L"{8E14549A-DB61-4309-AAA1-3578E927E933}");
  EXPECT_STREQ(camera.defaultName, L"Quorvia Camera");
  EXPECT_STREQ(camera.frame.region, L"VellomarVCam");
  EXPECT_STREQ(camera.frame.mutex, L"Global\\VellomarVCammutex");
  EXPECT_STREQ(camera.frame.frameEvents[0], L"VellomarVCamFrameEven");
  EXPECT_STREQ(camera.frame.frameEvents[1], L"VellomarVCamFrameOdd");
  EXPECT_STREQ(camera.captureRegion, L"VellomarVCamCapture");
  EXPECT_STREQ(camera.captureMutex, L"Global\\VellomarVCamCapture");
  EXPECT_EQ(ClassText(camera.sourceClsid), L"{F4959070-C4EC-4420-831E-209A267E13C7}");
  EXPECT_STREQ(camera.globalFrame.region, L"Global\\VellomarVCamShared");
  EXPECT_STREQ(camera.globalFrame.mutex, L"Global\\VellomarVCamSharedMutex");
  EXPECT_STREQ(camera.globalFrame.frameEvents[0], L"Global\\VellomarVCamSharedFrameEven");
  EXPECT_STREQ(camera.globalFrame.frameEvents[1], L"Global\\VellomarVCamSharedFrameOdd");
  EXPECT_STREQ(camera.globalSourceState, L"Global\\VellomarVCamSharedSource");
}

// The class texts are literals because the number goes into the last byte in hex, not onto the
// end: 0x32 + 2 = 0x34 and 0x32 + 8 = 0x3A. The source class counts from its own base: camera 1
// ends in C7, so camera 2 ends in C8 and camera 8 in CE.
TEST(CameraIdentity, CameraKAppendsItsNumberToEveryName) {
  const struct {
    int number;
    const wchar_t* clsid;
    const wchar_t* sourceClsid;
  } cases[] = {{2, L"{8E14549A-DB61-4309-AAA1-3578E927E934}", L"{F4959070-C4EC-4420-831E-209A267E13C8}"},
               {8, L"{8E14549A-DB61-4309-AAA1-3578E927E93A}", L"{F4959070-C4EC-4420-831E-209A267E13CE}"}};
  for (const auto& c : cases) {
    const CameraIdentity& camera = CameraIdentityOf(c.number);
    const std::wstring k = std::to_wstring(c.number);
    // CameraIdentityOf gives camera 1 for a number it doesn't know, so this line tells a real
    // entry from that fallback.
    EXPECT_EQ(camera.number, c.number);
    EXPECT_EQ(ClassText(camera.clsid), c.clsid);
    // Wrapping the pointer in std::wstring makes the comparison one of text. The number comes last
    // in every name, after Even or Odd as well, as in "VellomarVCamFrameEven2".
    EXPECT_EQ(std::wstring(camera.defaultName), L"Quorvia Camera " + k);
    EXPECT_EQ(std::wstring(camera.frame.region), L"VellomarVCam" + k);
    EXPECT_EQ(std::wstring(camera.frame.mutex), L"Global\\VellomarVCammutex" + k);
    EXPECT_EQ(std::wstring(camera.frame.frameEvents[0]), L"VellomarVCamFrameEven" + k);
    EXPECT_EQ(std::wstring(camera.frame.frameEvents[1]), L"VellomarVCamFrameOdd" + k);
    EXPECT_EQ(std::wstring(camera.captureRegion), L"VellomarVCamCapture" + k);
    EXPECT_EQ(std::wstring(camera.captureMutex), L"Global\\VellomarVCamCapture" + k);
    EXPECT_EQ(ClassText(camera.sourceClsid), c.sourceClsid);
    EXPECT_EQ(std::wstring(camera.globalFrame.region), L"Global\\VellomarVCamShared" + k);
    EXPECT_EQ(std::wstring(camera.globalFrame.mutex), L"Global\\VellomarVCamSharedMutex" + k);
    EXPECT_EQ(std::wstring(camera.globalFrame.frameEvents[0]), L"Global\\VellomarVCamSharedFrameEven" + k);
    EXPECT_EQ(std::wstring(camera.globalFrame.frameEvents[1]), L"Global\\VellomarVCamSharedFrameOdd" + k);
    EXPECT_EQ(std::wstring(camera.globalSourceState), L"Global\\VellomarVCamSharedSource" + k);
  }
}

// One set collects the names and class texts of all cameras, so a clash is caught between two
// cameras and also between two names of the same camera. The three reverse lookups must lead back
// to the number the identity was asked for.
TEST(CameraIdentity, EveryCameraIsDistinctAndFoundByItsClass) {
  std::set<std::wstring> seen;
  for (int number = kFirstCamera; number <= kLastCamera; ++number) {
    const CameraIdentity& camera = CameraIdentityOf(number);
    EXPECT_EQ(CameraNumberOfClass(camera.clsid), number);
    EXPECT_EQ(CameraNumberOfSourceClass(camera.sourceClsid), number);
    EXPECT_EQ(CameraNumberOfFrameRegion(camera.frame.region), number);
    // Names of different kinds share the set because Windows keeps events, mutexes and file
    // mappings in one namespace: a mutex can't be created under a name that a mapping already
    // holds there.
    for (const wchar_t* name : {camera.defaultName, camera.frame.region, camera.frame.mutex, camera.frame.frameEvents[0],
                                camera.frame.frameEvents[1], camera.captureRegion, camera.captureMutex,
                                camera.globalFrame.region, camera.globalFrame.mutex, camera.globalFrame.frameEvents[0],
                                camera.globalFrame.frameEvents[1], camera.globalSourceState}) {
      // The second member of insert's result is false when the text is already in the set; the
      // number printed is that of the later camera in the clash.
      EXPECT_TRUE(seen.insert(name).second) << number;
    }
    EXPECT_TRUE(seen.insert(ClassText(camera.clsid)).second) << number;
    EXPECT_TRUE(seen.insert(ClassText(camera.sourceClsid)).second) << number;
  }
  // The reverse lookups answer 0 for something that belongs to no camera, so callers can tell it
  // from a real number.
  EXPECT_EQ(CameraNumberOfClass(CLSID{}), 0);
  EXPECT_EQ(CameraNumberOfSourceClass(CLSID{}), 0);
  // This name starts with camera 1's whole region name, so a lookup that compared only the
  // beginning would wrongly answer 1.
  EXPECT_EQ(CameraNumberOfFrameRegion(L"VellomarVCamShared"), 0) << "another region is no camera's";
  // Unlike the reverse lookups, this direction has no "none" answer; 0 and 9 are the nearest
  // numbers on either side of the range.
  EXPECT_EQ(CameraIdentityOf(0).number, 1) << "a number outside 1 to 8 gives camera 1";
  EXPECT_EQ(CameraIdentityOf(9).number, 1);
}

}  // namespace

// CMediaType's copies own what they point to and compare by the fields that
// decide a connection; GetBitmapSize wraps in 32 bits.
#include <gtest/gtest.h>
#include <dshow.h>

#include <cstring>

#include "dshow/media_type.h"

using dshow::CMediaType;

namespace {

// Counts references so a test can see copies take and drop theirs.
class CountingUnknown : public IUnknown {
 public:
  // COM asks that the out pointer be nulled on failure, so a caller never finds a stale value in
  // it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** result) override {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  // Lets the count fall without deleting anything: the object lives on the test's stack, and the
  // test reads the count after each release.
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
  // Starts at 1 for the test's own reference, so one holder more reads as 2.
  ULONG count = 1;
};

// Builds a type whose format block is zeroed before the size goes in. Two calls with the same size
// therefore give blocks that match byte for byte, which the memcmp and equality tests need.
CMediaType VideoType(LONG width, LONG height) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB32);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(info, 0, sizeof(*info));
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biBitCount = 32;
  return type;
}

}  // namespace

TEST(MediaTypeTest, CopyOwnsItsFormatBlockAndItsFormatObjectReference) {
  CountingUnknown formatObject;
  CMediaType original = VideoType(640, 480);
  // A plain store takes no reference, so the AddRef below counts the one that original now holds:
  // 1 + 1 = 2. The assignment to copy then makes it 3.
  original.pUnk = &formatObject;
  formatObject.AddRef();
  {
    CMediaType copy;
    copy = original;
    EXPECT_EQ(formatObject.count, 3u);
    ASSERT_NE(copy.pbFormat, original.pbFormat);
    EXPECT_EQ(0, std::memcmp(copy.pbFormat, original.pbFormat, sizeof(VIDEOINFOHEADER)));
    EXPECT_TRUE(copy == original);
    copy = VideoType(320, 240);  // replacing drops the old reference
    EXPECT_EQ(formatObject.count, 2u);
  }
  // The heap copy takes a reference of its own, 2 to 3, and DeleteMediaType gives it back.
  AM_MEDIA_TYPE* forCaller = dshow::CreateMediaType(&original);
  ASSERT_NE(forCaller, nullptr);
  EXPECT_EQ(formatObject.count, 3u);
  dshow::DeleteMediaType(forCaller);
  EXPECT_EQ(formatObject.count, 2u);
}

TEST(MediaTypeTest, EqualityLooksAtTypesAndFormatBytesOnly) {
  struct Case {
    const char* name;
    void (*change)(CMediaType&);
    bool equal;
  };
  // VIDEOINFOHEADER is 88 bytes long, so index 87 is its last byte and a length of 89 is one too
  // many. The first four rows change nothing that equality looks at.
  const Case cases[] = {
      {"identical", [](CMediaType&) {}, true},
      {"sample size", [](CMediaType& t) { t.lSampleSize = 7; }, true},
      {"fixed-size flag", [](CMediaType& t) { t.bFixedSizeSamples = !t.bFixedSizeSamples; }, true},
      {"temporal flag", [](CMediaType& t) { t.bTemporalCompression = TRUE; }, true},
      {"major type", [](CMediaType& t) { t.SetType(&MEDIATYPE_Audio); }, false},
      {"subtype", [](CMediaType& t) { t.SetSubtype(&MEDIASUBTYPE_YUY2); }, false},
      {"format type", [](CMediaType& t) { t.SetFormatType(&FORMAT_VideoInfo2); }, false},
      {"one format byte", [](CMediaType& t) { t.pbFormat[87] ^= 1; }, false},
      {"format length", [](CMediaType& t) { t.AllocFormatBuffer(89); }, false},
  };
  const CMediaType reference = VideoType(640, 480);
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one change from reaching the next row or the reference.
    CMediaType changed = reference;
    c.change(changed);
    EXPECT_EQ(changed == reference, c.equal) << c.name;
    EXPECT_EQ(changed != reference, !c.equal) << c.name;
  }
}

TEST(MediaTypeTest, AllocFormatBufferKeepsABlockOfTheRightLength) {
  CMediaType type = VideoType(1, 1);
  BYTE* block = type.pbFormat;
  EXPECT_EQ(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)), block);
  // 200 differs from the 88 bytes held, so the block is replaced. Its address is not compared with
  // the old one, since an allocator may hand the same address out again.
  BYTE* bigger = type.AllocFormatBuffer(200);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(type.cbFormat, 200u);
}

TEST(MediaTypeTest, BitmapSizePadsRowsAndWrapsIn32Bits) {
  struct Case {
    LONG width, height;
    WORD bits;
    DWORD size;
  };
  // Rows round up to 4 bytes: 3 pixels of 24 bits are 9 bytes, padded to 12, and two rows make 24.
  // A negative height, which marks a top-down picture, counts by its absolute value.
  const Case cases[] = {
      {1280, 720, 32, 3686400}, {1280, 720, 24, 2764800}, {1280, 720, 12, 1382400},
      {640, 480, 16, 614400},   {1280, -720, 32, 3686400}, {3, 2, 24, 24},  // 9-byte rows pad to 12
      {1, 1, 1, 4},             {0, 720, 32, 0},           {65536, 65536, 32, 0},  // 2^34 wraps to 0
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER header = {};
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biBitCount = c.bits;
    EXPECT_EQ(dshow::GetBitmapSize(&header), c.size) << c.width << "x" << c.height << "x" << c.bits;
  }
}

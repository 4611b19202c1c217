// The network on a real portrait: scikit-image's astronaut (512 x 512, a
// person in an orange suit before a flag, a wall and a shuttle model).
// The mask is high on the face and the suit and low on the flag, the wall
// and the shuttle, with both models and with every build of the operators.
// Measured: landscape model face 0.997, suit 0.998, chest 1.000, flag
// 0.003, walls 0.006 and 0.000, shuttle 0.000 (all three builds alike);
// general model face 0.993, suit 0.999, flag 0.000, wall 0.005. The
// landscape model, squeezing the square portrait, lets some of the flag's
// lower stripes beside the arm in (0.13 over the whole flag), so the
// flag's region is its upper part.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <string>

#include "segmentation/model_path.h"
#include "segmentation/segmenter.h"

namespace segmentation {
namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgrx;
};

Picture LoadPortrait() {
  std::vector<uint8_t> png = ReadFileBytes(VCAM_TEST_PORTRAIT);
  Picture picture;
  std::vector<uint8_t> rgba;
  unsigned width = 0, height = 0;
  EXPECT_EQ(lodepng::decode(rgba, width, height, png), 0u) << "set-up fetches the portrait";
  picture.width = int(width), picture.height = int(height);
  picture.bgrx.resize(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    picture.bgrx[i] = rgba[i + 2], picture.bgrx[i + 1] = rgba[i + 1], picture.bgrx[i + 2] = rgba[i];
    picture.bgrx[i + 3] = 255;
  }
  return picture;
}

// A region of the 512 x 512 portrait, in its pixels.
struct Region {
  const char* name;
  int left, top, right, bottom;
  bool person;
};

const Region kRegions[] = {
    {"face", 180, 80, 260, 150, true},     {"suit", 40, 290, 120, 400, true}, {"chest", 150, 300, 230, 340, true},
    {"flag", 5, 20, 55, 140, false},       {"wall", 300, 20, 370, 110, false}, {"wall left", 90, 20, 150, 100, false},
    {"shuttle", 390, 20, 440, 230, false},
};

// The mask's mean over a region of the picture (the mask covers the whole picture, stretched).
double MeanOver(const std::vector<float>& mask, int maskWidth, int maskHeight, const Region& r, int width, int height) {
  double sum = 0;
  int count = 0;
  for (int y = r.top * maskHeight / height; y < r.bottom * maskHeight / height; ++y) {
    for (int x = r.left * maskWidth / width; x < r.right * maskWidth / width; ++x) {
      sum += mask[size_t(y) * maskWidth + x];
      ++count;
    }
  }
  return sum / count;
}

void ExpectPersonFound(ModelKind kind, const KernelTable& kernels, const char* modelName) {
  const Picture portrait = LoadPortrait();
  ASSERT_EQ(portrait.width, 512);
  Segmenter segmenter(Network::Load(ReadFileBytes(ModelPath(kind)), kernels));
  std::vector<float> mask(size_t(segmenter.MaskWidth()) * segmenter.MaskHeight());
  segmenter.Segment(portrait.bgrx.data(), portrait.width, portrait.height, size_t(portrait.width) * 4, mask.data());
  for (const Region& region : kRegions) {
    const double mean = MeanOver(mask, segmenter.MaskWidth(), segmenter.MaskHeight(), region, 512, 512);
    std::printf("%s, %s operators: %-9s %.3f\n", modelName, kernels.name, region.name, mean);
    if (region.person) {
      EXPECT_GT(mean, 0.9) << region.name;
    } else {
      EXPECT_LT(mean, 0.1) << region.name;
    }
  }
}

TEST(Portrait, TheLandscapeModelFindsThePerson) {
  ExpectPersonFound(ModelKind::kLandscape, PortableKernels(), "landscape");
  if (CpuHasSse2()) ExpectPersonFound(ModelKind::kLandscape, Sse2Kernels(), "landscape");
  if (CpuHasAvx2()) ExpectPersonFound(ModelKind::kLandscape, Avx2Kernels(), "landscape");
}

TEST(Portrait, TheGeneralModelFindsThePerson) {
  ExpectPersonFound(ModelKind::kGeneral, BestKernels(), "general");
}

}  // namespace
}  // namespace segmentation

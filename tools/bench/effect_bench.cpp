// Times the segmentation and the effect (see effect_bench.h).
#include "tools/bench/effect_bench.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "producer_app/effects/background_effect.h"
#include "producer_app/effects/effect_stage.h"
#include "segmentation/model_path.h"
#include "segmentation/network.h"
#include "segmentation/segmenter.h"
#include "tools/bench/median_time.h"

namespace {

producer_app::VideoFrame NoiseFrame(int width, int height) {
  producer_app::VideoFrame frame;
  frame.Resize(width, height);
  uint32_t seed = 5;
  for (uint8_t& byte : frame.bgrx) {
    // The arithmetic wraps modulo 2^32, which is defined for unsigned types. The seed is fixed, so
    // a given size gives the same picture in each run of the benchmark.
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator have short periods; with an
    // odd factor and an odd addend the lowest bit merely alternates.
    byte = uint8_t(seed >> 24);
  }
  frame.sequence = 1;
  return frame;
}

void PrintNetworkRows() {
  std::printf("\nSegmentation, the network's run per frame on one core (goal: <= 8 ms on x64, <= 16 ms on x86)\n");
  std::printf("%-34s %10s %10s\n", "", "run ms", "sample ms");
  const producer_app::VideoFrame frame = NoiseFrame(1280, 720);
  const struct {
    const char* name;
    segmentation::ModelKind kind;
  } models[] = {{"landscape 256 x 144", segmentation::ModelKind::kLandscape},
                {"general 256 x 256", segmentation::ModelKind::kGeneral}};
  // The portable kernels need no check. The others join only if the processor reports their
  // instructions, because executing unsupported ones would end the process.
  std::vector<const segmentation::KernelTable*> tables{&segmentation::PortableKernels()};
  if (segmentation::CpuHasSse2()) tables.push_back(&segmentation::Sse2Kernels());
  if (segmentation::CpuHasAvx2()) tables.push_back(&segmentation::Avx2Kernels());
  for (const auto& model : models) {
    const std::vector<uint8_t> bytes = segmentation::ReadFileBytes(segmentation::ModelPath(model.kind));
    for (const segmentation::KernelTable* table : tables) {
      // The try block sits inside the inner loop, so a network that fails to load costs its own
      // row and the next table still gets its turn.
      try {
        const auto network = segmentation::Network::Load(bytes, *table);
        const double run = MedianMicroseconds(21, [&] { network->Run(); });
        const double sample = MedianMicroseconds(21, [&] {
          segmentation::SampleRgb(frame.bgrx.data(), frame.width, frame.height, frame.Stride(), network->InputWidth(),
                                  network->InputHeight(), network->Input());
        });
        // Medians are in microseconds, so 7400 prints as 7.40 ms. The two name columns and the
        // space between them, 20 + 1 + 13, fill the 34 characters of the heading's first column.
        std::printf("%-20s %-13s %10.2f %10.2f\n", model.name, table->name, run / 1000, sample / 1000);
      } catch (const std::exception& error) {
        std::printf("%-20s %-13s not loaded: %s\n", model.name, table->name, error.what());
      }
    }
  }
}

void PrintCompositingRows() {
  std::printf("\nThe effect on a 1280 x 720 frame: after its mask, then with the network (goal: <= 12 ms on x64)\n");
  std::printf("%-34s %10s %10s %8s\n", "", "effect ms", "copy ms", "ratio");
  const producer_app::VideoFrame original = NoiseFrame(1280, 720);
  producer_app::VideoFrame frame = original, copy = original, replacement = NoiseFrame(1920, 1080);
  // The mask is stored row by row and has the frame's shape: 1280 / 256 and 720 / 144 are both 5.
  std::vector<float> mask(256 * 144);
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 256; ++x) mask[size_t(y) * 256 + x] = (x > 80 && x < 176 && y > 30) ? 1.f : 0.f;
  // The plain copy of one frame, the divisor of the ratio column in all rows of this table.
  const double copyUs = MedianMicroseconds(31, [&] { std::memcpy(copy.bgrx.data(), original.bgrx.data(), original.bgrx.size()); });
  for (auto kind : {producer_app::EffectKind::kBlur, producer_app::EffectKind::kReplace}) {
    // Each kind gets an effect of its own, so nothing kept from the blur helps the replacement. It
    // is built outside the timed part.
    producer_app::BackgroundEffect effect;
    const double us = MedianMicroseconds(31, [&] {
      // The effect works on the frame it is handed, so the original is put back before each run;
      // otherwise a blur would start from pixels already blurred. The time shown therefore
      // includes this one copy.
      std::memcpy(frame.bgrx.data(), original.bgrx.data(), original.bgrx.size());
      effect.SetMask(mask.data(), 256, 144);
      effect.Apply(kind, producer_app::EffectChoice::kDefaultStrength, replacement, frame);
    });
    // The 6 in the label is fixed text while the call uses kDefaultStrength, so the two must be
    // changed together.
    std::printf("%-34s %10.2f %10.3f %8.1f\n", kind == producer_app::EffectKind::kBlur ? "blur (strength 6)" : "replace",
                us / 1000, copyUs / 1000, us / copyUs);
  }
  // The whole of it, as the stage's two threads do it one after the other.
  try {
    segmentation::Segmenter segmenter(segmentation::Network::Load(
        segmentation::ReadFileBytes(segmentation::ModelPath(segmentation::ModelKind::kLandscape))));
    producer_app::BackgroundEffect effect;
    // The mask's size is asked of the segmenter, not assumed to be 256 x 144 as above. The cast
    // makes the product a size_t before it is computed.
    std::vector<float> found(size_t(segmenter.MaskWidth()) * segmenter.MaskHeight());
    const double us = MedianMicroseconds(21, [&] {
      std::memcpy(frame.bgrx.data(), original.bgrx.data(), original.bgrx.size());
      segmenter.Segment(frame.bgrx.data(), frame.width, frame.height, frame.Stride(), found.data());
      effect.SetMask(found.data(), segmenter.MaskWidth(), segmenter.MaskHeight());
      effect.Apply(producer_app::EffectKind::kBlur, producer_app::EffectChoice::kDefaultStrength, replacement, frame);
    });
    std::printf("%-34s %10.2f %10.3f %8.1f\n", "network and blur, one core", us / 1000, copyUs / 1000, us / copyUs);
  } catch (const std::exception& error) {
    std::printf("network and blur: model not loaded: %s\n", error.what());
  }
}

void PrintStageRows() {
  std::printf("\nThe effect's stage fed 1280 x 720 frames at 30 a second for 4 s (blur)\n");
  producer_app::EffectStage stage;
  producer_app::EffectChoice blur;
  blur.kind = producer_app::EffectKind::kBlur;
  stage.SetChoice(blur);
  const producer_app::VideoFrame source = NoiseFrame(1280, 720);
  producer_app::VideoFrame frame = source;
  stage.Process(frame);  // the first mask
  // Taken after the warm-up call, so that the differences below leave out what was counted before
  // the clock started.
  const auto before = stage.GetCounts();
  std::vector<double> calls;
  const auto start = std::chrono::steady_clock::now();
  const int frames = 120;
  for (int i = 0; i < frames; ++i) {
    // Each deadline is reckoned from the start, not from the previous frame, so one slow call does
    // not shift the later ones: frame 30 is due at 999990 us. A deadline already past returns at
    // once, and the loop catches up.
    std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * i));
    frame.Resize(source.width, source.height);  // the composer's frame, as the sender reuses it
    std::memcpy(frame.bgrx.data(), source.bgrx.data(), source.bgrx.size());
    // The clock starts after the refill, so only the call into the stage is counted.
    const auto t0 = std::chrono::steady_clock::now();
    stage.Process(frame);
    calls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // No wait follows the last frame, which is due at 119 x 33333 us, about 3.97 s. A run that keeps
  // pace thus prints about 30.2 frames a second, not 30.0.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = stage.GetCounts();
  // Sorting puts the median at index 60, the upper of the two middle values of 120, and the
  // longest call at the back.
  std::sort(calls.begin(), calls.end());
  std::printf("%d frames sent in %.2f s (%.1f a second); effect results %.1f a second, masks %.1f a second;"
              " the sender's call median %.2f ms, longest %.2f ms\n",
              frames, seconds, frames / seconds, double(after.framesDone - before.framesDone) / seconds,
              double(after.masksMade - before.masksMade) / seconds, calls[calls.size() / 2], calls.back());
}

}  // namespace

// Each part makes its own frames and effect objects, so the order decides only how the output
// reads.
void PrintEffectRows() {
  PrintNetworkRows();
  PrintCompositingRows();
  PrintStageRows();
}

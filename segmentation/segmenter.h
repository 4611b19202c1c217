// The person mask of a picture: samples a B G R X picture into the
// network's input (stretched to its size, R G B from 0 to 1, as the
// selfie segmentation models take it), runs the network, and gives its
// one-channel output: per input pixel, from 0 (background) to 1 (person).
// Threads: one thread at a time per segmenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "segmentation/network.h"

namespace segmentation {

class Segmenter {
 public:
  // Throws ModelError unless the network takes a 3-channel picture and
  // gives a 1-channel mask of the same size.
  explicit Segmenter(std::unique_ptr<Network> network);

  int MaskWidth() const { return network_->OutputWidth(); }
  int MaskHeight() const { return network_->OutputHeight(); }
  const Network& Net() const { return *network_; }

  // `mask` gets MaskWidth() x MaskHeight() values, rows top down.
  void Segment(const uint8_t* bgrx, int width, int height, size_t stride, float* mask);

 private:
  std::unique_ptr<Network> network_;
};

// Samples a B G R X picture into width x height R G B floats from 0 to 1,
// each the mean of up to 3 x 3 points spread over the area it covers.
void SampleRgb(const uint8_t* bgrx, int width, int height, size_t stride, int outWidth, int outHeight, float* rgb);

}  // namespace segmentation

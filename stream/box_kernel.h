// The weights of an exact box filter over packed 4:2:2 YUV (YUY2, UYVY),
// worked out once at compile time for one ratio and byte order, and shared
// by the portable rows and the SSSE3 rows so that both give the same bytes.
//
// A ratio N:M with N = M + 1 (2:1, 3:2, 4:3) is the one kind whose every
// output sample overlaps at most two source samples along each axis: an
// output pixel's box is N/M source pixels wide, never more than two. Each
// output byte of a row is then two source bytes of one row weighted, and
// each output row two weighted source rows, all in whole numbers that sum
// to N along each axis: the mean is that sum over N * N, rounded to nearest.
//
// Threads: any; constants only.
#pragma once

#include <cstdint>

#include "exchange/frame_geometry.h"

// One source sample an output sample takes in, and its share: the length
// its box overlaps that sample, in M-ths of a source pixel.
struct BoxTap {
  uint8_t index = 0;  // the byte within the source group, or the row within the group of rows
  uint8_t weight = 0;
};

// The SSSE3 rows' plan for one step of output bytes: per 8 output bytes, the
// source bytes from `offset` that one 16-byte load holds, shuffled so that
// each output byte's two taps sit side by side, and their weights beside.
struct BoxChunk {
  int offset = 0;
  uint8_t shuffle[16] = {};
  int8_t weights[16] = {};
};

struct BoxKernel {
  static constexpr int kLargestStep = 3;         // M at most: 4:3
  static constexpr int kGroupBytes = 4 * kLargestStep;
  static constexpr int kChunks = 6;              // 48 output bytes, a multiple of 16 and of every group

  PixelLayout layout = PixelLayout::Yuy2;
  int sourceStep = 0, step = 0;                  // N, M: N source pixels (and rows) become M
  int sourceGroupBytes = 0, groupBytes = 0;      // 2N source pixels become 2M: whole pixel pairs
  BoxTap columns[kGroupBytes][2] = {};           // each output byte of a group: two source bytes
  BoxTap rows[kLargestStep][2] = {};             // each output row of a group: two source rows
  int divisor = 0;                               // N * N
  uint16_t multiplier = 0;                       // (v + divisor / 2) * multiplier >> 16 is the rounded mean

  int chunks = 0;                                // of BoxChunk; each step writes chunks * 8 bytes
  int sourceStepBytes = 0;                       // source bytes one step advances
  int sourceStepReach = 0;                       // source bytes one step's loads reach, from its start
  BoxChunk plan[kChunks] = {};
};

namespace box_kernel_detail {

// Overlap of output sample p's box [pN, (p+1)N) and source sample i's
// [iM, (i+1)M), in M-ths of a source sample.
constexpr int Overlap(int n, int m, int p, int i) {
  const int low = p * n > i * m ? p * n : i * m;
  const int high = (p + 1) * n < (i + 1) * m ? (p + 1) * n : (i + 1) * m;
  return high > low ? high - low : 0;
}

// The two source samples of output sample p, numbered from `first`, and
// `bytesApart` bytes apart.
constexpr void TapsOf(int n, int m, int p, int first, int bytesApart, int lumaSlot[2], bool luma, BoxTap taps[2]) {
  int found = 0;
  for (int i = 0; i < n && found < 2; ++i) {
    const int weight = Overlap(n, m, p, i);
    if (weight == 0) continue;
    const int pixel = first + i;
    const int index = luma ? pixel / 2 * 4 + lumaSlot[pixel % 2] : pixel * bytesApart;
    taps[found++] = {uint8_t(index), uint8_t(weight)};
  }
}

constexpr int Gcd(int a, int b) { return b == 0 ? a : Gcd(b, a % b); }

}  // namespace box_kernel_detail

constexpr BoxKernel MakeBoxKernel(PixelLayout layout, int n, int m) {
  using namespace box_kernel_detail;
  BoxKernel k;
  k.layout = layout;
  k.sourceStep = n;
  k.step = m;
  k.sourceGroupBytes = 4 * n;
  k.groupBytes = 4 * m;
  int lumaSlot[2] = {0, 2};
  int uSlot = 1, vSlot = 3;
  if (layout == PixelLayout::Uyvy) {
    lumaSlot[0] = 1;
    lumaSlot[1] = 3;
    uSlot = 0;
    vSlot = 2;
  }
  for (int byte = 0; byte < k.groupBytes; ++byte) {
    const int pair = byte / 4, slot = byte % 4;
    BoxTap* taps = k.columns[byte];
    if (slot == lumaSlot[0] || slot == lumaSlot[1]) {
      // Lumas: the group's 2M output pixels are two runs of M from N.
      const int pixel = pair * 2 + (slot == lumaSlot[0] ? 0 : 1);
      TapsOf(n, m, pixel % m, pixel / m * n, 0, lumaSlot, true, taps);
    } else {
      // Chromas: one per pair, M from N, four bytes apart.
      TapsOf(n, m, pair, 0, 4, lumaSlot, false, taps);
      taps[0].index = uint8_t(taps[0].index + (slot == uSlot ? uSlot : vSlot));
      taps[1].index = uint8_t(taps[1].index + (slot == uSlot ? uSlot : vSlot));
    }
  }
  for (int row = 0; row < m; ++row) TapsOf(n, m, row, 0, 1, lumaSlot, false, k.rows[row]);
  k.divisor = n * n;
  k.multiplier = uint16_t((65536 + k.divisor - 1) / k.divisor);

  const int stepBytes = k.groupBytes * 16 / Gcd(k.groupBytes, 16);  // whole groups, whole 16-byte stores
  k.chunks = stepBytes / 8;
  k.sourceStepBytes = stepBytes / k.groupBytes * k.sourceGroupBytes;
  for (int c = 0; c < k.chunks; ++c) {
    BoxChunk& chunk = k.plan[c];
    int low = 1 << 30;
    for (int byte = c * 8; byte < c * 8 + 8; ++byte) {
      const int base = byte / k.groupBytes * k.sourceGroupBytes;
      const int first = base + k.columns[byte % k.groupBytes][0].index;
      low = first < low ? first : low;
    }
    chunk.offset = low;
    for (int j = 0; j < 8; ++j) {
      const int byte = c * 8 + j;
      const int base = byte / k.groupBytes * k.sourceGroupBytes;
      for (int t = 0; t < 2; ++t) {
        const BoxTap tap = k.columns[byte % k.groupBytes][t];
        chunk.shuffle[2 * j + t] = uint8_t(base + tap.index - low);
        chunk.weights[2 * j + t] = int8_t(tap.weight);
      }
    }
    k.sourceStepReach = low + 16 > k.sourceStepReach ? low + 16 : k.sourceStepReach;
  }
  return k;
}

// True when the kernel's every promise holds: two taps per sample, weights
// summing to N along each axis, each chunk's taps within one 16-byte load,
// and the multiplier's rounded mean the exact one for every sum there is.
constexpr bool IsSoundBoxKernel(const BoxKernel& k) {
  for (int byte = 0; byte < k.groupBytes; ++byte) {
    if (k.columns[byte][0].weight + k.columns[byte][1].weight != k.sourceStep) return false;
    if (k.columns[byte][0].index >= k.sourceGroupBytes || k.columns[byte][1].index >= k.sourceGroupBytes) return false;
  }
  for (int row = 0; row < k.step; ++row) {
    if (k.rows[row][0].weight + k.rows[row][1].weight != k.sourceStep) return false;
  }
  for (int c = 0; c < k.chunks; ++c) {
    for (uint8_t index : k.plan[c].shuffle) {
      if (index > 15) return false;
    }
  }
  for (int sum = 0; sum <= 255 * k.divisor; ++sum) {
    const int rounded = sum + k.divisor / 2;
    if (int((uint32_t(rounded) * k.multiplier) >> 16) != rounded / k.divisor) return false;
  }
  return true;
}

// The modes the Media Foundation stream offers: the camera's shared mode
// table (stream/mode_table.h), from one read of the producer's header, in
// the order Media Foundation clients prefer: size by size as the table
// goes (the producer's first); within a size, rate by rate (the producer's
// own first, when a producer is known, then the common rates); and within
// a rate NV12 first, then YUY2, RGB32 and the rest. The common rates are
// there because the Frame Server lists the types before any producer may
// be known to it: an app can still choose the producer's rate. Every type a
// client may ask for must be native, since Media Foundation's source
// reader converts nothing on Wine.
//
// Threads: keeps nothing; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "stream/mode_table.h"

// A mode as Media Foundation describes it: the height is always positive,
// and the rows' order is the layout's (bottom-up for RGB, stated by a
// negative default stride).
struct CameraMode {
  PixelLayout layout;
  int32_t width;
  int32_t height;
  int64_t interval;  // 100-ns units

  bool operator==(const CameraMode& other) const {
    return layout == other.layout && width == other.width && height == other.height && interval == other.interval;
  }
  bool operator!=(const CameraMode& other) const { return !(*this == other); }
};

// The rates every uncompressed size is offered at, in 100-ns units: 30,
// 60, 25, 24 and 15 a second, the first the one a client that chooses
// nothing gets without a producer.
struct CommonModeRate {
  int64_t interval;     // 100-ns units
  uint32_t perSecond;   // the rate a type states, exactly
};
constexpr CommonModeRate kCommonModeRates[] = {
    {333333, 30}, {166667, 60}, {400000, 25}, {416667, 24}, {666667, 15}};

// Raises the capture flag and reads the header once.
std::vector<CameraMode> ReadCameraModes(FrameRegionReader& reader);

// The table's modes in Media Foundation's order, for tests and for the call
// above. With `producerKnown` each size offers the table's rate (the
// producer's) first; a compressed layout only ever comes at that rate.
std::vector<CameraMode> MediaFoundationOrder(const std::vector<StreamMode>& table, bool producerKnown);

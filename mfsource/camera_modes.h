// The modes the Media Foundation stream offers: the camera's shared mode
// table (stream/mode_table.h), from one read of the producer's header, in
// the order Media Foundation clients prefer: size by size as the table
// goes (the producer's first), and within a size NV12 first, then YUY2,
// RGB32 and the rest. Every type a client may ask for must be native, since
// Media Foundation's source reader converts nothing on Wine.
//
// Threads: keeps nothing; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "stream/mode_table.h"

// A mode as Media Foundation describes it: RGB rows run top-down, so the
// height is always positive and the rows' order is the layout's.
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

// Raises the capture flag and reads the header once.
std::vector<CameraMode> ReadCameraModes(FrameRegionReader& reader);

// The table's modes in Media Foundation's order, for tests and for the call above.
std::vector<CameraMode> MediaFoundationOrder(const std::vector<StreamMode>& table);

/*
 * Times creating a camera filter in a process that has already made one, then times parts of that
 * work alone, and prints a total and a breakdown. The parts are separate measurements, not shares
 * cut out of the total, so they need not add up to it. The untimed first creation must stay ahead
 * of the others.
 */
#include "tools/bench/creation_bench.h"

#include <windows.h>

#include <cstdio>

#include "dshow/com_ptr.h"
#include "exchange/camera_identity.h"
#include "filter/owner_picture.h"
#include "stream/format_cache.h"
#include "stream/placeholder_frame.h"
#include "tests/support/camera_filter.h"
#include "tools/bench/median_time.h"

void PrintCreationRows() {
  CreateCameraFilter();  // the first, which loads what a process loads once
  // The returned pointer is dropped at the end of the statement, so letting go of the filter is
  // timed too.
  const double later = MedianMicroseconds(101, [] { CreateCameraFilter(); });
  const CameraIdentity& camera = CameraIdentityOf(1);
  const double identity = MedianMicroseconds(101, [] { CameraIdentityOf(1); });
  const double picturePath = MedianMicroseconds(101, [&] { RegisteredPicturePath(camera); });
  const double picture = MedianMicroseconds(101, [&] { OwnerPicture(camera); });
  const double notice = MedianMicroseconds(101, [] { LoadPlaceholderFrame(); });
  // Reader and cache are built anew in each run, so nothing they hold carries over.
  const double header = MedianMicroseconds(101, [] {
    FrameRegionReader reader;
    FormatCache formats(reader);
    formats.Current();
  });
  // What creation cost while it also looked the owner's picture up, in the
  // same run, for the ratio.
  const double withPicture = MedianMicroseconds(101, [&] {
    CreateCameraFilter();
    OwnerPicture(camera);
  });
  std::printf("\nfilter creation after the first in this process: %.0f us (goal: <= 1000 us); with the owner's "
              "picture looked up too %.0f us (%.2f x)\n",
              later, withPicture, withPicture / later);
  std::printf("  of it: camera identity %.1f us, owner's picture %.1f us (its registry path alone %.1f us), built-in "
              "notice %.1f us, first header read %.1f us\n",
              identity, picture, picturePath, notice, header);
}

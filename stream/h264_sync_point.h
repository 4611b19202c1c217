// Whether an H264 access unit can be decoded on its own: it holds an IDR
// picture (NAL unit type 5). Read from the Annex B byte stream the producer
// sends (start codes 00 00 01 or 00 00 00 01); only NAL unit headers are
// looked at.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the bytes hold an IDR slice, or when they carry no start code
// at all (a framing this check cannot read: the sample is not called
// undecodable on a guess).
bool HoldsH264IdrPicture(const uint8_t* bytes, size_t size);

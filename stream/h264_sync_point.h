// Whether an H264 access unit can be decoded on its own: it holds an IDR
// picture (NAL unit type 5). Two framings are read: the Annex B byte
// stream (start codes 00 00 01 or 00 00 00 01) and NAL units each behind a
// 4-byte big-endian length, as MP4 carries them; only NAL unit headers are
// looked at.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the bytes hold an IDR slice, or when they are in neither
// framing (no start code, and no chain of 4-byte lengths that ends exactly
// at the last byte): the sample is not called undecodable on a guess.
bool HoldsH264IdrPicture(const uint8_t* bytes, size_t size);

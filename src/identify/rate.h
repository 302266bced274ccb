// The rate a headerless voice file most likely plays at, decided from its
// decoded samples once its kind is known (see identify.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/vox_decoding.h"
#include "identify/identify.h"

// Fills the rate fields of `found` (rate, rate_confidence, rate_unsure,
// pitch_hz, centroid_hz) from the first `size` bytes of a file as `decoder`
// reads them.
void identify_rate(sorvel::codec::vox_decoder decoder, const std::uint8_t* bytes, std::size_t size,
                   identification& found);

/*
 * Fixes the payload's start: an 88-byte object would put it at 96.
 */
#include "dsp/parts/voice/Q6Voice.h"

namespace Vantor::Q6Z {

const std::size_t Q6Voice::kHeaderSize = (sizeof(Q6Voice) + 31) / 32 * 32;

Q6Voice::~Q6Voice() = default;

} // namespace Vantor::Q6Z

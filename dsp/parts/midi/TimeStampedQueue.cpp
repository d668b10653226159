/*
 * Gives QueueInterface's virtual destructor its single out-of-line definition.
 */
#include "dsp/parts/midi/TimeStampedQueue.h"

namespace Vantor::Q6Z {

QueueInterface::~QueueInterface() = default;

} // namespace Vantor::Q6Z

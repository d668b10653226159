// The engine test program counts allocations too (real-time paths of the instrument).
#include "tests/framework/core/AllocationCounter.cpp"

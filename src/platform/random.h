#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "platform/result.h"

namespace vx {

// The calling thread's own generator, seeded once from the OS on first use.
std::mt19937_64& thread_rng();

// Fills `out` from the OS random source (getrandom), retrying interrupted calls.
Result<void> os_random_bytes(std::span<std::uint8_t> out);

}  // namespace vx

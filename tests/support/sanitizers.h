#pragma once

// What a sanitizer build changes for the tests (./tools/test.sh --sanitize).

namespace vx::test {

// AddressSanitizer puts its own malloc in place of glibc's: tests of glibc's heap skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kGlibcMalloc = false;
#else
inline constexpr bool kGlibcMalloc = true;
#endif

}  // namespace vx::test

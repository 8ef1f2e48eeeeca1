#pragma once

// BRIVEL_TEST_UNDER_ASAN is defined when the tests are built with AddressSanitizer, whose
// allocator reserves terabytes of address space up front: limits on a process's address space
// do not bound its memory there.
#if defined(__SANITIZE_ADDRESS__)
#define BRIVEL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIVEL_TEST_UNDER_ASAN 1
#endif
#endif

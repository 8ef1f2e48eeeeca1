// The main() of every native unit test: the PDF reader's helper mode first (the tests extract
// through it like the application does), then a memory limit, then the tests.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "pdf_helper.h"
#include "sanitizers.h"

#ifdef BRIVEL_TEST_UNDER_ASAN
// AddressSanitizer reserves terabytes of address space, so the limit below cannot apply; its
// own resident-memory limit stands in for it.
extern "C" const char* __asan_default_options() {
    return "hard_rss_limit_mb=3072";
}
#endif

namespace {

void limit_test_memory() {
#ifndef BRIVEL_TEST_UNDER_ASAN
    // A test whose code under test runs away with memory fails here, long before the machine
    // runs short. Counted is the memory a process writes to (heap, anonymous mappings, stacks),
    // not the address space it merely reserves.
    constexpr rlim_t kTestMemoryLimit = rlim_t{3} << 30;
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kTestMemoryLimit)) {
        limit.rlim_cur = kTestMemoryLimit;
        (void)::setrlimit(RLIMIT_DATA, &limit);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    brivel::serve_as_pdf_helper_if_asked(argc, argv);
    limit_test_memory();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

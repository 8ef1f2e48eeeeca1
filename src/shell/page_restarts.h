#pragma once

#include <chrono>
#include <deque>

namespace brivel::shell {

// Whether the window loads its page again after the page's web process ended. A page that ends
// again and again (one that crashes as it starts, say) must not be loaded in a loop: the third
// end within a minute stops it.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kEndsThatStop = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Records an end of the page at `now`; true when the page may be loaded again.
    bool page_ended(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_ends;
};

}  // namespace brivel::shell

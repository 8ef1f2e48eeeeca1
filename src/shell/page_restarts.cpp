/*
 * Keeps the times of the page's recent ends, and refuses a reload once too many fall within the
 * window.
 */
#include "page_restarts.h"

namespace brivel::shell {

bool PageRestarts::page_ended(Clock::time_point now) {
    while (!m_ends.empty() && now - m_ends.front() >= kWindow)
        m_ends.pop_front();
    m_ends.push_back(now);
    // With ends at 0 s, 30 s and 50 s, all three stay, so the third returns false.
    return m_ends.size() < kEndsThatStop;
}

}  // namespace brivel::shell

#include "faults.h"

#include <charconv>

namespace brivel::standin {

namespace {

// The whole text must be consumed: "12x", "", " 5" and a value out of int's range all fail.
bool read_int(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// e.g. "status=422;detail=x" gives status 422 and detail "x". Empty parts, as in "a;;b", are
// skipped. A part whose value fails its key's check, such as "status=99" or "delay=-1", falls
// through to the error.
std::optional<Fault> parse_fault(std::string_view text, std::string& error) {
    Fault fault;
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (part.empty())
            continue;
        std::size_t equals = part.find('=');
        std::string_view key = part.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        if (key == "delay" && read_int(value, fault.delay_ms) && fault.delay_ms >= 0) {
            continue;
        } else if (key == "status") {
            int status = 0;
            if (read_int(value, status) && status >= 100 && status <= 599) {
                fault.status = status;
                continue;
            }
        } else if (key == "detail") {
            // Everything after the first '=' is kept, further '=' included; "detail" with no '='
            // gives an empty detail.
            fault.detail = std::string(value);
            continue;
        } else if (key == "body" && value == "broken") {
            fault.broken_body = true;
            continue;
        } else if (key == "hold" && equals == std::string_view::npos) {
            fault.hold = true;
            continue;
        }
        error = "unknown fault part \"" + std::string(part) + "\"";
        return std::nullopt;
    }
    return fault;
}

void FaultQueue::push(const std::string& path, Fault fault, std::optional<int> count,
                      std::string match) {
    std::lock_guard lock(m_mutex);
    m_queues[path].push_back(Entry{std::move(fault), count, std::move(match)});
}

std::optional<Fault> FaultQueue::take(const std::string& path, std::string_view body) {
    std::lock_guard lock(m_mutex);
    auto queue = m_queues.find(path);
    if (queue == m_queues.end())
        return std::nullopt;
    auto& entries = queue->second;
    // An empty match occurs in every body (find returns 0), so such an entry applies to any
    // request.
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (body.find(entry->match) == std::string_view::npos)
            continue;
        Fault fault = entry->fault;
        // The fault is copied before the erase, which invalidates `entry`. An entry with no count
        // is never erased, and each count reaches zero only on its own uses.
        if (entry->remaining && --*entry->remaining <= 0)
            entries.erase(entry);
        return fault;
    }
    return std::nullopt;
}

void FaultQueue::clear() {
    std::lock_guard lock(m_mutex);
    m_queues.clear();
}

// Held lives on this thread's stack, and m_held holds its address only while the wait lasts. It is
// erased under the lock before returning, so release never touches an entry that is gone. A
// release made before this call does not free it.
void HoldGate::wait(const std::string& body) {
    std::unique_lock lock(m_mutex);
    Held held{&body};
    auto place = m_held.insert(m_held.end(), &held);
    m_changed.wait(lock, [&] { return m_open || held.released; });
    m_held.erase(place);
}

// The waiters are woken after the lock is dropped; each rechecks its own flag.
void HoldGate::release(std::string_view match) {
    {
        std::lock_guard lock(m_mutex);
        for (Held* held : m_held)
            if (held->body->find(match) != std::string::npos)
                held->released = true;
    }
    m_changed.notify_all();
}

// Never closed again: every current and later wait returns at once.
void HoldGate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

}  // namespace brivel::standin

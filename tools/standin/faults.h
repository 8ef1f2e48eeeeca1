#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Faults that tests ask the stand-in service for: "delay=500", "status=503",
// "status=422;detail=llm_unavailable upstream", "body=broken", "hold", combined with ";".
namespace brivel::standin {

struct Fault {
    int delay_ms = 0;
    std::optional<int> status;
    std::optional<std::string> detail;  // answered as {"detail": ...}
    bool broken_body = false;           // a body that does not decode
    bool hold = false;                  // waits until the control endpoint releases it
};

// Reads a fault text; the error names what is wrong with it.
std::optional<Fault> parse_fault(std::string_view text, std::string& error);

// Faults queued for the next requests to a path, by the control endpoint. A fault with a match
// text is meant for one resume among several scored at once, in whatever order they arrive: it
// applies only to a request whose body holds that text (a file name, say).
class FaultQueue {
public:
    // `count` empty: the fault stays until the queue is cleared. `match` empty: any request.
    void push(const std::string& path, Fault fault, std::optional<int> count,
              std::string match = {});
    // The first queued fault of the path that applies to this body, in the order queued.
    std::optional<Fault> take(const std::string& path, std::string_view body);
    void clear();

private:
    struct Entry {
        Fault fault;
        std::optional<int> remaining;
        std::string match;
    };
    std::mutex m_mutex;
    std::map<std::string, std::deque<Entry>> m_queues;
};

// Requests that a "hold" fault applies to wait here until the control endpoint releases them, or
// the stand-in stops: a test can then act while calls are surely under way, however slowly the
// machine runs.
class HoldGate {
public:
    // Holds the request whose body is `body` until it is released.
    void wait(const std::string& body);
    // Every request held until now whose body holds `match` (every one, for an empty match) goes
    // on; later ones wait for the next release.
    void release(std::string_view match = {});
    // For good: the stand-in is stopping and nothing may keep its threads.
    void open();

private:
    struct Held {
        const std::string* body;
        bool released = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Held*> m_held;
    bool m_open = false;
};

}  // namespace brivel::standin

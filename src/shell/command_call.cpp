/*
 * Answers one command call through a callback in state that all copies of a Responder share; an
 * atomic flag lets only the first answer through, and the state's destructor sends
 * dropped_call_error if none came.
 */
#include "command_call.h"

#include <atomic>

namespace brivel::shell {

struct Responder::State {
    explicit State(Callback cb) : callback(std::move(cb)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (!answered.load() && callback)
            callback(Error{std::string(dropped_call_error)});
    }
    Callback callback;
    std::atomic<bool> answered = false;
};

Responder::Responder(Callback callback) : m_state(std::make_shared<State>(std::move(callback))) {}

void Responder::answer(Result<Answer> result) {
    // A default-constructed responder has no state, so its answers are ignored; exchange lets only
    // one of two racing threads pass.
    if (!m_state || m_state->answered.exchange(true))
        return;
    auto callback = std::move(m_state->callback);
    if (callback)
        callback(std::move(result));
}

void Responder::resolve(Answer value) { answer(std::move(value)); }

void Responder::reject(std::string error_text) { answer(Error{std::move(error_text)}); }

bool Responder::answered() const { return m_state && m_state->answered.load(); }

}  // namespace brivel::shell

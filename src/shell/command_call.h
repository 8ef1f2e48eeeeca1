#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

namespace brivel::shell {

// What a call answers. Ordered, so that a record written in its declared member order reaches
// the page in that order; generic values inside it keep their members sorted by name.
using Answer = nlohmann::ordered_json;

// The error of a call whose responder was let go unanswered: the page never waits for ever.
inline constexpr std::string_view dropped_call_error = "the call was dropped unanswered";

// The two ends through which one command call is answered. The answer may come from any
// thread; whoever delivers it to the page is responsible for getting back to its own thread.
// A call is answered exactly once: the first answer wins and later ones are dropped. A call
// whose last responder goes unanswered is answered then, with dropped_call_error.
class Responder {
public:
    using Callback = std::function<void(Result<Answer>)>;

    Responder() = default;
    explicit Responder(Callback callback);

    void resolve(Answer value);
    void reject(std::string error_text);
    void answer(Result<Answer> result);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One call of the web client as the bridge hands it over: the command name, its arguments
// (one JSON object whose members are the camelCase argument keys) and the responder.
struct CommandCall {
    std::string name;
    nlohmann::json arguments = nlohmann::json::object();
    Responder responder;
    // The label of the window whose page made the call. Commands do not look at it; the
    // shell's own services check it against their permission table.
    std::string window_label = "main";
};

}  // namespace brivel::shell

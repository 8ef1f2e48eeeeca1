#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "command_call.h"
#include "desktop_shell.h"
#include "permissions.h"
#include "result.h"

// The display-free half of the page's bridge: what a message from the page means, where a call
// goes, and how events reach the page.
namespace brivel::shell {

struct BridgeMessage {
    // The page's own name for the call, which its answer names.
    std::string id;
    std::string command;
    nlohmann::json arguments = nlohmann::json::object();
};

// The longest name the page may give a call.
inline constexpr std::size_t max_call_id_bytes = 64;

// The call {"id": name, "command": name, "args": {...}}. A call's name is 1 to
// max_call_id_bytes letters, digits, "-" or "_". The arguments are moved out of the message,
// never copied: a copy of a deeply nested value would recurse once per level.
Result<BridgeMessage> parse_bridge_message(nlohmann::json message);

// The largest message the page's script may send, in bytes as sent. Far above any call the page
// makes (the largest is the backup of all data, which the page's storage quota keeps to a few
// megabytes), and small enough that reading one costs a fraction of a second.
inline constexpr std::size_t max_message_bytes = std::size_t{32} << 20;

// What a refusal of a message, or of an argument, too large for the bridge says.
std::string message_size_limit_text();

// The answers to a message that is not from the application's page, and to one larger than
// max_message_bytes.
inline constexpr std::string_view not_from_page_error =
    "calls not allowed outside the application's page";
std::string oversized_message_error();

// One message of the page's script: the window's bridge token, then the call as JSON text, in
// UTF-8. Every frame can post to the bridge, and a small object graph can stand for text without
// bound, so the sender and the size are known before anything of the call is read: a message
// without the token is refused as not the page's, one longer than max_message_bytes as too large.
Result<BridgeMessage> read_page_message(std::string_view text, std::string_view token);

// The bridge's refusals of arguments it cannot take, as the page receives them: of the argument
// `key` of a command of the table, and of the arguments of a shell service (a name with "|").
std::string command_argument_error(std::string_view command, std::string_view key,
                                   std::string_view detail);
std::string service_argument_error(std::string_view name, std::string_view detail);

// A shell service operation; its arguments have passed the permission check.
using ServiceHandler = std::function<void(CommandCall& call)>;

class Bridge {
public:
    Bridge(const PermissionTable& permissions, ScopeFolders folders);

    void set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
    void add_service(std::string name, ServiceHandler handler);

    // A call of the application's page (read_page_message has made sure of the sender). Its
    // service calls ("fs|exists") go to their service once the permission table and the scopes
    // allow them; every other call goes to the command handler unchecked.
    void handle(CommandCall call);

private:
    const PermissionTable& m_permissions;
    ScopeFolders m_folders;
    CommandHandler m_command_handler;
    std::map<std::string, ServiceHandler, std::less<>> m_services;
};

// The script that hands one event to the page's listeners.
std::string emit_script(std::string_view event, const nlohmann::json& payload);

// The script that settles the page's call `id`: with the answer's JSON text, which the page
// parses, or with the error text, which rejects the call with an Error of that message.
std::string answer_script(std::string_view id, const Result<Answer>& result);

// Answers of one window's page. An answer reaches the page as a script, as events do, and its
// value as text: the shell makes no script value of its own and keeps none of the page's. An
// answer may come minutes after its call, when the page that made it is gone (reloaded, or its
// web process ended), so each call keeps the page it came from, and an answer for a page that has
// gone reaches no page at all. (The page API names its calls afresh on every load, too.)
class AnswerChannel {
public:
    using Evaluate = std::function<void(const std::string& script)>;

    // A call of the page as its answer needs it: the page's name for it, and which page it was.
    struct Call {
        std::string id;
        std::uint64_t page;
    };

    explicit AnswerChannel(Evaluate evaluate) : m_evaluate(std::move(evaluate)) {}

    // A call that the current page has just made.
    Call open(std::string id) const { return {std::move(id), m_page}; }
    // Hands `result` to the page, if it is still the one that made the call.
    void answer(const Call& call, const Result<Answer>& result);
    // The page has gone; the calls it made are answered nowhere.
    void page_reset() { ++m_page; }

private:
    Evaluate m_evaluate;
    std::uint64_t m_page = 0;
};

// Events of one window's page. The page may not have its listeners yet when the shell first
// emits (the load-finished signal can come before them), so events wait until the page makes
// its first listen call, and every new document starts waiting again.
class EventChannel {
public:
    using Evaluate = std::function<void(const std::string& script)>;

    explicit EventChannel(Evaluate evaluate) : m_evaluate(std::move(evaluate)) {}

    std::uint64_t listen(const std::string& event);
    bool unlisten(const std::string& event, std::uint64_t id);
    void emit(std::string_view event, const nlohmann::json& payload);
    void page_reset();

    bool ready() const { return m_ready; }

private:
    static constexpr std::size_t kMaxPending = 256;

    Evaluate m_evaluate;
    bool m_ready = false;
    std::vector<std::string> m_pending;
    std::set<std::pair<std::string, std::uint64_t>> m_listeners;
    std::uint64_t m_next_id = 1;
};

}  // namespace brivel::shell

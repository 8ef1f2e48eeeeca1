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
    std::string command;
    nlohmann::json arguments = nlohmann::json::object();
    // The arguments whose texts came beside the call's JSON text (read_page_message).
    std::vector<std::string> texts;
};

// The call {"command": name, "args": {...}, "texts": [name, ...]}; "texts", which may be left out,
// names arguments that are not in "args", each once. The arguments are moved out of the message,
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

// One message of the page's script: the call as JSON text in UTF-8, with the window's bridge token
// as its first member, {"token": token, "command": name, "args": {...}}. Every frame can post to
// the bridge, and a small object graph can stand for text without bound, so the sender and the
// size are known before anything of the call is read: a message that does not begin with the
// token (page_message_start) is refused as not the page's, one longer than max_message_bytes as
// too large. (The token goes inside the text, as the page's JSON.stringify writes it first, since
// a text put together from the token and the call's is copied once more on its way.)
//
// A long text argument may come beside the call's text, as a text of its own, `texts` in the order
// in which the call names them: inside the JSON text it would be escaped and read back, which for
// a backup of megabytes is a good part of the call's time. The bound holds for all texts together.
Result<BridgeMessage> read_page_message(std::string_view text, std::string_view token,
                                        std::vector<std::string> texts = {});

// The number of UTF-16 code units of UTF-8 text: as many as the string it was made of had, when
// it was made whole.
std::size_t utf16_units(std::string_view utf8);
// How a message of the page's script begins: `{"token":"` and the token, which is hex text.
std::string page_message_start(std::string_view token);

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

// The text of the reply to a call of the page, which settles it: a mark, then the JSON text of
// the call's value, or of its error text. A reply is the one way back to the page that costs a
// single message, and its error message is the only part of it that the shell can fill with text
// alone: WebKit makes every script value of a reply in a script context of its own, shared and let
// go after some idle seconds, and a value of the shell's there corrupts the application's heap. So
// every reply goes as an error message of WebKit's, which the page API reads by its mark. An error
// text goes as JSON too, as the reply's text ends at its first NUL. Text that is not UTF-8 is
// replaced, so that WebKit takes the text at all.
inline constexpr std::string_view value_reply_mark = "\x01";
inline constexpr std::string_view error_reply_mark = "\x02";
std::string reply_text(const Result<Answer>& result);

// The answer to a call of a page that has gone, which reaches no page.
inline constexpr std::string_view gone_page_error = "the page that made the call has gone";

// How far a load of a new document into the window has come, as the web view tells it.
enum class PageLoad { Started, Redirected, Committed, Finished };
// Whether the window's page has gone once a load has come to `stage`: when the new document is
// committed, not when its load has finished, as the new page calls and listens while it loads.
bool replaces_page(PageLoad stage);

// Answers of one window's page. An answer may come minutes after its call, when the page that made
// it is gone (reloaded, or its web process ended), so each call keeps the page it came from, and
// the answer of a page that has gone carries nothing of itself. (WebKit still hands that reply to
// the gone page's script, which may still run; the page API settles nothing once its page has
// gone.)
class AnswerChannel {
public:
    // A call of the page as its answer needs it: which page it was.
    struct Call {
        std::uint64_t page;
    };

    // A call that the current page has just made.
    Call open() const { return {m_page}; }
    // The text of the reply to `call`: `result`, if the page that made the call is still shown.
    std::string reply(const Call& call, const Result<Answer>& result) const;
    // A load of a new document has come to `stage`.
    void page_load(PageLoad stage);
    // The page has gone; the calls it made are answered nowhere.
    void page_reset() { ++m_page; }

private:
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
    // A load of a new document has come to `stage`.
    void page_load(PageLoad stage);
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

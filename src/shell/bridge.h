#pragma once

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
};

// The page's script posts {"command": name, "args": {...}}. The arguments are moved out of the
// message, never copied: a copy of a deeply nested value would recurse once per level.
Result<BridgeMessage> parse_bridge_message(nlohmann::json message);

// The bridge's refusals of arguments it cannot take, as the page receives them: of the argument
// `key` of a command of the table, and of the arguments of a shell service (a name with "|").
std::string command_argument_error(std::string_view command, std::string_view key,
                                   std::string_view detail);
std::string service_argument_error(std::string_view name, std::string_view detail);

// A shell service operation; its arguments have passed the permission check.
using ServiceHandler = std::function<void(CommandCall& call)>;

// Application: the application's own page in the window's top frame; Other: any other document.
enum class PageOrigin { Application, Other };

class Bridge {
public:
    Bridge(const PermissionTable& permissions, ScopeFolders folders);

    void set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
    void add_service(std::string name, ServiceHandler handler);

    // Only the application's page is answered. Its service calls ("fs|exists") go to their
    // service once the permission table and the scopes allow them; every other call goes to the
    // command handler unchecked.
    void handle(CommandCall call, PageOrigin origin);

private:
    const PermissionTable& m_permissions;
    ScopeFolders m_folders;
    CommandHandler m_command_handler;
    std::map<std::string, ServiceHandler, std::less<>> m_services;
};

// The script that hands one event to the page's listeners.
std::string emit_script(std::string_view event, const nlohmann::json& payload);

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

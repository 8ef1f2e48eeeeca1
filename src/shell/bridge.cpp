#include "bridge.h"

#include <fmt/format.h>

#include <algorithm>

#include "json_limits.h"

namespace brivel::shell {

namespace {

bool is_call_id(const nlohmann::json& id) {
    if (!id.is_string())
        return false;
    const auto& text = id.get_ref<const std::string&>();
    return !text.empty() && text.size() <= max_call_id_bytes &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c == '_';
           });
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(nlohmann::json message) {
    if (!message.is_object())
        return Error{"invalid bridge message: not an object"};
    auto id = message.find("id");
    if (id == message.end() || !is_call_id(*id))
        return Error{"invalid bridge message: no call id"};
    auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return Error{"invalid bridge message: no command name"};
    BridgeMessage parsed{id->get<std::string>(), command->get<std::string>()};
    auto arguments = message.find("args");
    if (arguments != message.end() && !arguments->is_null()) {
        if (!arguments->is_object())
            return Error{fmt::format("invalid args for command {}: not an object", parsed.command)};
        parsed.arguments = std::move(*arguments);
    }
    return parsed;
}

std::string message_size_limit_text() {
    return fmt::format("larger than {} MiB as JSON", max_message_bytes >> 20);
}

std::string oversized_message_error() {
    return fmt::format("invalid bridge message: {}", message_size_limit_text());
}

Result<BridgeMessage> read_page_message(std::string_view text, std::string_view token) {
    if (token.empty() || !text.starts_with(token))
        return Error{std::string(not_from_page_error)};
    if (text.size() > max_message_bytes)
        return Error{oversized_message_error()};
    text.remove_prefix(token.size());
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded())
        return Error{"invalid bridge message: not JSON"};
    return parse_bridge_message(std::move(message));
}

std::string command_argument_error(std::string_view command, std::string_view key,
                                   std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string service_argument_error(std::string_view name, std::string_view detail) {
    return fmt::format("invalid args for {}: {}", name, detail);
}

Bridge::Bridge(const PermissionTable& permissions, ScopeFolders folders)
    : m_permissions(permissions), m_folders(std::move(folders)) {}

void Bridge::add_service(std::string name, ServiceHandler handler) {
    m_services.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::handle(CommandCall call) {
    auto service = split_service_name(call.name);
    if (!service) {
        m_command_handler(call);
        return;
    }
    // The checks below copy the arguments; a copy of a value nested too deep would overflow the
    // stack. (Commands check the argument they read themselves.)
    for (const auto& argument : call.arguments) {
        if (nests_deeper_than(argument, max_json_depth)) {
            call.responder.reject(service_argument_error(call.name, nesting_limit_text()));
            return;
        }
    }
    auto checked =
        check_service_call(m_permissions, m_folders, call.window_label, *service, call.arguments);
    if (checked.is_error()) {
        call.responder.reject(checked.error());
        return;
    }
    call.arguments = std::move(checked).value();
    auto handler = m_services.find(call.name);
    if (handler == m_services.end()) {
        call.responder.reject(fmt::format("{} is not available in this shell", call.name));
        return;
    }
    handler->second(call);
}

std::string emit_script(std::string_view event, const nlohmann::json& payload) {
    return fmt::format("window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__emit({}, {});",
                       nlohmann::json(std::string(event)).dump(), payload.dump());
}

std::string answer_script(std::string_view id, const Result<Answer>& result) {
    // The text goes into the script as a string literal (JSON's strings are the script's), so
    // the page's own JSON.parse reads the value; U+2028 and U+2029 are allowed in the literal.
    const auto text = result.is_ok() ? result.value().dump(-1, ' ', false,
                                                           nlohmann::json::error_handler_t::replace)
                                     : result.error();
    return fmt::format(
        "window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__answer({}, {}, {});",
        nlohmann::json(std::string(id)).dump(), result.is_ok() ? "true" : "false",
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AnswerChannel::answer(const Call& call, const Result<Answer>& result) {
    if (call.page == m_page)
        m_evaluate(answer_script(call.id, result));
}

std::uint64_t EventChannel::listen(const std::string& event) {
    auto id = m_next_id++;
    m_listeners.emplace(event, id);
    if (!m_ready) {
        m_ready = true;
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (const auto& script : pending)
            m_evaluate(script);
    }
    return id;
}

bool EventChannel::unlisten(const std::string& event, std::uint64_t id) {
    return m_listeners.erase({event, id}) > 0;
}

void EventChannel::emit(std::string_view event, const nlohmann::json& payload) {
    auto script = emit_script(event, payload);
    if (m_ready) {
        m_evaluate(script);
        return;
    }
    if (m_pending.size() < kMaxPending)
        m_pending.push_back(std::move(script));
}

void EventChannel::page_reset() {
    m_ready = false;
    m_listeners.clear();
}

}  // namespace brivel::shell

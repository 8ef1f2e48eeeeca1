#include "bridge.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "json_limits.h"

namespace brivel::shell {

namespace {

// A document simdjson has read, as the bridge's value, typed as nlohmann's parser types it (a
// number without a sign is unsigned). The walk keeps its own list instead of recursing, so that no
// depth overflows the stack. Members are written in their order in the text, each one whole
// before the next begins, so that of a name given twice the last one stands, as with nlohmann.
nlohmann::json from_document(simdjson::dom::element root) {
    using simdjson::dom::element_type;
    struct Step {
        simdjson::dom::element element;
        nlohmann::json* target;
    };
    nlohmann::json value;
    std::vector<Step> steps{{root, &value}};
    std::vector<Step> parts;
    while (!steps.empty()) {
        auto [element, target] = steps.back();
        steps.pop_back();
        parts.clear();
        switch (element.type()) {
            case element_type::ARRAY: {
                simdjson::dom::array array = element.get_array().value_unsafe();
                *target = nlohmann::json::array();
                auto& elements = target->get_ref<nlohmann::json::array_t&>();
                elements.resize(array.size());
                auto slot = elements.begin();
                for (simdjson::dom::element part : array)
                    parts.push_back({part, &*slot++});
                break;
            }
            case element_type::OBJECT: {
                simdjson::dom::object object = element.get_object().value_unsafe();
                *target = nlohmann::json::object();
                auto& members = target->get_ref<nlohmann::json::object_t&>();
                for (simdjson::dom::key_value_pair member : object)
                    parts.push_back({member.value, &members[std::string(member.key)]});
                break;
            }
            case element_type::STRING:
                *target = std::string(element.get_string().value_unsafe());
                break;
            case element_type::INT64: {
                std::int64_t number = element.get_int64().value_unsafe();
                if (number >= 0)
                    *target = static_cast<std::uint64_t>(number);
                else
                    *target = number;
                break;
            }
            case element_type::UINT64:
                *target = element.get_uint64().value_unsafe();
                break;
            case element_type::DOUBLE:
                *target = element.get_double().value_unsafe();
                break;
            case element_type::BOOL:
                *target = element.get_bool().value_unsafe();
                break;
            case element_type::NULL_VALUE:
                *target = nullptr;
                break;
        }
        steps.insert(steps.end(), parts.rbegin(), parts.rend());
    }
    return value;
}

// The largest message read with the parser that is kept for the next one: simdjson keeps the
// memory of the largest document it has read, and a backup of some megabytes is rare.
constexpr std::size_t kKeptParserBytes = std::size_t{1} << 20;

// The page's call as a value, or nothing when it is not JSON. simdjson reads a message about ten
// times as fast as nlohmann's parser, which matters for a backup of some megabytes. What it does
// not take (not JSON, nested deeper than it goes, an integer beyond 64 bits, a byte order mark),
// nlohmann's parser reads, so what is refused, and how, stays as it was.
std::optional<nlohmann::json> read_json(std::string_view text) {
    thread_local simdjson::dom::parser kept;
    std::unique_ptr<simdjson::dom::parser> own;
    simdjson::dom::parser* parser = &kept;
    if (text.size() > kKeptParserBytes)
        parser = (own = std::make_unique<simdjson::dom::parser>()).get();
    simdjson::dom::element document;
    if (parser->parse(text.data(), text.size(), true).get(document) == simdjson::SUCCESS)
        return from_document(document);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(nlohmann::json message) {
    if (!message.is_object())
        return Error{"invalid bridge message: not an object"};
    auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return Error{"invalid bridge message: no command name"};
    BridgeMessage parsed;
    parsed.command = command->get<std::string>();
    auto arguments = message.find("args");
    if (arguments != message.end() && !arguments->is_null()) {
        if (!arguments->is_object())
            return Error{fmt::format("invalid args for command {}: not an object", parsed.command)};
        parsed.arguments = std::move(*arguments);
    }
    auto texts = message.find("texts");
    if (texts != message.end()) {
        std::set<std::string_view> named;
        const auto named_once = [&](const nlohmann::json& name) {
            return name.is_string() &&
                   !parsed.arguments.contains(name.get_ref<const std::string&>()) &&
                   named.insert(name.get_ref<const std::string&>()).second;
        };
        if (!texts->is_array() || !std::all_of(texts->begin(), texts->end(), named_once))
            return Error{"invalid bridge message: texts that are not argument names"};
        for (auto& name : *texts)
            parsed.texts.push_back(std::move(name.get_ref<std::string&>()));
    }
    return parsed;
}

std::string message_size_limit_text() {
    return fmt::format("larger than {} MiB as JSON", max_message_bytes >> 20);
}

std::string oversized_message_error() {
    return fmt::format("invalid bridge message: {}", message_size_limit_text());
}

std::string page_message_start(std::string_view token) {
    return fmt::format(R"({{"token":"{}",)", token);
}

Result<BridgeMessage> read_page_message(std::string_view text, std::string_view token,
                                        std::vector<std::string> texts) {
    if (token.empty() || !text.starts_with(page_message_start(token)))
        return Error{std::string(not_from_page_error)};
    std::size_t size = text.size();
    for (const auto& beside : texts)
        size += beside.size();
    if (size > max_message_bytes)
        return Error{oversized_message_error()};
    auto json = read_json(text);
    if (!json)
        return Error{"invalid bridge message: not JSON"};
    auto message = parse_bridge_message(std::move(*json));
    if (message.is_error())
        return message;
    auto& call = message.value();
    if (call.texts.size() != texts.size())
        return Error{"invalid bridge message: texts beside the call that it does not name"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        call.arguments[call.texts[i]] = std::move(texts[i]);
    call.texts.clear();
    return message;
}

std::size_t utf16_units(std::string_view utf8) {
    // Each character begins with a byte that does not continue one, and takes two units from
    // four bytes on.
    std::size_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += static_cast<std::size_t>((byte & 0xC0) != 0x80) +
                 static_cast<std::size_t>(byte >= 0xF0);
    }
    return units;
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
    // A service may copy its arguments, and a copy of a value nested too deep would overflow the
    // stack. (Commands check the argument they read themselves.)
    for (const auto& argument : call.arguments) {
        if (nests_deeper_than(argument, max_json_depth)) {
            call.responder.reject(service_argument_error(call.name, nesting_limit_text()));
            return;
        }
    }
    auto checked = check_service_call(m_permissions, m_folders, call.window_label, *service,
                                      std::move(call.arguments));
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

std::string reply_text(const Result<Answer>& result) {
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    // U+2028 and U+2029 are written as they are: JSON.parse takes them.
    std::string text(result.is_ok() ? value_reply_mark : error_reply_mark);
    if (result.is_ok())
        text += result.value().dump(-1, ' ', false, replace);
    else
        text += nlohmann::json(result.error()).dump(-1, ' ', false, replace);
    return text;
}

std::string AnswerChannel::reply(const Call& call, const Result<Answer>& result) const {
    if (call.page != m_page)
        return reply_text(Error{std::string(gone_page_error)});
    return reply_text(result);
}

bool replaces_page(PageLoad stage) {
    return stage == PageLoad::Committed;
}

void AnswerChannel::page_load(PageLoad stage) {
    if (replaces_page(stage))
        page_reset();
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

void EventChannel::page_load(PageLoad stage) {
    if (replaces_page(stage))
        page_reset();
}

void EventChannel::page_reset() {
    m_ready = false;
    m_listeners.clear();
}

}  // namespace brivel::shell

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge.h"

namespace brivel::shell {
namespace {

PermissionTable test_table() {
    PermissionTable table;
    for (const char* operation : {"exists", "write_text_file"})
        table.entries.push_back({"fs", operation, {main_window_pattern()}});
    table.entries.push_back({"updater", "download", {main_window_pattern()}});
    table.file_system_scope = {"$HOME/**"};
    return table;
}

struct Outcome {
    std::optional<Result<nlohmann::json>> answer;
    std::vector<std::string> commands;
    std::vector<nlohmann::json> service_arguments;
};

Outcome route(const std::string& name, nlohmann::json arguments, std::string label = "main") {
    static const PermissionTable table = test_table();
    Outcome outcome;
    Bridge bridge(table, ScopeFolders{"/home/ana", "", "", ""});
    bridge.set_command_handler([&](CommandCall& call) {
        outcome.commands.push_back(call.name);
        call.responder.resolve("command answer");
    });
    bridge.add_service("fs|exists", [&](CommandCall& call) {
        outcome.service_arguments.push_back(call.arguments);
        call.responder.resolve(true);
    });
    CommandCall call{name, std::move(arguments),
                     Responder([&](Result<nlohmann::json> r) { outcome.answer = std::move(r); }),
                     std::move(label)};
    bridge.handle(std::move(call));
    return outcome;
}

TEST(Bridge, CommandsGoUncheckedToTheHandler) {
    for (const char* label : {"main", "other"}) {
        auto outcome = route("scan_folder", {{"folderPath", "/tmp"}}, label);
        EXPECT_EQ(outcome.commands, std::vector<std::string>{"scan_folder"});
        ASSERT_TRUE(outcome.answer && outcome.answer->is_ok());
    }
}

TEST(Bridge, ServiceCallsAreCheckedFirst) {
    auto allowed = route("fs|exists", {{"path", "/home/ana//./b.pdf"}});
    ASSERT_TRUE(allowed.answer && allowed.answer->is_ok());
    ASSERT_EQ(allowed.service_arguments.size(), 1u);
    EXPECT_EQ(allowed.service_arguments[0]["path"], "/home/ana/b.pdf");

    struct Case {
        std::string name;
        nlohmann::json arguments;
        std::string label;
        std::string error;
    };
    const Case cases[] = {
        {"fs|exists",
         {{"path", "/tmp/x"}},
         "main",
         "fs|exists not allowed: path \"/tmp/x\" is outside the file-system scope"},
        {"fs|exists",
         {{"path", "/home/ana/x"}},
         "other",
         "fs|exists not allowed on window \"other\""},
        {"fs|read_file",
         {{"path", "/home/ana/x"}},
         "main",
         "fs|read_file not allowed on window \"main\""},
        {"updater|download", {}, "main", "updater|download is not available in this shell"},
    };
    for (const auto& c : cases) {
        auto outcome = route(c.name, c.arguments, c.label);
        EXPECT_TRUE(outcome.commands.empty());
        EXPECT_TRUE(outcome.service_arguments.empty()) << c.error;
        ASSERT_TRUE(outcome.answer && outcome.answer->is_error()) << c.error;
        EXPECT_EQ(outcome.answer->error(), c.error);
    }
}

TEST(Bridge, DeepServiceArgumentsAreRefusedBeforeTheyAreCopied) {
    nlohmann::json message_text = {
        {"id", "1"}, {"command", "fs|exists"}, {"args", {{"path", "/home/ana/a"}}}};
    message_text["args"]["deep"] =
        nlohmann::json::parse(std::string(65'000, '[') + std::string(65'000, ']'));
    auto message = parse_bridge_message(std::move(message_text));
    ASSERT_TRUE(message.is_ok());
    auto outcome = route(message.value().command, std::move(message.value().arguments));
    ASSERT_TRUE(outcome.answer && outcome.answer->is_error());
    EXPECT_EQ(outcome.answer->error(),
              "invalid args for fs|exists: recursion limit exceeded: more than 127 nested levels");
    EXPECT_TRUE(outcome.service_arguments.empty());
}

TEST(PageMessage, OnlyTheTokensHolderIsReadAndOnlyWithinTheBound) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    auto read = [&](const std::string& bytes) { return read_page_message(bytes, token); };

    auto call = read(token + R"({"id":"f00d-1","command":"fs|exists","args":{"path":"/x"}})");
    ASSERT_TRUE(call.is_ok()) << call.error();
    EXPECT_EQ(call.value().id, "f00d-1");
    EXPECT_EQ(call.value().command, "fs|exists");
    EXPECT_EQ(call.value().arguments, nlohmann::json({{"path", "/x"}}));

    // A message exactly as large as the bound is read; a byte more is refused before it is read
    // (the refusal is of its size, although its text is not JSON at all).
    const std::string head = token + R"({"id":"1","command":"x","args":{"a":")";
    const std::string tail = R"("}})";
    const std::string filling(max_message_bytes - head.size() - tail.size(), 'a');
    EXPECT_TRUE(read(head + filling + tail).is_ok());
    EXPECT_EQ(read(token + std::string(max_message_bytes - token.size() + 1, '[')).error(),
              "invalid bridge message: larger than 32 MiB as JSON");

    const std::string not_the_page(not_from_page_error);
    const std::pair<std::string, std::string> refusals[] = {
        {R"({"command":"fs|exists","args":{"path":"/x"}})", not_the_page},
        {"0123456789abcdef0123456789abcdeX" + std::string(R"({"command":"x"})"), not_the_page},
        {token.substr(0, 31), not_the_page},
        {"", not_the_page},
        // Whatever its size, a message without the token is refused as not the page's.
        {std::string(max_message_bytes + 1, 'a'), not_the_page},
        {token, "invalid bridge message: not JSON"},
        {token + "{\"command\":", "invalid bridge message: not JSON"},
        {token + "[\"x\"]", "invalid bridge message: not an object"},
        {token + R"({"id":"1","command":"x","args":[]})",
         "invalid args for command x: not an object"},
    };
    for (const auto& [bytes, error] : refusals) {
        auto refused = read(bytes);
        ASSERT_TRUE(refused.is_error()) << bytes.substr(0, 80);
        EXPECT_EQ(refused.error(), error) << bytes.substr(0, 80);
    }
    // A window without a token answers nobody.
    EXPECT_EQ(read_page_message(token + R"({"command":"x"})", "").error(), not_the_page);
}

// Equal, and typed alike throughout: nlohmann's == takes 1, 1u and 1.0 for one number. The walk
// keeps its own list, as deep values are compared too.
bool same_typed(const nlohmann::json& first, const nlohmann::json& second) {
    std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> waiting{{&first, &second}};
    while (!waiting.empty()) {
        auto [a, b] = waiting.back();
        waiting.pop_back();
        if (a->type() != b->type() || a->size() != b->size())
            return false;
        if (a->is_array()) {
            for (std::size_t i = 0; i < a->size(); ++i)
                waiting.emplace_back(&(*a)[i], &(*b)[i]);
        } else if (a->is_object()) {
            for (const auto& [key, value] : a->items()) {
                auto other = b->find(key);
                if (other == b->end())
                    return false;
                waiting.emplace_back(&value, &*other);
            }
        } else if (*a != *b) {
            return false;
        }
    }
    return true;
}

// The page's calls are read with a faster parser than nlohmann's; what it reads, and how it types
// each number, is what nlohmann's parser makes of the same text, and what it does not read goes
// to nlohmann's.
TEST(PageMessage, IsReadAsNlohmannReadsIt) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string values[] = {
        "{}",
        "[]",
        "null",
        "true",
        "false",
        "0",
        "5",
        "-5",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1.0",
        "-0.0",
        "1e2",
        "1E-2",
        "0.1",
        "1.7976931348623157e308",
        "5e-324",
        "4.9e-324",
        "1e-400",
        "123456789.12345678",
        R"("")",
        R"("\u0000\ud83d\ude00\"\\\/\b\f\n\r\t")",
        "\"澜溪 😀 \u2028\"",
        R"({"a":1,"a":[2]})",
        R"({"a":[1],"a":2})",
        R"({"a":{"b":1},"a":{"c":2}})",
        R"({"z":1,"a":{"y":[true,null,{"":""}]}})",
        "  [ 1 , [ ] , { } ]  ",
        std::string(1000, '[') + std::string(1000, ']'),
        std::string(5000, '[') + std::string(5000, ']'),
    };
    for (const auto& value : values) {
        const std::string text = R"({"id":"1","command":"x","args":{"v":)" + value + "}}";
        auto call = read_page_message(token + text, token);
        ASSERT_TRUE(call.is_ok()) << value.substr(0, 60);
        EXPECT_TRUE(same_typed(call.value().arguments["v"], nlohmann::json::parse(value)))
            << value.substr(0, 60) << " read as "
            << call.value().arguments["v"].dump().substr(0, 60);
    }
    // What neither takes.
    for (const std::string text :
         {R"({"id":"1","command":"x","args":{"v":"\ud800"}})",
          "{\"id\":\"1\",\"command\":\"x\",\"args\":{\"v\":\"a\x01\"}}",
          "{\"id\":\"1\",\"command\":\"x\",\"args\":{\"v\":\"\xff\"}}",
          R"({"id":"1","command":"x","args":{"v":01}})", R"({"id":"1","command":"x"} x)",
          R"({"id":"1","command":"x","args":{"v":1e400}})"}) {
        EXPECT_EQ(read_page_message(token + text, token).error(),
                  "invalid bridge message: not JSON")
            << text;
        EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(BridgeMessage, ParsesNameAndArguments) {
    auto message = parse_bridge_message(
        {{"id", "a1-Z_9"}, {"command", "fs|exists"}, {"args", {{"path", "/x"}}}});
    ASSERT_TRUE(message.is_ok());
    EXPECT_EQ(message.value().id, "a1-Z_9");
    EXPECT_EQ(message.value().command, "fs|exists");
    EXPECT_EQ(message.value().arguments["path"], "/x");
    EXPECT_TRUE(
        parse_bridge_message({{"id", "1"}, {"command", "x"}}).value().arguments.is_object());
    EXPECT_TRUE(
        parse_bridge_message({{"id", std::string(max_call_id_bytes, 'a')}, {"command", "x"}})
            .is_ok());
    const std::pair<nlohmann::json, std::string> refusals[] = {
        {nullptr, "invalid bridge message: not an object"},
        {"x", "invalid bridge message: not an object"},
        {{{"command", "x"}}, "invalid bridge message: no call id"},
        {{{"id", 1}, {"command", "x"}}, "invalid bridge message: no call id"},
        {{{"id", ""}, {"command", "x"}}, "invalid bridge message: no call id"},
        {{{"id", std::string(max_call_id_bytes + 1, 'a')}, {"command", "x"}},
         "invalid bridge message: no call id"},
        // The name goes back into a script of the shell's; it holds nothing that a script reads.
        {{{"id", "a\"); alert(1); ("}, {"command", "x"}}, "invalid bridge message: no call id"},
        {{{"id", "1"}, {"args", nlohmann::json::object()}},
         "invalid bridge message: no command name"},
        {{{"id", "1"}, {"command", 3}}, "invalid bridge message: no command name"},
        {{{"id", "1"}, {"command", "x"}, {"args", 3}}, "invalid args for command x: not an object"},
    };
    for (const auto& [bad, error] : refusals) {
        auto refused = parse_bridge_message(bad);
        ASSERT_TRUE(refused.is_error()) << bad.dump();
        EXPECT_EQ(refused.error(), error) << bad.dump();
    }
}

TEST(AnswerChannel, AnAnswerReachesOnlyThePageThatMadeTheCall) {
    std::vector<std::string> scripts;
    AnswerChannel channel([&](const std::string& script) { scripts.push_back(script); });
    auto first = channel.open("p1-1");
    auto second = channel.open("p1-2");
    channel.answer(first, Answer{{"name", "张伟😀"}, {"size_bytes", 9}});
    channel.answer(second, Error{"fs|read_text_file: /x: \"no\" such file"});
    ASSERT_EQ(scripts.size(), 2u);
    // The value goes as JSON text for the page to parse, the error as its text.
    EXPECT_EQ(scripts[0],
              "window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__answer(\"p1-1\", true, "
              "\"{\\\"name\\\":\\\"张伟😀\\\",\\\"size_bytes\\\":9}\");");
    EXPECT_EQ(scripts[1],
              "window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__answer(\"p1-2\", false, "
              "\"fs|read_text_file: /x: \\\"no\\\" such file\");");

    // The page goes (a reload, or its web process ended) while a call is under way: the answer
    // comes later and reaches no page, and the new page's own calls are answered.
    auto late = channel.open("p1-3");
    channel.page_reset();
    auto fresh = channel.open("p2-1");
    channel.answer(late, Answer("too late"));
    EXPECT_EQ(scripts.size(), 2u);
    channel.answer(fresh, Answer(nullptr));
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[2],
              "window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__answer(\"p2-1\", true, "
              "\"null\");");
    channel.page_reset();
    channel.answer(fresh, Answer(1));
    EXPECT_EQ(scripts.size(), 3u);
}

TEST(AnswerChannel, TextThatIsNotUnicodeReachesThePageReplaced) {
    std::vector<std::string> scripts;
    AnswerChannel channel([&](const std::string& script) { scripts.push_back(script); });
    channel.answer(channel.open("1"), Answer("a\xff"));
    channel.answer(channel.open("2"), Error{"b\xc3"});
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("true, \"\\\"a\uFFFD\\\"\");"), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[1].find("false, \"b\uFFFD\");"), std::string::npos) << scripts[1];
}

TEST(EventChannel, EventsWaitForTheFirstListenOfEachPage) {
    std::vector<std::string> scripts;
    EventChannel channel([&](const std::string& script) { scripts.push_back(script); });
    channel.emit("menu://check-for-updates", nullptr);
    EXPECT_TRUE(scripts.empty());
    auto id = channel.listen("menu://check-for-updates");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0],
              "window.__BRIVEL_SHELL__ && window.__BRIVEL_SHELL__.__emit("
              "\"menu://check-for-updates\", null);");
    channel.emit("e", {{"a", "\"</script>"}});
    EXPECT_EQ(scripts.size(), 2u);
    EXPECT_TRUE(channel.unlisten("menu://check-for-updates", id));
    EXPECT_FALSE(channel.unlisten("menu://check-for-updates", id));

    channel.page_reset();
    channel.emit("after-reload", 1);
    EXPECT_EQ(scripts.size(), 2u);
    EXPECT_NE(channel.listen("x"), id);
    EXPECT_EQ(scripts.size(), 3u);
}

}  // namespace
}  // namespace brivel::shell

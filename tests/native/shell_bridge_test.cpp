#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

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
    nlohmann::json message_text = {{"command", "fs|exists"}, {"args", {{"path", "/home/ana/a"}}}};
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

// A handler that ends without answering has its call rejected then, and so does one that keeps
// the call's responder and lets go of it later unanswered; a call answered is answered once.
TEST(Bridge, ACallItsHandlerLetsGoUnansweredIsRejected) {
    static const PermissionTable table = test_table();
    Bridge bridge(table, ScopeFolders{"/home/ana", "", "", ""});
    std::vector<Responder> kept;
    bridge.set_command_handler([&](CommandCall& call) {
        if (call.name != "forget")
            kept.push_back(call.responder);
    });
    bridge.add_service("fs|exists", [](CommandCall&) {});
    std::vector<std::pair<std::string, Result<nlohmann::json>>> answers;
    auto call = [&](const std::string& name, nlohmann::json arguments) {
        bridge.handle(CommandCall{name, std::move(arguments),
                                  Responder([&answers, name](Result<nlohmann::json> r) {
                                      answers.emplace_back(name, std::move(r));
                                  }),
                                  "main"});
    };
    call("forget", nlohmann::json::object());
    call("fs|exists", {{"path", "/home/ana/a"}});
    call("keep", nlohmann::json::object());
    call("keep for later", nlohmann::json::object());
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& [name, answer] : answers) {
        ASSERT_TRUE(answer.is_error()) << name;
        EXPECT_EQ(answer.error(), dropped_call_error) << name;
    }
    kept[0].resolve("later");
    kept.clear();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2].first, "keep");
    ASSERT_TRUE(answers[2].second.is_ok());
    EXPECT_EQ(answers[2].second.value(), "later");
    EXPECT_EQ(answers[3].first, "keep for later");
    ASSERT_TRUE(answers[3].second.is_error());
    EXPECT_EQ(answers[3].second.error(), dropped_call_error);
}

TEST(PageMessage, OnlyTheTokensHolderIsReadAndOnlyWithinTheBound) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string start = R"({"token":")" + token + R"(",)";
    ASSERT_EQ(page_message_start(token), start);
    auto read = [&](const std::string& bytes) { return read_page_message(bytes, token); };

    auto call = read(start + R"("command":"fs|exists","args":{"path":"/x"}})");
    ASSERT_TRUE(call.is_ok()) << call.error();
    EXPECT_EQ(call.value().command, "fs|exists");
    EXPECT_EQ(call.value().arguments, nlohmann::json({{"path", "/x"}}));

    // A message exactly as large as the bound is read; a byte more is refused before it is read
    // (the refusal is of its size, although its text is not JSON at all).
    const std::string head = start + R"("command":"x","args":{"a":")";
    const std::string tail = R"("}})";
    const std::string filling(max_message_bytes - head.size() - tail.size(), 'a');
    EXPECT_TRUE(read(head + filling + tail).is_ok());
    EXPECT_EQ(read(start + std::string(max_message_bytes - start.size() + 1, '[')).error(),
              "invalid bridge message: larger than 32 MiB as JSON");

    const std::string not_the_page(not_from_page_error);
    const std::pair<std::string, std::string> refusals[] = {
        {R"({"command":"fs|exists","args":{"path":"/x"}})", not_the_page},
        {token + R"({"command":"x"})", not_the_page},
        {R"({"token":"0123456789abcdef0123456789abcdeX","command":"x"})", not_the_page},
        // The token, but not as the first member.
        {R"({"command":"x","token":")" + token + R"("})", not_the_page},
        {R"({ "token":")" + token + R"(","command":"x"})", not_the_page},
        {start.substr(0, start.size() - 1), not_the_page},
        {"", not_the_page},
        // Whatever its size, a message without the token is refused as not the page's.
        {std::string(max_message_bytes + 1, 'a'), not_the_page},
        {start, "invalid bridge message: not JSON"},
        {start + "\"command\":", "invalid bridge message: not JSON"},
        {start + R"("command":"x"}])", "invalid bridge message: not JSON"},
        {start + R"("args":{}})", "invalid bridge message: no command name"},
        {start + R"("command":"x","args":[]})", "invalid args for command x: not an object"},
    };
    for (const auto& [bytes, error] : refusals) {
        auto refused = read(bytes);
        ASSERT_TRUE(refused.is_error()) << bytes.substr(0, 80);
        EXPECT_EQ(refused.error(), error) << bytes.substr(0, 80);
    }
    // A window without a token answers nobody.
    EXPECT_EQ(read_page_message(R"({"token":"","command":"x"})", "").error(), not_the_page);
}

// Long texts come beside the call's JSON text, in the order the call names them, and are its
// arguments as they came; the bound holds for all of them together.
TEST(PageMessage, TextsBesideTheCallAreTheArgumentsItNames) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string call =
        page_message_start(token) +
        R"("command":"fs|write_text_file","args":{"path":"/x"},"texts":["contents","b"]})";
    auto read = read_page_message(call, token, {"{\"a\":\"张伟\"}\\", ""});
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_EQ(read.value().arguments,
              nlohmann::json({{"path", "/x"}, {"contents", "{\"a\":\"张伟\"}\\"}, {"b", ""}}));
    EXPECT_TRUE(read.value().texts.empty());

    const std::string beside = "texts beside the call that it does not name";
    EXPECT_EQ(read_page_message(call, token, {"one"}).error(), "invalid bridge message: " + beside);
    EXPECT_EQ(read_page_message(call, token, {"a", "b", "c"}).error(),
              "invalid bridge message: " + beside);
    EXPECT_EQ(
        read_page_message(page_message_start(token) + R"("command":"x"})", token, {"a"}).error(),
        "invalid bridge message: " + beside);

    // Exactly the bound, and a byte more.
    std::string filling(max_message_bytes - call.size() - 1, 'a');
    EXPECT_TRUE(read_page_message(call, token, {filling, "b"}).is_ok());
    EXPECT_EQ(read_page_message(call, token, {filling, "bb"}).error(),
              "invalid bridge message: larger than 32 MiB as JSON");
}

TEST(PageMessage, Utf16UnitsAreCountedFromTheUtf8Text) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0}, {"ascii", 5}, {"é", 1}, {"简历", 2}, {"😀", 2}, {"a😀简\u007f\U0010ffff", 7},
    };
    for (const auto& [text, units] : cases)
        EXPECT_EQ(utf16_units(text), units) << text;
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

// A copy of `bytes` whose last byte is the last of the memory the process may read: reading a
// byte past it ends the process, in any build. (The sanitizer build does not see reads past the
// end made inside a library built without it, as the fast parser is.)
class AtTheEndOfMemory {
public:
    explicit AtTheEndOfMemory(std::string_view bytes) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_size = (bytes.size() + page - 1) / page * page + page;
        void* mapped =
            ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("no memory for the message");
        m_base = static_cast<char*>(mapped);
        if (::mprotect(m_base + m_size - page, page, PROT_NONE) != 0)
            throw std::runtime_error("the page after the message stays readable");
        char* start = m_base + m_size - page - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        m_view = {start, bytes.size()};
    }
    ~AtTheEndOfMemory() { ::munmap(m_base, m_size); }
    AtTheEndOfMemory(const AtTheEndOfMemory&) = delete;
    AtTheEndOfMemory& operator=(const AtTheEndOfMemory&) = delete;

    std::string_view view() const { return m_view; }

private:
    char* m_base = nullptr;
    std::size_t m_size = 0;
    std::string_view m_view;
};

// The page's calls are read with a faster parser than nlohmann's; what it reads, and how it types
// each number, is what nlohmann's parser makes of the same text, and what it does not read goes
// to nlohmann's. Neither reads past the message's last byte, which is where the page's text ends.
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
        const AtTheEndOfMemory text(page_message_start(token) + R"("command":"x","args":{"v":)" +
                                    value + "}}");
        auto call = read_page_message(text.view(), token);
        ASSERT_TRUE(call.is_ok()) << value.substr(0, 60);
        EXPECT_TRUE(same_typed(call.value().arguments["v"], nlohmann::json::parse(value)))
            << value.substr(0, 60) << " read as "
            << call.value().arguments["v"].dump().substr(0, 60);
    }
    // What neither takes.
    for (const std::string text :
         {R"("command":"x","args":{"v":"\ud800"}})",
          "\"command\":\"x\",\"args\":{\"v\":\"a\x01\"}}",
          "\"command\":\"x\",\"args\":{\"v\":\"\xff\"}}", R"("command":"x","args":{"v":01}})",
          R"("command":"x"} x)", R"("command":"x","args":{"v":1e400}})"}) {
        const std::string message = page_message_start(token) + text;
        EXPECT_EQ(read_page_message(AtTheEndOfMemory(message).view(), token).error(),
                  "invalid bridge message: not JSON")
            << text;
        EXPECT_TRUE(nlohmann::json::parse(message, nullptr, false).is_discarded()) << text;
    }
}

TEST(BridgeMessage, ParsesNameAndArguments) {
    auto message = parse_bridge_message({{"command", "fs|exists"}, {"args", {{"path", "/x"}}}});
    ASSERT_TRUE(message.is_ok());
    EXPECT_EQ(message.value().command, "fs|exists");
    EXPECT_EQ(message.value().arguments["path"], "/x");
    EXPECT_TRUE(parse_bridge_message({{"command", "x"}}).value().arguments.is_object());
    EXPECT_TRUE(
        parse_bridge_message({{"command", "x"}, {"args", nullptr}}).value().arguments.is_object());
    const std::pair<nlohmann::json, std::string> refusals[] = {
        {nullptr, "invalid bridge message: not an object"},
        {"x", "invalid bridge message: not an object"},
        {{{"args", nlohmann::json::object()}}, "invalid bridge message: no command name"},
        {{{"command", 3}}, "invalid bridge message: no command name"},
        {{{"command", "x"}, {"args", 3}}, "invalid args for command x: not an object"},
        {{{"command", "x"}, {"texts", "a"}},
         "invalid bridge message: texts that are not argument names"},
        {{{"command", "x"}, {"texts", {1}}},
         "invalid bridge message: texts that are not argument names"},
        {{{"command", "x"}, {"texts", {"a", "a"}}},
         "invalid bridge message: texts that are not argument names"},
        {{{"command", "x"}, {"args", {{"a", 1}}}, {"texts", {"a"}}},
         "invalid bridge message: texts that are not argument names"},
    };
    for (const auto& [bad, error] : refusals) {
        auto refused = parse_bridge_message(bad);
        ASSERT_TRUE(refused.is_error()) << bad.dump();
        EXPECT_EQ(refused.error(), error) << bad.dump();
    }
}

// What the page API reads of a reply: its value, or its error text.
struct Reply {
    bool ok;
    nlohmann::json payload;
};
Reply read_reply(const std::string& text) {
    if (text.starts_with(value_reply_mark))
        return {true, nlohmann::json::parse(text.substr(value_reply_mark.size()))};
    EXPECT_TRUE(text.starts_with(error_reply_mark)) << text;
    return {false, nlohmann::json::parse(text.substr(error_reply_mark.size()))};
}

TEST(AnswerChannel, AReplyCarriesTheValueAsJsonTextAndTheErrorAsItsText) {
    AnswerChannel channel;
    const auto call = channel.open();
    EXPECT_EQ(channel.reply(call, Answer{{"name", "张伟😀"}, {"size_bytes", 9}, {"a", "\u2028"}}),
              "\x01{\"name\":\"张伟😀\",\"size_bytes\":9,\"a\":\"\u2028\"}");
    EXPECT_EQ(channel.reply(call, Answer(nullptr)), "\x01null");
    // An error text goes as JSON, whose escapes keep what the reply's text would end at.
    EXPECT_EQ(channel.reply(call, Error{std::string("fs|read_text_file: \"no\" file\0here", 33)}),
              "\x02\"fs|read_text_file: \\\"no\\\" file\\u0000here\"");
    // Text that is not UTF-8 goes replaced, so that WebKit takes it.
    EXPECT_EQ(channel.reply(call, Answer("a\xff")), "\x01\"a\uFFFD\"");
    EXPECT_EQ(channel.reply(call, Error{"b\xc3"}), "\x02\"b\uFFFD\"");
}

// The page goes while its calls are under way: their answers come later and reach no page, and
// the new page's own calls are answered.
TEST(AnswerChannel, AnAnswerReachesOnlyThePageThatMadeTheCall) {
    AnswerChannel channel;
    const auto late = channel.open();
    channel.page_reset();
    const auto fresh = channel.open();
    const auto gone = read_reply(channel.reply(late, Answer("the old page's answer")));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.payload, gone_page_error);
    EXPECT_EQ(read_reply(channel.reply(fresh, Answer("the new page's answer"))).payload,
              "the new page's answer");
    channel.page_reset();
    EXPECT_EQ(read_reply(channel.reply(fresh, Answer(1))).payload, gone_page_error);
}

// The old page stays until the new document is committed; the new page calls while it still
// loads, and those calls are its own.
TEST(AnswerChannel, APageGoesWhenTheNextIsCommittedAndNotWhenItHasLoaded) {
    AnswerChannel channel;
    const auto before_start = channel.open();
    channel.page_load(PageLoad::Started);
    channel.page_load(PageLoad::Redirected);
    const auto while_the_next_is_asked_for = channel.open();
    EXPECT_EQ(read_reply(channel.reply(before_start, Answer(1))).payload, 1);
    channel.page_load(PageLoad::Committed);
    const auto while_loading = channel.open();
    channel.page_load(PageLoad::Finished);
    EXPECT_EQ(read_reply(channel.reply(while_the_next_is_asked_for, Answer(2))).payload,
              gone_page_error);
    EXPECT_EQ(read_reply(channel.reply(while_loading, Answer(3))).payload, 3);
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

    // A reload: the old page listens until the new document is committed, and the new one from
    // its first listen, which it makes while it still loads.
    channel.page_load(PageLoad::Started);
    channel.emit("before-commit", 1);
    EXPECT_EQ(scripts.size(), 3u);
    channel.page_load(PageLoad::Committed);
    channel.emit("after-commit", 1);
    EXPECT_EQ(scripts.size(), 3u);
    EXPECT_NE(channel.listen("x"), id);
    EXPECT_EQ(scripts.size(), 4u);
    channel.page_load(PageLoad::Finished);
    channel.emit("loaded", 1);
    EXPECT_EQ(scripts.size(), 5u);

    // The web process ended: so did the page.
    channel.page_reset();
    channel.emit("after-the-end", 1);
    EXPECT_EQ(scripts.size(), 5u);
}

}  // namespace
}  // namespace brivel::shell

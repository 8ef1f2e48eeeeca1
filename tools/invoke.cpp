// brivel-invoke [--api-base URL] [--ca-file PEM] COMMAND [ARGS_JSON]
//
// Runs one command through dispatch_command exactly as the web view would, waits for its answer
// and prints it: the JSON answer on one line to standard output (exit 0), or the error text to
// standard error (exit 1).
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "command_table.h"
#include "crash_report.h"
#include "pdf_helper.h"

namespace {

int usage() {
    std::cerr << "usage: brivel-invoke [--api-base URL] [--ca-file PEM] COMMAND [ARGS_JSON]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    brivel::serve_as_pdf_helper_if_asked(argc, argv);
    brivel::install_panic_hook();
    brivel::CommandContext context = brivel::default_command_context();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage();
        if (arg != "--api-base" && arg != "--ca-file") {
            positional.push_back(arg);
            continue;
        }
        if (++i == argc)
            return usage();
        std::string value = argv[i];
        if (arg == "--api-base") {
            while (value.ends_with('/'))
                value.pop_back();
            context.service.api_base = value;
        } else {
            auto roots = brivel::shell::load_trust_store(value);
            if (roots.is_error()) {
                std::cerr << "brivel-invoke: " << roots.error() << '\n';
                return 2;
            }
            context.service.trust_store = roots.value();
        }
    }
    // A crash while a command runs is reported where its calls go.
    brivel::set_crash_report_endpoint(context.service);
    if (positional.empty() || positional.size() > 2)
        return usage();

    brivel::shell::CommandCall call;
    call.name = positional[0];
    if (positional.size() == 2) {
        call.arguments = nlohmann::json::parse(positional[1], nullptr, false);
        if (call.arguments.is_discarded()) {
            std::cerr << "brivel-invoke: ARGS_JSON is not valid JSON\n";
            return 2;
        }
    }

    std::promise<brivel::Result<brivel::shell::Answer>> answer;
    auto answered = answer.get_future();
    call.responder =
        brivel::shell::Responder([&answer](brivel::Result<brivel::shell::Answer> result) {
            answer.set_value(std::move(result));
        });
    std::string name = call.name;
    if (!brivel::dispatch_command(call, context)) {
        std::cerr << brivel::unknown_command_error(name).text << '\n';
        return 1;
    }
    auto result = answered.get();
    if (result.is_error()) {
        std::cerr << result.error() << '\n';
        return 1;
    }
    std::cout << result.value().dump() << '\n';
    return 0;
}

/*
 * Maps each command name to its body and to where that body runs, and dispatches a call to the
 * first row whose name equals the call's name. AtOnce rows answer on the calling thread. Other
 * rows move the call into a closure, together with the body pointer and a copy of the context.
 * That closure is handed to shell::run_in_turn or shell::spawn_task and answers the call later.
 */
#include "command_table.h"

#include <array>
#include <fmt/format.h>

#include "crash_report.h"
#include "service_client.h"
#include "task_runtime.h"

namespace brivel {

namespace {

constexpr std::array kCommandTable{
    CommandRow{"scan_folder", Runs::AtOnce, &scan_folder_command},
    // A document may take its reader up to the extraction's time limit, and the window must go
    // on painting and answering meanwhile; extractions still come one at a time, in call order.
    CommandRow{"extract_pdf_text", Runs::InTurn, &extract_pdf_text_command},
    CommandRow{"score_resume", Runs::AsTask, &score_resume_command},
    CommandRow{"compile_rubric", Runs::AsTask, &compile_rubric_command},
    CommandRow{"check_file_exists", Runs::AtOnce, &check_file_exists_command},
    CommandRow{"open_file", Runs::AtOnce, &open_file_command},
    CommandRow{"reveal_in_folder", Runs::AtOnce, &reveal_in_folder_command},
    CommandRow{"report_crash", Runs::AsTask, &report_crash_command},
};

}  // namespace

const CommandContext& default_command_context() {
    // Built once on first use and shared by every dispatch that takes the default context.
    static const CommandContext context;
    return context;
}

std::span<const CommandRow> command_table() { return kCommandTable; }

Error unknown_command_error(std::string_view name) {
    return Error{fmt::format("Command {} not found", name)};
}

bool dispatch_command(shell::CommandCall& call, const CommandContext& context) {
    for (const auto& row : kCommandTable) {
        if (row.name != call.name)
            continue;
        if (row.runs == Runs::AtOnce) {
            call.responder.answer(row.body(context, call.arguments));
            return true;
        }
        // The context is copied and the call moved in because the closure runs after this function
        // returns, and the caller's call object is left moved-from.
        auto run = [body = row.body, context, call = std::move(call)]() mutable {
            call.responder.answer(body(context, call.arguments));
        };
        if (row.runs == Runs::InTurn)
            shell::run_in_turn(std::move(run));
        else
            shell::spawn_task(std::move(run));
        return true;
    }
    return false;
}

}  // namespace brivel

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
    CommandRow{"extract_pdf_text", Runs::AtOnce, &extract_pdf_text_command},
    CommandRow{"score_resume", Runs::AsTask, &score_resume_command},
    CommandRow{"compile_rubric", Runs::AsTask, &compile_rubric_command},
    CommandRow{"check_file_exists", Runs::AtOnce, &check_file_exists_command},
    CommandRow{"open_file", Runs::AtOnce, &open_file_command},
    CommandRow{"reveal_in_folder", Runs::AtOnce, &reveal_in_folder_command},
    CommandRow{"report_crash", Runs::AsTask, &report_crash_command},
};

}  // namespace

const CommandContext& default_command_context() {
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
        shell::spawn_task([body = row.body, context, call = std::move(call)]() mutable {
            call.responder.answer(body(context, call.arguments));
        });
        return true;
    }
    return false;
}

}  // namespace brivel

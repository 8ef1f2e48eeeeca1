#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command_call.h"
#include "resume_files.h"
#include "result.h"
#include "service_client.h"

namespace brivel {

// What the commands need from outside: everything here has a build default and is replaced by
// tests and the invoker (the opener programs, the service base and root certificates).
struct CommandContext {
    FileCommandContext files;
    ServiceEndpoint service;
};

const CommandContext& default_command_context();

enum class Runs {
    AtOnce,  // on the calling (main) thread, to its end, before dispatch_command returns
    InTurn,  // moved to the one thread that takes turns: one such call at a time, in call order
    AsTask,  // moved to a task of its own; answers later from that thread
};

using CommandBody = Result<shell::Answer> (*)(const CommandContext&, const nlohmann::json&);

struct CommandRow {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

// The table in its order; names are compared exactly and the first equal one wins.
std::span<const CommandRow> command_table();

// Runs or starts the named command. True when the name is in the table: the call has then been
// answered, or moved into a task that will answer it. False when it is not: the call is left
// untouched and the bridge rejects it with unknown_command_error.
bool dispatch_command(shell::CommandCall& call,
                      const CommandContext& context = default_command_context());

Error unknown_command_error(std::string_view name);

}  // namespace brivel

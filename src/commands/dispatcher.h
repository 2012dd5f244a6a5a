// The one command handler: matches a request's name against the command table, decodes its
// arguments, and either runs the body on the calling (main) thread or spawns it as a task.
// Every outcome, errors included, becomes exactly one reply.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "util/json_value.h"

enum class CommandMode { Sync, Spawned };

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  Reply (*run)(CommandContext&);
};

std::span<const CommandEntry> command_table();

using ReplyFn = std::function<void(Reply)>;

struct CommandRequest {
  std::string name;
  JValue args;  // the argument object
  WindowId window = "main";
  ReplyFn reply;
};

// False when the name matches no command: the shell then rejects the call with
// "Command {} not found". Never fails otherwise; spawned commands reply when they finish.
bool dispatch_command(AppState& state, Shell& shell, CommandRequest request);

#include "app/trace_target.h"

#include "app/file_refusals.h"
#include "app/messages.h"
#include "board/connection.h"
#include "platform/files.h"

namespace {

// The files the run reads or writes besides the trace.
bool is_a_file_of_the_run(const CommandLine& line, const char* trace) {
  for (int i = 0; i < line.operandCount; ++i) {
    if (platform::same_file(trace, line.operands[i])) return true;
  }
  if (platform::same_file(trace, kConfigFileName)) return true;
  return line.port != nullptr && platform::same_file(trace, line.port);
}

}  // namespace

Refusal check_trace_target(const CommandLine& line) {
  if (line.trace == nullptr) return {};
  if (line.trace[0] == '\0') return {messages::kOptionNeedsValue, "--trace"};
  if (is_a_file_of_the_run(line, line.trace)) return {messages::kTraceIsRunFile, line.trace};
  const FileRefusal* refused = file_refusal(platform::check_replaceable(line.trace));
  if (refused != nullptr) return {refused->asTrace, line.trace};
  // A trace replaces only an earlier trace: whatever else has the name is the user's own.
  if (platform::file_exists(line.trace) && !is_line_trace(line.trace)) {
    return {messages::kTraceNotATrace, line.trace};
  }
  return {};
}

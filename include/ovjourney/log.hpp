#pragma once
// Where the library's log lines go. The library logs only in debug mode (the
// `debug` flag of configure): journey events, failures and the pages it
// refuses, each one line. It never logs a secret, a signature or a sign-in link's code.

#include <functional>
#include <string_view>

namespace ov {

enum class LogLevel { debug, info, warning, error };

using LogHandler = std::function<void(LogLevel level, std::string_view line)>;

// Replaces the handler; nullptr restores the default, which writes each line
// to standard output. Thread-safe; the handler may be called from any thread
// (the journey's lines come from the UI thread).
void setLogHandler(LogHandler handler);

// Hands `line` to the current handler.
void logLine(LogLevel level, std::string_view line);

}  // namespace ov

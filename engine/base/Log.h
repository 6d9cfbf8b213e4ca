// One line per event, with a tag: "[tag] message" (line breaks inside the message are
// written as \n). Front ends may install a sink (the simulator writes log lines into
// its trace).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

using LogSink = std::function<void(std::string_view tag, std::string_view message)>;

// Writes to standard error until a sink is installed. An empty sink restores that.
void setLogSink(LogSink sink);
void logLine(std::string_view tag, std::string_view message);

}  // namespace engine

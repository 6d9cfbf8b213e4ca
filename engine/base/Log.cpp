#include "engine/base/Log.h"

#include <cstdio>
#include <string>

namespace engine {
namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void setLogSink(LogSink s) { sink() = std::move(s); }

void logLine(std::string_view tag, std::string_view message) {
    if (sink()) {
        sink()(tag, message);
        return;
    }
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(tag.size()), tag.data(), static_cast<int>(message.size()),
                 message.data());
}

}  // namespace engine

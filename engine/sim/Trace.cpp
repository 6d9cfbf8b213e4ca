/*
 * Writes time-stamped event lines to a file or to standard output, and turns storage activity into
 * event texts. Trace::open() picks the stream and records whether the object must close it;
 * without a stream, event() and flush() do nothing. noteStorageEvents() knows no Trace: it hooks
 * the two storage singletons and hands finished texts to the callback, which decides where they
 * go.
 */
#include "engine/sim/Trace.h"

#include <cmath>

#include "engine/platform/FileUtils.h"
#include "engine/storage/SettingsStore.h"

namespace engine::sim {

Trace::~Trace() {
    flush();
    if (ownsFile_ && out_) std::fclose(out_);
}

bool Trace::open(const std::string& path) {
    // Standard output is borrowed, so only a stream that came from fopen is closed here.
    if (ownsFile_ && out_) std::fclose(out_);
    out_ = nullptr;
    ownsFile_ = false;
    if (path.empty()) return true;
    if (path == "-") {
        out_ = stdout;
        std::setvbuf(out_, nullptr, _IOLBF, 0);
        return true;
    }
    out_ = std::fopen(path.c_str(), "w");
    ownsFile_ = out_ != nullptr;
    // Line by line, so a run that dies in a fault still leaves its trace up to the fault.
    if (out_) std::setvbuf(out_, nullptr, _IOLBF, 0);
    return out_ != nullptr;
}

void Trace::event(std::string_view text) {
    if (!out_) return;
    // A string_view need not end in a zero byte, so its length goes in as the precision.
    std::fprintf(out_, "%.3f %.*s\n", now_(), static_cast<int>(text.size()), text.data());
}

void Trace::flush() {
    if (out_) std::fflush(out_);
}

void noteStorageEvents(std::function<void(const std::string&)> note) {
    if (!note) {
        SettingsStore::instance().setObserver({});
        FileUtils::instance().setWriteObserver({});
        return;
    }
    SettingsStore::instance().setObserver({
        [note](const std::string& key, bool value) { note("setting " + quoted(key) + (value ? " true" : " false")); },
        [note] { note("flush"); },
    });
    FileUtils::instance().setWriteObserver([note](const std::string& name) { note("screenshot " + quoted(name)); });
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Rounds to three decimals, then drops zeros but keeps the digit after the point: 0.25 goes from
// 0.250 to 0.25, and 1 from 1.000 to 1.0.
std::string shortNumber(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s = buf;
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

}  // namespace engine::sim

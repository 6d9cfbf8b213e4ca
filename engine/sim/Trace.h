// The simulator's trace: one line per event, "<seconds with three decimals> <event>".
// Texts are quoted with '"'; a '"' or '\' inside is escaped with '\'.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace engine::sim {

class Trace {
public:
    // `now` gives the virtual time in seconds.
    explicit Trace(std::function<double()> now) : now_(std::move(now)) {}
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // "-" is standard output; an empty path disables the trace. Returns false when the
    // file cannot be opened.
    bool open(const std::string& path);
    void event(std::string_view text);
    void flush();

private:
    std::function<double()> now_;
    std::FILE* out_ = nullptr;
    bool ownsFile_ = false;
};

// Passes every setting written, every flush and every file saved into the writable folder
// to `note`, in the trace's wording ("setting \"key\" true", "flush", "screenshot \"name\"").
// An empty `note` unhooks them.
void noteStorageEvents(std::function<void(const std::string&)> note);

std::string quoted(std::string_view text);
// A volume or similar value with at least one decimal and no trailing zeros: 0.8, 1.0, 0.25.
std::string shortNumber(double value);

}  // namespace engine::sim

// Opens web addresses with the desktop's own opener (xdg-open), started directly with
// fork and exec: no shell ever sees the address, and only http and https are let through.
#pragma once

#include <string>
#include <string_view>

#include "engine/platform/Host.h"

namespace desktop {

// True for an absolute http or https address with a host part and nothing in it that a
// program could take for an option or a second argument: printable ASCII, no spaces.
bool isWebAddress(std::string_view url);

// Starts `program` (a path, or a name looked up in PATH) with the one argument, detached:
// it is not waited for and leaves no zombie. Returns false, with one log line, when it
// could not be started.
bool launchDetached(const std::string& program, const std::string& argument);

class SystemUrlOpener final : public engine::UrlOpener {
public:
    explicit SystemUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    bool openUrl(const std::string& url) override;

private:
    std::string program_;
};

}  // namespace desktop

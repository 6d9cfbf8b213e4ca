// The desktop's writable folder: the settings store and saved pictures live in
// $XDG_DATA_HOME/plumtopia, or ~/.local/share/plumtopia when XDG_DATA_HOME is unset or
// not absolute (the XDG rule), created for the user alone.
#pragma once

#include <optional>
#include <string>

namespace desktop {

// The folder for the given environment values (either may be null); nullopt when no
// home folder is known at all.
std::optional<std::string> userDataFolder(const char* xdgDataHome, const char* home);
// The same, from this process's environment (falling back to the password database
// for the home folder).
std::optional<std::string> userDataFolder();

// Creates `dir` and any missing parents with mode 0700 and makes sure `dir` itself is
// a folder only its owner can enter. Returns false with `error` set when it cannot.
bool prepareDataFolder(const std::string& dir, std::string* error);

// Where shared pictures go: $XDG_PICTURES_DIR or ~/Pictures when that folder exists;
// nullopt otherwise.
std::optional<std::string> userPicturesFolder();

}  // namespace desktop

// Boolean settings by key, saved in the writable folder. An absent key reads false.
//
// setBool changes memory only; flush() writes the whole store through atomically
// (temporary file, fsync, rename, directory fsync) and keeps the previous good file as
// a backup, so a crash or kill at any point leaves either the old or the new state on
// disk. On open, a corrupt, empty or truncated file is recovered from the backup or,
// failing that, read as defaults and moved aside for inspection, with one log line.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace engine {

class SettingsStore {
public:
    // Observer for the simulator's trace: called after every setBool and flush.
    struct Observer {
        std::function<void(const std::string& key, bool value)> onSet;
        std::function<void()> onFlush;
    };

    static SettingsStore& instance();

    // Loads from `path` (e.g. <writable>/settings.txt); a missing file is an empty store.
    void open(const std::string& path);
    const std::string& path() const { return path_; }

    bool getBool(const std::string& key, bool defaultValue = false) const;
    void setBool(const std::string& key, bool value);
    // Returns false (and logs one line) when the write fails; memory keeps the values.
    bool flush();

    void setObserver(Observer observer) { observer_ = std::move(observer); }
    // Whether a flush waits for the disk (fsync of the file and of its folder); on unless
    // turned off. The simulator turns it off: its folder is scratch, a killed process still
    // leaves the old or the new file (the rename is atomic), and only a power cut needs the
    // sync, at a millisecond or more a flush.
    void setDurable(bool on) { durable_ = on; }
    bool durable() const { return durable_; }
    // Drops every value in memory (a test helper; the file is untouched).
    void clearMemory() { values_.clear(); }

private:
    std::string path_;
    std::map<std::string, bool> values_;
    Observer observer_;
    bool durable_ = true;
};

}  // namespace engine

// libFuzzer target: the settings loader must read any file as some values (recovered or
// defaults) and never crash; what it read must then survive a flush and a reopen unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Log.h"
#include "engine/storage/SettingsStore.h"

namespace {

const std::string& folder() {
    // In memory where the system offers it: every flush syncs, which a disk makes slow.
    static const std::string dir = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/plumtopia-settings-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern + "/";
    }();
    static const bool removedAtExit = std::atexit([] { ::rmdir(folder().c_str()); }) == 0;
    (void)removedAtExit;
    return dir;
}

void removeAll(const std::string& path) {
    for (const char* suffix : {"", ".bak", ".corrupt"}) std::remove((path + suffix).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    setLogSink([](std::string_view, std::string_view) {});
    const std::string path = folder() + "settings.txt";
    removeAll(path);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    SettingsStore first;
    first.open(path);
    // The keys a game would ask for, plus one the input may spell.
    const std::string probe(reinterpret_cast<const char*>(data), std::min<size_t>(size, 12));
    const std::string keys[] = {"City_1", "FirsTime", "FirsTimeGame", "IsSwiming", probe};
    if (!first.flush()) __builtin_trap();
    SettingsStore second;
    second.open(path);
    for (const std::string& key : keys)
        if (first.getBool(key) != second.getBool(key)) __builtin_trap();
    removeAll(path);
    return 0;
}

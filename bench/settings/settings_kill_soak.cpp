// The settings store's kill soak: a child flushes a counter k = 1, 2, ... (one bit per key)
// and reports each finished flush through a pipe; it is SIGKILLed at a random moment, and
// the file reloaded. Every reload must give the last reported value or the one being
// written after it. Reports kills, lost writes (older than the last finished flush),
// resets (defaults read although a value had been saved), recoveries (from the backup)
// and kills per second. Exit status 1 when any write was lost or any reset happened.
// Usage: settings_kill_soak [KILLS (10000)] [FOLDER (a new temporary one)]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/base/Log.h"
#include "engine/storage/SettingsStore.h"

namespace fs = std::filesystem;
using engine::SettingsStore;

namespace {

constexpr int kBits = 24;

void encode(SettingsStore& s, unsigned k) {
    for (int b = 0; b < kBits; ++b) s.setBool("bit" + std::to_string(b), (k >> b) & 1u);
}
unsigned decode(const SettingsStore& s) {
    unsigned k = 0;
    for (int b = 0; b < kBits; ++b) k |= static_cast<unsigned>(s.getBool("bit" + std::to_string(b))) << b;
    return k;
}

[[noreturn]] void flushForever(const std::string& path, int out) {
    SettingsStore store;
    store.open(path);
    for (unsigned k = decode(store) + 1; k < (1u << kBits); ++k) {
        encode(store, k);
        if (!store.flush()) _exit(3);
        if (::write(out, &k, sizeof k) != static_cast<ssize_t>(sizeof k)) _exit(4);
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const long kills = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
        fs::create_directories(dir);
    } else {
        std::string pattern = (fs::temp_directory_path() / "plumtopia-kill-soak-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
    }
    const std::string path = dir + "/settings.txt";
    fs::remove(path);
    fs::remove(path + ".bak");
    fs::remove(path + ".corrupt");

    long lost = 0, resets = 0, recoveries = 0, otherLines = 0;
    engine::setLogSink([&](std::string_view, std::string_view message) {
        if (message.find("recovered the last good state") != std::string_view::npos) ++recoveries;
        else ++otherLines;
    });
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> delayMicros(0, 1000);
    unsigned onDisk = 0;
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < kills; ++done) {
        int fds[2];
        if (pipe(fds) != 0) return 2;
        const pid_t pid = fork();
        if (pid < 0) return 2;
        if (pid == 0) {
            close(fds[0]);
            flushForever(path, fds[1]);
        }
        close(fds[1]);
        unsigned reported = 0, k = 0;
        if (::read(fds[0], &reported, sizeof reported) != static_cast<ssize_t>(sizeof reported)) {
            std::fprintf(stderr, "kill %ld: the child finished no flush\n", done);
            return 2;
        }
        usleep(static_cast<useconds_t>(delayMicros(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        while (::read(fds[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) reported = k;
        close(fds[0]);

        SettingsStore reloaded;
        reloaded.open(path);
        const unsigned value = decode(reloaded);
        if (value == 0 && onDisk > 0) ++resets;
        else if (value < reported) ++lost;
        else if (value > reported + 1) ++lost;  // a value never written: as bad as a lost one
        onDisk = value;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (fs::exists(path + ".corrupt")) ++resets;
    std::printf("settings kill soak: kills %ld, lost writes %ld, resets %ld, recoveries %ld, other log lines %ld; "
                "%.0f kills/s; last value %u\n",
                done, lost, resets, recoveries, otherLines, done / seconds, onDisk);
    if (argc <= 2) fs::remove_all(dir);
    return lost == 0 && resets == 0 ? 0 : 1;
}

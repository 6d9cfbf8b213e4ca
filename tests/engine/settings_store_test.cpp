/*
 * Checks that boolean settings survive flushing, reloading, damage to the file and the sudden
 * death of the process. Each test works in a temporary folder of its own, where save() writes a
 * file through a separate store and a second save() leaves the earlier state in the .bak file. The
 * damage tests then change the bytes on disk and reopen: the bad file is kept as .corrupt, and
 * values come from the backup or, without one, from the defaults. The last test kills child
 * processes while they flush.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/SettingsStore.h"
#include "node_test_support.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the trailing X characters in place, which is why the pattern is a
        // modifiable string and is copied to dir_ afterwards.
        std::string pattern = (fs::temp_directory_path() / "plumtopia-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "settings.txt").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const std::string& path) {
        // Binary mode keeps the bytes exact; the damaged contents include zero bytes and are
        // compared in full.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }
    // A store on disk holding exactly `values`.
    void save(const std::map<std::string, bool>& values) {
        SettingsStore store;
        store.open(path_);
        for (const auto& [k, v] : values) store.setBool(k, v);
        ASSERT_TRUE(store.flush());
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(Settings, AbsentKeyReadsFalseOrTheGivenDefault) {
    SettingsStore store;
    store.open(path_);
    EXPECT_FALSE(store.getBool("City_1"));
    EXPECT_TRUE(store.getBool("City_1", true));
    EXPECT_FALSE(fs::exists(path_)) << "opening writes nothing";
}

TEST_F(Settings, SetFlushReloadRoundTripsEveryKey) {
    // The keys hold characters that a file of key=value lines could confuse: an equals sign, a
    // line break, a percent sign, outer spaces and non-ASCII letters.
    const std::vector<std::pair<std::string, bool>> values = {
        {"FirsTime", true}, {"City_3", false}, {"with=equals", true}, {"line\nbreak", true},
        {"100%", true},     {"", true},        {"ünï cødé", false},   {" spaced key ", true}};
    {
        SettingsStore store;
        store.open(path_);
        for (const auto& [k, v] : values) store.setBool(k, v);
        EXPECT_TRUE(store.getBool("FirsTime")) << "memory first";
        ASSERT_TRUE(store.flush());
    }
    SettingsStore reloaded;
    reloaded.open(path_);
    // The default is the opposite of the expected value, so a lost key fails the check whether it
    // was true or false.
    for (const auto& [k, v] : values) EXPECT_EQ(reloaded.getBool(k, !v), v) << "key '" << k << "'";
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Settings, UnflushedValuesStayInMemory) {
    save({{"City_1", true}});
    SettingsStore store;
    store.open(path_);
    store.setBool("City_1", false);
    store.setBool("City_2", true);
    // A second store on the same path sees what is on disk, not what the first one still holds in
    // memory.
    SettingsStore other;
    other.open(path_);
    EXPECT_TRUE(other.getBool("City_1"));
    EXPECT_FALSE(other.getBool("City_2"));
}

TEST_F(Settings, ObserverSeesEverySetAndFlush) {
    SettingsStore store;
    store.open(path_);
    std::vector<std::string> seen;
    store.setObserver({[&](const std::string& k, bool v) { seen.push_back(k + (v ? "=1" : "=0")); },
                       [&] { seen.push_back("flush"); }});
    store.setBool("a", true);
    // Setting an equal value again is reported too: the observer follows calls, not changes.
    store.setBool("a", true);
    store.setBool("b", false);
    store.flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "a=1", "b=0", "flush"}));
}

TEST_F(Settings, FailedFlushLogsOneLineAndKeepsMemory) {
    enginetest::LogCapture log;
    SettingsStore store;
    // The folder does not exist, so the flush cannot create its file. Opening and flushing
    // together may log just one line.
    store.open((dir_ / "no such folder" / "settings.txt").string());
    store.setBool("City_1", true);
    EXPECT_FALSE(store.flush());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("no such folder"), std::string::npos) << log.lines[0];
    EXPECT_TRUE(store.getBool("City_1"));
}

TEST_F(Settings, BackupHoldsThePreviousGoodState) {
    save({{"City_1", true}});
    // Flushing over an existing file is what leaves a backup. City_2 is new in this state, so its
    // absence from the .bak file shows that the backup is one flush behind.
    save({{"City_1", true}, {"City_2", true}});
    SettingsStore backup;
    backup.open(path_ + ".bak");
    EXPECT_TRUE(backup.getBool("City_1"));
    EXPECT_FALSE(backup.getBool("City_2"));
}

// --- Damaged files ---------------------------------------------------------------------

struct DamageCase {
    std::string name;
    std::function<std::string(const std::string& good)> damage;
};

// Each function turns the bytes of a good file into a bad one. The offsets rely on the layout: a
// header line, then the key=value lines, then a checksum that ends with a line break.
const std::vector<DamageCase> kDamage = {
    {"Empty", [](const std::string&) { return std::string(); }},
    {"CutAfterTheHeader", [](const std::string& g) { return g.substr(0, g.find('\n') + 1); }},
    {"CutInsideTheChecksum", [](const std::string& g) { return g.substr(0, g.size() - 4); }},
    {"LastNewlineMissing", [](const std::string& g) { return g.substr(0, g.size() - 1); }},
    {"FlippedValue",
     [](const std::string& g) {
         std::string s = g;
         // The changed line is still well formed, for example City_1=0 instead of City_1=1, so the
         // checksum has to give it away.
         s[s.find("=1")+1] = '0';
         return s;
     }},
    {"FlippedChecksumDigit",
     [](const std::string& g) {
         std::string s = g;
         // The last byte is the line break, so this is the last checksum digit. A '0' becomes '1'
         // and anything else becomes '0', which makes sure that the byte changes.
         char& c = s[s.size() - 2];
         c = c == '0' ? '1' : '0';
         return s;
     }},
    {"Garbage", [](const std::string&) { return std::string("\x7f" "ELF\0\0\x01garbage\n", 15); }},
    {"ForeignTextFile", [](const std::string&) { return std::string("City_1=1\nCity_2=1\n"); }},
    {"ZeroFilled", [](const std::string& g) { return std::string(g.size(), '\0'); }},
};

class DamagedFile : public Settings, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, RecoveredFromTheBackup) {
    // The two states differ in City_2, false here and true in the next save, so its value tells
    // which file was loaded.
    save({{"City_1", true}, {"City_2", false}});
    save({{"City_1", true}, {"City_2", true}, {"City_3", true}});
    const std::string bad = GetParam().damage(read(path_));
    write(path_, bad);

    enginetest::LogCapture log;
    SettingsStore store;
    store.open(path_);
    EXPECT_TRUE(store.getBool("City_1"));
    EXPECT_FALSE(store.getBool("City_2")) << "the previous good state";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("recovered"), std::string::npos) << log.lines[0];
    EXPECT_EQ(read(path_ + ".corrupt"), bad) << "the bad file is kept for inspection";

    // The recovered state is on disk again: the next open is clean.
    SettingsStore again;
    again.open(path_);
    EXPECT_TRUE(again.getBool("City_1"));
    // The capture spans both opens, so a count still at one means that the second open had nothing
    // to report.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_P(DamagedFile, WithoutBackupReadsDefaults) {
    save({{"City_1", true}});
    const std::string bad = GetParam().damage(read(path_));
    write(path_, bad);
    // Makes sure that there is nothing to recover from; remove() just returns false if the file
    // does not exist.
    fs::remove(path_ + ".bak");

    enginetest::LogCapture log;
    SettingsStore store;
    store.open(path_);
    EXPECT_FALSE(store.getBool("City_1"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("defaults"), std::string::npos) << log.lines[0];
    // The bad file has been moved away and no new one is written until the next flush.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(read(path_ + ".corrupt"), bad);

    store.setBool("City_4", true);
    ASSERT_TRUE(store.flush());
    SettingsStore reloaded;
    reloaded.open(path_);
    EXPECT_TRUE(reloaded.getBool("City_4"));
    EXPECT_EQ(log.lines.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFile, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& p) { return p.param.name; });

TEST_F(Settings, EveryTruncationIsDetected) {
    save({{"City_1", false}});
    save({{"City_1", true}, {"City_2", true}, {"InsideHospital", true}});
    const std::string good = read(path_);
    const std::string backup = read(path_ + ".bak");
    // City_1 is true in the whole file and false in the backup, so reading true would mean that a
    // cut file was accepted. The lengths run from an empty file to one that lacks just its last
    // byte.
    for (size_t length = 0; length < good.size(); ++length) {
        write(path_, good.substr(0, length));
        // Written afresh for each length, so that no round depends on what the recovery before it
        // left on disk.
        write(path_ + ".bak", backup);
        enginetest::LogCapture log;
        SettingsStore store;
        store.open(path_);
        EXPECT_FALSE(store.getBool("City_1")) << "cut at " << length;
        EXPECT_EQ(log.lines.size(), 1u) << "cut at " << length;
    }
}

TEST_F(Settings, LostMainFileIsRecoveredFromTheBackup) {
    save({{"City_5", true}});
    save({{"City_5", true}});
    // A missing file with a backup beside it counts as a loss and is logged, not taken for a first
    // start.
    fs::remove(path_);
    enginetest::LogCapture log;
    SettingsStore store;
    store.open(path_);
    EXPECT_TRUE(store.getBool("City_5"));
    EXPECT_EQ(log.lines.size(), 1u);
}

// --- Killed in the middle of flushing ----------------------------------------------------

// A child flushes the counter k = base+1, base+2, ... (one bit per key) and reports each
// finished flush through a pipe. Once it has finished one, it is killed at a random
// moment; whatever the moment, the file must hold the last reported value or the one
// being written after it.
TEST_F(Settings, KilledDuringFlushReloadsTheOldOrTheNewValue) {
    constexpr int kBits = 20;
    constexpr int kKills = 240;
    // Spreading the number over 20 keys exposes a mix of two states: going from 3 (011) to 4 (100)
    // changes three keys, and a half-written file could read as 7 or 0.
    auto encode = [](SettingsStore& s, unsigned k) {
        for (int b = 0; b < kBits; ++b) s.setBool("bit" + std::to_string(b), (k >> b) & 1u);
    };
    // Absent keys read as false, so a store without a file gives 0, the value that onDisk starts
    // from.
    auto decode = [](const SettingsStore& s) {
        unsigned k = 0;
        for (int b = 0; b < kBits; ++b) k |= static_cast<unsigned>(s.getBool("bit" + std::to_string(b))) << b;
        return k;
    };

    enginetest::LogCapture log;
    // The fixed seed repeats the same delays in each run, though the exact step at which a kill
    // lands still varies.
    std::mt19937 random(20240229);
    std::uniform_int_distribution<int> delayMicros(0, 1000);
    unsigned onDisk = 0;
    for (int round = 0; round < kKills; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            SettingsStore store;
            store.open(path_);
            for (unsigned k = decode(store) + 1; k < (1u << kBits); ++k) {
                encode(store, k);
                // _exit() ends the child without running the test framework's cleanup or
                // TearDown(), which would delete the folder that the parent is using. The codes
                // tell a failed flush from a failed report.
                if (!store.flush()) _exit(3);
                // Sent after the flush has returned, so each number in the pipe is a state that
                // the disk must already hold. The leading :: picks the system call over the
                // fixture's own write().
                if (::write(fds[1], &k, sizeof k) != static_cast<ssize_t>(sizeof k)) _exit(4);
            }
            _exit(0);
        }
        // The parent must give up its writing end, or the loop that empties the pipe would wait
        // forever instead of meeting the end of the data once the child is dead.
        close(fds[1]);
        unsigned reported = 0, k = 0;
        // Blocks until the first flush is finished, so each round moves the counter on by at least
        // one.
        ASSERT_EQ(::read(fds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
        ASSERT_EQ(reported, onDisk + 1);
        usleep(static_cast<useconds_t>(delayMicros(random)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
        while (::read(fds[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) reported = k;
        close(fds[0]);

        SettingsStore reloaded;
        reloaded.open(path_);
        const unsigned value = decode(reloaded);
        // The kill can fall after the new file is in place but before its report is sent. If 7 was
        // the last report, the file may hold 7 or 8.
        ASSERT_TRUE(value == reported || value == reported + 1)
            << "round " << round << ": last finished flush " << reported << ", file holds " << value;
        // The next child must carry on from this value, which the check on its first report
        // confirms.
        onDisk = value;
    }
    EXPECT_TRUE(log.lines.empty()) << "never a damaged file: " << log.lines.front();
    EXPECT_FALSE(fs::exists(path_ + ".corrupt"));
}

}  // namespace

/*
 * Keeps boolean settings in a map and saves them as a checksummed text file with a backup beside
 * it. open() must run before flush() can save; it loads the main file through readFile() and
 * parse(), and turns to the backup when that fails. flush() goes the other way: it turns a main
 * file that still parses into the backup, then lets replaceFile() put the serialized map in its
 * place. The file helpers hand back error text, which open() and flush() build into their log
 * lines.
 */
#include "engine/storage/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

// File format, one entry per line, closed by a checksum of every byte above it, so a
// cut-off or damaged file is always detected:
//   plumtopia-settings 1
//   City_1=1
//   crc32 1a2b3c4d
// Keys are stored with '%', '=' and control bytes written as %XX.

namespace engine {
namespace {

constexpr std::string_view kTag = "settings";
constexpr std::string_view kMagic = "plumtopia-settings 1";
constexpr std::string_view kChecksumPrefix = "crc32 ";

using Values = std::map<std::string, bool>;

std::string errorText(int err) { return std::strerror(err); }

// The inner call with a null buffer returns zlib's starting value, which the outer call then runs
// over the bytes.
unsigned long checksum(std::string_view bytes) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, pass unescaped; as
// negative chars they would compare below 0x20.
bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%' || c == '='; }

// The key "a=b" is written as "a%3db". Escaping '=' and line breaks keeps an entry to one line
// with one separator, and escaping '%' itself keeps the result reversible.
std::string escapeKey(const std::string& key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : key) {
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescapeKey(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%3d" the '%' is at 1 and 3 < 4 passes, while
        // "a%3" gives 3 >= 3 and is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The map iterates in key order, so equal values give identical bytes. The checksum covers the
// first line and every line break before the trailer.
std::string serialize(const Values& values) {
    std::string body(kMagic);
    body += '\n';
    for (const auto& [key, value] : values) {
        body += escapeKey(key);
        body += value ? "=1\n" : "=0\n";
    }
    char trailer[32];
    // Zero padding to eight digits matters: parse() accepts only a trailer of that exact length,
    // and a 32-bit checksum never needs more.
    std::snprintf(trailer, sizeof trailer, "%.*s%08lx\n", static_cast<int>(kChecksumPrefix.size()),
                  kChecksumPrefix.data(), checksum(body));
    return body + trailer;
}

// The values, or nothing with the reason in `why`.
std::optional<Values> parse(std::string_view data, std::string& why) {
    if (data.empty()) {
        why = "the file is empty";
        return std::nullopt;
    }
    // The search starts before the final byte, so it skips the closing line break and finds the
    // one ahead of the last line. With fewer than two bytes the subtraction would wrap around,
    // hence the size test.
    const size_t lastBreak = data.size() >= 2 ? data.rfind('\n', data.size() - 2) : std::string_view::npos;
    const std::string_view trailer =
        lastBreak == std::string_view::npos ? data : data.substr(lastBreak + 1);
    // The 9 is eight hex digits plus the line break, which makes a whole trailer 15 bytes long.
    if (data.back() != '\n' || lastBreak == std::string_view::npos || !trailer.starts_with(kChecksumPrefix) ||
        trailer.size() != kChecksumPrefix.size() + 9) {
        why = "the file is truncated (no checksum line at its end)";
        return std::nullopt;
    }
    unsigned long stored = 0;
    for (char c : trailer.substr(kChecksumPrefix.size(), 8)) {
        const int d = hexDigit(c);
        if (d < 0) {
            why = "the checksum line is damaged";
            return std::nullopt;
        }
        stored = stored * 16 + static_cast<unsigned long>(d);
    }
    // The line break before the trailer belongs to the body, because serialize() had already
    // appended it when it took the checksum.
    const std::string_view body = data.substr(0, lastBreak + 1);
    if (checksum(body) != stored) {
        why = "the checksum does not match the contents";
        return std::nullopt;
    }
    Values values;
    size_t lineNo = 0;
    // The body ends in a line break, so find() succeeds on each pass and pos moves at least one
    // byte forward.
    for (size_t pos = 0; pos < body.size();) {
        const size_t end = body.find('\n', pos);
        const std::string_view line = body.substr(pos, end - pos);
        pos = end + 1;
        if (++lineNo == 1) {
            if (line != kMagic) {
                why = "it is not a settings file of this version";
                return std::nullopt;
            }
            continue;
        }
        // A line without '=' leaves value empty, so key stays unset and the line is reported as
        // malformed. eq is used to cut out the key only after value has proved to be 0 or 1.
        const size_t eq = line.rfind('=');
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
        std::optional<std::string> key;
        if (value == "0" || value == "1") key = unescapeKey(line.substr(0, eq));
        if (!key) {
            why = "line " + std::to_string(lineNo) + " is malformed";
            return std::nullopt;
        }
        // If a key occurs twice, the later line wins.
        values[*key] = value == "1";
    }
    return values;
}

// Missing is kept apart from Failed because open() treats a missing file without a backup as a
// normal first run and logs nothing.
enum class ReadResult { Ok, Missing, Failed };

ReadResult readFile(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        error = errorText(errno);
        return ReadResult::Failed;
    }
    char buffer[4096];
    for (;;) {
        // A read interrupted by a signal matches none of the branches below and is simply tried
        // again.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errorText(errno);
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

// A failure can leave a partial file at `path`, so callers pass a temporary name and unlink it
// when this returns false.
bool writeSynced(const std::string& path, std::string_view data, bool durable, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + errorText(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        // write() may take fewer bytes than offered; `done` makes the next pass continue where it
        // stopped.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + path + ": " + errorText(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the caller's rename does. Otherwise a power cut could
    // leave the final name pointing at an empty or partial file.
    if (durable && ::fsync(fd) != 0) {
        error = "cannot sync " + path + ": " + errorText(errno);
        ::close(fd);
        return false;
    }
    // Some file systems report a write error only on close, so a failed close counts as a failed
    // write.
    if (::close(fd) != 0) {
        error = "cannot close " + path + ": " + errorText(errno);
        return false;
    }
    return true;
}

// Temporary file, fsync, rename over `path`, fsync of the folder: `path` always holds
// either its old or its new contents.
bool replaceFile(const std::string& path, std::string_view data, bool durable, std::string& error) {
    // The temporary sits in the same folder as the target, since rename() cannot move a file
    // across file systems.
    const std::string temporary = path + ".tmp";
    if (!writeSynced(temporary, data, durable, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + errorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is a change to the folder, so the folder needs its own sync to keep the new name
    // after a power cut.
    if (durable) syncFolderOf(path);
    return true;
}

// Makes `backup` a copy of the good file at `path` (contents `data`), never leaving a
// half-written backup behind: a hard link where the file system has them, a synced
// copy elsewhere.
bool keepBackup(const std::string& path, const std::string& backup, std::string_view data, bool durable,
                std::string& error) {
    // A leftover temporary has to go first. link() refuses an existing name, and if the leftover
    // is a hard link to the main file, the O_TRUNC in the fallback copy would empty the main file
    // too. Such a leftover arises when the backup already is the same file as `path`, because
    // rename() then does nothing.
    const std::string temporary = backup + ".tmp";
    ::unlink(temporary.c_str());
    // A link is enough because replaceFile() never writes into the existing file: once the main
    // name points to the new file, the backup name still holds the old one.
    if (::link(path.c_str(), temporary.c_str()) != 0 && !writeSynced(temporary, data, durable, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), backup.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + backup + ": " + errorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string backupPath(const std::string& path) { return path + ".bak"; }
std::string asidePath(const std::string& path) { return path + ".corrupt"; }

}  // namespace

SettingsStore& SettingsStore::instance() {
    static SettingsStore store;
    return store;
}

// A good file returns early, as does a first run; everything after that is recovery and ends in a
// single log line. The path is stored and the map cleared up front, so a store without usable
// files is empty but can still be flushed.
void SettingsStore::open(const std::string& path) {
    path_ = path;
    values_.clear();

    std::string data, why, error;
    const ReadResult read = readFile(path_, data, error);
    if (read == ReadResult::Ok) {
        if (auto values = parse(data, why)) {
            values_ = std::move(*values);
            return;
        }
    } else if (read == ReadResult::Missing) {
        // A first run has neither file; a lost main file with a backup is recovered.
        if (::access(backupPath(path_).c_str(), F_OK) != 0) return;
        why = "the file is missing";
    } else {
        why = "the file cannot be read (" + error + ")";
    }

    std::string aside;
    if (read != ReadResult::Missing) {
        aside = asidePath(path_);
        // An empty `aside` marks a failed move for the message below. A bad file kept from an
        // earlier run is replaced.
        if (::rename(path_.c_str(), aside.c_str()) != 0) aside.clear();
    }
    std::string message = path_ + ": " + why;
    std::string backupData, backupWhy;
    std::optional<Values> recovered;
    // The backup has to pass the same parse and checksum as the main file before its values are
    // used.
    if (readFile(backupPath(path_), backupData, error) == ReadResult::Ok) recovered = parse(backupData, backupWhy);
    if (recovered) {
        values_ = std::move(*recovered);
        message += "; recovered the last good state from " + backupPath(path_);
        // The backup's own bytes are written back unchanged. If that fails, the recovered values
        // are still in memory and the backup is still on disk.
        if (!replaceFile(path_, backupData, durable_, error)) message += " (not yet rewritten: " + error + ")";
    } else {
        message += "; no usable backup, starting from defaults";
    }
    if (!aside.empty())
        message += "; the bad file is kept as " + aside;
    else if (read != ReadResult::Missing)
        message += "; the bad file could not be moved aside";
    logLine(kTag, message);
}

bool SettingsStore::getBool(const std::string& key, bool defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

// The observer is told of every call, even when the value stays the same.
void SettingsStore::setBool(const std::string& key, bool value) {
    values_[key] = value;
    if (observer_.onSet) observer_.onSet(key, value);
}

bool SettingsStore::flush() {
    bool ok = true;
    std::string error;
    if (path_.empty()) {
        logLine(kTag, "cannot save the settings: no file was opened");
        ok = false;
    } else {
        // The file about to be replaced becomes the backup, but only if it is good: a
        // damaged file must never push out the last good backup.
        std::string current, why;
        // The conditions run left to right: an unreadable or damaged file skips the backup step
        // silently. A backup that fails is logged but neither stops the save nor changes the
        // result.
        if (readFile(path_, current, error) == ReadResult::Ok && parse(current, why) &&
            !keepBackup(path_, backupPath(path_), current, durable_, error))
            logLine(kTag, "could not keep a backup of " + path_ + ": " + error);
        if (!replaceFile(path_, serialize(values_), durable_, error)) {
            logLine(kTag, "could not save the settings: " + error);
            ok = false;
        }
    }
    // The observer also hears of a flush that failed; only the return value tells the two apart.
    if (observer_.onFlush) observer_.onFlush();
    return ok;
}

}  // namespace engine

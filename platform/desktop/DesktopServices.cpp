/*
 * Stands in for a phone's services on the desktop: ads calls, the rate page, picture sharing and
 * native alerts. Each host request is noted as text and then acted on. Sharing a picture leaves
 * its path in lastShared_, which a later toast turns into a notice for the main loop to take. An
 * alert goes into a queue under a fresh key, and the answer comes back later with that key.
 */
#include "platform/desktop/DesktopServices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/sim/Trace.h"
#include "platform/desktop/DataFolder.h"

namespace desktop {

using engine::sim::quoted;

DesktopAds::DesktopAds(FrameClock& clock, EventNote note)
    : StandInAds(clock, [note = std::move(note)](const std::string& text) {
          engine::logLine("ads", text);
          // The callback may be empty, and calling an empty std::function throws, hence the test;
          // the log line is written either way.
          if (note) note(text);
      }) {}

bool DesktopHost::openRatePage() {
    note("host openRatePage");
    opener_.openUrl(kRatePageUrl);
    return true;
}

bool DesktopHost::saveImageAndShare(const std::string& fileName) {
    note("host SaveImageAndroidJNI " + quoted(fileName));
    const auto saved = engine::FileUtils::instance().writableFile(fileName);
    if (!saved || ::access(saved->c_str(), R_OK) != 0) {
        engine::logLine("host", "no picture \"" + fileName + "\" to share");
        // Forgetting the earlier path makes the next toast say "Done!" instead of naming an old
        // picture.
        lastShared_.clear();
        return true;
    }
    lastShared_ = *saved;
    if (const auto pictures = userPicturesFolder()) {
        std::string error;
        // A failed copy is not a failed share: lastShared_ then still names the file saved above.
        if (auto copy = copyPictureInto(*saved, *pictures, &error)) lastShared_ = *copy;
        else engine::logLine("host", "picture kept at " + *saved + ": " + error);
    }
    engine::logLine("host", "picture saved: " + lastShared_);
    return true;
}

bool DesktopHost::showToast() {
    note("host JNIToast");
    notice_ = lastShared_.empty() ? std::string("Done!") : "Picture saved: " + lastShared_;
    return true;
}

std::optional<std::string> DesktopHost::showNativeAlert(const engine::AlertTexts& t) {
    const std::string key = "alert-" + std::to_string(++alertCounter_);
    note("alert show " + quoted(t.title) + " " + quoted(t.message) + " " + quoted(t.cancelText) + " " +
         quoted(t.returnText) + " " + quoted(t.otherText) + " key=" + quoted(key));
    pending_.push_back({key, t});
    return key;
}

std::optional<PendingAlert> DesktopHost::takeNewestAlert() {
    if (pending_.empty()) return std::nullopt;
    PendingAlert alert = std::move(pending_.back());
    pending_.pop_back();
    return alert;
}

void DesktopHost::answer(const std::string& key, int buttonIndex) {
    note("alert dismiss key=" + quoted(key) + " button=" + std::to_string(buttonIndex));
    deliverAlertDismissal(key, buttonIndex);
}

std::optional<std::string> DesktopHost::takeNotice() { return std::exchange(notice_, std::nullopt); }

std::optional<std::string> copyPictureInto(const std::string& source, const std::string& folder, std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<std::string> {
        if (error) *error = what + ": " + std::strerror(errno);
        return std::nullopt;
    };
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot read " + source);

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string path;
    int out = -1;
    // O_EXCL: a picture already there is never replaced.
    for (int n = 1; n < 1000 && out < 0; ++n) {
        // Copies made within one second take -2, -3 and so on, up to -999.
        path = folder + "/Plumtopia-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
        out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name is worth another try; a missing folder or a refused permission would
        // fail for each number alike.
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        // The message is built before the source is closed, since close may change errno.
        const auto result = fail("cannot write into " + folder);
        ::close(in);
        return result;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next turn sends
        // the remaining 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int savedErrno = errno;
    ::close(in);
    // close can report a write error that was held back until now, so it counts as a failure and
    // the partial copy is removed.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        errno = savedErrno;
        return fail("cannot copy to " + path);
    }
    return path;
}

}  // namespace desktop

/*
 * Plays the part of an ads plugin by writing each call to the trace and queuing the answers on the
 * frame clock. A listener hears of a placement only when the clock reaches its due time, except
 * for the start of a full-screen show, which is told at once.
 */
#include "engine/sim/StandInAds.h"

#include "engine/sim/Trace.h"

namespace engine::sim {

void StandInAds::init() { say("ads init"); }

void StandInAds::setListener(AdsListener* listener) {
    listener_ = listener;
    say("ads listener");
}

void StandInAds::notify(const char* what, const std::string& name, void (*call)(AdsListener&, const std::string&)) {
    say(std::string("ads event ") + what + " " + quoted(name));
    // The listener is looked up at delivery, so one set after `cache` still hears the result.
    if (listener_) call(*listener_, name);
}

void StandInAds::later(double delay, std::function<void(StandInAds&)> deliver) {
    clock_.at(clock_.now() + delay, [alive = std::weak_ptr<StandInAds*>(self_), deliver = std::move(deliver)] {
        if (auto self = alive.lock()) deliver(**self);
    });
}

void StandInAds::cache(const std::string& name) {
    say("ads cache " + quoted(name));
    later(0.5, [name](StandInAds& ads) {
        // Marked before the notification, so a listener asking `isAvailable` gets true.
        ads.available_.insert(name);
        ads.notify("received", name, [](AdsListener& l, const std::string& n) { l.onAdReceived(n); });
    });
}

void StandInAds::show(const std::string& name) {
    say("ads show " + quoted(name));
    if (name != "gameover" && name != "rewarded") return;
    // A shown placement must be cached again to become available.
    available_.erase(name);
    notify("will-present", name, [](AdsListener& l, const std::string& n) { l.onWillPresentScreen(n); });
    later(1.0, [name](StandInAds& ads) {
        ads.notify("will-dismiss", name, [](AdsListener& l, const std::string& n) { l.onWillDismissScreen(n); });
        ads.notify("did-dismiss", name, [](AdsListener& l, const std::string& n) { l.onDidDismissScreen(n); });
    });
}

void StandInAds::hide(const std::string& name) { say("ads hide " + quoted(name)); }

}  // namespace engine::sim

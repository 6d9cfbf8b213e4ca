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
    if (listener_) call(*listener_, name);
}

void StandInAds::cache(const std::string& name) {
    say("ads cache " + quoted(name));
    clock_.at(clock_.now() + 0.5, [this, name] {
        available_.insert(name);
        notify("received", name, [](AdsListener& l, const std::string& n) { l.onAdReceived(n); });
    });
}

void StandInAds::show(const std::string& name) {
    say("ads show " + quoted(name));
    if (name != "gameover" && name != "rewarded") return;
    available_.erase(name);
    notify("will-present", name, [](AdsListener& l, const std::string& n) { l.onWillPresentScreen(n); });
    clock_.at(clock_.now() + 1.0, [this, name] {
        notify("will-dismiss", name, [](AdsListener& l, const std::string& n) { l.onWillDismissScreen(n); });
        notify("did-dismiss", name, [](AdsListener& l, const std::string& n) { l.onDidDismissScreen(n); });
    });
}

void StandInAds::hide(const std::string& name) { say("ads hide " + quoted(name)); }

}  // namespace engine::sim

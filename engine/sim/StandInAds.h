// The ads plugin where no ads network is (the simulator, the desktop). It keeps the real
// plugin's timing on the frame clock: a cached placement is received 0.5 s later; a
// full-screen show ("gameover", "rewarded") presents at once and is dismissed 1.0 s
// later. Every call and notification is said in the trace's wording ("ads cache \"home\"").
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/platform/Ads.h"
#include "engine/sim/FrameClock.h"

namespace engine::sim {

class StandInAds : public AdsPlugin {
public:
    using Say = std::function<void(const std::string&)>;
    // The clock must outlive the plugin; deliveries still queued when the plugin goes
    // fall due as nothing.
    StandInAds(FrameClock& clock, Say say) : clock_(clock), say_(std::move(say)) {}

    void init() override;
    void setListener(AdsListener* listener) override;
    void cache(const std::string& name) override;
    void show(const std::string& name) override;
    void hide(const std::string& name) override;
    bool isAvailable(const std::string& name) const override { return available_.count(name) != 0; }

private:
    void say(const std::string& text) const {
        if (say_) say_(text);
    }
    void notify(const char* what, const std::string& name, void (*call)(AdsListener&, const std::string&));
    // Queues `deliver` `delay` seconds on, for as long as this plugin lives.
    void later(double delay, std::function<void(StandInAds&)> deliver);

    FrameClock& clock_;
    Say say_;
    AdsListener* listener_ = nullptr;
    std::set<std::string> available_;
    std::shared_ptr<StandInAds*> self_ = std::make_shared<StandInAds*>(this);
};

}  // namespace engine::sim

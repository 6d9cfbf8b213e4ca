// Runs every node's actions, once per frame, from the director's scheduler.
// The manager retains each running action and, for the length of a step, its target,
// so an action's callback may remove its own node or stop any action safely.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Starts the action on the target; its first step comes with the next update (also
    // when added from inside an update, e.g. by a sequence callback). An action that is
    // still running (here or on another node) is not started again: one line is logged.
    void addAction(Action* action, Node* target, bool paused = false);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(Node* target);
    void removeActionByTag(int tag, Node* target);
    int numberOfRunningActionsInTarget(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Advances every unpaused action by dt seconds; finished actions are removed
    // before this returns.
    void update(double dt);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace engine

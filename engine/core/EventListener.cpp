/*
 * Creates pooled listeners, which die at the next drain unless the dispatcher or another owner
 * retains them.
 */
#include "engine/core/EventListener.h"

namespace engine {

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    return autoreleased(new (std::nothrow) EventListenerTouchOneByOne());
}

EventListenerKeyboard* EventListenerKeyboard::create() { return autoreleased(new (std::nothrow) EventListenerKeyboard()); }

}  // namespace engine

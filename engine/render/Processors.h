// How many processors this process may run on (its affinity mask where the system has
// one): the renderer's worker threads size themselves to it, so a run pinned to one
// processor draws and decodes on that one thread alone.
#pragma once

namespace engine {

int usableProcessors();

}  // namespace engine

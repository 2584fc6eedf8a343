// Keeping a native module's shared object loaded for the rest of the process.
#pragma once

namespace boundary {

// Keeps the shared object this function is linked into mapped until the
// process ends. The runtime unloads an addon when the last environment that
// loaded it (a worker thread, say) is torn down, but it calls the finalizers
// of external strings only later, when the engine disposes of that thread's
// heap: the finalizer would then be called at an address where nothing is
// mapped any more. Call it from the module's entry; later calls do nothing.
void pin_module() noexcept;

}  // namespace boundary

#pragma once

namespace boundary {

// The address of the function that the runtime (the process that loaded
// this addon) exports under `name`, or null where it has none. For the
// Node-API functions newer than the version this addon is built for, which a
// reference resolved at load time would make a requirement.
void* runtime_function(const char* name) noexcept;

}  // namespace boundary

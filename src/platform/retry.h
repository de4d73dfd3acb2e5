// Trying a system call again when a signal interrupted it.
#pragma once

namespace quorvet::platform {

// Calls `call` until its result is anything but `interrupted`: a signal
// that arrives while the program waits in a call must not end the call.
// Every result type of the platform's call tables has that value.
template <typename Call>
auto retryInterrupted(Call call) {
    for (;;) {
        auto result = call();
        if (result != decltype(result)::interrupted) return result;
    }
}

}  // namespace quorvet::platform

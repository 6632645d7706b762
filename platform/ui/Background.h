#pragma once
// Slow outside work (a network request, unpacking, copying) on a worker
// thread while the calling thread goes on handling its events, so windows
// paint and answer throughout; the caller's next step runs once it has ended.
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Runs work on a worker and handles events until it has ended, and until
// every event it raised for this thread has been handled; raises what work
// raised. Off the main thread it simply runs work.
void RunInBackground(const std::function<void()>& work);

template <class F>
auto InBackground(F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        RunInBackground(std::function<void()>(std::forward<F>(work)));
    } else {
        std::optional<R> result;
        RunInBackground([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace platform

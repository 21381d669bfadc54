// Small helpers for calls into the operating system.
#pragma once

#include <cerrno>
#include <concepts>
#include <type_traits>

namespace zv::posix {

// Calls f again for as long as it returns -1 with errno EINTR: a signal that
// arrived during the call says nothing about the call itself. Returns f's
// last result, errno as that call left it.
//
// Never for close(): on Linux the descriptor is released even when close
// reports EINTR, and a second close may hit one another thread just opened.
template <std::invocable F>
std::invoke_result_t<F> retry_eintr(F&& f) {
  while (true) {
    const auto r = f();
    if (r != -1 || errno != EINTR) return r;
  }
}

}  // namespace zv::posix

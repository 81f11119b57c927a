#pragma once
// A fuzz target's invariant: on failure, says which one (when stderr is open) and aborts, which
// libFuzzer reports as a crash and keeps the input of.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) ((condition) ? void(0) : orvane::fuzz::failed(#condition, __FILE__, __LINE__))

namespace orvane::fuzz {

[[noreturn]] inline void failed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace orvane::fuzz

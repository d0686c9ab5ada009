#pragma once
// Random bytes from the kernel's generator (getrandom): session tokens and launch
// secrets, nothing that may be guessed.
//
// The call waits until the generator is seeded (only ever early in boot) and resumes
// reads that a signal cut short, so a true result always means every byte was filled.
// Failures are the caller's to report: false, with errno.
//
// Any thread; no shared state.

#include <span>

namespace zv {

bool fillRandom(std::span<unsigned char> bytes);

}  // namespace zv

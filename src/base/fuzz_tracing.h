// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Marks a function that walks pixels or characters with no branch worth a
// fuzzer's attention. In a fuzz build each of its comparisons would call
// into the fuzzer, which costs more than the loop itself; the address
// checks stay. Inlined, it would take its caller's tracing.
#if defined(PELMORA_FUZZING) && defined(__clang__)
#define PELMORA_NOT_TRACED __attribute__((no_sanitize("coverage"), noinline))
#else
#define PELMORA_NOT_TRACED
#endif

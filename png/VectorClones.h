#pragma once

// Marks a plain loop that the compiler vectorises: on x86-64 it also comes
// in an AVX2 version, chosen at load time where the processor has it (the
// baseline has no byte shuffle, and vectors half as wide).
#if defined(__x86_64__) && defined(__GNUC__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

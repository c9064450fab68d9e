#pragma once

// The clustering's hot loops get an AVX2 copy chosen when the program loads. The choice is made
// by a resolver that runs before the sanitizers' runtimes are ready (ThreadSanitizer crashes on
// it at start), so sanitizer builds compile these loops once, for the baseline instruction set.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define BREVO_AVX2_CLONES
#else
#define BREVO_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

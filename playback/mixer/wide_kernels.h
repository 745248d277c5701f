// The mixer's sample loops are compiled twice, for AVX2 and for the baseline processor the build
// targets, and the loader picks at start-up the one the processor can run (a GNU indirect
// function). Both compute the same integers; only the width of the instructions differs.
//
// Threads: none of its own; the kernels marked with it run where their callers run (the audio
// task for the mixer).
#pragma once

// clang (14) names the indirect function of a cloned function apart from its plain name, so
// calls from other files, which see only the plain declaration, do not link: under clang the
// kernels are built once, for the baseline (the fuzzing build is clang's). Under the thread
// checker too: the loader runs the picking function before the checker's run-time is up, and
// the checked code of that function then crashes the program before main.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define ZV_NOYAU_LARGE __attribute__((target_clones("avx2", "default")))
#else
#define ZV_NOYAU_LARGE
#endif

// A helper of a kernel, always inlined into it so that it is compiled with the kernel's
// instructions.
#define ZV_DANS_NOYAU __attribute__((always_inline)) inline

// Kernels written with AVX2 intrinsics, called only when the processor has AVX2 and
// `ZvAVX2Coupe` is not raised (`ZvAVX2()`); the portable loops they stand for stay the reference
// and the fallback.
#include <atomic>
// Raised by tests that compare the kernels with the portable loops.
inline std::atomic<bool> ZvAVX2Coupe{false};

#if defined(__x86_64__) && defined(__GNUC__)
#define ZV_AVX2_INTRINSEQUES 1
#define ZV_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
inline bool ZvAVX2()
{
    static const bool oui = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return oui && !ZvAVX2Coupe.load(std::memory_order_relaxed);
}
#else
#define ZV_AVX2_INTRINSEQUES 0
#endif

#pragma once

// What the per-pixel loops need to pick their fastest form at run time: the AVX2 forms are
// compiled for every x86-64 build and run only where the processor has AVX2.

#if defined(__x86_64__) && defined(__GNUC__)
#define LICHTSIEB_HAS_AVX2_FORMS 1
#include <immintrin.h>

namespace lichtsieb {

inline bool processor_has_avx2() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

} // namespace lichtsieb
#endif

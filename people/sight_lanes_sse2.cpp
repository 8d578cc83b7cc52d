// The lanes in SSE2, which every x86-64 processor has: two doubles at a time.
#include "people/sight_lanes_simd.hpp"

namespace vostrel {
namespace {

struct Sse2 {
    using Type = __m128d;
    static constexpr int kWidth = 2;
    static Type set(double v) { return _mm_set1_pd(v); }
    static Type load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Type v) { _mm_storeu_pd(p, v); }
    static Type add(Type a, Type b) { return _mm_add_pd(a, b); }
    static Type sub(Type a, Type b) { return _mm_sub_pd(a, b); }
    static Type mul(Type a, Type b) { return _mm_mul_pd(a, b); }
    static Type div(Type a, Type b) { return _mm_div_pd(a, b); }
    static Type sqrt(Type a) { return _mm_sqrt_pd(a); }
    static Type neg(Type a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    // Ordered comparisons: false where either side is NaN, as in C++.
    static Type gt(Type a, Type b) { return _mm_cmpgt_pd(a, b); }
    static Type ge(Type a, Type b) { return _mm_cmpge_pd(a, b); }
    static Type lt(Type a, Type b) { return _mm_cmplt_pd(a, b); }
    static Type le(Type a, Type b) { return _mm_cmple_pd(a, b); }
    static Type eq(Type a, Type b) { return _mm_cmpeq_pd(a, b); }
    static Type andOf(Type a, Type b) { return _mm_and_pd(a, b); }
    static Type orOf(Type a, Type b) { return _mm_or_pd(a, b); }
    static Type andNot(Type a, Type b) { return _mm_andnot_pd(a, b); }  // b and not a
    static int bits(Type m) { return _mm_movemask_pd(m); }
};

}  // namespace

void sightLanesSse2(const SightLaneJob& job) {
    sightLanesOver<Sse2>(job);
}

}  // namespace vostrel

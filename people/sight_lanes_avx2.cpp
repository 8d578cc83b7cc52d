// The lanes in AVX2, four doubles at a time; compiled with -mavx2 -mno-fma -ffp-contract=off
// and called only where the processor has AVX2.
#include "people/sight_lanes_simd.hpp"

namespace vostrel {
namespace {

struct Avx2 {
    using Type = __m256d;
    static constexpr int kWidth = 4;
    static Type set(double v) { return _mm256_set1_pd(v); }
    static Type load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Type v) { _mm256_storeu_pd(p, v); }
    static Type add(Type a, Type b) { return _mm256_add_pd(a, b); }
    static Type sub(Type a, Type b) { return _mm256_sub_pd(a, b); }
    static Type mul(Type a, Type b) { return _mm256_mul_pd(a, b); }
    static Type div(Type a, Type b) { return _mm256_div_pd(a, b); }
    static Type sqrt(Type a) { return _mm256_sqrt_pd(a); }
    static Type neg(Type a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    // Ordered, quiet comparisons: false where either side is NaN, as in C++.
    static Type gt(Type a, Type b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Type ge(Type a, Type b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static Type lt(Type a, Type b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Type le(Type a, Type b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Type eq(Type a, Type b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static Type andOf(Type a, Type b) { return _mm256_and_pd(a, b); }
    static Type orOf(Type a, Type b) { return _mm256_or_pd(a, b); }
    static Type andNot(Type a, Type b) { return _mm256_andnot_pd(a, b); }  // b and not a
    static int bits(Type m) { return _mm256_movemask_pd(m); }
};

}  // namespace

void sightLanesAvx2(const SightLaneJob& job) {
    sightLanesOver<Avx2>(job);
}

}  // namespace vostrel

// The vector coders of the guess-and-settle engine (see adpcm_lanes.h). Each
// function carries its own target, so that the rest of the build stays for
// the baseline processor and the AVX2 coder is only called where the
// processor has it.
#include "codec/adpcm_lanes.h"

#include "codec/adpcm.h"

#if defined(__x86_64__) || defined(__i386__)
#define SORVEL_X86_LANES 1
#include <immintrin.h>
#else
#define SORVEL_X86_LANES 0
#endif

namespace sorvel::codec::detail {

namespace {

// The SSE2 coder works the index's change out from the magnitude rather
// than looking it up: down by one below 4, up by 2 * magnitude - 6 from 4.
constexpr bool adjustment_is_arithmetic() {
    for (int magnitude = 0; magnitude < 8; ++magnitude)
        if (index_adjust[magnitude] != (magnitude < 4 ? -1 : 2 * magnitude - 6)) return false;
    return true;
}
static_assert(adjustment_is_arithmetic());

constexpr int STEP = KEPT_STATE_INTERVAL;
constexpr int STEP_BYTES = KEPT_STATE_INTERVAL / 2;

// The samples of one step, a row per sample and a column per lane, already
// reduced to 12 bits; and the bytes of the step, likewise.
template <int Lanes>
struct step_rows {
    alignas(32) std::int32_t sample[STEP][Lanes];
    alignas(32) std::int32_t byte[STEP_BYTES][Lanes];
};

template <int Lanes>
void load_rows(const lane_step& step, step_rows<Lanes>& rows) {
    for (int lane = 0; lane < Lanes; ++lane) {
        const std::int16_t* in = step.in[lane];
        for (int i = 0; i < STEP; ++i) rows.sample[i][lane] = in[i] >> 4;
    }
}

template <int Lanes>
void store_rows(const lane_step& step, const step_rows<Lanes>& rows) {
    for (int lane = 0; lane < Lanes; ++lane) {
        std::uint8_t* out = step.out[lane];
        for (int k = 0; k < STEP_BYTES; ++k) out[k] = static_cast<std::uint8_t>(rows.byte[k][lane]);
    }
}

}  // namespace

#if SORVEL_X86_LANES

// 32-bit Windows starts threads with a stack aligned to 4 bytes only; the
// vector coders realign their own.
#if defined(__i386__)
#define SORVEL_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define SORVEL_SSE2_ENTRY __attribute__((target("sse2")))
#endif
#define SORVEL_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#if defined(__i386__)
#define SORVEL_AVX2 __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define SORVEL_AVX2 __attribute__((target("avx2")))
#endif
#define SORVEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

bool sse2_lanes_run() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}

bool avx2_lanes_run() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

// step_sizes padded to seven rows of eight with the largest step, for the
// AVX2 coder's registers.
struct padded_step_sizes {
    alignas(32) std::int32_t value[56];
};

constexpr padded_step_sizes pad_step_sizes() {
    padded_step_sizes padded{};
    for (int i = 0; i < 56; ++i) padded.value[i] = step_sizes[i <= MAX_STEP_INDEX ? i : MAX_STEP_INDEX];
    return padded;
}

constexpr padded_step_sizes PADDED_STEP_SIZES = pad_step_sizes();

// SSE2 has no gather: the four step sizes are loaded one by one.
SORVEL_SSE2_INLINE __m128i step_sizes_of(__m128i index) {
    const int a = _mm_cvtsi128_si32(index);
    const int b = _mm_extract_epi16(index, 2);
    const int c = _mm_extract_epi16(index, 4);
    const int d = _mm_extract_epi16(index, 6);
    return _mm_setr_epi32(step_sizes[a], step_sizes[b], step_sizes[c], step_sizes[d]);
}

// One sample of each of four lanes: its code, the predictor and step index
// moved on.
SORVEL_SSE2_INLINE __m128i code_sample_sse2(__m128i sample, __m128i& predictor, __m128i& index) {
    const __m128i step = step_sizes_of(index);
    const __m128i diff = _mm_sub_epi32(sample, predictor);
    const __m128i sign = _mm_srai_epi32(diff, 31);
    __m128i distance = _mm_sub_epi32(_mm_xor_si128(diff, sign), sign);
    const __m128i short4 = _mm_cmpgt_epi32(step, distance);
    const __m128i part4 = _mm_andnot_si128(short4, step);
    distance = _mm_sub_epi32(distance, part4);
    const __m128i half = _mm_srai_epi32(step, 1);
    const __m128i short2 = _mm_cmpgt_epi32(half, distance);
    const __m128i part2 = _mm_andnot_si128(short2, half);
    distance = _mm_sub_epi32(distance, part2);
    const __m128i quarter = _mm_srai_epi32(step, 2);
    const __m128i short1 = _mm_cmpgt_epi32(quarter, distance);
    const __m128i part1 = _mm_andnot_si128(short1, quarter);
    const __m128i delta = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(step, 3), part4), _mm_add_epi32(part2, part1));
    predictor = _mm_add_epi32(predictor, _mm_sub_epi32(_mm_xor_si128(delta, sign), sign));
    const __m128i magnitude = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(short4, _mm_set1_epi32(4)),
                                                        _mm_andnot_si128(short2, _mm_set1_epi32(2))),
                                           _mm_andnot_si128(short1, _mm_set1_epi32(1)));
    // Magnitudes 4..7 step up by 2 * magnitude - 6, the others down by one.
    const __m128i up = _mm_sub_epi32(_mm_add_epi32(magnitude, magnitude), _mm_set1_epi32(5));
    index = _mm_add_epi32(index, _mm_sub_epi32(_mm_andnot_si128(short4, up), _mm_set1_epi32(1)));
    index = _mm_andnot_si128(_mm_srai_epi32(index, 31), index);
    const __m128i over = _mm_cmpgt_epi32(index, _mm_set1_epi32(MAX_STEP_INDEX));
    index = _mm_or_si128(_mm_andnot_si128(over, index), _mm_and_si128(over, _mm_set1_epi32(MAX_STEP_INDEX)));
    return _mm_or_si128(magnitude, _mm_and_si128(sign, _mm_set1_epi32(8)));
}

}  // namespace

SORVEL_SSE2_ENTRY void code_step_sse2(lane_step& step) {
    step_rows<4> rows;
    load_rows(step, rows);
    __m128i predictor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step.predictor));
    __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step.step_index));
    for (int k = 0; k < STEP_BYTES; ++k) {
        const __m128i high = code_sample_sse2(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.sample[2 * k])), predictor, index);
        const __m128i low = code_sample_sse2(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.sample[2 * k + 1])), predictor, index);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.byte[k]), _mm_or_si128(_mm_slli_epi32(high, 4), low));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step.predictor), predictor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step.step_index), index);
    store_rows(step, rows);
}

namespace {

// The 49 step sizes as seven rows of eight, the last padded.
struct step_rows_avx2 {
    __m256i row[7];
};

SORVEL_AVX2_INLINE step_rows_avx2 load_step_rows() {
    step_rows_avx2 rows;
    for (int r = 0; r < 7; ++r)
        rows.row[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(PADDED_STEP_SIZES.value + 8 * r));
    return rows;
}

// The step size of each lane's index, picked without a gather (whose latency
// would lie on the chain): each row permuted by the index's low three bits,
// then the row chosen by its bits 3, 4 and 5 in a tree of blends, each
// blend taking the sign bit of the index shifted up.
SORVEL_AVX2_INLINE __m256i step_sizes_of(const step_rows_avx2& rows, __m256i index) {
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
    const __m256 bit5 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 26));
    __m256 row[7];
    for (int r = 0; r < 7; ++r) row[r] = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(rows.row[r], index));
    const __m256 rows01 = _mm256_blendv_ps(row[0], row[1], bit3);
    const __m256 rows23 = _mm256_blendv_ps(row[2], row[3], bit3);
    const __m256 rows45 = _mm256_blendv_ps(row[4], row[5], bit3);
    const __m256 rows0123 = _mm256_blendv_ps(rows01, rows23, bit4);
    const __m256 rows456 = _mm256_blendv_ps(rows45, row[6], bit4);
    return _mm256_castps_si256(_mm256_blendv_ps(rows0123, rows456, bit5));
}

// The same for eight lanes, the step sizes picked from registers and the
// index's change too, by the magnitude.
SORVEL_AVX2_INLINE __m256i code_sample_avx2(const step_rows_avx2& rows, __m256i sample, __m256i& predictor,
                                            __m256i& index) {
    const __m256i step = step_sizes_of(rows, index);
    const __m256i diff = _mm256_sub_epi32(sample, predictor);
    const __m256i sign = _mm256_srai_epi32(diff, 31);
    __m256i distance = _mm256_abs_epi32(diff);
    const __m256i short4 = _mm256_cmpgt_epi32(step, distance);
    const __m256i part4 = _mm256_andnot_si256(short4, step);
    distance = _mm256_sub_epi32(distance, part4);
    const __m256i half = _mm256_srai_epi32(step, 1);
    const __m256i short2 = _mm256_cmpgt_epi32(half, distance);
    const __m256i part2 = _mm256_andnot_si256(short2, half);
    distance = _mm256_sub_epi32(distance, part2);
    const __m256i quarter = _mm256_srai_epi32(step, 2);
    const __m256i short1 = _mm256_cmpgt_epi32(quarter, distance);
    const __m256i part1 = _mm256_andnot_si256(short1, quarter);
    const __m256i delta =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(step, 3), part4), _mm256_add_epi32(part2, part1));
    predictor = _mm256_add_epi32(predictor, _mm256_sub_epi32(_mm256_xor_si256(delta, sign), sign));
    const __m256i magnitude =
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(short4, _mm256_set1_epi32(4)),
                                        _mm256_andnot_si256(short2, _mm256_set1_epi32(2))),
                        _mm256_andnot_si256(short1, _mm256_set1_epi32(1)));
    const __m256i adjust = _mm256_setr_epi32(index_adjust[0], index_adjust[1], index_adjust[2], index_adjust[3],
                                             index_adjust[4], index_adjust[5], index_adjust[6], index_adjust[7]);
    index = _mm256_add_epi32(index, _mm256_permutevar8x32_epi32(adjust, magnitude));
    index = _mm256_min_epi32(_mm256_max_epi32(index, _mm256_setzero_si256()), _mm256_set1_epi32(MAX_STEP_INDEX));
    return _mm256_or_si256(magnitude, _mm256_and_si256(sign, _mm256_set1_epi32(8)));
}

}  // namespace

SORVEL_AVX2 void code_step_avx2(lane_step& step) {
    step_rows<8> rows;
    load_rows(step, rows);
    const step_rows_avx2 sizes = load_step_rows();
    __m256i predictor = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.predictor));
    __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.step_index));
    for (int k = 0; k < STEP_BYTES; ++k) {
        const __m256i high = code_sample_avx2(
            sizes, _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.sample[2 * k])), predictor, index);
        const __m256i low = code_sample_avx2(
            sizes, _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.sample[2 * k + 1])), predictor, index);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rows.byte[k]), _mm256_or_si256(_mm256_slli_epi32(high, 4), low));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step.predictor), predictor);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step.step_index), index);
    store_rows(step, rows);
}

#else

bool sse2_lanes_run() { return false; }
bool avx2_lanes_run() { return false; }
void code_step_sse2(lane_step&) {}
void code_step_avx2(lane_step&) {}

#endif

}  // namespace sorvel::codec::detail

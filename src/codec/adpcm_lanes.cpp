// The vector coders of the guess-and-settle engine (see adpcm_lanes.h). Each
// function carries its own target, so that the rest of the build stays for
// the baseline processor and the AVX2 and AVX-512 coders are only called
// where the processor has them.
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

constexpr int STEP = KEPT_STATE_INTERVAL;
constexpr int STEP_BYTES = KEPT_STATE_INTERVAL / 2;

// The samples of one step, a row per sample and a column per lane, already
// reduced to 12 bits; and the bytes of the step, likewise.
template <int Lanes>
struct step_rows {
    alignas(32) std::int32_t sample[STEP][Lanes];
    alignas(32) std::int32_t byte[STEP_BYTES][Lanes];
};

}  // namespace

#if SORVEL_X86_LANES

// 32-bit Windows starts threads with a stack aligned to 4 bytes only; the
// vector coders realign their own.
#if defined(__i386__)
#define SORVEL_AVX2 __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define SORVEL_AVX2 __attribute__((target("avx2")))
#endif
#define SORVEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#if defined(__i386__)
#define SORVEL_AVX512 __attribute__((target("avx512f,avx512bw"), force_align_arg_pointer))
#else
#define SORVEL_AVX512 __attribute__((target("avx512f,avx512bw")))
#endif
#define SORVEL_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

bool avx2_lanes_run() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool avx512_lanes_run() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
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

// The same for eight lanes, the step sizes picked from registers. As in the
// AVX-512 coder, the seven thresholds of the magnitude are tested at once:
// each threshold the distance falls short of takes its rise off the most the
// predictor can change and one off the magnitude, and the index's change
// follows from the thresholds 4 to 7.
SORVEL_AVX2_INLINE __m256i code_sample_avx2(const step_rows_avx2& rows, __m256i sample, __m256i& predictor,
                                            __m256i& index) {
    const __m256i step = step_sizes_of(rows, index);
    const __m256i diff = _mm256_sub_epi32(sample, predictor);
    const __m256i sign = _mm256_srai_epi32(diff, 31);
    const __m256i distance = _mm256_abs_epi32(diff);
    const __m256i half = _mm256_srai_epi32(step, 1);
    const __m256i quarter = _mm256_srai_epi32(step, 2);
    const __m256i three_quarters = _mm256_add_epi32(half, quarter);
    const __m256i short1 = _mm256_cmpgt_epi32(quarter, distance);
    const __m256i short2 = _mm256_cmpgt_epi32(half, distance);
    const __m256i short3 = _mm256_cmpgt_epi32(three_quarters, distance);
    const __m256i short4 = _mm256_cmpgt_epi32(step, distance);
    const __m256i short5 = _mm256_cmpgt_epi32(_mm256_add_epi32(step, quarter), distance);
    const __m256i short6 = _mm256_cmpgt_epi32(_mm256_add_epi32(step, half), distance);
    const __m256i short7 = _mm256_cmpgt_epi32(_mm256_add_epi32(step, three_quarters), distance);
    // Rises: a quarter at thresholds 1, 3, 5 and 7; a half less a quarter at
    // 2 and 6; the step less three quarters at 4.
    const __m256i half_less_quarter = _mm256_sub_epi32(half, quarter);
    const __m256i step_less = _mm256_sub_epi32(step, three_quarters);
    const __m256i odd = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_andnot_si256(short1, quarter), _mm256_andnot_si256(short3, quarter)),
        _mm256_add_epi32(_mm256_andnot_si256(short5, quarter), _mm256_andnot_si256(short7, quarter)));
    const __m256i even = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_andnot_si256(short2, half_less_quarter),
                         _mm256_andnot_si256(short6, half_less_quarter)),
        _mm256_add_epi32(_mm256_andnot_si256(short4, step_less), _mm256_srai_epi32(step, 3)));
    const __m256i delta = _mm256_add_epi32(odd, even);
    predictor = _mm256_add_epi32(predictor, _mm256_sub_epi32(_mm256_xor_si256(delta, sign), sign));
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i up = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_andnot_si256(short4, _mm256_set1_epi32(3)), _mm256_andnot_si256(short5, two)),
        _mm256_add_epi32(_mm256_andnot_si256(short6, two), _mm256_andnot_si256(short7, two)));
    index = _mm256_add_epi32(index, _mm256_sub_epi32(up, _mm256_set1_epi32(1)));
    index = _mm256_min_epi32(_mm256_max_epi32(index, _mm256_setzero_si256()), _mm256_set1_epi32(MAX_STEP_INDEX));
    // Seven, less one for each threshold not reached (a mask is -1).
    const __m256i magnitude = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_add_epi32(short1, short2), _mm256_add_epi32(short3, short4)),
        _mm256_add_epi32(_mm256_add_epi32(short5, short6), _mm256_sub_epi32(short7, _mm256_set1_epi32(-7))));
    return _mm256_or_si256(magnitude, _mm256_and_si256(sign, _mm256_set1_epi32(8)));
}

// The samples come in through 8 by 8 transposes of 16-bit values, two at
// once in the halves of a register: each lane's 16 samples are a register,
// and after the unpacks register j holds sample j of every lane in its low
// half and sample 8 + j in its high half.
SORVEL_AVX2_INLINE void load_rows_avx2(const lane_step& step, step_rows<8>& rows) {
    for (int block = 0; block < STEP / 16; ++block) {
        __m256i a[8];
        for (int lane = 0; lane < 8; ++lane)
            a[lane] = _mm256_srai_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.in[lane] + 16 * block)), 4);
        __m256i t[8];
        for (int k = 0; k < 4; ++k) {
            t[2 * k] = _mm256_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
            t[2 * k + 1] = _mm256_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
        }
        __m256i u[8];
        for (int k = 0; k < 2; ++k) {
            u[4 * k] = _mm256_unpacklo_epi32(t[4 * k], t[4 * k + 2]);
            u[4 * k + 1] = _mm256_unpackhi_epi32(t[4 * k], t[4 * k + 2]);
            u[4 * k + 2] = _mm256_unpacklo_epi32(t[4 * k + 1], t[4 * k + 3]);
            u[4 * k + 3] = _mm256_unpackhi_epi32(t[4 * k + 1], t[4 * k + 3]);
        }
        for (int k = 0; k < 4; ++k) {
            const __m256i even = _mm256_unpacklo_epi64(u[k], u[k + 4]);
            const __m256i odd = _mm256_unpackhi_epi64(u[k], u[k + 4]);
            const int row = 16 * block + 2 * k;
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows.sample[row]),
                               _mm256_cvtepi16_epi32(_mm256_castsi256_si128(even)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows.sample[row + 1]),
                               _mm256_cvtepi16_epi32(_mm256_castsi256_si128(odd)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows.sample[row + 8]),
                               _mm256_cvtepi16_epi32(_mm256_extracti128_si256(even, 1)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows.sample[row + 9]),
                               _mm256_cvtepi16_epi32(_mm256_extracti128_si256(odd, 1)));
        }
    }
}

// The bytes go out eight rows at a time: packed to bytes, four rows of four
// lanes to each half of a register, gathered by lane with a byte shuffle and
// interleaved, so that each lane's eight bytes are one 64-bit unit.
SORVEL_AVX2_INLINE void store_rows_avx2(const lane_step& step, const step_rows<8>& rows) {
    // Within 16 bytes of four rows of four lanes (row r, lane l at 4r + l),
    // lane l's four rows to 4l..4l + 3.
    const __m256i by_lane =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14,
                         3, 7, 11, 15);
    for (int first = 0; first < STEP_BYTES; first += 8) {
        __m256i r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.byte[first + k]));
        const __m256i rows0123 = _mm256_shuffle_epi8(
            _mm256_packus_epi16(_mm256_packus_epi32(r[0], r[1]), _mm256_packus_epi32(r[2], r[3])), by_lane);
        const __m256i rows4567 = _mm256_shuffle_epi8(
            _mm256_packus_epi16(_mm256_packus_epi32(r[4], r[5]), _mm256_packus_epi32(r[6], r[7])), by_lane);
        // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7.
        const __m256i low = _mm256_unpacklo_epi32(rows0123, rows4567);
        const __m256i high = _mm256_unpackhi_epi32(rows0123, rows4567);
        const __m128i lanes01 = _mm256_castsi256_si128(low);
        const __m128i lanes45 = _mm256_extracti128_si256(low, 1);
        const __m128i lanes23 = _mm256_castsi256_si128(high);
        const __m128i lanes67 = _mm256_extracti128_si256(high, 1);
        const __m128i pairs[4] = {lanes01, lanes23, lanes45, lanes67};
        for (int pair = 0; pair < 4; ++pair) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(step.out[2 * pair] + first), pairs[pair]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(step.out[2 * pair + 1] + first),
                             _mm_unpackhi_epi64(pairs[pair], pairs[pair]));
        }
    }
}

}  // namespace

SORVEL_AVX2 void code_step_avx2(lane_step& step) {
    step_rows<8> rows;
    load_rows_avx2(step, rows);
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
    store_rows_avx2(step, rows);
}

// GCC 12's AVX-512 conversions and insertions start from a register left
// undefined on purpose, which its -Wuninitialized reports once inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The AVX-512 coder: 32 lanes of 16 bits. The 49 step sizes, padded to 64
// with the largest, fill two registers, and one two-register permute picks
// every lane's step size (the index's low six bits choose among the 64).
struct step_sizes_16 {
    alignas(64) std::int16_t value[64];
};

constexpr step_sizes_16 make_step_sizes_16() {
    step_sizes_16 padded{};
    for (int i = 0; i < 64; ++i)
        padded.value[i] = static_cast<std::int16_t>(step_sizes[i <= MAX_STEP_INDEX ? i : MAX_STEP_INDEX]);
    return padded;
}

constexpr step_sizes_16 STEP_SIZES_16 = make_step_sizes_16();

// A 32 by 32 transpose of 16-bit values in five rounds, each pairing the
// registers whose numbers differ in one bit: the first of a pair takes the
// low half of what the round interleaves, the second the high half. Across
// 128-bit quarters (register bits 3 and 4) a round swaps that bit of the
// register's number with the same bit of the value's place. Within quarters,
// unpacks of 16, 32 and 64-bit units on register bits 2, 1 and 0 take the
// place's bits 0 to 2 to the register's number, but leave the register's
// bits 2 and 0 in the place's bits 0 and 2: so register r is loaded into
// row loaded_at(r), which swaps its bits 0 and 2, and then row r's value at
// place p comes out in row p at place r.
constexpr int loaded_at(int r) { return (r & ~5) | ((r & 1) << 2) | ((r >> 2) & 1); }

template <int Bit>
SORVEL_AVX512_INLINE void transpose_round(__m512i* rows) {
    constexpr int d = 1 << Bit;
    for (int r = 0; r < 32; ++r) {
        if ((r & d) != 0) continue;
        const __m512i a = rows[r];
        const __m512i b = rows[r + d];
        if constexpr (Bit == 2) {
            rows[r] = _mm512_unpacklo_epi16(a, b);
            rows[r + d] = _mm512_unpackhi_epi16(a, b);
        } else if constexpr (Bit == 1) {
            rows[r] = _mm512_unpacklo_epi32(a, b);
            rows[r + d] = _mm512_unpackhi_epi32(a, b);
        } else if constexpr (Bit == 0) {
            rows[r] = _mm512_unpacklo_epi64(a, b);
            rows[r + d] = _mm512_unpackhi_epi64(a, b);
        } else if constexpr (Bit == 3) {
            // Quarters 0 and 2 of each, then 1 and 3, interleaved.
            const __m512i even = _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m512i odd = _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            rows[r] = _mm512_shuffle_i64x2(even, even, _MM_SHUFFLE(3, 1, 2, 0));
            rows[r + d] = _mm512_shuffle_i64x2(odd, odd, _MM_SHUFFLE(3, 1, 2, 0));
        } else {
            rows[r] = _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(1, 0, 1, 0));
            rows[r + d] = _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 2, 3, 2));
        }
    }
}

SORVEL_AVX512_INLINE void transpose_32(__m512i* rows) {
    transpose_round<4>(rows);
    transpose_round<3>(rows);
    transpose_round<2>(rows);
    transpose_round<1>(rows);
    transpose_round<0>(rows);
}

// One sample of each of 32 lanes: its code, the predictor and step index
// moved on. The greedy choice of the magnitude bits is the count of seven
// rising thresholds the distance reaches (a quarter, a half, three quarters
// of the step, the step, and the step and each of those), so the seven tests
// are made at once rather than one after the other; each threshold reached
// adds its rise over the one below to the predictor's change, and to the
// index's change the rise of 2 * magnitude - 6 from magnitude 4 on.
SORVEL_AVX512_INLINE __m512i code_sample_avx512(__m512i sizes_low, __m512i sizes_high, __m512i sample,
                                                __m512i& predictor, __m512i& index) {
    const __m512i step = _mm512_permutex2var_epi16(sizes_low, index, sizes_high);
    const __m512i diff = _mm512_sub_epi16(sample, predictor);
    const __mmask32 negative = _mm512_movepi16_mask(diff);
    const __m512i distance = _mm512_abs_epi16(diff);
    const __m512i half = _mm512_srai_epi16(step, 1);
    const __m512i quarter = _mm512_srai_epi16(step, 2);
    const __m512i three_quarters = _mm512_add_epi16(half, quarter);
    const __mmask32 reach1 = _mm512_cmpge_epi16_mask(distance, quarter);
    const __mmask32 reach2 = _mm512_cmpge_epi16_mask(distance, half);
    const __mmask32 reach3 = _mm512_cmpge_epi16_mask(distance, three_quarters);
    const __mmask32 reach4 = _mm512_cmpge_epi16_mask(distance, step);
    const __mmask32 reach5 = _mm512_cmpge_epi16_mask(distance, _mm512_add_epi16(step, quarter));
    const __mmask32 reach6 = _mm512_cmpge_epi16_mask(distance, _mm512_add_epi16(step, half));
    const __mmask32 reach7 = _mm512_cmpge_epi16_mask(distance, _mm512_add_epi16(step, three_quarters));
    // Rises: a quarter at thresholds 1, 3, 5 and 7; a half less a quarter at
    // 2 and 6; the step less three quarters at 4.
    const __m512i half_less_quarter = _mm512_sub_epi16(half, quarter);
    const __m512i step_less = _mm512_sub_epi16(step, three_quarters);
    const __m512i odd = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach1, quarter), _mm512_maskz_mov_epi16(reach3, quarter)),
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach5, quarter), _mm512_maskz_mov_epi16(reach7, quarter)));
    const __m512i even = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach2, half_less_quarter),
                         _mm512_maskz_mov_epi16(reach6, half_less_quarter)),
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach4, step_less), _mm512_srai_epi16(step, 3)));
    const __m512i delta = _mm512_add_epi16(odd, even);
    predictor = _mm512_mask_blend_epi16(negative, _mm512_add_epi16(predictor, delta), _mm512_sub_epi16(predictor, delta));
    const __m512i two = _mm512_set1_epi16(2);
    const __m512i up = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach4, _mm512_set1_epi16(3)), _mm512_maskz_mov_epi16(reach5, two)),
        _mm512_add_epi16(_mm512_maskz_mov_epi16(reach6, two), _mm512_maskz_mov_epi16(reach7, two)));
    index = _mm512_min_epi16(
        _mm512_max_epi16(_mm512_add_epi16(index, _mm512_sub_epi16(up, _mm512_set1_epi16(1))), _mm512_setzero_si512()),
        _mm512_set1_epi16(MAX_STEP_INDEX));
    // The magnitude's bits: 4 from threshold 4; 2 from 2 short of 4, and 6;
    // 1 from each odd threshold whose next is not reached.
    const __mmask32 bit2 = _kor_mask32(_kandn_mask32(reach4, reach2), reach6);
    const __mmask32 bit1 = _kor_mask32(_kor_mask32(_kandn_mask32(reach2, reach1), _kandn_mask32(reach4, reach3)),
                                       _kor_mask32(_kandn_mask32(reach6, reach5), reach7));
    const __m512i low_bits =
        _mm512_or_si512(_mm512_maskz_mov_epi16(bit2, two), _mm512_maskz_mov_epi16(bit1, _mm512_set1_epi16(1)));
    const __m512i high_bits = _mm512_or_si512(_mm512_maskz_mov_epi16(reach4, _mm512_set1_epi16(4)),
                                              _mm512_maskz_mov_epi16(negative, _mm512_set1_epi16(8)));
    return _mm512_or_si512(low_bits, high_bits);
}

}  // namespace

// The samples come in and the bytes go out through the transpose: each
// lane's 64 samples are two registers of 32, and half a step's rows are one
// transpose of 32 lanes' registers; the step's bytes, a 16-bit value each,
// are transposed back and narrowed to 32 bytes a lane.
SORVEL_AVX512 void code_step_avx512(lane_step& step) {
    constexpr int LANES = 32;
    static_assert(MAX_LANES >= LANES && STEP == 2 * LANES && STEP_BYTES == LANES);
    alignas(64) std::int16_t samples[STEP][LANES];
    alignas(64) std::int16_t bytes[STEP_BYTES][LANES];
    for (int half = 0; half < 2; ++half) {
        __m512i rows[LANES];
        for (int lane = 0; lane < LANES; ++lane)
            rows[loaded_at(lane)] = _mm512_srai_epi16(_mm512_loadu_si512(step.in[lane] + LANES * half), 4);
        transpose_32(rows);
        for (int i = 0; i < LANES; ++i) _mm512_store_si512(samples[LANES * half + i], rows[i]);
    }
    const __m512i sizes_low = _mm512_load_si512(STEP_SIZES_16.value);
    const __m512i sizes_high = _mm512_load_si512(STEP_SIZES_16.value + 32);
    __m512i predictor = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(_mm512_loadu_si512(step.predictor))),
                                   _mm512_cvtepi32_epi16(_mm512_loadu_si512(step.predictor + 16)), 1);
    __m512i index =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(_mm512_loadu_si512(step.step_index))),
                           _mm512_cvtepi32_epi16(_mm512_loadu_si512(step.step_index + 16)), 1);
    for (int k = 0; k < STEP_BYTES; ++k) {
        const __m512i high = code_sample_avx512(sizes_low, sizes_high, _mm512_load_si512(samples[2 * k]), predictor, index);
        const __m512i low =
            code_sample_avx512(sizes_low, sizes_high, _mm512_load_si512(samples[2 * k + 1]), predictor, index);
        _mm512_store_si512(bytes[k], _mm512_or_si512(_mm512_slli_epi16(high, 4), low));
    }
    _mm512_storeu_si512(step.predictor, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(predictor)));
    _mm512_storeu_si512(step.predictor + 16, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(predictor, 1)));
    _mm512_storeu_si512(step.step_index, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(index)));
    _mm512_storeu_si512(step.step_index + 16, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(index, 1)));
    __m512i rows[LANES];
    for (int k = 0; k < STEP_BYTES; ++k) rows[loaded_at(k)] = _mm512_load_si512(bytes[k]);
    transpose_32(rows);
    for (int lane = 0; lane < LANES; ++lane)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(step.out[lane]), _mm512_cvtepi16_epi8(rows[lane]));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool avx2_lanes_run() { return false; }
bool avx512_lanes_run() { return false; }
void code_step_avx2(lane_step&) {}
void code_step_avx512(lane_step&) {}

#endif

}  // namespace sorvel::codec::detail

// Two SHA-256 digests worked out side by side. The processor's SHA
// instructions take several cycles each to give their result, and one
// message's rounds depend on each other: two messages interleaved keep
// the unit busy, and cost little more than one. Where the instructions are
// missing, the digests are worked out one after the other.
#include <cstdint>
#include <cstring>

#include "door/host/posted_file.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZEB_SHA_INSTRUCTIONS 1
#define ZEB_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#endif

namespace zeb {

#ifdef ZEB_SHA_INSTRUCTIONS
namespace {

constexpr size_t kBlock = 64;

alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

bool HasShaInstructions() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// A message cut into the blocks the hash takes: its own whole blocks, then
// one or two blocks of its tail, the padding and its length in bits.
class Blocks {
 public:
  Blocks(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)) {
    whole_ = size / kBlock;
    const size_t rest = size % kBlock;
    std::memcpy(tail_, data_ + whole_ * kBlock, rest);
    tail_[rest] = 0x80;
    const size_t tail_blocks = rest + 1 + 8 <= kBlock ? 1 : 2;
    std::memset(tail_ + rest + 1, 0, tail_blocks * kBlock - rest - 1 - 8);
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) {
      tail_[tail_blocks * kBlock - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    count_ = whole_ + tail_blocks;
  }
  size_t count() const { return count_; }
  const uint8_t* operator[](size_t i) const {
    return i < whole_ ? data_ + i * kBlock : tail_ + (i - whole_) * kBlock;
  }

 private:
  const uint8_t* data_;
  size_t whole_ = 0;
  size_t count_ = 0;
  uint8_t tail_[2 * kBlock];
};

// The state as the instructions hold it: ABEF and CDGH.
struct State {
  __m128i abef;
  __m128i cdgh;
};

ZEB_SHA_TARGET State Load(const uint32_t* words) {
  const __m128i dcba =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), 0xB1);
  const __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4)), 0x1B);
  return {_mm_alignr_epi8(dcba, efgh, 8), _mm_blend_epi16(efgh, dcba, 0xF0)};
}

ZEB_SHA_TARGET void Store(const State& state, uint32_t* words) {
  const __m128i feba = _mm_shuffle_epi32(state.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(state.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// The message words of one block, four at a time, as the rounds go.
struct Schedule {
  __m128i words[4];
};

// The words of group `group` (0 to 15): the first four are the block's own
// (see Start), each later one follows from the four before it.
ZEB_SHA_TARGET __m128i NextWords(Schedule& s, int group) {
  if (group < 4) return s.words[group];
  __m128i& oldest = s.words[group & 3];
  const __m128i next = _mm_sha256msg2_epu32(
      _mm_add_epi32(_mm_sha256msg1_epu32(oldest, s.words[(group + 1) & 3]),
                    _mm_alignr_epi8(s.words[(group + 3) & 3], s.words[(group + 2) & 3], 4)),
      s.words[(group + 3) & 3]);
  oldest = next;
  return next;
}

// The block's 16 words in the order the instructions take them.
ZEB_SHA_TARGET void Start(Schedule& s, const uint8_t* block) {
  const __m128i order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  for (int i = 0; i < 4; ++i) {
    s.words[i] =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), order);
  }
}

// Four rounds with the message words `words` of group `group`.
ZEB_SHA_TARGET void Rounds(State& state, __m128i words, int group) {
  __m128i sum = _mm_add_epi32(
      words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
  state.cdgh = _mm_sha256rnds2_epu32(state.cdgh, state.abef, sum);
  sum = _mm_shuffle_epi32(sum, 0x0E);
  state.abef = _mm_sha256rnds2_epu32(state.abef, state.cdgh, sum);
}

ZEB_SHA_TARGET void CompressOne(State& state, const uint8_t* block) {
  const State before = state;
  Schedule s;
  Start(s, block);
  for (int group = 0; group < 16; ++group) Rounds(state, NextWords(s, group), group);
  state.abef = _mm_add_epi32(state.abef, before.abef);
  state.cdgh = _mm_add_epi32(state.cdgh, before.cdgh);
}

ZEB_SHA_TARGET void CompressTwo(State& a, const uint8_t* a_block, State& b,
                                const uint8_t* b_block) {
  const State a_before = a;
  const State b_before = b;
  Schedule sa;
  Schedule sb;
  Start(sa, a_block);
  Start(sb, b_block);
  for (int group = 0; group < 16; ++group) {
    const __m128i a_words = NextWords(sa, group);
    const __m128i b_words = NextWords(sb, group);
    Rounds(a, a_words, group);
    Rounds(b, b_words, group);
  }
  a.abef = _mm_add_epi32(a.abef, a_before.abef);
  a.cdgh = _mm_add_epi32(a.cdgh, a_before.cdgh);
  b.abef = _mm_add_epi32(b.abef, b_before.abef);
  b.cdgh = _mm_add_epi32(b.cdgh, b_before.cdgh);
}

ZEB_SHA_TARGET void DigestOf(const State& state, Sha256Digest& digest) {
  uint32_t words[8];
  Store(state, words);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(words[i] >> (24 - 8 * k));
  }
}

ZEB_SHA_TARGET void TwoWithInstructions(const void* a_data, size_t a_size, const void* b_data,
                                        size_t b_size, Sha256Digest& a_digest,
                                        Sha256Digest& b_digest) {
  const Blocks a_blocks(a_data, a_size);
  const Blocks b_blocks(b_data, b_size);
  State a = Load(kInitialState);
  State b = Load(kInitialState);
  size_t i = 0;
  for (; i < a_blocks.count() && i < b_blocks.count(); ++i) {
    CompressTwo(a, a_blocks[i], b, b_blocks[i]);
  }
  for (size_t k = i; k < a_blocks.count(); ++k) CompressOne(a, a_blocks[k]);
  for (size_t k = i; k < b_blocks.count(); ++k) CompressOne(b, b_blocks[k]);
  DigestOf(a, a_digest);
  DigestOf(b, b_digest);
}

}  // namespace
#endif

void Sha256Two(const void* a_data, size_t a_size, const void* b_data, size_t b_size,
               Sha256Digest& a_digest, Sha256Digest& b_digest) {
#ifdef ZEB_SHA_INSTRUCTIONS
  static const bool instructions = HasShaInstructions();
  if (instructions) {
    TwoWithInstructions(a_data, a_size, b_data, b_size, a_digest, b_digest);
    return;
  }
#endif
  a_digest = Sha256Of(a_data, a_size);
  b_digest = Sha256Of(b_data, b_size);
}

}  // namespace zeb

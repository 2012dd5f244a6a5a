/*
 * Resizes packed 8-bit RGB pictures, averaging the covered area when a side shrinks and
 * interpolating linearly when it grows. make_taps works out, for each side on its own, which
 * source pixels feed a target pixel and with what weight. blend_rows then mixes source rows into
 * one 16-bit row, and blend_columns turns that into a finished target row. resize_rgb does this
 * for a picture held in memory, while RowSampler takes source rows one by one and keeps just the
 * few that the next target row needs.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/image.h"

namespace {

constexpr int WEIGHT_BITS = 14;
// 1.0 in fixed point, 16384. Full-scale sums stay within 32 bits in both passes: the larger is
// 65280 * 16384, about 1.07 billion.
constexpr int32_t WEIGHT_ONE = 1 << WEIGHT_BITS;

// Per target index along one side: the first source index and fixed-point weights summing to
// WEIGHT_ONE, `stride` weights a target (unused ones are 0).
struct Taps {
  // The weights of target i start at i * stride and apply to the source indices from first[i] on.
  std::vector<uint32_t> first;
  std::vector<int32_t> weights;
  uint32_t stride = 1;
};

// Needs a source of at least 1, as source - 1 would wrap around at 0; the callers see to that.
Taps make_taps(uint32_t source, uint32_t target) {
  Taps taps;
  taps.first.resize(target);
  if (target <= source) {
    const double scale = double(source) / target;
    // A span that starts partway into a pixel can touch one more than its rounded-up length: 2.5
    // wide from 0.9 to 3.4 touches pixels 0 to 3, so 4.
    taps.stride = uint32_t(std::ceil(scale)) + 1;
    taps.weights.assign(size_t(target) * taps.stride, 0);
    for (uint32_t i = 0; i < target; ++i) {
      const double lo = i * scale, hi = std::min(double(source), (i + 1) * scale);
      const uint32_t first = std::min(uint32_t(lo), source - 1);
      taps.first[i] = first;
      int32_t* w = &taps.weights[size_t(i) * taps.stride];
      int32_t sum = 0, largest = 0;
      for (uint32_t j = first, k = 0; j < source && double(j) < hi && k < taps.stride; ++j, ++k) {
        // The part of source pixel j that lies inside the target's span. For 5 to 2 the first span
        // is 0 to 2.5, so pixels 0, 1 and 2 count 1, 1 and 0.5, or 6554, 6554 and 3277 once
        // scaled.
        const double cover = std::min(hi, double(j) + 1) - std::max(lo, double(j));
        w[k] = int32_t(std::lround(cover / scale * WEIGHT_ONE));
        sum += w[k];
        if (w[k] > w[largest]) largest = int32_t(k);
      }
      // Rounding can miss WEIGHT_ONE, which would shift the brightness of flat areas. The largest
      // weight takes the difference, where it shows least: the 16385 of the example above turns
      // its first 6554 into 6553.
      w[largest] += WEIGHT_ONE - sum;
    }
  } else {
    taps.stride = 2;
    taps.weights.assign(size_t(target) * 2, 0);
    const double scale = double(source) / target;
    for (uint32_t i = 0; i < target; ++i) {
      // Lines up pixel centres instead of left edges. For 2 to 4 the positions are -0.25, 0.25,
      // 0.75 and 1.25, and the clamp below turns the outer two into 0 and 1.
      double x = (i + 0.5) * scale - 0.5;
      x = std::clamp(x, 0.0, double(source - 1));
      uint32_t first = uint32_t(x);
      // Keeps a right neighbour inside the source. At position 1 of 2 pixels, first becomes 0 and
      // frac 1, so all the weight falls on the right one. A single source pixel has no neighbour
      // and takes the full weight itself.
      if (first >= source - 1) first = source > 1 ? source - 2 : 0;
      const double frac = source > 1 ? x - first : 0.0;
      taps.first[i] = first;
      const int32_t right = int32_t(std::lround(frac * WEIGHT_ONE));
      taps.weights[size_t(i) * 2] = WEIGHT_ONE - right;
      taps.weights[size_t(i) * 2 + 1] = source > 1 ? right : 0;
    }
  }
  // Trim the stride to the widest tap actually used.
  uint32_t used = 1;
  // For 4 to 2 the stride starts at 3 but the weights are 8192, 8192, 0, so 2 is enough. Trimming
  // must come before the shift below: it brings the stride down to at most `source`, so the start
  // cannot drop below 0.
  for (uint32_t i = 0; i < target; ++i)
    for (uint32_t k = 0; k < taps.stride; ++k)
      if (taps.weights[size_t(i) * taps.stride + k] != 0) used = std::max(used, k + 1);
  if (used < taps.stride) {
    std::vector<int32_t> trimmed(size_t(target) * used);
    for (uint32_t i = 0; i < target; ++i)
      std::copy_n(&taps.weights[size_t(i) * taps.stride], used, &trimmed[size_t(i) * used]);
    taps.weights = std::move(trimmed);
    taps.stride = used;
  }
  // Keep every tap inside the source: near the end, move the start back and the weights along.
  for (uint32_t i = 0; i < target; ++i) {
    const uint32_t end = taps.first[i] + taps.stride;
    if (end <= source) continue;
    const uint32_t shift = end - source;
    int32_t* w = &taps.weights[size_t(i) * taps.stride];
    // Runs from the top down so that no weight is overwritten before it is copied. For 5 to 3 the
    // last target starts at 3 with 6554, 9830, 0; it becomes 0, 6554, 9830 starting at 2.
    for (uint32_t k = taps.stride; k-- > shift;) w[k] = w[k - shift];
    for (uint32_t k = 0; k < shift; ++k) w[k] = 0;
    taps.first[i] -= shift;
  }
  return taps;
}

// The two inner loops of the box sampler, where nearly all of its time goes; written so the
// compiler can vectorise them.
#define HOT_LOOP __attribute__((optimize("O3")))

// One row of 16-bit samples (8 extra bits) from `taps` source rows weighted by `w`.
HOT_LOOP void blend_rows(const uint8_t* const* rows, const int32_t* w, uint32_t taps, size_t n, uint16_t* out) {
  // Drops 6 of the 14 weight bits and keeps 8 as extra precision for the second pass, so 200 comes
  // out as 51200. HALF makes the shift round to nearest.
  constexpr int DOWN = WEIGHT_BITS - 8;
  constexpr uint32_t HALF = 1u << (DOWN - 1);
  switch (taps) {
    case 1:
      // A single tap has the full weight, so a shift gives the same result as the multiplication.
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t(rows[0][i] << 8);
      return;
    case 2: {
      const uint32_t w0 = w[0], w1 = w[1];
      const uint8_t *r0 = rows[0], *r1 = rows[1];
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((r0[i] * w0 + r1[i] * w1 + HALF) >> DOWN);
      return;
    }
    case 3: {
      const uint32_t w0 = w[0], w1 = w[1], w2 = w[2];
      const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((r0[i] * w0 + r1[i] * w1 + r2[i] * w2 + HALF) >> DOWN);
      return;
    }
    default: {
      // Kept per thread so that a new row does not need a new allocation. It starts at HALF, which
      // puts the rounding into the sum.
      thread_local std::vector<uint32_t> acc;
      acc.assign(n, HALF);
      for (uint32_t k = 0; k < taps; ++k) {
        const uint32_t wk = uint32_t(w[k]);
        const uint8_t* r = rows[k];
        uint32_t* a = acc.data();
        for (size_t i = 0; i < n; ++i) a[i] += r[i] * wk;
      }
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t(acc[i] >> DOWN);
    }
  }
}

// One target row from a row of 16-bit samples.
template <uint32_t TAPS>
HOT_LOOP void blend_columns_fixed(const uint16_t* mid, const Taps& tx, uint32_t width, uint8_t* out) {
  // Removes the 14 weight bits and the 8 extra bits of the first pass together. The sums start at
  // half of that unit to round to nearest.
  constexpr int SHIFT = WEIGHT_BITS + 8;
  for (uint32_t x = 0; x < width; ++x) {
    const uint16_t* p = mid + size_t(tx.first[x]) * 3;
    // Steps by TAPS, so the table's stride must equal it; blend_columns picks the matching
    // instance.
    const int32_t* w = &tx.weights[size_t(x) * TAPS];
    uint32_t r = 1u << (SHIFT - 1), g = r, b = r;
    for (uint32_t k = 0; k < TAPS; ++k) {
      const uint32_t wk = uint32_t(w[k]);
      r += p[k * 3 + 0] * wk;
      g += p[k * 3 + 1] * wk;
      b += p[k * 3 + 2] * wk;
    }
    out[x * 3 + 0] = uint8_t(std::min<uint32_t>(255, r >> SHIFT));
    out[x * 3 + 1] = uint8_t(std::min<uint32_t>(255, g >> SHIFT));
    out[x * 3 + 2] = uint8_t(std::min<uint32_t>(255, b >> SHIFT));
  }
}

void blend_columns(const uint16_t* mid, const Taps& tx, uint32_t width, uint8_t* out) {
  // Small strides get a loop whose length is known at compile time; wider ones use the general
  // loop below with 64-bit sums.
  switch (tx.stride) {
    case 1: return blend_columns_fixed<1>(mid, tx, width, out);
    case 2: return blend_columns_fixed<2>(mid, tx, width, out);
    case 3: return blend_columns_fixed<3>(mid, tx, width, out);
    case 4: return blend_columns_fixed<4>(mid, tx, width, out);
  }
  constexpr int SHIFT = WEIGHT_BITS + 8;
  for (uint32_t x = 0; x < width; ++x) {
    const uint16_t* p = mid + size_t(tx.first[x]) * 3;
    const int32_t* w = &tx.weights[size_t(x) * tx.stride];
    uint64_t r = 1u << (SHIFT - 1), g = r, b = r;
    for (uint32_t k = 0; k < tx.stride; ++k) {
      r += uint64_t(p[k * 3 + 0]) * uint32_t(w[k]);
      g += uint64_t(p[k * 3 + 1]) * uint32_t(w[k]);
      b += uint64_t(p[k * 3 + 2]) * uint32_t(w[k]);
    }
    out[x * 3 + 0] = uint8_t(std::min<uint64_t>(255, r >> SHIFT));
    out[x * 3 + 1] = uint8_t(std::min<uint64_t>(255, g >> SHIFT));
    out[x * 3 + 2] = uint8_t(std::min<uint64_t>(255, b >> SHIFT));
  }
}

// Vertical pass first, one target row at a time: only one intermediate row is ever held.
// Source rows lie `stride` bytes apart (0: packed).
Image resize_rgb(const uint8_t* source, uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height,
                 size_t stride = 0) {
  width = std::max<uint32_t>(1, width);
  height = std::max<uint32_t>(1, height);
  Image out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  // An empty source gives a black picture of the requested size.
  if (source_width == 0 || source_height == 0) return out;
  const size_t source_row = size_t(source_width) * 3;
  if (stride == 0) stride = source_row;
  if (source_width == width && source_height == height) {
    // Copied row by row because source rows may have padding between them, while the result is
    // packed.
    for (uint32_t y = 0; y < height; ++y) std::copy_n(source + y * stride, source_row, out.rgb.data() + y * source_row);
    return out;
  }
  const Taps tx = make_taps(source_width, width);
  const Taps ty = make_taps(source_height, height);
  std::vector<uint16_t> mid(source_row);
  std::vector<const uint8_t*> rows(ty.stride);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t k = 0; k < ty.stride; ++k) rows[k] = source + size_t(ty.first[y] + k) * stride;
    blend_rows(rows.data(), &ty.weights[size_t(y) * ty.stride], ty.stride, source_row, mid.data());
    blend_columns(mid.data(), tx, width, out.rgb.data() + size_t(y) * width * 3);
  }
  return out;
}

}  // namespace

// What is kept between add_row calls. `received` is the number of source rows taken so far, and
// `emitted` is the next target row to write.
struct RowSampler::State {
  uint32_t source_width, source_height;
  Taps tx, ty;
  Image out;
  std::vector<uint8_t> ring;  // the last ty.stride source rows
  std::vector<uint16_t> mid;
  std::vector<const uint8_t*> rows;
  uint32_t received = 0, emitted = 0;
};

RowSampler::RowSampler(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  width = std::max<uint32_t>(1, width);
  height = std::max<uint32_t>(1, height);
  s.source_width = std::max<uint32_t>(1, source_width);
  s.source_height = std::max<uint32_t>(1, source_height);
  s.out = Image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  s.tx = make_taps(s.source_width, width);
  s.ty = make_taps(s.source_height, height);
  const size_t source_row = size_t(s.source_width) * 3;
  s.ring.resize(s.ty.stride * source_row);
  s.mid.resize(source_row);
  s.rows.resize(s.ty.stride);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it. A
// sampler that was moved from has no state left and must not be given rows.
RowSampler::RowSampler(RowSampler&&) noexcept = default;
RowSampler& RowSampler::operator=(RowSampler&&) noexcept = default;
RowSampler::~RowSampler() = default;

// Rows must come from top to bottom, each with the full source width; rows beyond the source
// height are ignored.
void RowSampler::add_row(const uint8_t* rgb) {
  State& s = *state_;
  if (s.received >= s.source_height) return;
  const size_t source_row = size_t(s.source_width) * 3;
  const uint32_t stride = s.ty.stride;
  const uint32_t row = s.received++;
  // Overwrites the oldest row in the ring, which no later target row needs because the start
  // indices do not decrease.
  std::copy_n(rgb, source_row, s.ring.data() + size_t(row % stride) * source_row);
  // Every target row whose last tap is this row: its taps are the rows the ring holds.
  while (s.emitted < s.out.height && s.ty.first[s.emitted] + stride - 1 <= row) {
    // One source row can finish several target rows or none. For 5 to 3 rows the stride is 3 and
    // the starts are 0, 1 and 2, so targets finish after source rows 2, 3 and 4.
    const uint32_t y = s.emitted++;
    // Puts the ring back in source order: rows 2, 3 and 4 lie in slots 2, 0 and 1 when the stride
    // is 3.
    for (uint32_t k = 0; k < stride; ++k) s.rows[k] = s.ring.data() + size_t((s.ty.first[y] + k) % stride) * source_row;
    blend_rows(s.rows.data(), &s.ty.weights[size_t(y) * stride], stride, source_row, s.mid.data());
    blend_columns(s.mid.data(), s.tx, s.out.width, s.out.rgb.data() + size_t(y) * s.out.width * 3);
  }
}

// Gives the picture away, so this is the last call on a sampler. Target rows whose source rows did
// not arrive are still black.
Image RowSampler::finish() && { return std::move(state_->out); }

size_t RowSampler::held_bytes(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height) {
  const uint64_t source_row = uint64_t(std::max<uint32_t>(1, source_width)) * 3;
  // The ratio rounded down plus 3 covers the widest stride make_taps can give. For 6000x4000 to
  // 300x200 that is 23 rows of 18000 bytes, and 474000 bytes in total, without the target picture.
  const uint64_t rows = uint64_t(std::max<uint32_t>(1, source_height)) / std::max<uint32_t>(1, height) + 3;
  // The ring, the 16-bit row, the taps of both sides.
  return size_t(rows * source_row + source_row * 2 + (uint64_t(width) + height) * 48);
}

Image resize_box(const Image& source, uint32_t width, uint32_t height) {
  return resize_rgb(source.rgb.data(), source.width, source.height, width, height);
}

Image resize_rows(const uint8_t* rgb, size_t stride, uint32_t source_width, uint32_t source_height, uint32_t width,
                  uint32_t height) {
  return resize_rgb(rgb, source_width, source_height, width, height, stride);
}

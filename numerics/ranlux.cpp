// RANLUX: the subtract-with-borrow generator with lags 24 and 10 and base
// 2^24, in single precision, with luxury levels that discard p - 24 steps
// after every 24 numbers delivered. Five entry points share one saved state.
#include "numerics/ranlux.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "detail/ranlux_state.hpp"
#include "io/console.hpp"
#include "io/format.hpp"

namespace ul {

namespace detail {
namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr i32 kDefaultSeed = 314159265;
constexpr i32 kMaxLuxury = 4;
constexpr i32 kMaxP = 2000;
constexpr i64 kGiga = 1000000000;
// Steps discarded after every 24 numbers at luxury levels 0 to 4 (p = 24,
// 48, 97, 223, 389).
constexpr i32 ndskip[5] = {0, 24, 73, 199, 365};

// The saved state. Arrays are indexed 1..24 (entry 0 unused), as are the
// lag positions i24 and j24 and the 25 integers of the external form.
struct State {
  float seeds[25] = {};
  i32 i24 = 24;
  i32 j24 = 10;
  i32 next[25] = {0, 24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  float carry = 0.0f;
  i32 luxlev = 3;
  i32 nskip = 0;
  i32 in24 = 0;
  i32 kount = 0;
  i32 mkount = 0;
  float twom24 = 0.0f;
  float twom12 = 0.0f;
  bool notyet = true;
  i32 inseed = 0;
};

State g;

// The state is one generator for the whole process; every entry point holds
// this lock for its whole call, so that calls from several threads take
// numbers one after another and never tear the state.
std::mutex g_lock;

// One generator step: u = x(i-10) - x(i-24) - carry, taken mod 1 with the
// borrow kept in carry. Every value is a multiple of 2^-24, so the step is
// exact in single precision.
inline float step() {
  float u = (g.seeds[g.j24] - g.seeds[g.i24]) - g.carry;
  if (u < 0.0f) {
    u += 1.0f;
    g.carry = g.twom24;
  } else {
    g.carry = 0.0f;
  }
  g.seeds[g.i24] = u;
  g.i24 = g.next[g.i24];
  g.j24 = g.next[g.j24];
  return u;
}

// The lag pointers step down cyclically: next(i) = i - 1, next(1) = 24.
void set_next() {
  for (i32 i = 2; i <= 24; ++i) g.next[i] = i - 1;
  g.next[1] = 24;
}

// Seeds the 24 lagged values from the integer s through the multiplicative
// congruential generator s <- 40014 s mod 2147483563 (Schrage's method, so
// no product overflows 32 bits), keeping each s mod 2^24.
void seed_from(i32 s) {
  i32 iseeds[25] = {};
  g.twom24 = 1.0f;
  for (i32 i = 1; i <= 24; ++i) {
    g.twom24 = g.twom24 * 0.5f;
    const i32 k = s / 53668;
    s = 40014 * (s - k * 53668) - k * 12211;
    if (s < 0) s = s + 2147483563;
    iseeds[i] = s % 16777216;
  }
  g.twom12 = g.twom24 * 4096.0f;
  for (i32 i = 1; i <= 24; ++i) g.seeds[i] = static_cast<float>(iseeds[i]) * g.twom24;
  set_next();
  g.i24 = 24;
  g.j24 = 10;
  g.carry = 0.0f;
  if (g.seeds[24] == 0.0f) g.carry = g.twom24;
}

void default_initialization() {
  g.notyet = false;
  const i32 s = kDefaultSeed;
  g.inseed = s;
  static const io::Format init_fmt("(A,I12)");
  io::console_record(init_fmt, {" RANLUX DEFAULT INITIALIZATION: ", s});
  g.luxlev = 3;
  g.nskip = ndskip[3];
  g.in24 = 0;
  g.kount = 0;
  g.mkount = 0;
  static const io::Format level_fmt("(A,I2,A,I4)");
  io::console_record(level_fmt, {" RANLUX DEFAULT LUXURY LEVEL =  ", g.luxlev, "      p =", g.nskip + 24});
  seed_from(s);
}

// Adds n to the step count, carrying whole multiples of 10^9 into mkount.
// For any call that advances fewer than 10^9 steps this carries at most once;
// larger advances (which would overflow the 32-bit count) carry in full.
void add_to_count(i64 n) {
  i64 k = static_cast<i64>(g.kount) + n;
  while (k > 999999999) {
    g.mkount = g.mkount + 1;
    k -= kGiga;
  }
  g.kount = static_cast<i32>(k);
}

}  // namespace
}  // namespace detail

void RANLUX(float* values, std::int32_t count) {
  using namespace detail;
  const std::lock_guard<std::mutex> hold(g_lock);
  if (g.notyet) default_initialization();
  // A count of zero or below delivers nothing and leaves the counts as they are.
  if (count <= 0) return;
  i64 skipped = 0;
  for (i32 n = 0; n < count; ++n) {
    const float u = step();
    values[n] = u;
    // Small numbers get the next lagged value as extra low-order bits, and
    // none is ever exactly 0.
    if (u < g.twom12) {
      values[n] = values[n] + g.twom24 * g.seeds[g.j24];
      if (values[n] == 0.0f) values[n] = g.twom24 * g.twom24;
    }
    g.in24 = g.in24 + 1;
    if (g.in24 == 24) {
      // End of a group of 24: discard nskip steps (the luxury).
      g.in24 = 0;
      skipped += g.nskip;
      for (i32 isk = 0; isk < g.nskip; ++isk) step();
    }
  }
  add_to_count(skipped + count);
}

void RLUXGO(std::int32_t level, std::int32_t seed, std::int32_t k, std::int32_t m) {
  using namespace detail;
  const std::lock_guard<std::mutex> hold(g_lock);
  // Luxury level 0..4, or p itself for 24..2000 (mapped back to its level
  // when it is one of the five p values); a negative level means the default 3.
  if (level < 0) {
    g.luxlev = 3;
  } else if (level <= kMaxLuxury) {
    g.luxlev = level;
  } else if (level < 24 || level > kMaxP) {
    g.luxlev = kMaxLuxury;
    static const io::Format fmt("(A,I7)");
    io::console_record(fmt, {" RANLUX ILLEGAL LUXURY RLUXGO: ", level});
  } else {
    g.luxlev = level;
    for (i32 i = 0; i <= kMaxLuxury; ++i)
      if (level == ndskip[i] + 24) g.luxlev = i;
  }
  if (g.luxlev <= kMaxLuxury) {
    g.nskip = ndskip[g.luxlev];
    static const io::Format fmt("(A,I2,A,I4)");
    io::console_record(fmt, {" RANLUX LUXURY LEVEL SET BY RLUXGO :", g.luxlev, "     P=", g.nskip + 24});
  } else {
    g.nskip = g.luxlev - 24;
    static const io::Format fmt("(A,I5)");
    io::console_record(fmt, {" RANLUX P-VALUE SET BY RLUXGO TO:", g.luxlev});
  }
  g.in24 = 0;

  static const io::Format text_fmt("(A)");
  if (seed < 0) io::console_record(text_fmt, {" Illegal initialization by RLUXGO, negative input seed"});
  i32 s = kDefaultSeed;
  if (seed > 0) {
    s = seed;
    static const io::Format fmt("(A,3I12)");
    io::console_record(fmt, {" RANLUX INITIALIZED BY RLUXGO FROM SEEDS", seed, k, m});
  } else {
    io::console_record(text_fmt, {" RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED"});
  }
  g.inseed = s;
  g.notyet = false;
  seed_from(s);

  // Skip ahead k + m*10^9 steps, then place in24 within the group of p.
  g.kount = k;
  g.mkount = m;
  if (static_cast<i64>(k) + static_cast<i64>(m) == 0) return;
  for (i64 iouter = 1; iouter <= static_cast<i64>(m) + 1; ++iouter) {
    const i64 inner = iouter <= m ? kGiga : static_cast<i64>(k);
    for (i64 isk = 0; isk < inner; ++isk) step();
  }
  const i64 p = g.nskip + 24;
  i64 in24 = g.kount % p;
  if (g.mkount > 0) in24 = (static_cast<i64>(g.mkount) * (kGiga % p) + in24) % p;
  g.in24 = static_cast<i32>(in24);
  if (g.in24 > 23) {
    // The count falls inside a discarded stretch of this level.
    static const io::Format fmt("(A/A,3I11,A,I5)");
    io::console_record(fmt, {"  Error in RESTARTING with RLUXGO:", "  The values", seed, k, m,
                             " cannot occur at luxury level", g.luxlev});
    g.in24 = 0;
  }
}

void RLUXIN(std::span<const std::int32_t, 25> state) {
  using namespace detail;
  const std::lock_guard<std::mutex> hold(g_lock);
  g.notyet = false;
  g.twom24 = 1.0f;
  for (i32 i = 1; i <= 24; ++i) g.twom24 = g.twom24 * 0.5f;
  set_next();
  g.twom12 = g.twom24 * 4096.0f;

  static const io::Format head_fmt("(A)");
  io::console_record(head_fmt, {" FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:"});
  const auto& s = state;
  static const io::Format list_fmt("(5X,5I12)");
  io::console_record(list_fmt,
                     {s[0],  s[1],  s[2],  s[3],  s[4],  s[5],  s[6],  s[7],  s[8],  s[9],  s[10], s[11], s[12],
                      s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23], s[24]});

  for (i32 i = 1; i <= 24; ++i) g.seeds[i] = static_cast<float>(state[i - 1]) * g.twom24;
  g.carry = state[24] < 0 ? g.twom24 : 0.0f;
  const i64 d = std::llabs(static_cast<i64>(state[24]));
  g.i24 = static_cast<i32>(d % 100);
  g.j24 = static_cast<i32>((d / 100) % 100);
  g.in24 = static_cast<i32>((d / 10000) % 100);
  g.luxlev = static_cast<i32>(d / 1000000);
  if (g.luxlev <= kMaxLuxury) {
    g.nskip = ndskip[g.luxlev];
    static const io::Format fmt("(A,I2)");
    io::console_record(fmt, {" RANLUX LUXURY LEVEL SET BY RLUXIN TO: ", g.luxlev});
  } else if (g.luxlev >= 24) {
    g.nskip = g.luxlev - 24;
    static const io::Format fmt("(A,I5)");
    io::console_record(fmt, {" RANLUX P-VALUE SET BY RLUXIN TO:", g.luxlev});
  } else {
    g.nskip = ndskip[kMaxLuxury];
    static const io::Format fmt("(A,I5)");
    io::console_record(fmt, {" RANLUX ILLEGAL LUXURY RLUXIN: ", g.luxlev});
    g.luxlev = kMaxLuxury;
  }
  // A state that no generator can have produced: lag pointers outside 1..24
  // would index outside the lagged values, and an in24 above 23 would never
  // reach the end of its group. Such pointers are replaced by those of a
  // fresh seeding (24, 10 and 0), with a line.
  if (g.i24 < 1 || g.i24 > 24 || g.j24 < 1 || g.j24 > 24 || g.in24 > 23) {
    static const io::Format fmt("(A,3I5)");
    io::console_record(fmt, {" RANLUX ILLEGAL POINTERS RLUXIN: ", g.i24, g.j24, g.in24});
    if (g.i24 < 1 || g.i24 > 24 || g.j24 < 1 || g.j24 > 24) {
      g.i24 = 24;
      g.j24 = 10;
    }
    if (g.in24 > 23) g.in24 = 0;
  }
  g.inseed = -1;
}

void RLUXUT(std::span<std::int32_t, 25> state) {
  using namespace detail;
  const std::lock_guard<std::mutex> hold(g_lock);
  for (i32 i = 1; i <= 24; ++i) state[i - 1] = static_cast<i32>(g.seeds[i] * 4096.0f * 4096.0f);
  state[24] = g.i24 + 100 * g.j24 + 10000 * g.in24 + 1000000 * g.luxlev;
  if (g.carry > 0.0f) state[24] = -state[24];
}

void RLUXAT(std::int32_t& level, std::int32_t& seed, std::int32_t& k, std::int32_t& m) {
  using namespace detail;
  const std::lock_guard<std::mutex> hold(g_lock);
  level = g.luxlev;
  seed = g.inseed;
  k = g.kount;
  m = g.mkount;
}

void detail::ranlux_reset_state() {
  const std::lock_guard<std::mutex> hold(detail::g_lock);
  detail::g = detail::State{};
}

}  // namespace ul

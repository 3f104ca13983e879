// Random numbers from a subtractive lagged generator with a shuffle table,
// seeded from the date and time.
#include "sysop/random.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

RandomGenerator random_generator;

namespace {

// Every value of the generator lies below this modulus.
constexpr int32_t RANDOM_MODULUS = 1000000000;

// Entries of the table filled from the seed text (1 to 97).
constexpr int RANDOM_TABLE_LAST = 97;
// Entries 1 to 55 are the generator's state; 56 to 97 the shuffle slots.
constexpr int32_t RANDOM_STATE_LAST = 55;
constexpr int32_t RANDOM_SHUFFLE_FIRST = 56;
constexpr int32_t RANDOM_SHUFFLE_SLOTS = 42;

// Factors of the seed formula and the number of warm-up rounds.
constexpr int32_t SEED_CHAR_FACTOR = 8171717;
constexpr int32_t SEED_INDEX_FACTOR = 997;
constexpr int WARM_UP_ROUNDS = 997;
// Where the warm-up's second index starts: 85 places behind the first, cyclically.
constexpr int32_t WARM_UP_START_B = 12;

// Starting positions after seeding.
constexpr int32_t START_INDEX_A = 55;
constexpr int32_t START_INDEX_B = 24;
constexpr int32_t START_LAST = 77;

// Steps an index down by one, from lowest back to highest.
int32_t index_down(int32_t index, int32_t highest) { return index == 1 ? highest : index - 1; }

// a - b, brought back into 0 .. modulus - 1 when it went below zero.
int32_t subtract_mod(int32_t a, int32_t b) {
    int32_t m = a - b;
    if (m < 0) m += RANDOM_MODULUS;
    return m;
}

}  // namespace

// Seeds the generator from the present date and time: the seconds value,
// its calendar text, the time text and the date text, run together.
void random_seed() {
    int32_t now = rt_time();
    char calendar[26];
    char time_text[9];
    char date_text[9];
    rt_ctime(now, calendar);
    rt_strtime(time_text);
    rt_strdate(date_text);

    char once[80];
    std::snprintf(once, sizeof once, "%ld%s%s%s", static_cast<long>(now), calendar, time_text, date_text);

    // The text four times in a row: doubled, then doubled again.
    char seed[4 * sizeof once];
    std::snprintf(seed, sizeof seed, "%s%s%s%s", once, once, once, once);
    random_seed_text(seed);
}

// Seeds the generator from a seed text: entries 1 to 97 from its characters
// 1 to 97 (character 0 is not used; characters past the end count as 0),
// then 997 rounds of mixing.
void random_seed_text(const char* text) {
    size_t length = std::strlen(text);
    for (int i = 1; i <= RANDOM_TABLE_LAST; ++i) {
        int32_t code = static_cast<size_t>(i) < length ? static_cast<unsigned char>(text[i]) : 0;
        random_generator.table[i] = code * SEED_CHAR_FACTOR + i * SEED_INDEX_FACTOR;
    }

    int32_t a = RANDOM_TABLE_LAST;
    int32_t b = WARM_UP_START_B;
    for (int round = 0; round < WARM_UP_ROUNDS; ++round) {
        random_generator.table[a] = subtract_mod(random_generator.table[a], random_generator.table[b]);
        a = index_down(a, RANDOM_TABLE_LAST);
        b = index_down(b, RANDOM_TABLE_LAST);
    }

    random_generator.index_a = START_INDEX_A;
    random_generator.index_b = START_INDEX_B;
    random_generator.last = START_LAST;
}

// Returns the next value, 0 to 999999999: a lagged difference, passed
// through a shuffle slot chosen by the previous value.
int32_t random_next() {
    int32_t a = random_generator.index_a;
    int32_t b = random_generator.index_b;
    int32_t m = subtract_mod(random_generator.table[a], random_generator.table[b]);
    random_generator.table[a] = m;
    random_generator.index_a = index_down(a, RANDOM_STATE_LAST);
    random_generator.index_b = index_down(b, RANDOM_STATE_LAST);

    int32_t slot = RANDOM_SHUFFLE_FIRST + random_generator.last % RANDOM_SHUFFLE_SLOTS;
    random_generator.last = random_generator.table[slot];
    random_generator.table[slot] = m;
    return random_generator.last;
}

// Returns a value from lo to hi. A span outside 1 to 32767 is outside the
// contract; lo is returned for a span below 1 rather than dividing by zero.
int16_t random_range(int16_t lo, int16_t hi) {
    int16_t span = static_cast<int16_t>(hi - lo + 1);
    if (span < 1) return lo;
    return static_cast<int16_t>(lo + random_next() % static_cast<int32_t>(span));
}

// Random numbers: a known seed text gives a known sequence, and values
// stay in their range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "sysop/random.h"
#include "tests/harness/harness.h"

namespace {

// A seed text as random_seed builds it, four times the same piece.
std::string seed_text_of(const std::string& piece) { return piece + piece + piece + piece; }

// The piece is 51 characters, so the seed text has 204, enough for the generator's reads at
// positions 1 to 97.
const std::string SEED_A = seed_text_of("1798108800Tue Dec 22 00:00:00 2026\n00:00:0012/22/26");
const std::string SEED_B = seed_text_of("1798108801Tue Dec 22 00:00:01 2026\n00:00:0112/22/26");

// The next n values after seeding with text.
std::vector<int32_t> sequence(const std::string& text, int n) {
    // Each call reseeds the shared generator, so values drawn earlier don't affect the result.
    random_seed_text(text.c_str());
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i) values.push_back(random_next());
    return values;
}

TEST(Random, SameSeedTextGivesTheSameSequence) {
    std::vector<int32_t> first = sequence(SEED_A, 200);
    // By now 200 values have been drawn, so equality also shows that seeding resets the whole
    // state.
    std::vector<int32_t> again = sequence(SEED_A, 200);
    std::vector<int32_t> other = sequence(SEED_B, 200);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

// The generator worked out independently here: a table from the
// seed text, 997 warm-up rounds over entries 1 to 97, then a subtractive
// lagged step over 1 to 55 and a shuffle through entries 56 to 97.
std::vector<int32_t> expected_sequence(const std::string& text, int n) {
    constexpr int64_t MODULUS = 1000000000;
    int64_t table[98] = {};
    // Character 0 is skipped. In SEED_A character 1 is '7' (55), so table[1] is 55 * 8171717 + 997
    // = 449445432. For ASCII letters and digits every entry starts below MODULUS, so one addition
    // is enough to correct a negative difference later.
    for (int i = 1; i <= 97; ++i) table[i] = static_cast<unsigned char>(text[i]) * 8171717LL + i * 997LL;
    int a = 97, b = 12;
    for (int round = 0; round < 997; ++round) {
        table[a] -= table[b];
        if (table[a] < 0) table[a] += MODULUS;
        // Both indices step down together and wrap from 1 to 97, so each round changes one entry
        // using the one 85 places below it, counted round the table.
        a = a == 1 ? 97 : a - 1;
        b = b == 1 ? 97 : b - 1;
    }
    a = 55;
    b = 24;
    int64_t last = 77;
    std::vector<int32_t> values;
    for (int k = 0; k < n; ++k) {
        int64_t m = table[a] - table[b];
        if (m < 0) m += MODULUS;
        table[a] = m;
        a = a == 1 ? 55 : a - 1;
        b = b == 1 ? 55 : b - 1;
        // The slot comes from the value returned before: at first 77 % 42 = 35 picks entry 91.
        const int j = 56 + static_cast<int>(last % 42);
        // The old entry must be taken out before m replaces it; otherwise m itself would be
        // returned and nothing shuffled.
        last = table[j];
        table[j] = m;
        values.push_back(static_cast<int32_t>(last));
    }
    return values;
}

TEST(Random, ValuesFollowTheGeneratorSteps) {
    // Long enough for both indices to wrap round several times.
    for (const std::string* text : {&SEED_A, &SEED_B})
        EXPECT_EQ(sequence(*text, 300), expected_sequence(*text, 300));
}

TEST(Random, ValuesStayInRange) {
    random_seed_text(SEED_B.c_str());
    // Indexed by face, so entry 0 stays unused. The assertions on die leave the test before a bad
    // value could index outside it.
    bool seen[7] = {};
    for (int i = 0; i < 20000; ++i) {
        int32_t v = random_next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 999999999);
    }
    for (int i = 0; i < 2000; ++i) {
        int16_t die = random_range(1, 6);
        ASSERT_GE(die, 1);
        ASSERT_LE(die, 6);
        seen[die] = true;
        ASSERT_EQ(random_range(5, 5), 5);
        // This range holds 32767 values, the largest count an int16_t can express.
        int16_t wide = random_range(-100, 32666);
        ASSERT_GE(wide, -100);
        ASSERT_LE(wide, 32666);
    }
    for (int face = 1; face <= 6; ++face) EXPECT_TRUE(seen[face]) << face;
}

TEST(Random, SeedingTwiceInOneSecondRepeatsTheSequence) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        std::string first, second;
        random_seed();
        for (int i = 0; i < 20; ++i) first += std::to_string(random_next()) + " ";
        random_seed();
        for (int i = 0; i < 20; ++i) second += std::to_string(random_next()) + " ";
        harness::report("first", first);
        harness::report("second", second);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    // A missing report reads as an empty string, and two of those would compare equal.
    EXPECT_FALSE(r.values["first"].empty());
    EXPECT_EQ(r.values["first"], r.values["second"]);
}

TEST(Random, SeedTextIsTheClockValueAndItsTextsFourTimes) {
    // At the harness's start, 2026-12-22 00:00:00 (local time UTC).
    const std::string expected = seed_text_of("1797897600Tue Dec 22 00:00:00 2026\n00:00:0012/22/26");
    harness::Scenario s;
    harness::Result r = s.run([&] {
        // Reported so that a different clock start fails on its own check, not as an unexplained
        // sequence mismatch.
        harness::report("now", rt_time());
        random_seed();
        std::string seeded;
        for (int i = 0; i < 20; ++i) seeded += std::to_string(random_next()) + " ";
        // Reseeding discards the state left by the first 20 draws, so both lists start from a
        // fresh seed.
        random_seed_text(expected.c_str());
        std::string from_text;
        for (int i = 0; i < 20; ++i) from_text += std::to_string(random_next()) + " ";
        harness::report("seeded", seeded);
        harness::report("from_text", from_text);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    ASSERT_EQ(r.values["now"], "1797897600");
    EXPECT_EQ(r.values["seeded"], r.values["from_text"]);
}

}  // namespace

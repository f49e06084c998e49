// The hand-written scan conversions against the C library's own scanf
// family: every short text over an alphabet of the characters that matter
// to a number, and random longer ones, must give the same outcome, the same
// bits and (on a stream, and on the same text in memory) leave the input at
// the same place and in the same end-of-input state.
#include "input/scanner.h"

#include "streams.h"
#include "test_support.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using zelk::input::LineRead;
using zelk::input::MemoryText;
using zelk::input::Scan;
using MemStream = zelktest::MemoryStream;

namespace {

const std::string kAlphabet = "019.eEpxX+-naNiIfty()g \r";

Scan fromScanf(int r) { return r == 1 ? Scan::Stored : (r == 0 ? Scan::Failed : Scan::Ended); }

std::uint64_t bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Every text of 0 .. maxLength characters of the alphabet.
std::vector<std::string> allTexts(size_t maxLength) {
    std::vector<std::string> texts{""};
    size_t from = 0;
    for (size_t length = 1; length <= maxLength; ++length) {
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i) {
            for (char c : kAlphabet) texts.push_back(texts[i] + c);
        }
        from = to;
    }
    return texts;
}

// Random texts of 5 .. 14 characters, digits more likely than the rest, and
// random numbers written in the ways people and programs write them.
std::vector<std::string> randomTexts(size_t count) {
    std::mt19937_64 gen(20240611);
    std::uniform_int_distribution<size_t> length(5, 14);
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() + 9);
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        std::string t;
        for (size_t n = length(gen); n > 0; --n) {
            const size_t k = pick(gen);
            t += k < kAlphabet.size() ? kAlphabet[k] : static_cast<char>('0' + (k - kAlphabet.size()));
        }
        texts.push_back(t);
    }
    // Binary exponents from below the smallest subnormal to above the
    // largest double, and decimal exponents out of range on both sides.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> binary(-1090, 1030);
    std::uniform_int_distribution<int> decimal(-420, 420);
    std::uniform_int_distribution<long> digits(0, 999999999999L);
    const char* formats[] = {"%.17g", "%a", "%g", "%.25e", "%.3f"};
    char buf[512];
    for (size_t i = 0; i < count / 10; ++i) {
        const double v = std::ldexp(mantissa(gen), binary(gen));
        std::snprintf(buf, sizeof buf, formats[i % 5], v);
        texts.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%ld.%ld5e%d", digits(gen) % 10, digits(gen), decimal(gen));
        texts.emplace_back(buf);
    }
    return texts;
}

// A text in memory, with a character that is no white space in the place
// after it: a scan that looked past the end would take it.
struct Text {
    explicit Text(const std::string& t) : data(t + "7"), in(data.data(), data.data() + t.size()) {}
    std::string data;
    MemoryText in;
};

// Where a stream stands: its offset and the character that comes next.
std::pair<long, int> place(FILE* f) {
    const long at = std::ftell(f);
    return {at, std::fgetc(f)};
}

void expectSameAsScanf(const std::string& t) {
    SCOPED_TRACE("text \"" + t + "\"");
    {
        double expected = -777.0, got = -777.0;
        const Scan want = fromScanf(std::sscanf(t.c_str(), "%lg", &expected));
        EXPECT_EQ(zelk::input::scanDouble(t.c_str(), got), want);
        EXPECT_EQ(bits(got), bits(expected));
    }
    {
        MemStream a(t), b(t);
        double expected = -777.0, got = -777.0;
        const Scan want = fromScanf(std::fscanf(a.f, "%lg", &expected));
        EXPECT_EQ(zelk::input::scanDouble(b.f, got), want);
        EXPECT_EQ(bits(got), bits(expected));
        EXPECT_EQ(place(b.f), place(a.f));
    }
    {
        MemStream a(t), b(t);
        long expected = -777, got = -777;
        const Scan want = fromScanf(std::fscanf(a.f, "%li", &expected));
        EXPECT_EQ(zelk::input::scanLong(b.f, got), want);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(place(b.f), place(a.f));
    }
    for (bool integer : {false, true}) {
        MemStream a(t);
        Text text(t);
        double expected = -777.0, got = -777.0;
        long expectedLong = -777, gotLong = -777;
        const Scan want = fromScanf(integer ? std::fscanf(a.f, "%li", &expectedLong)
                                            : std::fscanf(a.f, "%lg", &expected));
        EXPECT_EQ(integer ? text.in.scanLong(gotLong) : text.in.scanDouble(got, zelk::input::roundsToNearest()), want);
        EXPECT_EQ(bits(got), bits(expected));
        EXPECT_EQ(gotLong, expectedLong);
        EXPECT_EQ(static_cast<long>(text.in.offset()), std::ftell(a.f));
        EXPECT_EQ(text.in.ended(), std::feof(a.f) != 0);
    }
}

} // namespace

namespace {

// A scan of a text in memory: outcome, bits of the value, where it stops,
// and whether it met the end of the input or crossed the end of a window.
struct MemoryScan {
    Scan outcome;
    std::uint64_t value;
    std::size_t offset;
    bool ended;
    bool crossed;
    bool operator==(const MemoryScan& o) const {
        return outcome == o.outcome && value == o.value && offset == o.offset &&
               ended == o.ended && crossed == o.crossed;
    }
};

MemoryScan scanInMemory(const std::string& t, bool more, bool nearest) {
    std::string data = t + "7"; // a digit after the text: a scan must not take it
    MemoryText in(data.data(), data.data() + t.size(), more);
    double v = -777.0;
    const Scan outcome = in.scanDouble(v, nearest);
    return {outcome, bits(v), in.offset(), in.ended(), in.crossed()};
}

// The one-walk conversion of a short decimal against the full scan with
// strtod, which the scan uses when it is not told that the rounding is to
// nearest (and which then rounds to nearest: the definition of the value).
void expectOneWalkAsTheFullScan(const std::string& t) {
    for (bool more : {false, true}) {
        const MemoryScan fast = scanInMemory(t, more, true);
        const MemoryScan full = scanInMemory(t, more, false);
        EXPECT_TRUE(fast == full) << '"' << t << "\" in a window: " << more << "; offset "
                                  << fast.offset << " / " << full.offset << ", bits " << fast.value
                                  << " / " << full.value;
    }
    double got = -777.0, expected = -777.0;
    const Scan outcome = zelk::input::scanDouble(t.c_str(), got, true);
    EXPECT_EQ(outcome, zelk::input::scanDouble(t.c_str(), expected, false)) << t;
    EXPECT_EQ(bits(got), bits(expected)) << t;
}

} // namespace

TEST(Scan, DoubleAndLongMatchScanfOnEveryShortText) {
    for (const std::string& t : allTexts(3)) {
        expectSameAsScanf(t);
        if (HasFailure()) return;
    }
}

TEST(Scan, DoubleMatchesSscanfOnEveryFourCharacterText) {
    for (const std::string& t : allTexts(4)) {
        double expected = -777.0, got = -777.0;
        const Scan want = fromScanf(std::sscanf(t.c_str(), "%lg", &expected));
        ASSERT_EQ(zelk::input::scanDouble(t.c_str(), got), want) << '"' << t << '"';
        ASSERT_EQ(bits(got), bits(expected)) << '"' << t << '"';
    }
}

TEST(Scan, MatchesScanfOnRandomTextsAndNumbers) {
    for (const std::string& t : randomTexts(30000)) {
        expectSameAsScanf(t);
        if (HasFailure()) return;
    }
}

TEST(Scan, ShortDecimalsConvertAsTheCLibraryDoes) {
    // Decimals in and around the case converted by one multiplication or
    // division: whole numbers of digits up to and past 2^53 and 19 digits,
    // powers of ten up to and past 22 either way, leading zeros, signs, and
    // exponents with and without digits, written the ways data files write
    // them. Rounding ties of the exact case fall on whole numbers past 2^53,
    // which the list holds too.
    std::mt19937_64 gen(5353);
    const std::uint64_t edges[] = {0, 1, 9, 10, 4503599627370495ULL, 4503599627370496ULL,
                                   9007199254740991ULL, 9007199254740992ULL,
                                   9007199254740993ULL, 9007199254740995ULL,
                                   18014398509481985ULL, 9999999999999999999ULL};
    std::vector<std::string> texts;
    for (int i = 0; i < 400000; ++i) {
        std::uint64_t whole = gen();
        switch (i % 4) {
        case 0: whole %= 1000000; break;
        case 1: whole >>= gen() % 64; break;
        case 2: whole = edges[gen() % 12] + (gen() % 3) - 1; break;
        default: break;
        }
        std::string digits = std::to_string(whole);
        if (gen() % 8 == 0) digits = std::string(gen() % 4, '0') + digits;
        const size_t point = gen() % (digits.size() + 2);
        std::string t = (gen() % 3 == 0) ? (gen() % 2 ? "-" : "+") : "";
        if (point < digits.size()) t += digits.substr(0, point) + "." + digits.substr(point);
        else t += digits;
        switch (gen() % 6) {
        case 0: t += "e" + std::to_string(static_cast<int>(gen() % 61) - 30); break;
        case 1: t += "E+" + std::to_string(gen() % 30); break;
        case 2: t += (gen() % 2) ? "e" : "e-"; break;
        default: break;
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double expected = std::strtod(t.c_str(), nullptr);
        double got = -777.0;
        ASSERT_EQ(zelk::input::scanDouble(t.c_str(), got), Scan::Stored) << t;
        ASSERT_EQ(bits(got), bits(expected)) << t;
    }
    for (size_t i = 0; i < texts.size(); i += 20) {
        expectSameAsScanf(texts[i] + " ");
        if (HasFailure()) return;
    }
    // The same texts in memory, followed by each of the characters that
    // end a number in a data file, and by none.
    const char* after[] = {"", " ", "\t", "\n", ";", "x", ".", "e", "-"};
    for (size_t i = 0; i < texts.size(); ++i) {
        expectOneWalkAsTheFullScan(texts[i] + after[i % 9]);
        if (HasFailure()) return;
    }
}

TEST(Scan, DecimalsJustOutsideTheExactCase) {
    // The one-operation conversion is right only for digits up to 2^53 and
    // powers of ten up to 22: just past either, the digits as a double times
    // or divided by the power round twice and miss strtod's value by a unit
    // (9007199254740993e-2 would give 90071992547409.922, 3e23 would give
    // 2.9999999999999997e+23).
    for (const char* t : {"9007199254740993e-2", "9007199254740995e-1", "3e23", "-6e23"}) {
        double got = 0.0;
        ASSERT_EQ(zelk::input::scanDouble(t, got), Scan::Stored) << t;
        EXPECT_EQ(bits(got), bits(std::strtod(t, nullptr))) << t;
        Text text(t);
        ASSERT_EQ(text.in.scanDouble(got, true), Scan::Stored) << t;
        EXPECT_EQ(bits(got), bits(std::strtod(t, nullptr))) << t;
    }
}

TEST(Scan, ShortDecimalsInOneWalkStopWhereTheFullScanStops) {
    // The pieces where the one-walk form hands over to the full scan, or
    // where it could take a character too many or too few: a number that
    // runs to the end of the text (the end of the input, or of a window
    // that the scan has to cross), an exponent mark after the digits, a
    // hexadecimal prefix, a second point, a sign after the digits, 19 and
    // 20 digits (2^64 + 1 would wrap to 1 in 64 bits), digits past 2^53,
    // signed zeros, points without digits.
    const char* cases[] = {
        "12",       "12 ",         "-",          "-5",        "+5\t",
        "0.5",      "0.5\n",       "1.",         "1. ",       ".5 ",
        "-.5 ",     ". ",          "-. ",        "1.5e3 ",    "1.5E-2 ",
        "2e",       "2e+ ",        "0x1p3 ",     "0X10 ",     "00x1 ",
        "1.2.3 ",   "1-2 ",        "1+2 ",       "7;",        "3,5 ",
        "-0 ",      "-0.000 ",     "+0.0 ",      "0 ",
        "1234567890123456789 ",    "12345678901234567890 ", "0000000000000000001 ",
        "00000000000000000001 ",   "18446744073709551617 ", "1844674407370955161.7 ",   "9007199254740992 ",     "9007199254740993 ",
        "0.9007199254740993 ",     "900719925474099.3 ",     "-0.0000000000000000001 ",
        "1\x01",    "4nan ",       "5inf ",
    };
    for (const char* t : cases) {
        expectOneWalkAsTheFullScan(t);
        expectSameAsScanf(t);
    }
}

TEST(Scan, TrickyPrefixes) {
    // Texts where the scan and a bare strtod part ways, and texts the scan
    // turns down although strtod would read their beginning.
    struct Case {
        const char* text;
        Scan outcome;
        double value;
    };
    const Case cases[] = {
        {"12abc", Scan::Stored, 12.0},  {"1e", Scan::Stored, 1.0},
        {"1e+", Scan::Stored, 1.0},     {"1.000.5", Scan::Stored, 1.0},
        {"0x1p3", Scan::Stored, 8.0},   {"0x.", Scan::Stored, 0.0},
        {"0x", Scan::Failed, 0.0},      {"-0x", Scan::Failed, 0.0},
        {"0xp1", Scan::Failed, 0.0},    {"infin", Scan::Failed, 0.0},
        {"-", Scan::Failed, 0.0},       {"+", Scan::Failed, 0.0},
        {"-.", Scan::Failed, 0.0},      {".e5", Scan::Failed, 0.0},
        {"abc", Scan::Failed, 0.0},     {"\r", Scan::Ended, 0.0},
        {"\r5", Scan::Stored, 5.0},     {"1e999", Scan::Stored, HUGE_VAL},
        {"-INFINITY", Scan::Stored, -HUGE_VAL},
    };
    for (const Case& c : cases) {
        double v = 0.0;
        EXPECT_EQ(zelk::input::scanDouble(c.text, v), c.outcome) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // "nan(123)": the scan stops after "nan", so the payload is not read.
    double v = 0.0, expected = 0.0;
    ASSERT_EQ(zelk::input::scanDouble("nan(123)", v), Scan::Stored);
    ASSERT_EQ(std::sscanf("nan(123)", "%lg", &expected), 1);
    EXPECT_EQ(bits(v), bits(expected));
}

TEST(Scan, WordKeepsItsBeginningAndConsumesTheRest) {
    MemStream s("  abcdefghijklmnopqrstuvwxyz next");
    char word[20];
    std::memset(word, 'Z', sizeof word);
    ASSERT_EQ(zelk::input::scanWord(s.f, word, sizeof word), Scan::Stored);
    EXPECT_STREQ(word, "abcdefghijklmnopqrs");
    ASSERT_EQ(zelk::input::scanWord(s.f, word, sizeof word), Scan::Stored);
    EXPECT_STREQ(word, "next");
    EXPECT_EQ(zelk::input::scanWord(s.f, word, sizeof word), Scan::Ended);
    EXPECT_STREQ(word, "next");
}

TEST(Scan, FollowsTheRoundingModeAsScanfDoes) {
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const char* t : {"0.1", "-0.1", "2.5e-310", "1.7976931348623158e308", "3,3"}) {
            double expected = 0.0, got = 0.0;
            std::sscanf(t, "%lg", &expected);
            zelk::input::scanDouble(t, got);
            EXPECT_EQ(bits(got), bits(expected)) << t << " in rounding mode " << mode;
        }
    }
    std::fesetround(saved);
}

namespace {

// A file of random tokens (numbers of every length and form, words, pieces
// the scan turns down) and white space, longer than a stdio buffer, so that
// tokens stand across the end of the stream's buffer at every place.
std::string randomStreamText(std::mt19937_64& gen, size_t minSize) {
    const std::vector<std::string> fixed = {
        "nan",   "nan(12)", "-inf",   "infinity", "infin", "0x1p3", "0x",  "0x.8", "1e",
        "1e+",   "-",       ".",      "+.5",      "abc",  "12abc",  "-0",  "0",    "1.000.5",
        "0007",  "1e999",   "-1e-999", "2.5e-310", "INF",  "NaN",   "0X1A", "010",  "\xe9"};
    const std::vector<std::string> gaps = {" ", "\t", "\n", "\r\n", "  \n\n ", "\v", "\f"};
    std::uniform_int_distribution<int> form(0, 9);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<size_t> digits(1, 40);
    std::string text;
    while (text.size() < minSize) {
        std::string token;
        switch (form(gen)) {
        case 0:
            token = fixed[gen() % fixed.size()];
            break;
        case 1: // a word of any length, longer than the class string buffer too
            token.assign(1 + gen() % 30, static_cast<char>('a' + gen() % 26));
            break;
        default: { // a decimal number with up to 40 digits and an exponent
            if (gen() % 3 == 0) token += (gen() % 2) ? '-' : '+';
            for (size_t n = digits(gen); n > 0; --n) token += static_cast<char>('0' + digit(gen));
            if (gen() % 2) {
                token += '.';
                for (size_t n = digits(gen) % 12; n > 0; --n) token += static_cast<char>('0' + digit(gen));
            }
            if (gen() % 4 == 0) token += "e" + std::to_string(static_cast<int>(gen() % 700) - 350);
        }
        }
        text += token + gaps[gen() % gaps.size()];
    }
    return text;
}

} // namespace

TEST(Scan, StreamScansMatchScanfAcrossBufferEnds) {
    // The stream scans read character by character and push back one at
    // most, as the scanf family does. Random calls of every scan on a file,
    // with tokens across the ends of buffers from 1 byte to the default,
    // in two rounding modes, with characters pushed back now and then, must
    // give what the scanf calls give, and leave the stream at the same place
    // and in the same end-of-file state, with the file offset known (after a
    // seek) or not.
    zelktest::TempDir dir;
    std::mt19937_64 gen(99);
    const int saved = std::fegetround();
    const size_t bufferSizes[] = {0, 1, 2, 3, 7, 16, 61, 4096};
    for (int round = 0; round < 48; ++round) {
        const size_t size = bufferSizes[round % 8];
        const std::string text = randomStreamText(gen, (size == 4096 ? 60000 : 6000) + gen() % 3000);
        zelktest::writeFile("tokens.txt", text);
        FILE* ours = std::fopen("tokens.txt", "r");
        FILE* theirs = std::fopen("tokens.txt", "r");
        ASSERT_TRUE(ours && theirs);
        if (size > 0) {
            std::setvbuf(ours, nullptr, _IOFBF, size);
            std::setvbuf(theirs, nullptr, _IOFBF, size);
        }
        if (round % 2 == 1) {
            ASSERT_EQ(fseeko(ours, 0, SEEK_SET), 0);
        }
        std::fesetround(round % 16 < 8 ? FE_TONEAREST : FE_UPWARD);
        for (int call = 0; call < 20000; ++call) {
            SCOPED_TRACE("round " + std::to_string(round) + ", call " + std::to_string(call) +
                         ", offset " + std::to_string(std::ftell(theirs)));
            const int kind = static_cast<int>(gen() % 16);
            if (kind < 9) {
                double want = -777.0, got = -777.0;
                const Scan expected = fromScanf(std::fscanf(theirs, "%lg", &want));
                ASSERT_EQ(zelk::input::scanDouble(ours, got), expected);
                ASSERT_EQ(bits(got), bits(want));
            } else if (kind < 11) {
                long want = -777, got = -777;
                const Scan expected = fromScanf(std::fscanf(theirs, "%li", &want));
                ASSERT_EQ(zelk::input::scanLong(ours, got), expected);
                ASSERT_EQ(got, want);
            } else if (kind < 14) {
                // The class string buffer: 19 characters kept, the word consumed.
                char want[256] = "prev", got[20] = "prev";
                const Scan expected = fromScanf(std::fscanf(theirs, "%255s", want));
                ASSERT_EQ(zelk::input::scanWord(ours, got, sizeof got), expected);
                if (expected == Scan::Stored) want[19] = '\0';
                ASSERT_STREQ(got, want);
            } else if (kind == 14) {
                ASSERT_EQ(std::fgetc(ours), std::fgetc(theirs));
            } else {
                // A character other than the one read before: ungetc keeps it
                // apart from the buffer.
                const int c = "7 .e-x\n"[gen() % 7];
                ASSERT_EQ(std::ungetc(c, ours), std::ungetc(c, theirs));
            }
            ASSERT_EQ(std::ftell(ours), std::ftell(theirs));
            ASSERT_EQ(std::feof(ours) != 0, std::feof(theirs) != 0);
            if (std::feof(theirs) && gen() % 8 == 0) break;
        }
        std::fclose(ours);
        std::fclose(theirs);
    }
    std::fesetround(saved);
}

TEST(Scan, MemoryScansMatchScanfOnRandomFiles) {
    // The scans of a text in memory against the scanf calls on a stream of
    // the same file: random calls of every scan and the line read "%[^\n]\n",
    // in two rounding modes, give the same outcomes, values, words and
    // lines, and leave the input at the same offset and end-of-input state.
    zelktest::TempDir dir;
    std::mt19937_64 gen(4242);
    const int saved = std::fegetround();
    for (int round = 0; round < 24; ++round) {
        std::string source = randomStreamText(gen, 6000 + gen() % 3000);
        // Half of the texts end with their last token, without white space.
        while (round % 2 == 1 && !source.empty() && zelk::input::isSpaceC(source.back())) source.pop_back();
        zelktest::writeFile("tokens.txt", source);
        FILE* theirs = std::fopen("tokens.txt", "r");
        ASSERT_TRUE(theirs);
        Text text(source);
        std::fesetround(round % 4 < 2 ? FE_TONEAREST : FE_UPWARD);
        const bool nearest = zelk::input::roundsToNearest();
        std::vector<char> want(source.size() + 1);
        for (int call = 0; call < 20000; ++call) {
            SCOPED_TRACE("round " + std::to_string(round) + ", call " + std::to_string(call) +
                         ", offset " + std::to_string(std::ftell(theirs)));
            const int kind = static_cast<int>(gen() % 16);
            if (kind < 8) {
                double expected = -777.0, got = -777.0;
                const Scan outcome = fromScanf(std::fscanf(theirs, "%lg", &expected));
                ASSERT_EQ(text.in.scanDouble(got, nearest), outcome);
                ASSERT_EQ(bits(got), bits(expected));
            } else if (kind < 10) {
                long expected = -777, got = -777;
                const Scan outcome = fromScanf(std::fscanf(theirs, "%li", &expected));
                ASSERT_EQ(text.in.scanLong(got), outcome);
                ASSERT_EQ(got, expected);
            } else if (kind < 13) {
                char got[20] = "prev";
                std::strcpy(want.data(), "prev");
                const Scan outcome = fromScanf(std::fscanf(theirs, "%s", want.data()));
                ASSERT_EQ(text.in.scanWord(got, sizeof got), outcome);
                if (outcome == Scan::Stored) want[19] = '\0';
                ASSERT_STREQ(got, want.data());
            } else {
                const int r = std::fscanf(theirs, "%[^\n]\n", want.data());
                char* line = nullptr;
                const LineRead got = text.in.readLine(line);
                ASSERT_EQ(got, r == 1 ? LineRead::Line : (r == 0 ? LineRead::Empty : LineRead::Ended));
                if (r == 1) {
                    ASSERT_STREQ(line, want.data());
                }
            }
            ASSERT_EQ(static_cast<long>(text.in.offset()), std::ftell(theirs));
            ASSERT_EQ(text.in.ended(), std::feof(theirs) != 0);
            if (std::feof(theirs) && gen() % 8 == 0) break;
        }
        std::fclose(theirs);
    }
    std::fesetround(saved);
}

TEST(Scan, MemoryTextEndsWhereItsTextEnds) {
    // Pinned cases of a text in memory: the character after the text (a
    // digit, see Text) is never read; a NUL inside the text is a character
    // like any other, no end; the end is met only by a read that looks for
    // more, as feof is set.
    struct Case {
        std::string text;
        Scan outcome;
        double value;
        std::size_t offset;
        bool ended;
    };
    const Case cases[] = {
        {"12", Scan::Stored, 12.0, 2, true},         // the number runs to the end
        {"12 ", Scan::Stored, 12.0, 2, false},       // the blank stops it first
        {"nan", Scan::Stored, NAN, 3, false},        // a word needs no look past it
        {" \n", Scan::Ended, -1.0, 2, true},         // only white space
        {std::string("1\0" "2", 3), Scan::Stored, 1.0, 1, false},
        {std::string("\0" "2", 2), Scan::Failed, -1.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        Text text(c.text);
        double got = -1.0;
        EXPECT_EQ(text.in.scanDouble(got, true), c.outcome);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, c.value);
        }
        EXPECT_EQ(text.in.offset(), c.offset);
        EXPECT_EQ(text.in.ended(), c.ended);
    }
    // A word that runs to the end of the text meets the end.
    for (const char* t : {"ab", "ab "}) {
        Text text(t);
        char word[20] = "";
        ASSERT_EQ(text.in.scanWord(word, sizeof word), Scan::Stored);
        EXPECT_STREQ(word, "ab");
        EXPECT_EQ(text.in.ended(), t[2] == '\0') << t;
    }
    // A last line without a newline is terminated in the place after the
    // text; a NUL inside a line ends what the line splitter sees of it.
    Text last("1 2\n3 4");
    char* line = nullptr;
    ASSERT_EQ(last.in.readLine(line), LineRead::Line);
    EXPECT_STREQ(line, "1 2");
    EXPECT_FALSE(last.in.ended());
    ASSERT_EQ(last.in.readLine(line), LineRead::Line);
    EXPECT_STREQ(line, "3 4");
    EXPECT_TRUE(last.in.ended());
    EXPECT_EQ(last.in.readLine(line), LineRead::Ended);
}

// The text rules fed from memory: lines, numbers and the end of the text
// come out the same whatever the size of the block and of each read.
#include "sysio/text_reader.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using test::fatalNumberOf;
using test::showBytes;

// How the bytes reach the reader: its block size and the most bytes one
// read of the source gives.
struct Feeding {
    std::size_t block;
    std::size_t chunk;
};

const std::vector<Feeding> kFeedings{{TextReader::kBlockSize, TextReader::kBlockSize},
                                     {1, 1}, {2, 2}, {3, 1}, {5, 5}, {7, 3}, {16, 16}, {17, 17}, {64, 5}};

// A reader over `bytes`, fed as `feeding` says; the reads it made are counted.
struct MemoryText {
    MemoryText(std::string bytes, Feeding feeding) : text(std::move(bytes)) {
        EXPECT_TRUE(reader.allocate(feeding.block));
        reader.begin([this, feeding](char* block, std::size_t size, const CallSite&) {
            const std::size_t n = std::min({size, feeding.chunk, text.size() - at});
            std::memcpy(block, text.data() + at, n);
            at += n;
            ++reads;
            return n;
        });
    }
    std::string text;
    std::size_t at = 0;
    int reads = 0;
    TextReader reader;
};

std::vector<std::string> allLines(const std::string& bytes, Feeding feeding) {
    MemoryText in(bytes, feeding);
    std::vector<std::string> lines;
    while (!in.reader.atEnd(CallSite::current())) lines.push_back(in.reader.readLine(CallSite::current()));
    return lines;
}

TEST(TextReader, LinesAreTheSameForEveryBlockAndReadSize) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB", {"A", "B"}},
        {"A\n\rB\r\nC", {"A\n\rB", "C"}},  // a CR right after an LF of the line stays in it
        {std::string("A\0B\r\n", 5), {"AB"}},
        {"A\r\n\x1A" "B\r\n", {"A"}},
        {"\r\n\r\n", {"", ""}},
        {"A\r\rB", {"A", "", "B"}},
        {"A\n\r\n", {"A\n\r\n"}},
        {"A\r\x1A\n", {"A"}},
        {"\n", {"\n"}},
        {"", {}},
        {"abcdefghijklmnopqr\rstuvwxyz0123456789\nABCDEFGHIJ\r\n", {"abcdefghijklmnopqr", "stuvwxyz0123456789\nABCDEFGHIJ"}},
    };
    for (const Feeding& f : kFeedings) {
        for (const Case& c : cases) {
            EXPECT_EQ(allLines(c.bytes, f), c.lines) << showBytes(c.bytes) << " block " << f.block << " read " << f.chunk;
        }
    }
}

TEST(TextReader, NumbersThenTheRestOfTheLine) {
    struct Case {
        std::string bytes;
        float number;
        std::optional<std::string> next;  // nullopt: at the end
    };
    const std::vector<Case> cases{
        {"12\r\nsecond\r\n", 12.0f, "second"}, {"12 items\r\n", 12.0f, "items"}, {"12,\r\nX\r\n", 12.0f, ""},
        {"   3.7\r\n", 3.7f, std::nullopt},   {"12   ,rest", 12.0f, "rest"},    {"1\n\r2,X", 12.0f, "X"},
        {"\n\t7,X", 7.0f, "X"},               {"12\x1A" "34", 12.0f, std::nullopt}, {"5\r\r\n", 5.0f, ""},
    };
    for (const Feeding& f : kFeedings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(showBytes(c.bytes) + " block " + std::to_string(f.block) + " read " + std::to_string(f.chunk));
            MemoryText in(c.bytes, f);
            EXPECT_EQ(in.reader.readNumber(CallSite::current()), c.number);
            if (c.next) {
                EXPECT_EQ(in.reader.readLine(CallSite::current()), *c.next);
            } else {
                EXPECT_TRUE(in.reader.atEnd(CallSite::current()));
            }
        }
    }
}

TEST(TextReader, TheEndOfTheTextIsFinalAndReadingPastItFails) {
    for (const Feeding& f : kFeedings) {
        MemoryText in("A\r\n\x1A" "B\r\n", f);
        EXPECT_EQ(in.reader.readLine(CallSite::current()), "A");
        EXPECT_TRUE(in.reader.atEnd(CallSite::current()));
        const int reads = in.reads;
        EXPECT_TRUE(in.reader.atEnd(CallSite::current()));
        EXPECT_EQ(in.reads, reads) << "the end, once found, reads no more";
        EXPECT_EQ(fatalNumberOf([&] { in.reader.readLine(CallSite::current()); }), InputPastEndOfFile);
        EXPECT_EQ(fatalNumberOf([&] { in.reader.readNumber(CallSite::current()); }), InputPastEndOfFile);
    }
}

TEST(TextReader, TheLongestLineAndOneByteMore) {
    for (const Feeding& f : {Feeding{TextReader::kBlockSize, TextReader::kBlockSize}, Feeding{4096, 1000}}) {
        EXPECT_EQ(allLines(std::string(kLongestLine, 'a') + "\r\nb", f),
                  (std::vector<std::string>{std::string(kLongestLine, 'a'), "b"}));
        MemoryText in(std::string(kLongestLine + 1, 'a') + "\r\n", f);
        EXPECT_EQ(fatalNumberOf([&] { in.reader.readLine(CallSite::current()); }), IllegalFunctionCall);
    }
}

// The block copy's run: whole ordinary CR LF lines at the front of the
// block, and nothing when the next line needs the general rules.
TEST(TextReader, WholeLinesAreTheCrLfLinesAtTheFrontOfTheBlock) {
    MemoryText in("ab\r\ncd\r\ne\nf\r\ng\r\n", {TextReader::kBlockSize, TextReader::kBlockSize});
    const CallSite here = CallSite::current();
    EXPECT_EQ(in.reader.wholeLines(here), "ab\r\ncd\r\n");
    in.reader.consume(8);
    EXPECT_EQ(in.reader.wholeLines(here), "");
    std::string line;
    in.reader.takeLine(line, here);
    EXPECT_EQ(line, "e\nf");
    EXPECT_EQ(in.reader.wholeLines(here), "g\r\n");
}

// What a reader gives for `bytes` under a mix of calls that `seed` picks:
// each line, number and end, and the stop that ends it.
std::string transcript(const std::string& bytes, unsigned seed, Feeding feeding) {
    MemoryText in(bytes, feeding);
    const CallSite here = CallSite::current();
    std::string out;
    for (unsigned step = seed; out.size() < 4096; step = step * 1103515245u + 12345u) {
        try {
            switch ((step >> 16) % 3) {
            case 0: out += "L" + showBytes(in.reader.readLine(here)); break;
            case 1: out += "N" + std::to_string(in.reader.readNumber(here)); break;
            default: out += in.reader.atEnd(here) ? "E" : "M"; break;
            }
        } catch (const FatalError& stop) {
            return out + "!" + std::to_string(stop.number());
        }
    }
    return out;
}

// A file's holes reach the reader as one NUL each (file_data.hpp): every
// rule must read a run of NULs exactly as it reads one, wherever the run
// stands (after a CR, between blanks, in a number, before the end).
TEST(TextReader, ARunOfNulsReadsAsOneNul) {
    const std::vector<std::string> pieces{"a", "12", " ", ",", "\r", "\n", "\r\n", "\t", "\x1A", "-3.5", "x"};
    unsigned state = 7;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 3000; ++round) {
        std::string withOne;
        std::string withMany;
        const unsigned parts = next() % 12 + 1;
        for (unsigned i = 0; i < parts; ++i) {
            if (next() % 3 == 0) {
                withOne += '\0';
                withMany += std::string(next() % 5000 + 2, '\0');
            } else {
                const std::string& piece = pieces[next() % pieces.size()];
                withOne += piece;
                withMany += piece;
            }
        }
        const unsigned seed = next();
        for (const Feeding& f : {Feeding{TextReader::kBlockSize, TextReader::kBlockSize}, Feeding{7, 3}}) {
            ASSERT_EQ(transcript(withMany, seed, f), transcript(withOne, seed, f)) << showBytes(withOne);
        }
    }
}

// The copy hands whole lines on as they stand and the others to be ended,
// and stops when the writer says so.
TEST(TextReader, CopyLinesGivesEveryLineOnce) {
    MemoryText in("ab\r\ncd\r\ne\nf\r\ng\rh", {TextReader::kBlockSize, TextReader::kBlockSize});
    std::string copied;
    in.reader.copyLines(
        [&](std::string_view bytes, bool addLineEnd) {
            copied += std::string(bytes) + (addLineEnd ? "|" : "");
            return true;
        },
        CallSite::current());
    EXPECT_BYTES(copied, "ab\r\ncd\r\ne\nf|g|h|");
    MemoryText stopped("a\rb\rc\r", {TextReader::kBlockSize, TextReader::kBlockSize});
    int calls = 0;
    stopped.reader.copyLines([&](std::string_view, bool) { return ++calls < 2; }, CallSite::current());
    EXPECT_EQ(calls, 2);
}

TEST(OrdinaryRun, StopsAtTheFirstLineByteAtEveryPlace) {
    for (const char special : {'\r', '\n', '\0', kEndOfText}) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string bytes(40, 'x');
            bytes[5 % 40] = '\t';  // a low byte that is ordinary
            bytes[at] = special;
            EXPECT_EQ(ordinaryRun(bytes), at) << showBytes(bytes);
        }
    }
    EXPECT_EQ(ordinaryRun(std::string(40, '\x1B')), 40u);
    EXPECT_EQ(ordinaryRun(""), 0u);
}

}  // namespace
}  // namespace halvorin

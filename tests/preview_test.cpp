// The preview's parts without a terminal: the half-block encoding of a
// picture, the PPM reader, SHA-256, the cache's keys, damage and limit,
// POV-Ray's progress and first problem, the snippet as inserted, and the
// writer's forgetting and refreshing of rows drawn past it.
#include "app/preview.hpp"
#include "bench/yardsticks.hpp"
#include "console/text_screen.hpp"
#include "picture/half_blocks.hpp"
#include "picture/ppm.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"
#include "preview/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// ---- the half-block encoding ----

struct PaintedCell {
    std::string glyph;
    std::string foreground = "39";
    std::string background = "49";
};

// Plays the bytes of encodeHalfBlocks onto a grid: CSI r;c H, SGR with 0,
// 38;2;r;g;b, 38;5;n, 48;..., and three-byte glyphs.
struct Painted {
    std::map<std::pair<int, int>, PaintedCell> cells;
    int cursorMoves = 0;
};

Painted paint(const std::string& bytes) {
    Painted out;
    int row = 1;
    int column = 1;
    std::string foreground = "39";
    std::string background = "49";
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\x1b') {
            const std::size_t end = bytes.find_first_of("Hm", i + 2);
            const std::string params = bytes.substr(i + 2, end - i - 2);
            if (bytes[end] == 'H') {
                std::sscanf(params.c_str(), "%d;%d", &row, &column);
                ++out.cursorMoves;
            } else {
                std::vector<std::string> fields;
                std::size_t at = 0;
                while (at <= params.size()) {
                    const std::size_t semi = std::min(params.find(';', at), params.size());
                    fields.push_back(params.substr(at, semi - at));
                    at = semi + 1;
                }
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    const std::string& p = fields[f];
                    if (p == "0") {
                        foreground = "39";
                        background = "49";
                    } else if (p == "38" || p == "48") {
                        const std::size_t n = fields[f + 1] == "2" ? 4 : 2;
                        std::string colour = p;
                        for (std::size_t k = 1; k <= n; ++k) colour += ";" + fields[f + k];
                        (p == "38" ? foreground : background) = colour;
                        f += n;
                    } else {
                        ADD_FAILURE() << "unexpected SGR parameter " << p;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        out.cells[{row, column}] = {bytes.substr(i, 3), foreground, background};
        ++column;
        i += 3;
    }
    return out;
}

std::string trueColour(int base, Rgb c) {
    return std::to_string(base) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

Image noisePicture(unsigned seed, int levels) {
    std::mt19937 random(seed);
    Image picture{80, 48, {}};
    for (int i = 0; i < 80 * 48; ++i) {
        const auto level = [&] { return static_cast<std::uint8_t>(255 * static_cast<int>(random() % static_cast<unsigned>(levels)) / (levels - 1)); };
        picture.pixels.push_back({level(), level(), level()});
    }
    return picture;
}

Image gradientPicture() {
    Image picture{80, 48, {}};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 80; ++x) {
            picture.pixels.push_back({static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 128});
        }
    }
    return picture;
}

TEST(HalfBlockEncoding, EveryCellShowsItsUpperAndLowerPixel) {
    const Image picture = noisePicture(7, 256);
    const Painted painted = paint(encodeHalfBlocks(picture, 1, ColourMode::TrueColour));
    ASSERT_EQ(painted.cells.size(), 80u * 24u);
    EXPECT_EQ(painted.cursorMoves, 24) << "one cursor move a row";
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const PaintedCell& cell = painted.cells.at({row, column});
            EXPECT_EQ(cell.glyph, "\u2580");
            EXPECT_EQ(cell.foreground, trueColour(38, picture.at(column - 1, 2 * row - 2))) << row << "," << column;
            EXPECT_EQ(cell.background, trueColour(48, picture.at(column - 1, 2 * row - 1))) << row << "," << column;
        }
    }
}

TEST(HalfBlockEncoding, PaletteModeUsesTheNearestCubeColour) {
    const Image picture = gradientPicture();
    const std::string bytes = encodeHalfBlocks(picture, 1, ColourMode::Palette256);
    EXPECT_EQ(bytes.find(";2;"), std::string::npos) << "no 24-bit colours";
    const Painted painted = paint(bytes);
    for (const auto& [place, cell] : painted.cells) {
        const auto [row, column] = place;
        EXPECT_EQ(cell.foreground, "38;5;" + std::to_string(nearestXtermIndex(picture.at(column - 1, 2 * row - 2))));
        EXPECT_EQ(cell.background, "48;5;" + std::to_string(nearestXtermIndex(picture.at(column - 1, 2 * row - 1))));
    }
}

TEST(HalfBlockEncoding, StartsAtTheGivenRowAndEndsInDefaultColours) {
    const Image picture = gradientPicture();
    const std::string bytes = encodeHalfBlocks(picture, 1, ColourMode::TrueColour);
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[1;1H", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
}

TEST(HalfBlockEncoding, BytesWithinGoalOfTheMinimalEncoding) {
    struct Case {
        const char* name;
        Image picture;
    };
    const Case cases[] = {{"noise", noisePicture(3, 256)}, {"few colours", noisePicture(5, 2)},
                          {"gradient", gradientPicture()}, {"flat", Image{80, 48, std::vector<Rgb>(80 * 48, Rgb{10, 20, 30})}}};
    for (const Case& c : cases) {
        for (const ColourMode mode : {ColourMode::TrueColour, ColourMode::Palette256}) {
            const double sent = static_cast<double>(encodeHalfBlocks(c.picture, 1, mode).size());
            const double minimal = static_cast<double>(bench::minimalHalfBlockBytes(c.picture, 1, mode));
            EXPECT_LE(sent / minimal, 1.3) << c.name << (mode == ColourMode::TrueColour ? " truecolour" : " 256");
        }
    }
}

// ---- the PPM reader ----

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PpmReader, ReadsPovraysHeaderWithComments) {
    const std::string file = "P6\n# Software: POV-Ray\n# Render Date: x\n2 1\n255\n\x01\x02\x03\xff\x80\x00"s;
    const auto picture = decodePpm(bytesOf(file));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->height, 1);
    EXPECT_EQ(picture->at(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(picture->at(1, 0), (Rgb{255, 128, 0}));
}

TEST(PpmReader, ScalesSixteenBitSamples) {
    const std::string file = "P6 1 1 65535\n\xff\xff\x80\x00\x00\x00"s;
    const auto picture = decodePpm(bytesOf(file));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->at(0, 0), (Rgb{255, 128, 0}));
}

TEST(PpmReader, RefusesWhatIsNotAWholePicture) {
    for (const std::string& file : {std::string(""), std::string("P5 1 1 255\n\x01"), std::string("P6 2 2 255\n\x01\x02\x03"),
                                   std::string("P6 0 1 255\n"), std::string("P6 99999 1 255\n"), std::string("P6 1 1 255"),
                                   std::string("P6 1 1 0\n\x01\x02\x03")}) {
        EXPECT_FALSE(decodePpm(bytesOf(file))) << file;
    }
}

// ---- SHA-256 and the cache ----

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string text(1000, 'x');
    Sha256 pieces;
    for (std::size_t at = 0; at < text.size(); at += 37) pieces.add(std::string_view(text).substr(at, 37));
    EXPECT_EQ(pieces.hexDigest(), sha256Hex(text));
}

class CacheTest : public ::testing::Test {
protected:
    CacheTest() : dir_(fs::temp_directory_path() / ("halvorin-cache-test-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
    }
    ~CacheTest() override { fs::remove_all(dir_); }

    static Image picture(std::uint8_t shade) { return Image{80, 48, std::vector<Rgb>(80 * 48, Rgb{shade, shade, shade})}; }

    fs::path dir_;
};

TEST_F(CacheTest, KeysFollowTheExactSceneBytesAndTheSettings) {
    const RenderSettings settings;
    RenderSettings finer;
    finer.supersample = 5;
    const std::string scene = "sphere { 0, 1 }\r\n";
    const std::string key = PreviewCache::keyFor(scene, settings.describe());
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key, PreviewCache::keyFor(scene, settings.describe()));
    EXPECT_NE(key, PreviewCache::keyFor("sphere { 0, 1 } \r\n", settings.describe())) << "one blank more";
    EXPECT_NE(key, PreviewCache::keyFor("sphere { 0, 1 }\n", settings.describe())) << "another line end";
    EXPECT_NE(key, PreviewCache::keyFor(scene, finer.describe())) << "other settings";
    // Bytes cannot move between the settings and the scene unnoticed.
    EXPECT_NE(PreviewCache::keyFor("bc", "a"), PreviewCache::keyFor("c", "ab"));
}

TEST_F(CacheTest, KeepsAPictureAndGivesItBack) {
    const PreviewCache cache(dir_);
    EXPECT_FALSE(cache.load("k1"));
    cache.store("k1", picture(40));
    const auto back = cache.load("k1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 80);
    EXPECT_EQ(back->height, 48);
    EXPECT_EQ(back->pixels, picture(40).pixels);
    EXPECT_FALSE(cache.load("k2"));
}

TEST_F(CacheTest, ADamagedEntryIsNeverShownAndIsRemoved) {
    const PreviewCache cache(dir_);
    const std::string whole = encodeCacheEntry(picture(90));
    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = whole;
    flipped[100] = static_cast<char>(flipped[100] ^ 1);
    std::string badHash = whole;
    badHash.back() = badHash.back() == '0' ? '1' : '0';
    const Damage damages[] = {{"empty", ""},
                              {"torn", whole.substr(0, whole.size() / 2)},
                              {"a pixel changed", flipped},
                              {"the hash changed", badHash},
                              {"another file", "P6 1 1 255\n\x01\x02\x03"}};
    for (const Damage& d : damages) {
        fs::create_directories(dir_);
        std::ofstream(cache.entryPath("k"), std::ios::binary) << d.bytes;
        EXPECT_FALSE(cache.load("k")) << d.name;
        EXPECT_FALSE(fs::exists(cache.entryPath("k"))) << d.name;
    }
    EXPECT_TRUE(decodeCacheEntry(whole));
}

TEST_F(CacheTest, TheLimitRemovesTheLeastRecentlyUsedFirst) {
    const std::uintmax_t entry = encodeCacheEntry(picture(0)).size();
    const PreviewCache cache(dir_, 3 * entry);
    const auto now = fs::file_time_type::clock::now();
    const char* keys[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        cache.store(keys[i], picture(static_cast<std::uint8_t>(i)));
        fs::last_write_time(cache.entryPath(keys[i]), now - std::chrono::hours(10 - i));
    }
    ASSERT_TRUE(cache.load("a"));  // a is used again: b is now the oldest
    fs::last_write_time(cache.entryPath("a"), now - std::chrono::hours(1));
    cache.store("d", picture(3));
    EXPECT_FALSE(fs::exists(cache.entryPath("b")));
    for (const char* kept : {"a", "c", "d"}) EXPECT_TRUE(fs::exists(cache.entryPath(kept))) << kept;
    cache.store("e", picture(4));
    EXPECT_FALSE(fs::exists(cache.entryPath("c")));
    std::uintmax_t total = 0;
    for (const auto& f : fs::directory_iterator(dir_)) total += fs::file_size(f.path());
    EXPECT_LE(total, 3 * entry);
}

TEST_F(CacheTest, AFolderThatCannotBeMadeKeepsNothingQuietly) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    const PreviewCache cache(dir_ / "file" / "halvorin");
    cache.store("k", picture(1));
    EXPECT_FALSE(cache.load("k"));
    const PreviewCache none{fs::path()};
    none.store("k", picture(1));
    EXPECT_FALSE(none.load("k"));
}

TEST(PreviewCacheFolder, FollowsXdgThenHome) {
    EXPECT_EQ(previewCacheFolder("/x/cache", "/home/u"), fs::path("/x/cache/halvorin"));
    EXPECT_EQ(previewCacheFolder(nullptr, "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder("", "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder("relative", "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder(nullptr, nullptr), fs::path());
}

// ---- POV-Ray's output ----

constexpr const char* kBanner =
    "povray: cannot open the user configuration file /root/.povray/3.7/povray.conf: No such file or directory\n"
    "Persistence of Vision(tm) Ray Tracer Version 3.7.0.10.unofficial (g++ @\n"
    " x86_64-pc-linux-gnu)\n"
    "Information Output Options\n"
    "  All Streams to console..........On \n"
    "  Fatal Stream to console.........On \n"
    "  Warning Stream to console.......On \n"
    "==== [Parsing...] ==========================================================\n";

TEST(PovrayOutput, FirstProblemIsTheFirstErrorLineWithItsContinuation) {
    struct Case {
        const char* name;
        std::string output;
        std::string problem;
    };
    const Case cases[] = {
        {"a clean render", std::string(kBanner) + "Rendered 10 of 10 pixels (100%)\rPOV-Ray finished\n", ""},
        {"a parse error",
         std::string(kBanner) +
             "File 'preview.pov' line 55: Parse Error: No matching } in 'sphere', box found instead\n"
             "Fatal error in parser: Cannot parse input.\nRender failed\n",
         "File 'preview.pov' line 55: Parse Error: No matching } in 'sphere', box found instead"},
        {"a wrapped message",
         std::string(kBanner) + "File 'preview.pov' line 3: Parse Error: Cannot open include file\n nosuch.inc.\n"
                                "Fatal error in parser: Cannot parse input.\n",
         "File 'preview.pov' line 3: Parse Error: Cannot open include file nosuch.inc."},
        {"another failure", std::string(kBanner) + "Fatal error: out of memory\n", "Fatal error: out of memory"},
    };
    for (const Case& c : cases) EXPECT_EQ(firstProblem(c.output), c.problem) << c.name;
}

TEST(PovrayOutput, LastProgressIsTheLatestRenderedCount) {
    EXPECT_FALSE(lastProgress(kBanner));
    const auto p = lastProgress("Rendered 1024 of 34560 pixels (2%)\rRendered 7168 of 34560 pixels (20%)\rRende");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (RenderProgress{true, 7168, 34560, 20}));
}

TEST(RenderSettings, RenderLargerThanShownAndKeepSquarePixels) {
    const RenderSettings settings;
    EXPECT_EQ(settings.shownWidth, 80);
    EXPECT_EQ(settings.shownHeight, 48);
    EXPECT_GE(settings.supersample, 2);
    EXPECT_EQ(settings.renderWidth() * settings.shownHeight, settings.renderHeight() * settings.shownWidth);
}

// ---- the scene of one object ----

TEST(SnippetAsInserted, LinesAsTheTextChannelsCopyThem) {
    struct Case {
        std::string snippet;
        std::string inserted;
    };
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb\r\n", "a\nb\r\n"},
        {std::string("a\0b\r\n", 5), "ab\r\n"},
        {"a\r\n\x1a" "b\r\n", "a\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"a\n\rb\r\n", "a\n\rb\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(linesAsInserted(c.snippet), c.inserted) << c.snippet;
    EXPECT_EQ(textBeforeEnd("foot\r\n\x1a" "junk"), "foot\r\n");
}

}  // namespace
}  // namespace halvorin

// The cache of previews: the digest that names an entry, its keys, what it
// keeps and gives back, its damage and its limit; a folder that is the
// user's alone, entries read only as regular files of their size, and a
// folder that is not safe refused with its reason.
#include "preview/preview_cache.hpp"
#include "preview/povray_render.hpp"
#include "preview/scene_hash.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// A digest is written as 64 lower-case hexadecimal digits, and empty input has a digest of its own
// instead of being an error.
TEST(SceneHash, KnownDigestsAsHexadecimal) {
    EXPECT_EQ(sceneHashHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sceneHashHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The digest must not depend on how the bytes are cut up. At 37 bytes a piece, the 1000 bytes go
// in as 27 full pieces (999 bytes) and a last piece of one byte, which substr cuts short at the
// end. The second piece already runs across byte 64, the length of a SHA-256 block, so bytes left
// over from one add must carry into the next.
TEST(SceneHash, PiecesGiveTheDigestOfTheWhole) {
    const std::string text(1000, 'x');
    SceneHash pieces;
    for (std::size_t at = 0; at < text.size(); at += 37) pieces.add(std::string_view(text).substr(at, 37));
    EXPECT_EQ(pieces.hexDigest(), sceneHashHex(text));
}

// The size given to most caches here. picture() and the folder name "80x48" repeat these numbers
// as literals, so a change has to be made in all of them.
constexpr int kWidth = 80;
constexpr int kHeight = 48;

// Each test gets its own fixture object and so starts without the folder. The process id in the
// name keeps two runs at the same time apart. The fixture never makes the folder: a test that puts
// something there before it builds a cache has to create it first.
class CacheTest : public ::testing::Test {
protected:
    CacheTest() : dir_(fs::temp_directory_path() / ("halvorin-cache-test-" + std::to_string(::getpid()))) {
        // A killed run leaves its folder behind, and a later process may get the same id.
        fs::remove_all(dir_);
    }
    ~CacheTest() override { fs::remove_all(dir_); }

    // One shade all over compresses well, so these entries are small and of similar length.
    static Image picture(std::uint8_t shade) { return Image{80, 48, std::vector<Rgb>(80 * 48, Rgb{shade, shade, shade})}; }
    // A picture of every shade at once, which no filter of PNG's makes small.
    static Image noise(int width, int height, unsigned seed) {
        Image image{width, height, {}};
        // The seed alone decides the picture, so a test can build it again to compare instead of
        // keeping a copy. The multiplication wraps, which is defined for unsigned. The lowest byte
        // of the seed is left out because the low bits of such a generator repeat after a short
        // period.
        for (int i = 0; i < width * height; ++i) {
            seed = seed * 1103515245u + 12345u;
            image.pixels.push_back({static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                                    static_cast<std::uint8_t>(seed >> 8)});
        }
        return image;
    }

    fs::path dir_;
};

// The last check uses two pairs that both join to "abc" when the settings come first: "a" with
// "bc", and "ab" with "c". A key hashed from the plain joined text would be the same for both, so
// the border between the two parts has to count as well.
TEST_F(CacheTest, KeysFollowTheExactSceneBytesAndTheSettings) {
    const RenderSettings settings;
    RenderSettings finer;
    // This must differ from the default value, or the two descriptions would be equal and the
    // check on other settings would fail.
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
    const PreviewCache cache(dir_, kWidth, kHeight);
    EXPECT_FALSE(cache.load("k1"));
    cache.store("k1", picture(40));
    const auto back = cache.load("k1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 80);
    EXPECT_EQ(back->height, 48);
    EXPECT_EQ(back->pixels, picture(40).pixels);
    EXPECT_FALSE(cache.load("k2"));
    // Every sample comes back as it was: the PNG is lossless.
    cache.store("k3", noise(80, 48, 7));
    EXPECT_EQ(cache.load("k3")->pixels, noise(80, 48, 7).pixels);
    EXPECT_EQ(cache.entryPath("k3"), dir_ / "80x48" / "k3.png");
}

// The size line ends at its newline: samples after it that are blanks
// (tab to carriage return, space) are pixels, not more of the line.
TEST_F(CacheTest, PicturesWhoseFirstSamplesAreBlanksComeBack) {
    const PreviewCache cache(dir_, kWidth, kHeight);
    const std::uint8_t blanks[] = {9, 10, 11, 12, 13, 32};
    // Each round stores under the same key, so this also shows that a later store replaces the
    // earlier picture.
    for (const std::uint8_t grey : blanks) {
        cache.store("k", picture(grey));
        const auto back = cache.load("k");
        ASSERT_TRUE(back) << grey;
        EXPECT_EQ(back->pixels, picture(grey).pixels) << grey;
    }
}

TEST_F(CacheTest, ADamagedEntryIsNeverShownAndIsRemoved) {
    const PreviewCache cache(dir_, kWidth, kHeight);
    const std::string whole = encodeCacheEntry(picture(90));
    struct Damage {
        const char* name;
        std::string bytes;
    };
    // A byte of the compressed pixels, and the check of their chunk.
    const std::size_t pixels = whole.find("IDAT") + 6;
    std::string flipped = whole;
    flipped[pixels] = static_cast<char>(flipped[pixels] ^ 1);
    std::string badCheck = whole;
    // The four bytes before the letters IEND are that chunk's length, and the byte before those is
    // the last one of the preceding chunk's CRC.
    const std::size_t check = whole.find("IEND") - 5;
    badCheck[check] = static_cast<char>(badCheck[check] ^ 0x40);
    // "another size" is a sound entry in itself, of 40x24, and has to be refused only because this
    // cache is for 80x48.
    const Damage damages[] = {{"empty", ""},
                              {"torn", whole.substr(0, whole.size() / 2)},
                              {"a pixel changed", flipped},
                              {"the check changed", badCheck},
                              {"another size", encodeCacheEntry(noise(40, 24, 1))},
                              {"another file", "P6 1 1 255\n\x01\x02\x03"}};
    for (const Damage& d : damages) {
        // Written past store(), straight to the entry's path. The folder is there already, made
        // when the cache was constructed.
        std::ofstream(cache.entryPath("k"), std::ios::binary) << d.bytes;
        EXPECT_FALSE(cache.load("k")) << d.name;
        EXPECT_FALSE(fs::exists(cache.entryPath("k"))) << d.name;
    }
    // The bytes the damaged copies were made from do decode, so the refusals above come from the
    // damage.
    EXPECT_TRUE(decodeCacheEntry(whole, 80, 48));
}

TEST_F(CacheTest, TheLimitRemovesTheLeastRecentlyUsedFirst) {
    std::uintmax_t entry = 0;
    // The compressed length can vary with the shade, so the largest of the five is taken. Any
    // three of these pictures then fit within the limit of 3 * entry.
    for (std::uint8_t shade = 0; shade < 5; ++shade) entry = std::max<std::uintmax_t>(entry, encodeCacheEntry(picture(shade)).size());
    const PreviewCache cache(dir_, kWidth, kHeight, 3 * entry);
    const auto now = fs::file_time_type::clock::now();
    const char* keys[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        cache.store(keys[i], picture(static_cast<std::uint8_t>(i)));
        // Write times stand for the last use: a is 10 hours old, b 9 and c 8. They are set by hand
        // because stores made in quick succession could get times too close to order.
        fs::last_write_time(cache.entryPath(keys[i]), now - std::chrono::hours(10 - i));
    }
    ASSERT_TRUE(cache.load("a"));  // a is used again: b is now the oldest
    fs::last_write_time(cache.entryPath("a"), now - std::chrono::hours(1));
    // With a now 1 hour old, the order from the oldest is b, c, a, d. Storing d pushes out b, and
    // storing e afterwards pushes out c, which leaves a, d and e.
    cache.store("d", picture(3));
    EXPECT_FALSE(fs::exists(cache.entryPath("b")));
    for (const char* kept : {"a", "c", "d"}) EXPECT_TRUE(fs::exists(cache.entryPath(kept))) << kept;
    cache.store("e", picture(4));
    EXPECT_FALSE(fs::exists(cache.entryPath("c")));
    std::uintmax_t total = 0;
    for (const auto& f : fs::directory_iterator(cache.folder())) total += fs::file_size(f.path());
    EXPECT_LE(total, 3 * entry);
}

// Pictures of one size never make way for those of another: a user who
// moves between a pixel terminal and a cell terminal keeps both.
TEST_F(CacheTest, EachSizeIsTrimmedOnItsOwn) {
    const std::uintmax_t cells = encodeCacheEntry(noise(80, 48, 1)).size();
    // Noise hardly compresses, so all entries of one size are about equally long and a limit of
    // two and a half entries holds two. Of k0 to k5 only k4 and k5 are left.
    const PreviewCache small(dir_, 80, 48, 2 * cells + cells / 2);
    // A picture of 720x480 has 1,036,800 bytes of samples against 11,520 for one of 80x48. Under a
    // limit shared with the small cache the large one could not stay.
    const PreviewCache large(dir_, 720, 480, 2 * encodeCacheEntry(noise(720, 480, 1)).size());
    large.store("big", noise(720, 480, 1));
    for (unsigned i = 0; i < 6; ++i) small.store("k" + std::to_string(i), noise(80, 48, i));
    EXPECT_TRUE(large.load("big")) << "six pictures in cells later";
    EXPECT_FALSE(small.load("k0"));
    EXPECT_TRUE(small.load("k5"));
    large.store("big2", noise(720, 480, 2));
    EXPECT_TRUE(small.load("k4")) << "a large picture later";
    EXPECT_EQ(large.folder(), dir_ / "720x480");
}

TEST_F(CacheTest, TheLayoutBeforeFoldersPerSizeIsCleared) {
    fs::create_directories(dir_);
    test::writeBytes(dir_ / "0123.hpv", "an entry of the old layout");
    test::writeBytes(dir_ / "notes.txt", "not the cache's");
    // Constructing the cache does the clearing; no load or store is needed. A file in the same
    // folder without the old ending is kept.
    const PreviewCache cache(dir_, kWidth, kHeight);
    EXPECT_FALSE(fs::exists(dir_ / "0123.hpv"));
    EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

TEST(PreviewCacheLimit, WholeMegabytesFromTheVariable) {
    EXPECT_EQ(previewCacheLimit(nullptr), kPreviewCacheLimit);
    EXPECT_EQ(previewCacheLimit(""), kPreviewCacheLimit);
    // Megabytes are counted as 2^20 bytes, so 250 gives 262,144,000.
    EXPECT_EQ(previewCacheLimit("250"), 250u << 20);
    EXPECT_EQ(previewCacheLimit("0"), 0u) << "keeps nothing";
    // Text that is not wholly digits gives the default, not the number it begins with. The C
    // library's strtoull would take " 5" and "-1", the latter wrapped round to a huge value. The
    // last number is above 2^64 - 1, so overflow gives the default too.
    for (const char* odd : {"-1", "12k", "1.5", " 5", "99999999999999999999"}) {
        EXPECT_EQ(previewCacheLimit(odd), kPreviewCacheLimit) << odd;
    }
}

TEST_F(CacheTest, AFolderThatCannotBeMadeKeepsNothingAndSaysWhy) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    // A regular file stands where the path needs a folder, so the folder cannot be created even by
    // root.
    const PreviewCache cache(dir_ / "file" / "halvorin", kWidth, kHeight);
    cache.store("k", picture(1));
    EXPECT_FALSE(cache.load("k"));
    EXPECT_FALSE(cache.usable());
    EXPECT_EQ(cache.refusal(), "Cache folder not used (cannot make it: a part of the path is not a folder)");
    // No folder at all (neither XDG_CACHE_HOME nor HOME): nothing, quietly.
    const PreviewCache none{fs::path(), kWidth, kHeight};
    none.store("k", picture(1));
    EXPECT_FALSE(none.load("k"));
    // An empty refusal therefore does not mean that the cache keeps anything.
    EXPECT_EQ(none.refusal(), "");
}

// An empty or relative XDG value counts as unset. With neither variable the result is the empty
// path, which a cache takes as having no folder.
TEST(PreviewCacheFolder, FollowsXdgThenHome) {
    EXPECT_EQ(previewCacheFolder("/x/cache", "/home/u"), fs::path("/x/cache/halvorin"));
    EXPECT_EQ(previewCacheFolder(nullptr, "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder("", "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder("relative", "/home/u"), fs::path("/home/u/.cache/halvorin"));
    EXPECT_EQ(previewCacheFolder(nullptr, nullptr), fs::path());
}


// lstat looks at a link itself, not at what it leads to. The mask drops the file type but keeps
// the sticky, set-user and set-group bits, so that a mode such as 01777 can be compared whole. If
// lstat fails, the test is marked failed and 0 is returned.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(CacheTest, TheFolderAndItsEntriesAreTheUsersAlone) {
    // Under this mask plain creation would give 0755 folders and 0644 files, so the tighter modes
    // expected below must come from the cache. The mask belongs to the whole process and is put
    // back at the end.
    const mode_t mask = ::umask(022);
    {
        const PreviewCache cache(dir_ / "made" / "halvorin", kWidth, kHeight);
        cache.store("k", picture(5));
        EXPECT_TRUE(cache.usable());
        EXPECT_EQ(modeOf(dir_ / "made" / "halvorin"), 0700u);
        EXPECT_EQ(modeOf(dir_ / "made"), 0700u) << "a folder made on the way";
        EXPECT_EQ(modeOf(cache.folder()), 0700u) << "the size's folder";
        EXPECT_EQ(modeOf(cache.entryPath("k")), 0600u);
    }
    // An older cache that others may read is closed to them.
    fs::create_directories(dir_ / "old");
    ::chmod((dir_ / "old").c_str(), 0755);
    // At 0755 others could read the folder but not change it, so it is closed and used. Folders
    // that others can write are refused in the next test.
    const PreviewCache old(dir_ / "old", kWidth, kHeight);
    EXPECT_TRUE(old.usable());
    EXPECT_EQ(modeOf(dir_ / "old"), 0700u);
    ::umask(mask);
}

TEST_F(CacheTest, AFolderNotSafeToUseIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* reason;
    };
    const Case cases[] = {
        {"others-write", 0777, false, "Cache folder not used (others may write it)"},
        {"group-writes", 0770, false, "Cache folder not used (others may write it)"},
        {"sticky-but-open", 01777, false, "Cache folder not used (others may write it)"},
        {"not-mine", 0700, true, "Cache folder not used (not yours)"},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir_ / c.name;
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // Only the "not-mine" case reaches chown. The group id of -1 leaves the group unchanged.
        // Without the right to give a folder away, the case is skipped with a printed line and the
        // test goes on.
        if (c.otherOwner && ::chown(folder.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
            std::printf("skipped %s: only root can give a folder away\n", c.name);
            continue;
        }
        // An entry planted there is never shown, and nothing is written there.
        fs::create_directories(folder / "80x48");
        // The entry is whole and its own folder is 0700, so a failed load can only come from the
        // state of the folder above.
        test::writeBytes(folder / "80x48" / "k.png", encodeCacheEntry(picture(9)));
        ::chmod((folder / "80x48").c_str(), 0700);
        const PreviewCache cache(folder, kWidth, kHeight);
        EXPECT_FALSE(cache.usable()) << c.name;
        EXPECT_EQ(cache.refusal(), c.reason) << c.name;
        EXPECT_FALSE(cache.load("k")) << c.name;
        cache.store("n", picture(1));
        EXPECT_FALSE(fs::exists(cache.entryPath("n"))) << c.name;
        // A refused folder is not repaired: its mode stays what the case set.
        EXPECT_EQ(modeOf(folder), c.mode) << c.name << ": left as it is";
    }
    test::writeBytes(dir_ / "plain", "x");
    const PreviewCache file(dir_ / "plain", kWidth, kHeight);
    EXPECT_FALSE(file.usable());
    EXPECT_EQ(file.refusal(), "Cache folder not used (not a folder)");
    // The size's own folder is held to the same rules.
    fs::create_directories(dir_ / "top" / "80x48");
    ::chmod((dir_ / "top").c_str(), 0700);
    ::chmod((dir_ / "top" / "80x48").c_str(), 0777);
    // Here the top folder passes and only the one for the size is open to others. The reason has
    // the same words and does not tell which of the two was refused.
    const PreviewCache open(dir_ / "top", kWidth, kHeight);
    EXPECT_FALSE(open.usable());
    EXPECT_EQ(open.refusal(), "Cache folder not used (others may write it)");
}

// Extending with ftruncate writes no data, so 50 MB takes next to no disk space where the file
// system supports holes. The function returns void because the ASSERT macros need that; a failure
// leaves only this helper, not the calling test.
void makeSparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST_F(CacheTest, OnlyARegularFileWithinAnEntrysSizeIsRead) {
    const PreviewCache cache(dir_, kWidth, kHeight);
    ASSERT_TRUE(cache.usable());
    const std::string whole = encodeCacheEntry(picture(70));
    test::writeBytes(dir_ / "elsewhere", whole);
    struct Case {
        const char* name;
        // Puts something at the entry's path, which must be free when it is called.
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to a whole entry", [this](const fs::path& p) { fs::create_symlink(dir_ / "elsewhere", p); }},
        {"50 MB", [](const fs::path& p) { makeSparse(p, 50 << 20); }},
        {"larger than any entry", [&whole](const fs::path& p) {
             // It begins with a whole, sound entry, and the padding alone is as long as the
             // largest one allowed, so its length is what rules it out.
             test::writeBytes(p, whole + std::string(largestPreviewEntry(kWidth, kHeight), 'x'));
         }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        const fs::path entry = cache.entryPath("k");
        c.plant(entry);
        // The load has to return as well as refuse: a plain blocking open of a FIFO without a
        // writer would wait for ever, and reading /dev/zero never comes to an end.
        EXPECT_FALSE(cache.load("k")) << c.name;
        // symlink_status does not follow links, so a link is judged as itself. A folder may stay
        // after the load; the test then removes it to free the path for the next case.
        if (fs::is_directory(fs::symlink_status(entry))) {
            fs::remove(entry);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(entry))) << c.name << " is removed";
        }
    }
    // Removing the entry takes away the link, not its target.
    EXPECT_EQ(test::readBytes(dir_ / "elsewhere"), whole) << "what a link led to is left alone";
    test::writeBytes(cache.entryPath("k"), whole);
    EXPECT_TRUE(cache.load("k")) << "a whole entry is read";
}

TEST_F(CacheTest, TheEntryJustWrittenStaysAndNothingOverTheBoundIsKept) {
    std::uintmax_t entry = 0;
    for (std::uint8_t shade = 1; shade < 5; ++shade) entry = std::max<std::uintmax_t>(entry, encodeCacheEntry(picture(shade)).size());
    const PreviewCache cache(dir_, kWidth, kHeight, 3 * entry);
    cache.store("a", picture(1));
    cache.store("b", picture(2));
    // Something of 50 MB named like an entry, dated a year ahead.
    makeSparse(cache.entryPath("huge"), 50 << 20);
    fs::last_write_time(cache.entryPath("huge"), fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
    // Going by dates alone, a and b would be removed before the file from the future. That file is
    // far over the limit by itself, so it goes and the three real entries, which fit together,
    // stay.
    cache.store("c", picture(3));
    for (const char* kept : {"a", "b", "c"}) EXPECT_TRUE(cache.load(kept)) << kept;
    EXPECT_FALSE(fs::exists(cache.entryPath("huge")));
    // Every other entry dated ahead of the new one: the new one still stays.
    for (const char* key : {"a", "b", "c"}) {
        fs::last_write_time(cache.entryPath(key), fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    // By its date d is now the oldest of four where three fit, so trimming by date alone would
    // remove the picture just stored.
    cache.store("d", picture(4));
    EXPECT_TRUE(cache.load("d"));
    // A limit below one entry keeps nothing at all.
    const PreviewCache tiny(dir_ / "tiny", kWidth, kHeight, encodeCacheEntry(picture(5)).size() - 1);
    // The limit is one byte short of this entry, so here even the entry just written does not
    // stay.
    tiny.store("e", picture(5));
    EXPECT_FALSE(fs::exists(tiny.entryPath("e")));
}

}  // namespace
}  // namespace halvorin

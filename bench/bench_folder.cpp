// Temporary working folders and the generated snippets.
#include "bench/bench_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace halvorin::bench {

namespace fs = std::filesystem;

namespace {

// Builds the folders the benchmarks run in and removes them again. A BenchFolder is made first;
// makeWorkingFolder then fills it with two scene files of the library, a catalogue and its
// snippets, and leaves a large snippet to writeMesh. A folder that cannot be made throws, while
// removal and fileSize swallow their errors.
void writeText(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string snippetName(int item) {
    char name[16];
    std::snprintf(name, sizeof name, "ITEM%02d.DEF", item);
    return name;
}

}  // namespace

BenchFolder::BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "halvorin-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
}

BenchFolder::~BenchFolder() {
    // With an error code a failed removal cannot throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string catalogueLabel(int item) {
    char label[32];
    // 24 characters and two digits give kLabelLength, which holds up to item 99.
    std::snprintf(label, sizeof label, "Catalogue object number %02d", item);
    return label;
}

void makeWorkingFolder(const BenchFolder& folder, const fs::path& library, std::size_t meshBytes) {
    for (const char* name : {"NEWPOV.POV", "ENDPOV.POV"}) {
        fs::copy_file(library / name, folder.path() / name, fs::copy_options::overwrite_existing);
    }
    std::string insert = std::to_string(kCatalogueItems) + "\r\n";
    for (int item = 1; item <= kCatalogueItems; ++item) {
        const std::string snippet = item == 1 && meshBytes > 0 ? "MESH.DEF" : snippetName(item);
        insert += catalogueLabel(item) + "\r\n" + snippet + "\r\n";
        if (snippet != "MESH.DEF") writeText(folder.path() / "DEF" / snippet, "// " + catalogueLabel(item) + "\r\n");
    }
    writeText(folder.path() / "INSERT.TXT", insert);
    if (meshBytes > 0) writeMesh(folder.file("DEF/MESH.DEF"), meshBytes);
}

void writeMesh(const std::string& path, std::size_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* const out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path);
    // The remainder is dropped: 200 bytes give 2 lines, 160 bytes.
    const std::size_t lines = bytes / kMeshLineBytes;
    std::string line(kMeshLineBytes, ' ');
    for (std::size_t i = 0; i < lines; ++i) {
        const double x = static_cast<double>(i % 1000) * 0.001;
        const double y = static_cast<double>(i % 977) * 0.002;
        const int n = std::snprintf(line.data(), kMeshLineBytes, "    triangle { <%.5f, %.5f, 0>, <%.5f, 1, %.5f>, <0, 0, 1> }",
                                    x, y, y, x);
        // snprintf ends its 72 characters with a NUL at index 72; a blank there keeps the line
        // plain text up to the CR LF at 78 and 79.
        line[static_cast<std::size_t>(n)] = ' ';
        line[kMeshLineBytes - 2] = '\r';
        line[kMeshLineBytes - 1] = '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

std::size_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A missing file and an empty one both give 0.
    return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace halvorin::bench

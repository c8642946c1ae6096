// Working folders for the benchmarks: a catalogue of 60 objects with
// 26-character labels, and a mesh-sized snippet of 80-byte CR LF lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace halvorin::bench {

inline constexpr int kCatalogueItems = 60;
inline constexpr std::size_t kLabelLength = 26;
inline constexpr std::size_t kMeshLineBytes = 80;  // CR LF included

// A fresh temporary folder, removed with everything in it at the end.
class BenchFolder {
public:
    BenchFolder();
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// The label of catalogue item i (from 1), exactly kLabelLength characters.
std::string catalogueLabel(int item);

// NEWPOV.POV and ENDPOV.POV from the library, INSERT.TXT with the 60 items
// and a one-line snippet for each. With meshBytes > 0 item 1 is DEF/MESH.DEF
// of about that many bytes.
void makeWorkingFolder(const BenchFolder& folder, const std::filesystem::path& library, std::size_t meshBytes);

// The snippet file of whole 80-byte lines, at most `bytes` long.
void writeMesh(const std::string& path, std::size_t bytes);

std::size_t fileSize(const std::string& path);

}  // namespace halvorin::bench

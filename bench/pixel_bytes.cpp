// halvorin_pixel_bytes: the sixel bytes of a preview against chafa's own
// command line on the same picture (docs/scene.png boxed down to the 480 x
// 312 pixels of rows 1 to 24 in 6 x 13 cells), chafa run on a
// pseudo-terminal that tells it those cells. Prints both and the ratio.
// With --half-blocks FILE.ppm it writes the preview's half-block cells of
// that picture (24-bit colour) instead, for bench/cell-pictures.
#include "picture/half_blocks.hpp"
#include "picture/pixel_encoding.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pty.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace halvorin;

std::optional<Image> readP6(const std::string& bytes) {
    int width = 0, height = 0, maxval = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255) {
        return std::nullopt;
    }
    const auto start = static_cast<std::size_t>(consumed) + 1;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < start + 3 * count) return std::nullopt;
    Image image{width, height, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        image.pixels.push_back({p[0], p[1], p[2]});
    }
    return image;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// chafa -f sixels FILE on a terminal of 200 x 60 cells of 6 x 13 pixels,
// wide enough that it keeps the picture's own size.
std::string chafaSixels(const std::string& file) {
    winsize ws{60, 200, 1200, 780};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        ::execlp("chafa", "chafa", "-f", "sixels", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--half-blocks") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const auto picture = readP6(bytes.str());
        if (!picture) return 1;
        const std::string cells = encodeHalfBlocks(scaleImage(*picture, {80, 48}), 1, ColourMode::TrueColour);
        std::fwrite(cells.data(), 1, cells.size(), stdout);
        return 0;
    }
    const auto source = readP6(commandOutput("pngtopnm '" HALVORIN_SOURCE_DIR "/docs/scene.png' 2>/dev/null"));
    if (!source) {
        std::fputs("halvorin_pixel_bytes: cannot read docs/scene.png (pngtopnm from netpbm)\n", stderr);
        return 1;
    }
    const Image picture = scaleImage(*source, {480, 312});
    char folder[] = "/tmp/halvorin-pixel-bytes-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string file = std::string(folder) + "/picture.ppm";
    {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n480 312\n255\n";
        for (const Rgb& p : picture.pixels) out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
    }
    const std::string ours = encodePixels(picture, PixelProtocol::Sixel, 6, 13);
    const std::string theirs = chafaSixels(file);
    std::remove(file.c_str());
    ::rmdir(folder);
    if (ours.empty() || theirs.empty()) {
        std::fputs("halvorin_pixel_bytes: libchafa or the chafa command (Debian: chafa) is missing\n", stderr);
        return 1;
    }
    std::printf("sixel bytes of a 480 x 312 preview: %zu B, chafa's command line %zu B: %.2f x (goal: at most 1.1 x)\n",
                ours.size(), theirs.size(), static_cast<double>(ours.size()) / static_cast<double>(theirs.size()));
    return 0;
}

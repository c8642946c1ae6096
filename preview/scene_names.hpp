// The files a scene names, found where POV-Ray finds them, and whether a
// scene's picture depends on files besides its own bytes: such a picture
// is rendered every time and never cached, since its key covers the bytes
// alone.
//
// POV-Ray runs in the render's own folder, which holds the scene and a link
// (kWorkingFolderLink) to the working folder, also given as a library path;
// then come the library paths of its settings (the stock include folders).
// A name is tried as it stands and with an extension added, as POV-Ray adds
// ".inc" to an #include, ".png" to a png image and so on: any extension
// counts, which covers every kind of file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The folders POV-Ray's settings add to its library path: Library_Path=
// and +L lines of $POVINI, ~/.povray/*/povray.ini and /etc/povray/*/povray.ini.
std::vector<std::filesystem::path> povrayLibraryPaths();

struct FileSearch {
    std::filesystem::path workingFolder;          // reached through the link and the library path
    std::vector<std::filesystem::path> library;   // POV-Ray's own folders, whose files change only with it
    std::vector<std::filesystem::path> searched;  // the library path after the working folder, in order
};

// The search of a render in that working folder: POV-Ray's library paths,
// those that only root may change counted as its own.
FileSearch povraySearch(const std::string& workingFolder);

struct ResolvedName {
    enum class Kind {
        NotFound,    // POV-Ray finds nothing by this name
        OfLibrary,   // a file of POV-Ray's own library, which changes only with POV-Ray
        Other,       // any other file: the working folder's, or one named by its path
        CannotTell,  // a name the program cannot follow as POV-Ray would: through
                     // /proc, /dev or /sys (/proc/self/cwd is POV-Ray's folder
                     // there and the program's here), up out of the render's
                     // folder, a byte no file name holds, a loop of links
    };
    Kind kind = Kind::NotFound;
    std::filesystem::path path;  // OfLibrary, Other: the file found
};

// An absolute path followed link by link as the kernel would.
struct WalkedPath {
    enum class State { Found, Missing, CannotTell } state = State::Missing;
    std::filesystem::path real;  // Found: the path with every link followed
};

class NameResolver {
public:
    explicit NameResolver(FileSearch search);
    // The file POV-Ray could open for this name, as written in the scene
    // (escapes undone). Where it could be one of several, a file of the
    // working folder wins: the question is what the picture may depend on.
    ResolvedName resolve(std::string_view name);

private:
    ResolvedName inFolder(const std::filesystem::path& folder, const std::filesystem::path& rest);
    bool holds(const std::filesystem::path& folder, const std::string& name, std::string& found);
    // Each path followed once: a scene's names lead to the same few folders
    // again and again, as the listings are read once.
    const WalkedPath& walked(const std::filesystem::path& absolute);

    FileSearch search_;
    std::vector<std::filesystem::path> libraryReal_;
    std::map<std::filesystem::path, std::set<std::string>> listed_;
    std::map<std::filesystem::path, WalkedPath> walked_;
};

// True when the picture may depend on a file: a string of the scene that
// names an existing file outside POV-Ray's library, a name the resolver
// cannot tell, or a file named through an expression (an #include, #fopen,
// image, font, density or photon file whose name is not one string
// literal; a directive made by a macro; file_exists()). Comments are read
// both as POV-Ray skips them and, for their strings and directives, as
// text, so that no difference of comment rules hides a name.
bool pictureDependsOnFiles(std::string_view scene, const FileSearch& search);
// The same with POV-Ray's library paths from its settings.
bool pictureDependsOnFiles(std::string_view scene, const std::string& workingFolder);

}  // namespace halvorin

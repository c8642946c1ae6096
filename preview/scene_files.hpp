// What a preview's picture depends on besides the scene's own bytes and the
// render settings: the POV-Ray that renders it, part of the cache's key
// (the files a scene names are scene_names.hpp's). Also the bound on the
// scene a preview reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin {

// The most a preview reads of one file (a snippet, a template, TEMP.POV, the
// scene of --view) and the most it hands to POV-Ray: 16 MiB, far beyond any
// scene made of snippets, and small enough to hold in memory at once.
inline constexpr std::size_t kPreviewSceneLimit = 16u * 1024u * 1024u;

// The link in a render's folder, where POV-Ray runs, to the working folder:
// a name that starts with it reaches the folder's files.
inline constexpr std::string_view kWorkingFolderLink = "lib";

// The first `povray` on `pathVariable` that posix_spawnp would run, with
// its links resolved; empty when there is none.
std::string povrayExecutable(const char* pathVariable);

// What identifies the POV-Ray that a render starts: the first `povray` on
// `pathVariable` that posix_spawnp would run, by its resolved path, inode,
// size and modification time. An upgrade gives another text; empty when
// there is none (the render then reports it missing).
std::string povrayIdentity(const char* pathVariable);

// Everything besides the scene that a cached picture depends on, for the
// cache's key: the render settings as described, and the POV-Ray on the path.
std::string renderIdentity(std::string_view settingsDescribed, const char* pathVariable);

}  // namespace halvorin

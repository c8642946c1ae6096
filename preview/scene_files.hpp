// What a preview's picture depends on besides the scene's own bytes and the
// render settings: the files of the scene's folder that it names, and the
// POV-Ray that renders it. Both decide whether, and under what key, the
// picture may be cached. Also the bound on the scene a preview reads.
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

// True when a string of the scene ("...") names a file that exists, either
// as it stands (an absolute path) or in `folder`, also with an extension
// added ("colours" names colours.inc), also through the link of the
// render's folder ("lib/mine.inc"): an #include, an image map, a font,
// a file read with #fopen. Such a scene's picture depends on files the key
// does not cover, so it is rendered afresh and never cached. An #include of
// a name that is not written out as a string (an identifier, concat(...))
// counts too; other strings built by concat() are not followed. The names
// are only ever looked up.
bool namesFolderFiles(std::string_view scene, const std::string& folder);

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

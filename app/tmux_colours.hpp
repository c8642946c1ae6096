// Inside tmux the terminal's questions reach tmux, which answers none about
// colour; tmux itself knows whether the terminal around it draws 24-bit
// colour (RGB among its client's features). This asks it beside the
// question round.
#pragma once

#include "base/child_process.hpp"
#include "base/posix_file.hpp"

#include <chrono>
#include <optional>

namespace halvorin {

class TmuxColours {
public:
    // Starts `tmux display-message -p '#{client_termfeatures}'` when TMUX
    // names a server; nothing otherwise.
    TmuxColours();
    // Whether tmux named RGB among the features, its answer read until at
    // most `until`. A tmux that cannot tell (too old, no client attached,
    // not found) names none.
    bool rgb(std::chrono::steady_clock::time_point until);

private:
    UniqueFd answer_;
    std::optional<ChildProcess> child_;
};

// Whether a features list of tmux ("256,clipboard,RGB,title") names RGB.
bool featuresNameRgb(std::string_view features);

}  // namespace halvorin

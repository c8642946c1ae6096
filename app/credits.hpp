// The fixed texts of the credits screen.
#pragma once

#include <array>
#include <string_view>

namespace halvorin {

extern const std::array<std::string_view, 7> kFirstLogoBlock;   // 55 characters a row
extern const std::array<std::string_view, 7> kSecondLogoBlock;  // 37 characters a row
extern const std::string_view kBanner;
extern const std::array<std::string_view, 5> kNotices;

}  // namespace halvorin

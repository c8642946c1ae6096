# Writes the text of IN into the header OUT as
#   inline constexpr std::string_view NAME = R"...";
# so that a file of scene text is built into the program as it stands.
# Run as: cmake -DIN=... -DOUT=... -DNAME=... -P embed_text.cmake
file(READ "${IN}" text)
set(delimiter "halvorin_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds )${delimiter}\", which would end its embedded text")
endif()
set(generated "// Generated from ${IN} by embed_text.cmake; edit that file, not this one.
#pragma once
#include <string_view>
namespace halvorin {
inline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";
}  // namespace halvorin
")
# Written only when it changes, so that an unchanged text rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL generated)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${generated}")

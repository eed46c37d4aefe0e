#pragma once

#include <string_view>

namespace dravik::test {

// The CACHEDIR.TAG Cargo writes into every target folder it makes.
inline constexpr std::string_view cargoCacheTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by cargo.\n"
    "# For information about cache directory tags see https://bford.info/cachedir/\n";

}  // namespace dravik::test

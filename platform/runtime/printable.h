// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Text from outside (an environment variable, a line of input, a peer's
// message) as a message may show it: its first `characters` characters, each
// control character and each byte that is no UTF-8 as '?', and "..." where
// it was cut, so that nothing reaches a terminal or a log raw.
std::string printable(std::string_view text, std::size_t characters = 80);

} // namespace rt

// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <stdexcept>
#include <string>

// The run-time library's exceptions that handlers let escape to the application.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The GPIO character device's facts the GPIO backend relies on, as calls on
// lines 4 to 7 of a chip and what they give: run against the emulated chip by
// the unit tests and against a real one (the viperboard's gpio b, whose
// driver makes a line an output before it sets its level) by the real-kernel
// test, each against this one table, so that a fact the emulation has and
// the kernel does not fails a test.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lpt {
class DeviceSystem;
}

namespace gpiofacts {

struct Fact {
    const char *name;
    const char *result;
};

// Line changes are written "LINE LEVEL", LEVEL 0, 1, or z where nothing
// drives the line, in the order they came.
inline const Fact Facts[] = {
    {"an offset past the chip", "EINVAL"},
    {"a line another request holds", "EBUSY"},
    {"a request refused at its second line", "EBUSY; line 5 left an output at 1"},
    {"a request that asks no direction", "granted; line 6 an input; no line changed"},
    {"SET_VALUES on an input", "EPERM"},
    {"an input whose latch is low made an output high", "7 0, 7 1"},
    {"SET_CONFIG", "5 1, 4 1"},
    {"SET_VALUES", "4 0, 5 0"},
    {"a freed output", "free; an output"},
    // The viperboard's lines have no names (a device tree's gpio-line-names
    // gives a Pi's theirs): a map by name reads the same field.
    {"a held line's info", "name '', consumer 'another', used"},
};

// The changes of the chip's lines since the last call.
using Changes = std::function<std::vector<std::pair<unsigned, int>>()>;

// Each fact's name and what the chip at `device` gave.
std::vector<std::pair<std::string, std::string>>
run(lpt::DeviceSystem &system, const std::string &device, const Changes &changes);

} // namespace gpiofacts

// SPDX-License-Identifier: Apache-2.0
// A table of texts by number, sorted by number, and its lookup. Plain C++.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace orv {

struct NumberedText {
    int number;
    const char* text;
};

// The text of `number` in `table` (sorted by number), or nullptr.
template <std::size_t N>
const char* lookup(const NumberedText (&table)[N], int number) {
    auto it = std::lower_bound(std::begin(table), std::end(table), number,
                               [](const NumberedText& e, int n) { return e.number < n; });
    return it != std::end(table) && it->number == number ? it->text : nullptr;
}

}  // namespace orv

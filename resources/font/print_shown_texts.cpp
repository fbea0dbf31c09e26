// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes every text the window can show, one a line, in UTF-8,
// for the subsetter to take the carried glyphs from.
// Usage: tarvolin-shown-texts OUTPUT

#include "ui/shown_texts.h"

#include <cstdio>
#include <fstream>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: tarvolin-shown-texts OUTPUT\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const tarvolin::ShownText& shown : tarvolin::shownTexts()) {
        out << shown.text << '\n';
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "tarvolin-shown-texts: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

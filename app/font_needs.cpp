// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/font_needs.h"

#include <algorithm>
#include <cstdint>

namespace tarvolin {
namespace {

// Two missing fonts match, and a missing one never matches a present one; the early return also
// keeps the dereferences below to fonts that are set.
bool sameFont(const std::optional<FontDescriptor>& a, const std::optional<FontDescriptor>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->face == b->face && a->height == b->height && a->weight == b->weight && a->italic == b->italic &&
           a->underline == b->underline && a->strikeOut == b->strikeOut && a->charSet == b->charSet;
}

// The kind counts even when both fonts are set, so controls of two kinds with equal fonts still
// form two groups.
bool drawnIn(const FontNeed& need, const ControlDescriptor& control)
{
    return need.kind == control.kind && sameFont(need.font, control.style.font);
}

bool blank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

} // namespace

std::u32string codePoints(std::string_view utf8)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        // Stays 0 for a byte that cannot lead, such as 0x80 to 0xBF, which then fails the length
        // test below.
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        }
        // The whole sequence has to fit before a following byte is read. E4 BD A0 gives 4, then
        // 0x13D, then 0x4F60.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, so it is refused.
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        out.push_back(valid ? c : U'\uFFFD');
        // After a refusal only one byte is skipped, so good text behind a broken sequence
        // survives: E4 BD 41 gives U+FFFD twice, then A.
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

// The pointer leads into the caller's `needs` and lasts only as long as those elements stay where
// they are.
const FontNeed* needOf(std::span<const FontNeed> needs, const ControlDescriptor& control)
{
    const auto found =
        std::find_if(needs.begin(), needs.end(), [&](const FontNeed& need) { return drawnIn(need, control); });
    return found != needs.end() ? &*found : nullptr;
}

std::vector<FontNeed> fontNeeds(std::span<const ControlDescriptor> description, std::span<const ShownText> texts)
{
    std::vector<FontNeed> needs;
    for (const ShownText& shown : texts) {
        const std::optional<std::size_t> index = controlIndex(description, shown.control);
        if (!index) {
            continue;
        }
        const ControlDescriptor& control = description[*index];
        auto need = std::find_if(needs.begin(), needs.end(), [&](const FontNeed& n) { return drawnIn(n, control); });
        if (need == needs.end()) {
            // Inserting may move the vector's elements, so `need` is taken anew from the result.
            need = needs.insert(needs.end(), FontNeed{control.kind, control.style.font, {}});
        }
        for (const char32_t c : codePoints(shown.text)) {
            if (!blank(c) && need->characters.find(c) == std::u32string::npos) {
                need->characters.push_back(c);
            }
        }
    }
    return needs;
}

} // namespace tarvolin

// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes through the skin parser. Beyond the sanitizers it
// checks that what the parser accepts is in range and reads back the same after
// being written out again.
#include "app/skin_file.h"
#include "fuzz/require.h"
#include "tests/skin/skin_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvolin;
    const auto skin = parseSkin({reinterpret_cast<const std::byte*>(data), size});
    if (!skin) {
        return 0;
    }
    require(size <= maxSkinFileSize);
    if (skin->buttonRadius) {
        require(*skin->buttonRadius >= 0 && *skin->buttonRadius <= maxButtonRadius);
    }
    if (skin->fontSizeDelta) {
        require(*skin->fontSizeDelta >= minFontSizeDelta && *skin->fontSizeDelta <= maxFontSizeDelta);
    }
    for (const auto& fill : {skin->windowBackground, skin->buttonFace, skin->buttonHover, skin->buttonPressed}) {
        require(!fill || fill->kind != FillKind::solid || fill->first == fill->second);
    }
    const std::string written = test::formatSkin(*skin);
    require(parseSkin({reinterpret_cast<const std::byte*>(written.data()), written.size()}) == skin);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tarvolin {

// The layer that draws the window in a skin's look.
class SkinLayer {
public:
    virtual ~SkinLayer() = default;
    // Loads the skin file at `path` and draws the window in its look from now on.
    // A file that cannot be loaded leaves the look as it was.
    virtual void applySkinFile(const std::string& path) = 0;
};

} // namespace tarvolin

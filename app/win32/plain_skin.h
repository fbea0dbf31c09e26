#pragma once
// The window's own look: the skin file lies on disk, but nothing draws it yet.

#include "app/skin.h"

namespace tarvolin {

class PlainSkin final : public SkinLayer {
public:
    // Never opens, reads or changes the file.
    void applySkinFile(const std::string&) override {}
};

} // namespace tarvolin

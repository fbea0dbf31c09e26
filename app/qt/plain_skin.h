#pragma once

#include "app/skin.h"

#include <string>

namespace tarvolin {

// The skin layer of a build that draws no skin: the window keeps the plain look
// of its description, whatever file it is given.
class PlainSkin final : public SkinLayer {
public:
    void applySkinFile(const std::string& path) override;
};

} // namespace tarvolin

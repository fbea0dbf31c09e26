#include "app/qt/plain_skin.h"

namespace tarvolin {

void PlainSkin::applySkinFile(const std::string& path)
{
    // Nothing is read: any path, even one that names no file, leaves the look.
    static_cast<void>(path);
}

} // namespace tarvolin

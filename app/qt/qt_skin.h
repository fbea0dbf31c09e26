#pragma once
// The skin layer on Qt: draws the runtime's window in the look of a Tarvolin
// skin file (docs/skin-format.md).

#include "app/skin.h"
#include "app/skin_file.h"

#include <QPointer>

#include <string>

class QObject;

namespace tarvolin {

class QtRuntime;

class QtSkin final : public SkinLayer {
public:
    // Draws whatever window `runtime` has when a skin is applied.
    explicit QtSkin(QtRuntime& runtime);
    ~QtSkin() override;
    QtSkin(const QtSkin&) = delete;
    QtSkin& operator=(const QtSkin&) = delete;

    // A file that is missing or not a skin leaves the window as it is.
    void applySkinFile(const std::string& path) override;

    // Draws the window in the look of `skin`, replacing any skin applied
    // before; an empty field gives that part its plain look.
    void apply(const SkinDescription& skin);

private:
    QtRuntime& runtime_;
    // Paints the window's background; a child of the window, gone with it.
    QPointer<QObject> background_;
};

} // namespace tarvolin

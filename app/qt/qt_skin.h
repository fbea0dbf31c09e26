// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin layer on Qt: draws the runtime's window in the look of a Tarvolin
// skin file (docs/skin-format.md).

#include "app/skin.h"
#include "app/skin_look.h"

#include <QPointer>

#include <optional>
#include <string>

class QObject;
class QWidget;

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

    // Draws the window in `look`, replacing any look applied before; what
    // the look leaves to the platform gets its plain look.
    void apply(const SkinLook& look);

private:
    void paintBackground(QWidget& window, const std::optional<SkinFill>& fill);

    QtRuntime& runtime_;
    // Paints the window's background; a child of the window, gone with it.
    QPointer<QObject> background_;
};

} // namespace tarvolin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux runtime on Qt Widgets: one window built from the description, its
// controls addressed by name, one timer per timer control, all on the GUI thread.

#include "runtime/runtime.h"

#include <QFont>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QObject;
class QPixmap;
class QWidget;

namespace tarvolin {

class QtRuntime final : public Runtime {
public:
    // `dataHome` stands in for $XDG_DATA_HOME; empty: the environment's, or
    // ~/.local/share. The skin folder is <dataHome>/tarvolin/.
    explicit QtRuntime(std::string dataHome = {});
    ~QtRuntime() override;
    QtRuntime(const QtRuntime&) = delete;
    QtRuntime& operator=(const QtRuntime&) = delete;

    void loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch) override;
    void runMessageLoop() override;

    void setControlProperty(std::string_view control, int property, std::string_view text) override;
    void setControlProperty(std::string_view control, int property, std::int32_t value) override;

    DateTime currentDateTime() override;
    std::string runtimeFolder() override;
    bool writeBytesToFile(const std::string& path, std::span<const std::byte> bytes) override;

    // The main window; null before loadWindow.
    [[nodiscard]] QWidget* window() const;

    // For the skin layer: every drawn control with its descriptor, in
    // description order.
    using ControlVisitor = std::function<void(const ControlDescriptor&, QWidget&)>;
    void forEachDrawnControl(const ControlVisitor& visit) const;
    // The font a control's text starts from; a one-line text is fitted to its
    // box again from it, now and whenever it changes.
    void setBaseFont(QWidget& widget, const QFont& font);

private:
    // What the runtime made of one descriptor; nothing for the window's own.
    struct Control {
        QPointer<QObject> object;
        // One-line texts squeezed into their box start again from this font.
        std::optional<QFont> oneLineFont;
        // The fonts its texts were fitted in, by the text measured (its digits
        // as 0 where the font draws them all one width), for the room they had.
        std::map<QString, QFont> fits;
        int fitsRoom = 0;
        // digitsShareOneWidth for oneLineFont; asking by the font's key
        // costs more than the rest of a fit.
        std::optional<bool> digitsOneWidth;
    };
    // A text property's target by control name and property: the cycle sets
    // the same few dozen every second, and a walk of the description
    // compares names one by one.
    struct TargetKey {
        std::string control;
        int property;
    };
    struct TargetOrder {
        using is_transparent = void;
        static std::pair<std::string_view, int> of(const TargetKey& key) { return {key.control, key.property}; }
        static std::pair<std::string_view, int> of(const std::pair<std::string_view, int>& key) { return key; }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const { return of(a) < of(b); }
    };

    void makeWindow(const ControlDescriptor& descriptor);
    void addControl(std::size_t index);
    QObject* makeLabel(const ControlDescriptor& descriptor, std::optional<QFont>& oneLineFont);
    QObject* makeEditBox(const ControlDescriptor& descriptor);
    QObject* makeButton(const ControlDescriptor& descriptor, std::optional<QFont>& oneLineFont);
    QObject* makeTimer(const ControlDescriptor& descriptor);
    void deliver(const HandlerBinding& binding);
    void setOneLineText(Control& target, const QString& text);
    // The font `target`'s box needs for `text`, measured only when the text
    // differs from the one measured last in more than its digits.
    QFont fittedFont(Control& target, const QString& text);
    // Whether every digit has one width in `font` and no digit, nor a minus
    // before one, is kerned against the next: then two numbers with as many
    // digits in the same places have one width. Measured once a font.
    bool digitsShareOneWidth(const QFont& font);
    static QString currentText(const QWidget& widget);

    std::string dataHome_;
    EventDispatcher dispatch_;
    std::unique_ptr<QWidget> window_;
    std::span<const ControlDescriptor> description_; // the one the window was built from
    std::vector<Control> controls_;                  // one for each descriptor, in its order
    std::map<QString, bool> oneWidthDigits_;         // by QFont::key()
    std::map<TargetKey, std::optional<std::size_t>, TargetOrder> textTargets_;
};

// The window's icon, the chip picture compiled into the program.
QPixmap chipIcon();

} // namespace tarvolin

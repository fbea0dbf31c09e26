// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the trainer's memory: a plain Qt window of the same size
// with the same 63 controls, built from the same window description, and
// nothing else: no skin, no icon, no fitting of texts, no handlers, no cycle.
// It runs until its window is closed or it is killed.

#include "ui/window_description.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The parent takes the child over and deletes it with itself.
template <typename T, typename... Args> T* makeChild(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

} // namespace

int main(int argc, char* argv[])
{
    const QApplication application(argc, argv);
    QWidget window;
    for (const tarvolin::ControlDescriptor& control : tarvolin::windowDescription()) {
        const QRect place(control.left, control.top, control.width, control.height);
        switch (control.kind) {
        case tarvolin::ControlKind::window:
            window.setWindowTitle(fromUtf8(control.text));
            window.setFixedSize(control.width, control.height);
            window.move(control.left, control.top);
            break;
        case tarvolin::ControlKind::label: {
            auto* label = makeChild<QLabel>(fromUtf8(control.text), &window);
            if (const auto& font = control.style.font) {
                QFont chosen(fromUtf8(font->face));
                chosen.setPixelSize(std::abs(font->height));
                chosen.setWeight(static_cast<QFont::Weight>(font->weight));
                label->setFont(chosen);
            }
            label->setWordWrap(control.style.placement == tarvolin::TextPlacement::centred);
            label->setGeometry(place);
            break;
        }
        case tarvolin::ControlKind::editBox:
            makeChild<QLineEdit>(fromUtf8(control.text), &window)->setGeometry(place);
            break;
        case tarvolin::ControlKind::button:
            makeChild<QPushButton>(fromUtf8(control.text), &window)->setGeometry(place);
            break;
        case tarvolin::ControlKind::timer: {
            auto* timer = makeChild<QTimer>(&window);
            timer->start(control.interval);
            break;
        }
        }
    }
    window.show();
    return QApplication::exec();
}

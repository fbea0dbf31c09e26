// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/qt_fonts.h"

#include "app/font_needs.h"
#include "app/qt/carried_face.h"
#include "app/skin_look.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace tarvolin {
namespace {

// The Latin names under which Chinese faces are installed on most systems.
QString latinFaceName(const QString& face)
{
    static const std::array<std::pair<const char*, const char*>, 5> names{{
        {"宋体", "SimSun"},
        {"新宋体", "NSimSun"},
        {"黑体", "SimHei"},
        {"楷体", "KaiTi"},
        {"微软雅黑", "Microsoft YaHei"},
    }};
    for (const auto& [chinese, latin] : names) {
        if (face == QString::fromUtf8(chinese)) {
            return QString::fromLatin1(latin);
        }
    }
    return {};
}

// The writing system a Windows font character set stands for.
std::optional<QFontDatabase::WritingSystem> writingSystemOf(int charSet)
{
    switch (charSet) {
    case 128:
        return QFontDatabase::Japanese;
    case 129:
        return QFontDatabase::Korean;
    case 134:
        return QFontDatabase::SimplifiedChinese;
    case 136:
        return QFontDatabase::TraditionalChinese;
    default:
        return std::nullopt;
    }
}

QString& carriedFamilyInUse()
{
    static QString family;
    return family;
}

// The class whose application font a control of this kind is drawn in.
const char* widgetClassOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::label:
        return "QLabel";
    case ControlKind::button:
        return "QPushButton";
    case ControlKind::editBox:
        return "QLineEdit";
    case ControlKind::window:
    case ControlKind::timer:
        break;
    }
    return nullptr;
}

QFont withFamilyLast(QFont font, const QString& family)
{
    QStringList families = font.families();
    if (families.isEmpty()) {
        families << font.family();
    }
    if (!families.contains(family)) {
        families << family;
    }
    font.setFamilies(families);
    return font;
}

} // namespace

QString carriedFamily()
{
    return carriedFamilyInUse();
}

bool carryFaceWhereMissing(std::span<const ControlDescriptor> description, std::span<const ShownText> texts)
{
    if (!carriedFamilyInUse().isEmpty()) {
        return true;
    }
    // The font each group is drawn in, with the fallbacks Qt itself would
    // take: a glyph from any of them is drawn, so it counts.
    bool missing = false;
    for (const FontNeed& need : fontNeeds(description, texts)) {
        const QFont font = need.font ? fontFor(*need.font) : QApplication::font(widgetClassOf(need.kind));
        const QFontMetrics metrics(font);
        missing = missing || std::any_of(need.characters.begin(), need.characters.end(),
                                         [&](char32_t c) { return !metrics.inFontUcs4(static_cast<uint>(c)); });
    }
    if (!missing) {
        return false;
    }
    const std::span<const std::byte> face = carriedFace();
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), static_cast<qsizetype>(face.size())));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return false;
    }
    const QString family = families.first();
    carriedFamilyInUse() = family;
    // A font Qt has already resolved keeps the fallbacks it found then, so
    // the widgets get fonts that name the face. The default font goes first:
    // setting it drops the classes' own.
    const std::array<const char*, 3> classes{"QLabel", "QPushButton", "QLineEdit"};
    std::array<QFont, 3> classFonts;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        classFonts[i] = withFamilyLast(QApplication::font(classes[i]), family);
    }
    QApplication::setFont(withFamilyLast(QApplication::font(), family));
    for (std::size_t i = 0; i < classes.size(); ++i) {
        QApplication::setFont(classFonts[i], classes[i]);
    }
    return true;
}

QFont fontFor(const FontDescriptor& descriptor)
{
    QFont font = QApplication::font();
    QStringList families;
    if (!descriptor.face.empty()) {
        const QString face = QString::fromUtf8(descriptor.face.data(), static_cast<qsizetype>(descriptor.face.size()));
        families << face;
        if (const QString latin = latinFaceName(face); !latin.isEmpty()) {
            families << latin;
        }
    }
    // Where the face is missing, a face that has the character set's letters.
    if (const auto system = writingSystemOf(descriptor.charSet)) {
        for (const QString& family : QFontDatabase::families(*system)) {
            if (!families.contains(family)) {
                families << family;
                break;
            }
        }
    }
    if (!families.isEmpty()) {
        if (const QString carried = carriedFamily(); !carried.isEmpty() && !families.contains(carried)) {
            families << carried;
        }
        font.setFamilies(families);
    }
    if (descriptor.height != 0) {
        font.setPixelSize(std::abs(descriptor.height));
    }
    if (descriptor.weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(descriptor.weight, 1, 1000)));
    }
    font.setItalic(descriptor.italic);
    font.setUnderline(descriptor.underline);
    font.setStrikeOut(descriptor.strikeOut);
    return font;
}

// Space a one-line text has in a control: a button keeps its bevel clear.
int textRoom(const QWidget& widget)
{
    return qobject_cast<const QPushButton*>(&widget) != nullptr ? widget.width() - 4 : widget.contentsRect().width();
}

// The boxes were laid out for a narrower font than most Linux defaults: a text
// that does not fit is condensed, then made smaller, rather than cut off.
QFont squeezedToFit(const QFont& base, const QString& text, int room)
{
    constexpr int narrowestStretch = 75;
    QFont font = base;
    if (QFontMetrics(font).horizontalAdvance(text) <= room) {
        return font;
    }
    for (int stretch = 95; stretch >= narrowestStretch; stretch -= 5) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) {
            return font;
        }
    }
    for (int pixels = QFontInfo(base).pixelSize() - 1; pixels >= smallestFontPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) {
            return font;
        }
    }
    return font;
}

} // namespace tarvolin

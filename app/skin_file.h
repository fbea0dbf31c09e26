// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tarvolin's own skin file: a short text of "key = value" lines under the
// first line "TARVOLIN-SKIN 1". docs/skin-format.md describes it in full.

#include "runtime/window_types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvolin {

// A file larger than this is not a skin; the window keeps its plain look.
inline constexpr std::size_t maxSkinFileSize = 1024 * 1024;

enum class FillKind {
    solid,      // `first` everywhere
    vertical,   // `first` at the top, `second` at the bottom
    horizontal, // `first` at the left, `second` at the right
};

struct SkinFill {
    FillKind kind = FillKind::solid;
    Rgb first{};
    Rgb second{}; // equals `first` for a solid fill
    friend constexpr bool operator==(const SkinFill&, const SkinFill&) = default;
};

inline constexpr int maxButtonRadius = 12; // half a button's height
inline constexpr int minFontSizeDelta = -4;
inline constexpr int maxFontSizeDelta = 4;

// What a skin sets. An empty field keeps the plain look of that part.
struct SkinDescription {
    std::optional<SkinFill> windowBackground; // the client area, behind every control
    std::optional<Rgb> labelText;             // labels without a decoration of their own
    std::optional<SkinFill> buttonFace;       // at rest
    std::optional<SkinFill> buttonHover;      // under the mouse
    std::optional<SkinFill> buttonPressed;    // held down
    std::optional<Rgb> buttonBorder;
    std::optional<Rgb> buttonText;
    std::optional<int> buttonRadius; // corner radius in pixels, 0 to maxButtonRadius
    std::optional<Rgb> editBackground;
    std::optional<Rgb> editText;
    std::optional<Rgb> editBorder;
    std::optional<int> fontSizeDelta; // pixels added to the default font's character height
    friend bool operator==(const SkinDescription&, const SkinDescription&) = default;
};

// The skin in `bytes`, or nothing when they are not a skin file of a version we
// read (no magic line, another version, larger than maxSkinFileSize). Lines that
// do not parse and values out of range leave their field empty and change
// nothing else, so a partly broken file still gives its good part. Safe on any
// bytes; allocates nothing.
std::optional<SkinDescription> parseSkin(std::span<const std::byte> bytes);

// A file a platform opened for reading; closed by its destructor. Opening it
// never waits: a FIFO or a device is opened, or refused, at once.
class FileToRead {
public:
    virtual ~FileToRead() = default;
    // A regular file: not a FIFO, a pipe, a device or a folder.
    [[nodiscard]] virtual bool isRegularFile() const = 0;
    // Up to out.size() further bytes; 0 at the end, nothing when reading fails.
    virtual std::optional<std::size_t> read(std::span<std::byte> out) = 0;
};

// The whole of `file`, or nothing when it is not a regular file, cannot be
// read or is larger than `cap` bytes. Only a regular file is read: reading a
// FIFO or a device could hold the window's creation for good.
std::optional<std::vector<std::byte>> readWholeFile(FileToRead& file, std::size_t cap);

// The skin in `file`: readWholeFile with maxSkinFileSize, then parseSkin.
std::optional<SkinDescription> loadSkin(FileToRead& file);

// The whole file at `path` (UTF-8), or nothing when it cannot be read or is
// larger than `cap` bytes: readWholeFile on the file the standard library opens.
std::optional<std::vector<std::byte>> readFileCapped(const std::string& path, std::size_t cap);

// readFileCapped with maxSkinFileSize, then parseSkin.
std::optional<SkinDescription> loadSkinFile(const std::string& path);

} // namespace tarvolin

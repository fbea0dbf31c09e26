// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's texts are UTF-8; Windows' W functions take UTF-16.

#include <string>
#include <string_view>

namespace tarvolin::win32 {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does it.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

} // namespace tarvolin::win32

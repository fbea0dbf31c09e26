// SPDX-License-Identifier: GPL-3.0-or-later
// hold_file.exe PATH SHARE: opens the existing file PATH for reading and
// writing with the share mode SHARE (a decimal number, 0 for none), says
// "held", and keeps it open until its standard input ends.

#include "platform/win32/unique_handle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: hold_file PATH SHARE\n", stderr);
        return 2;
    }
    const auto share = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    const tarvolin::win32::UniqueHandle file(CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fprintf(stderr, "hold_file: cannot open it (Windows error %lu)\n", GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A nameless temporary file that a test hands out as a FILE* (where the
// platform writes its hint, say) and then reads back; closed, and gone, when
// the test is done. Portable.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarvolin::test {

class TempFile {
public:
    TempFile() : file_(std::tmpfile())
    {
        if (!file_) {
            throw std::runtime_error("no temporary file");
        }
    }

    [[nodiscard]] std::FILE* get() const { return file_.get(); }

    // Everything written to it so far, by this process or a child that shares
    // it; writes then go on at its end.
    [[nodiscard]] std::string text() const
    {
        std::fflush(file_.get());
        std::rewind(file_.get());
        std::string text;
        for (int c = std::fgetc(file_.get()); c != EOF; c = std::fgetc(file_.get())) {
            text += static_cast<char>(c);
        }
        std::fseek(file_.get(), 0, SEEK_END);
        return text;
    }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

} // namespace tarvolin::test

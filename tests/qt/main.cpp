// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests need one QApplication for the whole run, on a display that
// scripts/with-xvfb provides.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    const QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

// An emulator whose memory the system will not let the trainer at: every
// readout shows -1, the writes change nothing, the cycle goes on, and one
// line on standard error names the fix, however many cycles run.

#include "tests/faults/fault_support.h"

#include "memory/linux/linux_process_platform.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace tarvolin::test {
namespace {

std::string wholeStream(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(RefusedAccess, CyclesShowMinusOneWriteNothingAndHintOnce)
{
    // Not dumpable: a process of the same user without CAP_SYS_PTRACE may not
    // read it. Root has that right, so the cycles below run as another user.
    Emulator emulator({"--mode", "still", "--quiet", "--pattern", "--not-dumpable"});
    ProcRoot root;
    root.showAs(emulator.pid(), "demul.exe");
    std::FILE* hint = std::tmpfile();
    std::FILE* report = std::tmpfile();
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(report, nullptr);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        LinuxProcessPlatform platform(root.path(), hint);
        Trainer trainer(platform);
        trainer.lockAll();
        trainer.cycle(5);
        std::ostringstream out;
        for (const std::string& text : trainer.readouts()) {
            out << text << ' ';
        }
        out << trainer.state().targetProcessId << ' ' << platform.accessHintShown();
        std::fputs(out.str().c_str(), report);
        std::fflush(report);
        std::fflush(hint);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the cycles crashed";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected += "-1 ";
    }
    // Found, but not readable.
    expected += std::to_string(emulator.pid()) + " 1";
    EXPECT_EQ(wholeStream(report), expected);
    const std::string text = wholeStream(hint);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.rfind("tarvolin: the system refused access to demul.exe's memory", 0), 0u) << text;
    EXPECT_NE(text.find("setcap cap_sys_ptrace=p "), std::string::npos) << text;
    std::fclose(hint);
    std::fclose(report);

    // The locked writes did not get through either.
    EXPECT_EQ(emulator.sim().get(sim::healthAddress), sim::fullHealth);
    EXPECT_EQ(emulator.sim().get(sim::bossAddress(0)), sim::bossFullHealth[0]);
    EXPECT_EQ(emulator.sim().command("check"), "0");
}

} // namespace
} // namespace tarvolin::test

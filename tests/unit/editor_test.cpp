// Running a command through the command interpreter and waiting for it:
// the cases that every interpreter (sh, cmd.exe) runs alike.
#include <gtest/gtest.h>

#include <string>

#include "process/editor.h"

namespace quorvet {
namespace {

TEST(RunCommand, ReturnsTheInterpretersExitStatus) {
    struct Case {
        const char* command;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
    };
    for (const Case& c : cases) EXPECT_EQ(runCommand(c.command), c.status) << c.command;
}

// Trailing blanks do not count towards the limit of 1024; leading ones do.
TEST(RunCommand, LengthLimit) {
    const std::string at1024 = std::string(1018, ' ') + "exit 5";
    ASSERT_EQ(at1024.size(), 1024u);
    EXPECT_EQ(runCommand(at1024), 5);
    EXPECT_EQ(runCommand(at1024 + "      "), 5);
    // Refused before anything runs: no interpreter ends with -1.
    EXPECT_EQ(runCommand(" " + at1024), -1);
    EXPECT_EQ(runCommand(" " + at1024 + "  "), -1);
}

}  // namespace
}  // namespace quorvet

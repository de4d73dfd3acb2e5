// Running a command through /bin/sh, and the editor the user chose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "process/editor.h"

namespace quorvet {
namespace {

TEST(RunCommandPosix, ReturnsTheShellsExitStatus) {
    struct Case {
        const char* command;
        int status;
    } cases[] = {
        {"true", 0},
        {"/nonexistent/editor quorvet.ent", 127},  // the interpreter ran; the editor did not
        {"kill -TERM $$", 128 + 15},               // ended by a signal
        {"", 0},                                   // an empty command still starts the interpreter
        {"   ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(runCommand(c.command), c.status) << c.command;
}

TEST(EditorProgram, VisualThenEditorThenVi) {
    struct Case {
        const char* visual;  // null: unset
        const char* editor;
        const char* expected;
    } cases[] = {
        {"code --wait", "nano", "code --wait"},
        {nullptr, "nano", "nano"},
        {"", "nano", "nano"},
        {"", "", "vi"},
        {nullptr, nullptr, "vi"},
        // Blanks and tabs alone count as unset; other white space does not.
        {"   ", "nano", "nano"},
        {" \t ", "\t", "vi"},
        {nullptr, "  ", "vi"},
        {" ed ", "nano", " ed "},
        {"\n", "nano", "\n"},
    };
    for (const Case& c : cases) {
        c.visual ? setenv("VISUAL", c.visual, 1) : unsetenv("VISUAL");
        c.editor ? setenv("EDITOR", c.editor, 1) : unsetenv("EDITOR");
        EXPECT_EQ(platform::editorProgram(), c.expected);
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

}  // namespace
}  // namespace quorvet

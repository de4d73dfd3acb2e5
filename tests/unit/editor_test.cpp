// Running a command through the command interpreter and waiting for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "privateFolder.h"
#include "process/editor.h"

namespace quorvet {
namespace {

TEST(RunCommand, ReturnsTheInterpretersExitStatus) {
    struct Case {
        const char* command;
        int status;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"/nonexistent/editor quorvet.ent", 127},  // the interpreter ran; the editor did not
        {"kill -TERM $$", 128 + 15},               // ended by a signal
        {"", 0},                                   // an empty command still starts the interpreter
        {"   ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(runCommand(c.command), c.status) << c.command;
}

std::string runAndCapture(const std::string& command, const char* file) {
    std::remove(file);
    runCommand(command);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(file);
    return text.str();
}

// Trailing blanks do not count towards the limit of 1024.
TEST(RunCommand, LengthLimit) {
    const std::string path = privateFolder() + "length.txt";
    const char* file = path.c_str();
    std::string base = "echo -n ran > " + path + "; : ";
    ASSERT_LT(base.size(), 1000u);
    std::string at1024 = base + std::string(1024 - base.size(), 'x');
    ASSERT_EQ(at1024.size(), 1024u);
    EXPECT_EQ(runAndCapture(at1024 + "      ", file), "ran");
    std::remove(file);
    EXPECT_EQ(runCommand(at1024 + "x"), -1);
    std::ifstream notRun(file);
    EXPECT_FALSE(notRun.good());
}

TEST(EditorCommand, VisualThenEditorThenVi) {
    struct Case {
        const char* visual;  // null: unset
        const char* editor;
        const char* expected;
    } cases[] = {
        {"code --wait", "nano", "code --wait quorvet.ent"},
        {nullptr, "nano", "nano quorvet.ent"},
        {"", "nano", "nano quorvet.ent"},
        {"", "", "vi quorvet.ent"},
        {nullptr, nullptr, "vi quorvet.ent"},
        // Blanks and tabs alone count as unset; other white space does not.
        {"   ", "nano", "nano quorvet.ent"},
        {" \t ", "\t", "vi quorvet.ent"},
        {nullptr, "  ", "vi quorvet.ent"},
        {" ed ", "nano", " ed  quorvet.ent"},
        {"\n", "nano", "\n quorvet.ent"},
    };
    for (const Case& c : cases) {
        c.visual ? setenv("VISUAL", c.visual, 1) : unsetenv("VISUAL");
        c.editor ? setenv("EDITOR", c.editor, 1) : unsetenv("EDITOR");
        EXPECT_EQ(platform::editorCommand("quorvet.ent"), c.expected);
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

}  // namespace
}  // namespace quorvet

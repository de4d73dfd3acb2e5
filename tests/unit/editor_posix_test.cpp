// The editor the user chose, how it is started, and what is said when it
// cannot be.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/process.h"
#include "privateFolder.h"
#include "process/editor.h"

namespace quorvet {
namespace {

// Whether a refused exec reaches the parent as the system's reason. Not
// under qemu-user, which runs a spawned program as a fork: the child then
// ends with status 127, and the reason stays in it.
bool execRefusalsReachTheParent() {
    char program[] = "/nonexistent/quorvet-probe";
    char argument[] = "x";
    platform::ProcessHandle child = 0;
    const platform::ProcessCalls system = platform::systemProcessCalls();
    if (system.start(program, argument, &child) != 0) return true;
    int status = 0;
    system.wait(child, &status);
    return false;
}

constexpr const char* refusalsLost = "a refused exec does not reach the parent here (qemu-user)";

// VISUAL, EDITOR and PATH as each test sets them, restored after it.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < names.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    static void set(const char* name, const char* value) {
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // A folder of its own holding shell scripts that exit with a status.
    static std::string folderWith(const std::string& name, std::initializer_list<std::pair<const char*, int>> scripts) {
        const std::string folder = privateFolder() + name;
        mkdir(folder.c_str(), 0755);
        for (const auto& [script, status] : scripts) {
            const std::string path = folder + "/" + script;
            std::ofstream(path) << "#!/bin/sh\nexit " << status << "\n";
            chmod(path.c_str(), 0755);
        }
        return folder;
    }

private:
    const std::vector<const char*> names{"VISUAL", "EDITOR", "PATH"};
    std::vector<std::optional<std::string>> saved;
};

TEST_F(Editor, VisualThenEditorThenTheSystemsEditor) {
    struct Case {
        const char* visual;  // null: unset
        const char* editor;
        const char* expected;
    } cases[] = {
        {"code --wait", "nano", "code --wait"},
        {nullptr, "nano", "nano"},
        {"", "nano", "nano"},
        {"", "", "editor"},
        {nullptr, nullptr, "editor"},
        // Blanks and tabs alone count as unset; other white space does not.
        {"   ", "nano", "nano"},
        {" \t ", "\t", "editor"},
        {nullptr, "  ", "editor"},
        {" ed ", "nano", " ed "},
        {"\n", "nano", "\n"},
    };
    for (const Case& c : cases) {
        set("VISUAL", c.visual);
        set("EDITOR", c.editor);
        EXPECT_EQ(platform::editorProgram(), c.expected);
    }
}

TEST_F(Editor, ReturnsTheEditorsExitStatus) {
    const std::string folder = folderWith("status", {{"four", 4}});
    set("EDITOR", nullptr);
    struct Case {
        std::string visual;
        int status;
    } cases[] = {
        {"exit 3; :", 3},               // through the shell
        {folder + "/four", 4},          // started directly
        {"kill -TERM $$; :", 128 + 15},  // ended by a signal
        {"/nonexistent/editor --wait", 127},  // the shell ran; the editor did not
    };
    for (const Case& c : cases) {
        set("VISUAL", c.visual.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(runEditor("quorvet.ent"), c.status) << c.visual;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("quorvet:"), std::string::npos) << said;
    }
}

TEST_F(Editor, TheSystemsEditorWhereThereIsOneElseVi) {
    if (!execRefusalsReachTheParent()) GTEST_SKIP() << refusalsLost;
    set("VISUAL", nullptr);
    set("EDITOR", nullptr);
    struct Case {
        std::string path;
        int status;
        std::string said;
    } cases[] = {
        {folderWith("both", {{"editor", 5}, {"vi", 7}}), 5, ""},
        {folderWith("vi-only", {{"vi", 7}}), 7, ""},
        {folderWith("neither", {}), -1, "quorvet: cannot start the editor 'vi': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        set("PATH", c.path.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(runEditor("quorvet.ent"), c.status) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.path;
    }
    // An editor named "editor" by the user is that one: no other stands in.
    const std::string viOnly = privateFolder() + "vi-only";
    set("PATH", viOnly.c_str());
    set("EDITOR", "editor");
    testing::internal::CaptureStderr();
    EXPECT_EQ(runEditor("quorvet.ent"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvet: cannot start the editor 'editor': No such file or directory\n");
}

TEST_F(Editor, AnEditorThatCannotStartIsNamedWithTheSystemsReason) {
    if (!execRefusalsReachTheParent()) GTEST_SKIP() << refusalsLost;
    const std::string folder = folderWith("unstartable", {});
    const std::string notExecutable = folder + "/plain-file";
    std::ofstream(notExecutable) << "not a program\n";
    set("PATH", folder.c_str());
    set("VISUAL", nullptr);
    struct Case {
        std::string editor;
        const char* reason;
    } cases[] = {
        {"nosuchedit", "No such file or directory"},
        {"/nonexistent/editor", "No such file or directory"},
        {notExecutable, "Permission denied"},
        {folder, "Permission denied"},
    };
    for (const Case& c : cases) {
        set("EDITOR", c.editor.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(runEditor("quorvet.ent"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quorvet: cannot start the editor '" + c.editor + "': " + c.reason + "\n");
    }
}

// The command is the editor, a blank and the file's name: at most 1024
// characters. A longer one starts nothing and says nothing.
TEST_F(Editor, CommandOfAtMost1024Characters) {
    set("EDITOR", nullptr);
    const std::string at1024 = "exit 4;" + std::string(1024 - 7 - 2, ' ');
    for (const auto& [visual, status] : {std::pair{at1024, 4}, std::pair{at1024 + " ", -1}}) {
        set("VISUAL", visual.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(runEditor("x"), status) << visual.size();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// What the start call was given, with the start refused.
std::string startedLine;
bool startedDirectly = false;
platform::SystemError recordStart(char* commandLine, char* argument, platform::ProcessHandle*) {
    startedLine = commandLine;
    startedDirectly = argument != nullptr;
    if (argument != nullptr) startedLine += std::string("|") + argument;
    return EACCES;
}

TEST(EditorStart, EachCharacterThatTheShellReadsSendsTheEditorThroughIt) {
    platform::processCalls.start = recordStart;
    // Operators, quotes, expansions, globs, comments, tildes, assignments
    // and word breaks.
    for (const char c : std::string_view("|&;<>()$`\\\"' \t\n*?[#~=%")) {
        const std::string program = std::string("ed") + c + "it";
        const platform::LaunchResult result = platform::runEditor(program, "quorvet.ent");
        EXPECT_FALSE(startedDirectly) << program;
        EXPECT_EQ(startedLine, program + " quorvet.ent");
        EXPECT_EQ(result.outcome, platform::LaunchOutcome::interpreterNotStarted);
        EXPECT_EQ(result.refused, "/bin/sh");
        EXPECT_EQ(result.error, EACCES);
    }
    // Any other name or path is started directly, with the file as its
    // argument.
    for (const std::string program : {"vim", "/opt/editors/my-vim_9.1+x", "./ed,it", "ed!it", "{ed}", "ed@it:"}) {
        const platform::LaunchResult result = platform::runEditor(program, "quorvet.ent");
        EXPECT_TRUE(startedDirectly) << program;
        EXPECT_EQ(startedLine, program + "|quorvet.ent");
        EXPECT_EQ(result.outcome, platform::LaunchOutcome::editorNotStarted);
        EXPECT_EQ(result.refused, program);
    }
    platform::processCalls = platform::systemProcessCalls();
}

}  // namespace
}  // namespace quorvet

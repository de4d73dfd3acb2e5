// quorvet: preliminary design of a rocket motor's nozzle. The user edits
// the parameter file in their text editor; the program finds the exit Mach
// number and the chamber pressure that gives the required thrust, writes
// the report and shows it in the same editor. With an argument it only
// answers it: the usage, the version, or a word on an unknown argument.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/connection.h"
#include "nozzleReport.h"
#include "platform/process.h"
#include "process/editor.h"
#include "process/failure.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

void runSequence() {
    // The editor's result is ignored: the run goes on whatever the user did
    // in it, or whether it started at all.
    runEditor(parameterFileName);

    connectReadAndReport();
    runEditor(reportFileName);
}

// The answers to the command line. None of them starts the editor or
// touches a file; the run itself takes no argument.
#if defined(_WIN32)
constexpr const char* editorName = "Notepad";
constexpr const char* helpOptions = "-h, --help, /?";
// Windows has no manual pages: README.txt comes with the program.
constexpr const char* manual = "README.txt, beside quorvet.exe";
#else
constexpr const char* editorName =
    "the command in VISUAL, else in EDITOR,\nelse editor (the system's choice) when it is on the PATH, else vi";
constexpr const char* helpOptions = "-h, --help";
constexpr const char* manual = "man quorvet";
#endif

void showUsage() {
    std::printf(
        "Usage: quorvet [--help | --version]\n"
        "\n"
        "Finds the combustion-chamber pressure at which a rocket motor's nozzle\n"
        "delivers a required thrust. Run it with no argument in your design's\n"
        "folder: it opens the parameter file quorvet.ent in your text editor,\n"
        "reads the seven values once the editor ends, writes the report\n"
        "quorvet.txt and opens it in the same editor.\n"
        "The editor is %s.\n"
        "\n"
        "  %-15s show this help and exit\n"
        "  %-15s show the version and exit\n"
        "\n"
        "Exit status: 0 after a complete run, 1 after a failure reported on\n"
        "standard error, 2 for an unknown argument.\n"
        "\n"
        "The parameter file, the report and every failure: %s\n",
        editorName, helpOptions, "--version", manual);
}

void showVersion() {
    std::printf("quorvet %s\n%s\n", QUORVET_VERSION, QUORVET_COPYRIGHT);
}

bool isHelpOption(std::string_view argument) {
#if defined(_WIN32)
    if (argument == "/?") return true;
#endif
    return argument == "--help" || argument == "-h";
}

// The first argument that is no option of the program is named on one
// line (control characters shown as '?', so that it stays one line);
// otherwise the first option decides. Returns the exit status.
int answerArguments(int argumentCount, char** arguments) {
    for (int i = 1; i < argumentCount; ++i) {
        const std::string_view argument = arguments[i];
        if (isHelpOption(argument) || argument == "--version") continue;
        // Shown through a small buffer of its own: an argument of any length
        // takes no memory that could run out. Its bounds are checked, so
        // that a slip in the flushing ends the program at once rather than
        // writing past it.
        std::fputs("quorvet: unknown argument '", stderr);
        std::array<char, 256> shown;
        std::size_t length = 0;
        for (const char c : argument) {
            shown.at(length++) = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
            if (length == shown.size()) {
                std::fwrite(shown.data(), 1, length, stderr);
                length = 0;
            }
        }
        std::fwrite(shown.data(), 1, length, stderr);
        std::fputs("'; see quorvet --help\n", stderr);
        return 2;
    }
    errno = 0;
    if (isHelpOption(arguments[1])) {
        showUsage();
    } else {
        showVersion();
    }
    // Standard output that refuses the text (a full disk, /dev/full) is
    // named, as GNU's commands do; a pipe whose reader has gone ends the
    // process by SIGPIPE before this, as it ends any command.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int error = errno;
    std::fputs("quorvet: write error", stderr);
    if (error != 0) {
        std::fputs(": ", stderr);
        std::fputs(std::strerror(error), stderr);
    }
    std::fputs("\n", stderr);
    return 1;
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount > 1) return answerArguments(argumentCount, arguments);
    platform::prepareProcess();
    registerRunEndAction(closeAllConnections);
    runSequence();
    endRun(0);
}

// The web build's side of the platform: there is no file system, no
// standard error and no process, so the two files and the failure report
// live in memory, where the page puts the parameter file in before a run
// and takes the report and the failure report out after it.
#pragma once

#include <string>
#include <string_view>

namespace quorvet::platform::web {

// The bytes of the named file, which is created empty when missing.
std::string& fileBytes(std::string_view name);

// Forgets every file: the next run starts in an empty folder.
void forgetFiles();

// What the run wrote to standard error; cleared before each run.
std::string& standardErrorBytes();

// Thrown by endProcess: the run is over, with this exit status. The
// page's entry catches it; every frame between has been unwound.
struct ProcessEnded {
    int status;
};

}  // namespace quorvet::platform::web

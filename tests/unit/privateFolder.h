// A temporary folder of this test process's own, made on first use and
// removed when the process ends, so that suites running side by side (the
// default and the sanitizer build) never share a file name.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorvet {

struct PrivateFolder {
    std::string path;
    PrivateFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("quorvet-unit-" + std::to_string(random()));
            // Made here and now, or taken: then another name.
            if (std::filesystem::create_directory(candidate)) path = candidate.string() + "/";
        }
        if (path.empty()) throw std::runtime_error("no temporary folder");
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The folder's path, ending with a slash.
inline const std::string& privateFolder() {
    static const PrivateFolder folder;
    return folder.path;
}

}  // namespace quorvet

// The failure reports as the user must see them, for the C++ tests: the
// table of tests/common/failures.tsv, which the Python suites read too,
// built into the test program as text (failureTable.inc, written by the
// build from the table). Nothing here comes from the program's sources.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvet::userWords {

struct FailureWords {
    std::string failure;      // letter and number: "F6501"
    std::string category;     // file, memory or math
    std::string operations;   // as the report names them, comma-separated; empty for none
    std::string cause;        // empty: the failure's own description
    std::string description;
};

inline const std::vector<FailureWords>& rows() {
    static const std::vector<FailureWords> table = [] {
        static constexpr std::string_view text =
#include "failureTable.inc"
            ;
        std::vector<FailureWords> rows;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::size_t from = 0;
            for (std::size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1) {
                fields.emplace_back(line.substr(from, tab - from));
            }
            fields.emplace_back(line.substr(from));
            if (fields.size() != 5) throw std::runtime_error("failures.tsv: not five columns: " + std::string(line));
            for (std::size_t i : {2u, 3u}) {
                if (fields[i] == "-") fields[i].clear();
            }
            rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
        }
        return rows;
    }();
    return table;
}

// The description of `failure` ("F6414") for `cause`, or the failure's own
// where the cause has none of its own.
inline std::string describedAs(std::string_view failure, std::string_view cause = {}) {
    for (const FailureWords& row : rows()) {
        if (row.failure == failure && row.cause == cause) return row.description;
    }
    if (!cause.empty()) return describedAs(failure);
    throw std::runtime_error("failures.tsv: no description of " + std::string(failure));
}

// The same for a failure number of the F letter.
inline std::string describedAs(int fileFailure, std::string_view cause = {}) {
    return describedAs("F" + std::to_string(fileFailure), cause);
}

// The exact bytes of the failure's report: `operation` as the report names
// it ("READ"; empty for memory), `fileName` for a file failure.
inline std::string reportOf(std::string_view failure, std::string_view operation = {},
                            std::string_view fileName = {}, std::string_view cause = {}) {
    const std::string description = describedAs(failure, cause);
    std::string report = "\r\nrun-time error " + std::string(failure);
    if (operation == "MATH") return report + ": MATH\r\n- " + description + "\r\n";
    if (operation.empty()) return report + "\r\n- " + description + "\r\n";
    return report + ": " + std::string(operation) + "(" + std::string(fileName) + ")\r\n- " + description + "\r\n";
}

}  // namespace quorvet::userWords

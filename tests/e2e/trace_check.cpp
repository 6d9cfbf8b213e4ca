// Checks a simulator trace against the lines a replay promises: every line of the
// expectation file (blank lines and '#' comments aside) must appear in the trace as a
// whole line, in the same order. Used by the e2e tests for what a replay's own
// expectations cannot see (host calls, ads, saved pictures, exact times).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool readLines(const char* path, std::vector<std::string>& out) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trace_check TRACE EXPECTED\n");
        return 2;
    }
    std::vector<std::string> trace, expected;
    if (!readLines(argv[1], trace) || !readLines(argv[2], expected)) {
        std::fprintf(stderr, "trace_check: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        if (want.empty() || want[0] == '#') continue;
        while (at < trace.size() && trace[at] != want) ++at;
        if (at == trace.size()) {
            std::fprintf(stderr, "%s:%zu: expected the trace line\n  %s\nafter the lines matched so far; not found in %s\n",
                         argv[2], i + 1, want.c_str(), argv[1]);
            return 1;
        }
        ++at;
    }
    return 0;
}

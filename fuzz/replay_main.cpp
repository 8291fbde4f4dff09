// Runs a fuzz target's entry function once over each saved input, as
// libFuzzer does when it is given files, but without libFuzzer: any
// compiler builds it, under the sanitizers of the tests.
//
// usage: fuzz_replay_TARGET PATH...
// Each PATH is a file or a directory whose files (not subdirectories) are
// run in name order; a missing path is skipped, since a target may have no
// saved input yet. Finding no input at all is an error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

// The whole file in a heap buffer of its exact size, so that
// AddressSanitizer sees a read past the input's end.
bool replay(const fs::path &file)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (error || !in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::unique_ptr<uint8_t[]> input(new uint8_t[size > 0 ? size : 1]);
    if (!in.read(reinterpret_cast<char *>(input.get()), std::streamsize(size))) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::fprintf(stderr, "Running: %s (%ju bytes)\n", file.c_str(), size);
    LLVMFuzzerTestOneInput(input.get(), size_t(size));
    return true;
}

std::vector<fs::path> filesIn(const fs::path &directory)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const fs::path &file : filesIn(path)) {
                if (!replay(file)) {
                    return 1;
                }
                ++replayed;
            }
        } else if (fs::exists(path, error)) {
            if (!replay(path)) {
                return 1;
            }
            ++replayed;
        } else {
            std::fprintf(stderr, "skipped %s: not there\n", path.c_str());
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}

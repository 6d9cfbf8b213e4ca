// plumtopia: the game in a desktop window.
#include <filesystem>
#include <system_error>

#include "platform/desktop/DesktopApp.h"

namespace {

// The asset pack beside the program: where an install puts it, else the build tree's. Both are
// relative to the program itself, so a moved installation still finds its pack.
std::string packBesideProgram(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) program = fs::absolute(argv0, error);
    const fs::path dir = program.parent_path();
    const fs::path installed = (dir / PLUMTOPIA_INSTALLED_ASSETS).lexically_normal();
    const fs::path built = (dir / PLUMTOPIA_BUILD_ASSETS).lexically_normal();
    return (fs::is_regular_file(installed / "arial.ttf", error) ? installed : built).string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string assets = packBesideProgram(argc > 0 ? argv[0] : "plumtopia");
    return desktop::desktopMain(argc, argv, assets.c_str());
}

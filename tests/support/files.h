// Paths and files for tests. Paths are Linux paths in both builds: Wine takes them as they are.
#pragma once

#include <string>
#include <string_view>

namespace test {

// The absolute path of a file of the repository, such as "tools/camera".
std::string ProjectPath(std::string_view relative);

// Both throw std::runtime_error when they fail.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

// A new folder under build/, removed with all that it holds when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(std::string_view name = {}) const;

private:
    std::string m_path;
};

} // namespace test

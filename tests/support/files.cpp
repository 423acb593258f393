/*
 * Helpers that give tests absolute paths in the repository, whole-file reads and writes, and
 * folders of their own.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test {

std::string ProjectPath(std::string_view relative)
{
    return std::string(PROJECT_ROOT "/").append(relative);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("can't read " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view content)
{
    std::ofstream file(path, std::ios::binary);
    // The flush belongs to the check: an error in writing out the buffer would otherwise come up
    // in the destructor, which doesn't report it.
    if (!file.write(content.data(), std::ssize(content)).flush())
        throw std::runtime_error("can't write " + path);
}

TempFolder::TempFolder()
{
    std::random_device random;
    // create_directories gives false for a folder that exists, so a number already in use is drawn
    // again.
    do
        m_path = ProjectPath("build/tmp/" + std::to_string(random()));
    while (!std::filesystem::create_directories(m_path));
}

TempFolder::~TempFolder()
{
    // With an error code remove_all doesn't throw for a file that can't be removed.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::Path(std::string_view name) const
{
    return name.empty() ? m_path : (m_path + "/").append(name);
}

} // namespace test

// The simulated camera as a peer of the device tests: started with a scenario, it gives its device URL and the record
// of the calls it received, one JSON line each.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace ONVIF::test {

class Camera {
public:
    // With ONVIF_SCHEMAS naming the standard's schemas, as the schema check sets it, the camera holds every request
    // against them.
    explicit Camera(const std::string& scenario = "{}")
        : m_process(::test::Python + " tools/camera/camera.py --record " +
                    ::test::Quoted(m_folder.Path("calls.jsonl")) + " --set " + ::test::Quoted(scenario) +
                    SchemaOption())
    {
        const auto line = m_process.ReadLine();
        m_url = line ? *line : std::string();
    }

    // The device URL with the scenario's default credentials, or those given.
    std::string Url(const std::string& user = "admin", const std::string& password = "secret") const
    {
        return "http://" + user + ":" + password + "@" + m_url.substr(std::string("http://").size());
    }
    const std::string& PlainUrl() const { return m_url; }
    int Port() const { return std::stoi(m_url.substr(m_url.rfind(':') + 1)); }

    std::vector<std::string> Calls(const std::string& operation = {}) const
    {
        std::vector<std::string> calls;
        std::string text;
        try {
            text = ::test::ReadFile(m_folder.Path("calls.jsonl"));
        } catch (const std::exception&) {
            return calls;
        }
        for (std::size_t begin = 0; begin < text.size();) {
            const auto end = text.find('\n', begin);
            const auto line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (operation.empty() || line.find("\"operation\": \"" + operation + "\"") != std::string::npos)
                calls.push_back(line);
            begin = end == std::string::npos ? text.size() : end + 1;
        }
        return calls;
    }

    // The text of a field of a record line: a string without its quotes and escapes, or a number.
    static std::string Field(const std::string& line, const std::string& name)
    {
        const auto key = "\"" + name + "\": ";
        const auto at = line.find(key);
        if (at == std::string::npos)
            return {};
        auto position = at + key.size();
        if (line[position] != '"') {
            const auto end = line.find_first_of(",}", position);
            return line.substr(position, end - position);
        }
        std::string text;
        for (++position; position < line.size() && line[position] != '"'; ++position) {
            if (line[position] == '\\' && position + 1 < line.size()) {
                const char escaped = line[++position];
                text.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped);
            } else {
                text.push_back(line[position]);
            }
        }
        return text;
    }

    static bool Validates() { return std::getenv("ONVIF_SCHEMAS") != nullptr; }

private:
    static std::string SchemaOption()
    {
        const char* schemas = std::getenv("ONVIF_SCHEMAS");
        return schemas ? " --schemas " + ::test::Quoted(schemas) : std::string();
    }

    ::test::TempFolder m_folder;
    ::test::Process m_process;
    std::string m_url;
};

} // namespace ONVIF::test

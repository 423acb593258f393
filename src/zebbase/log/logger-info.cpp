#include "zebbase/log/logger-info.h"

namespace zebbase {

void LoggerInfo::RegisterStatic(LoggerInfo* scope)
{
    if (s_tail)
        s_tail->m_next = scope;
    else
        s_head = scope;
    s_tail = scope;
}

std::string TypeNameOf(std::string_view function)
{
    // The parameter list starts at the first parenthesis outside the template arguments.
    size_t depth = 0;
    size_t end = function.size();
    for (size_t i = 0; i < function.size(); ++i) {
        if (function[i] == '<')
            ++depth;
        else if (function[i] == '>' && depth > 0)
            --depth;
        else if (function[i] == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view name = function.substr(0, end);
    depth = 0;
    size_t begin = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>' && depth > 0)
            --depth;
        else if (name[i] == ' ' && depth == 0)
            begin = i + 1;
    }
    name = name.substr(begin);
    const size_t last = name.rfind("::");
    return last == std::string_view::npos ? std::string() : std::string(name.substr(0, last));
}

} // namespace zebbase

// The form in which every URL text is parsed: the scheme lower-cased, the local-file forms with '/' for '\', one
// trailing '/' removed, dot segments resolved (RFC 3986 5.2.4), and a '/' after a bare authority. Plain functions.
#pragma once

#include <optional>
#include <string>

namespace zebbase {

// Nothing when the text is refused: empty, holding a control character, with "://" first, with a '\' outside the
// file forms, or with a ".." above the host, and one whose form doesn't settle. A text without "://" passes, for the
// parse to refuse. The form is stable: normalising it again gives it back. The user information before the host is
// set aside and put back as it stands, so its characters decide nothing.
std::optional<std::wstring> NormaliseUrl(std::wstring text);

} // namespace zebbase

// The identifier that a pull point wants echoed in the header of every pull, read from the reference parameters of
// its subscription reference, with the namespace in which the device wrote it. A plain function; any thread.
#pragma once

#include <string>

namespace ONVIF {

struct wsa5__ReferenceParametersType;

struct SubscriptionId {
    std::string id;           // digits; empty when the device gave none
    std::string namespaceUri; // of the element; empty when none is in scope
};

// Only reference parameters of exactly one element, whose text holds an element named SubscriptionId, in any letter
// case, around one or more digits. Its namespace is the one in scope where it stands: declared on it, on an element
// that holds it, or, for a name without a prefix, the default namespace.
SubscriptionId ExtractSubscriptionId(const wsa5__ReferenceParametersType* parameters);

} // namespace ONVIF

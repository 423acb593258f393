// The identifier that a pull point wants echoed in the header of every pull, read from the reference parameters of
// its subscription reference, with the namespace in which the device wrote it. A plain function; any thread.
#pragma once

#include <string>

namespace ONVIF {

struct wsa5__ReferenceParametersType;

struct SubscriptionId {
    std::string id;           // digits; empty when the device gave none
    std::string namespaceUri; // of the element; empty when it declares none
};

// Only reference parameters of exactly one element, whose text holds an element named SubscriptionId with a prefix,
// in any letter case, around one or more digits.
SubscriptionId ExtractSubscriptionId(const wsa5__ReferenceParametersType* parameters);

} // namespace ONVIF

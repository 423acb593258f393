// xsd:duration texts as whole seconds, for time-outs and session lengths that devices report.
#pragma once

#include "zebbase/time/time.h"

namespace ONVIF {

// "P", optional zero years and months, optional days, then optional "T" with hours, minutes and seconds; a fraction of
// the seconds is dropped. Gives -1 for any other text, for a sign, and beyond the range of int.
int ParseDuration(const char* text);
// The same as a span of time; an invalid text gives -1 s.
zebbase::Time DurationToTime(const char* text);

} // namespace ONVIF

#include "onviftqv/open-core.h"

#include "comkit/bstr.h"
#include "onviftqv/core.h"

namespace onviftqv {

HRESULT COpenCore::Startup(IOpenCore* core)
{
    return comkit::Guard([&] { return TheCore().Startup(core); });
}

HRESULT COpenCore::Shutdown()
{
    return comkit::Guard([&] { TheCore().Shutdown(); });
}

HRESULT COpenCore::GetReport(BSTR* report)
{
    return comkit::Return(report, [&] {
        const std::string text = TheCore().Report();
        // The report is ASCII: each byte widens to one unit.
        return comkit::Bstr(std::wstring(text.begin(), text.end()));
    });
}

} // namespace onviftqv

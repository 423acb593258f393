// The vtable slots of the host interfaces that no type library describes, read from the C form of the headers.
#define CINTERFACE
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>

#include "ombvopen.h"
#include "stream-items.h"

namespace {

constexpr std::size_t kSlot = 8;
constexpr std::size_t kAfterUnknown = 3 * kSlot;

// The slots of the interfaces that no type library describes: the order of their methods after IUnknown.
TEST(HostInterfaces, InterfacesOutsideTheLibrariesKeepTheirMethodOrder)
{
    const struct {
        const char* name;
        std::size_t offset;
        std::size_t expected;
    } slots[] = {
        {"IOpenCore::CreateBuffer", offsetof(IOpenCoreVtbl, CreateBuffer), kAfterUnknown + 3 * kSlot},
        {"IOpenBuffer::GetSize", offsetof(IOpenBufferVtbl, GetSize), kAfterUnknown + 2 * kSlot},
        {"IOpenBufferWriter::WriteAt", offsetof(IOpenBufferWriterVtbl, WriteAt), kAfterUnknown + kSlot},
        {"IOpenBufferReader::Skip", offsetof(IOpenBufferReaderVtbl, Skip), kAfterUnknown + 2 * kSlot},
        {"IOpenCollection::GetCount", offsetof(IOpenCollectionVtbl, GetCount), kAfterUnknown + 2 * kSlot},
        {"IOpenMetaFrameEncoder::SetText4", offsetof(IOpenMetaFrameEncoderVtbl, SetText4), kAfterUnknown + 8 * kSlot},
        {"IOpenStreamItems::GetTypeInfoCount", offsetof(IOpenStreamItemsVtbl, GetTypeInfoCount),
         kAfterUnknown + 4 * kSlot},
        {"IOpenStreamItems::Invoke", offsetof(IOpenStreamItemsVtbl, Invoke), kAfterUnknown + 7 * kSlot},
        {"IStreamItem::GetPayload", offsetof(IStreamItemVtbl, GetPayload), kAfterUnknown + 5 * kSlot},
        {"IStreamItem3::GetArrivalTicks", offsetof(IStreamItem3Vtbl, GetArrivalTicks), kAfterUnknown + kSlot},
        {"IOpenTQVCore::GetReport", offsetof(IOpenTQVCoreVtbl, GetReport), kAfterUnknown + 2 * kSlot},
        {"IOpenDeviceConnect::Connect", offsetof(IOpenDeviceConnectVtbl, Connect), kAfterUnknown},
        {"IOpenDeviceDetect::SetSearchScope", offsetof(IOpenDeviceDetectVtbl, SetSearchScope),
         kAfterUnknown + 3 * kSlot},
        {"IOpenDeviceDetectEvents::DeviceFound", offsetof(IOpenDeviceDetectEventsVtbl, DeviceFound),
         kAfterUnknown + 2 * kSlot},
        {"IOpenDataStream3::GetLiveStream", offsetof(IOpenDataStream3Vtbl, GetLiveStream), kAfterUnknown},
        {"IOpenLiveDataStream2::GetIdentity", offsetof(IOpenLiveDataStream2Vtbl, GetIdentity), kAfterUnknown},
        {"IOpenLiveStream2::GetKind", offsetof(IOpenLiveStream2Vtbl, GetKind), kAfterUnknown + 3 * kSlot},
        {"IOpenLiveStream2::Reserved6", offsetof(IOpenLiveStream2Vtbl, Reserved6), kAfterUnknown + 5 * kSlot},
        {"IOpenLiveStreamEvents2::OnItems", offsetof(IOpenLiveStreamEvents2Vtbl, OnItems), kAfterUnknown},
        {"IOpenLoggerProvider::GetLogger", offsetof(IOpenLoggerProviderVtbl, GetLogger), kAfterUnknown},
    };
    for (const auto& [name, offset, expected] : slots)
        EXPECT_EQ(offset, expected) << name;
}

} // namespace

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
    };
    for (const auto& [name, offset, expected] : slots)
        EXPECT_EQ(offset, expected) << name;
}

} // namespace

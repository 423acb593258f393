/*
 * Formats a region, copies a metadata record and folds a freshly decoded record into a kept one.
 * Merge first resets the target if the update is complete, then takes over the sub-records marked
 * valid and recurses into the nested ones.
 */
#include "zebmm/parser/frame-based-metadata.h"

namespace zebmm {
namespace {

template <typename SubRecord>
void MergeSubRecord(SubRecord& target, const SubRecord& update)
{
    if (update.valid)
        target = update;
}

} // namespace

std::string RegionRect::ToString() const
{
    return "(" + std::to_string(x) + "," + std::to_string(y) + ";" + std::to_string(width) + "," +
           std::to_string(height) + ")";
}

FrameBasedMetaData& FrameBasedMetaData::operator=(const FrameBasedMetaData& other)
{
    roiPosInfo = other.roiPosInfo;
    cameraPosInfo = other.cameraPosInfo;
    geoPosInfo = other.geoPosInfo;
    ntpInfo = other.ntpInfo;
    ptInfo = other.ptInfo;
    zoomInfo = other.zoomInfo;
    lenseParamInfo = other.lenseParamInfo;
    subregionInfo = other.subregionInfo;
    if (this != &other)
        subMetaData = other.subMetaData;
    complete = other.complete;
    return *this;
}

void FrameBasedMetaData::Merge(const FrameBasedMetaData& update)
{
    // After this reset, a sub-record that the complete update leaves invalid ends up at its
    // defaults instead of keeping its old value.
    if (update.complete)
        *this = FrameBasedMetaData{};
    MergeSubRecord(roiPosInfo, update.roiPosInfo);
    MergeSubRecord(cameraPosInfo, update.cameraPosInfo);
    MergeSubRecord(geoPosInfo, update.geoPosInfo);
    MergeSubRecord(ntpInfo, update.ntpInfo);
    MergeSubRecord(ptInfo, update.ptInfo);
    MergeSubRecord(zoomInfo, update.zoomInfo);
    MergeSubRecord(lenseParamInfo, update.lenseParamInfo);
    MergeSubRecord(subregionInfo, update.subregionInfo);
    // operator[] creates a missing entry, so a new identifier merges into an empty record.
    for (const auto& [id, nested] : update.subMetaData)
        subMetaData[id].Merge(nested);
}

} // namespace zebmm

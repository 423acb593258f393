// The camera metadata that a video stream can carry in band with its frames: region of interest, camera and
// geographic position, an NTP time, pan and tilt, zoom, lens parameters, a sub-region, and nested records by a 16-bit
// identifier. Every sub-record has its own validity flag. A plain value owned by one parser; no lock.
#pragma once

#include "zebbase/time/time.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zebmm {

struct RegionRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool flag = false;

    // "(x,y;width,height)" with six digits after the decimal point.
    std::string ToString() const;
};

struct RoiPosInfo {
    bool valid = false;
    RegionRect region{0, 0, 1, 1, false}; // the whole picture
    zebbase::Time time1;
    zebbase::Time time2;
};

struct CameraPosInfo {
    bool valid = false;
    float angle1 = 0; // radians
    float angle2 = 0;
    float angle3 = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
};

struct GeoPosInfo {
    bool valid = false;
    double latitude = 0; // degrees
    double longitude = 0;
    float altitude = 0;
};

struct NTPInfo {
    bool valid = false;
    zebbase::Time time;
    std::int32_t zoneOffset = 0;
};

struct PTInfo {
    bool valid = false;
    std::uint16_t pan = 0;
    std::uint16_t tilt = 0;
    zebbase::Time time1;
    zebbase::Time time2;
};

struct ZoomInfo {
    bool valid = false;
    std::uint16_t value1 = 0;
    std::uint16_t value2 = 0;
    std::uint16_t value3 = 0;
    zebbase::Time time1;
    zebbase::Time time2;
};

struct LensPoint {
    float x = 0;
    float y = 0;
};

struct LenseParamInfo {
    bool valid = false;
    std::uint32_t value1 = 16384;
    std::uint32_t value2 = 16384;
    std::uint16_t scale = 1;
    std::vector<LensPoint> points;
};

struct SubregionInfo {
    bool valid = false;
    RegionRect region;
};

struct FrameBasedMetaData {
    RoiPosInfo roiPosInfo;
    CameraPosInfo cameraPosInfo;
    GeoPosInfo geoPosInfo;
    NTPInfo ntpInfo;
    PTInfo ptInfo;
    ZoomInfo zoomInfo;
    LenseParamInfo lenseParamInfo;
    SubregionInfo subregionInfo;
    std::map<std::uint16_t, FrameBasedMetaData> subMetaData;
    bool complete = false; // the decoded packets ended with the end mark

    FrameBasedMetaData() = default;
    FrameBasedMetaData(const FrameBasedMetaData&) = default;
    // Times keep the target's time-zone offset, as zebbase::Time's assignment does.
    FrameBasedMetaData& operator=(const FrameBasedMetaData& other);

    // Applies a decoded record: a complete one replaces everything, otherwise each valid sub-record replaces its
    // counterpart, and nested records merge by identifier.
    void Merge(const FrameBasedMetaData& update);
};

} // namespace zebmm

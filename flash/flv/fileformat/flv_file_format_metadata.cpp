// The numbers the file format object takes from the file's metadata in place of its own
// measurements. A number a field cannot hold (not finite, negative, beyond the field's
// range, or 0 where 0 describes nothing) counts as absent, as a member of another type does.
#include <cmath>
#include <cstring>

#include "flash/flv/fileformat/flv_file_format.h"

namespace {

// Largest value a u32 field takes; its fraction is dropped.
constexpr double kUInt32Limit = 4294967296.0;

enum class Zero { Allowed, Absent };

// The member called name, times scale, when it is a Number a field of up to limit can hold.
bool UsableNumber(const AMFValue& metadata, const char* name, double scale, double limit, Zero zero,
                  double* value) {
    double number = 0.0;
    if (QV_FAILED(metadata.GetNumberMember(name, &number))) return false;
    const double scaled = number * scale;
    // Written so that NaN fails every test.
    if (!(scaled >= 0.0 && scaled < limit)) return false;
    if (zero == Zero::Absent && !(scaled > 0.0)) return false;
    *value = scaled;
    return true;
}

// A u32 field: the number truncated toward zero.
bool UsableUInt32(const AMFValue& metadata, const char* name, double scale, Zero zero,
                  uint32_t* field) {
    double value = 0.0;
    if (!UsableNumber(metadata, name, scale, kUInt32Limit, zero, &value)) return false;
    // A width of 0.5 truncates to 0, which describes nothing either.
    const uint32_t truncated = static_cast<uint32_t>(value);
    if (zero == Zero::Absent && truncated == 0) return false;
    *field = truncated;
    return true;
}

}  // namespace

bool CQVFLVFileFormat::IsOnMetaDataName(const AMFValue& eventName) {
    return (eventName.type == AMFValue::String || eventName.type == AMFValue::LongString) &&
           eventName.text && std::strcmp(eventName.text, "onMetaData") == 0;
}

void CQVFLVFileFormat::TakeMetaDataNumbers() {
    if (UsableUInt32(m_MetaData, "duration", 1000.0, Zero::Allowed, &m_ulMetaDuration)) {
        m_bMetaDurationKnown = 1;
    }
    if (UsableUInt32(m_MetaData, "width", 1.0, Zero::Absent, &m_ulWidth)) m_bWidthKnown = 1;
    if (UsableUInt32(m_MetaData, "height", 1.0, Zero::Absent, &m_ulHeight)) m_bHeightKnown = 1;
    if (UsableUInt32(m_MetaData, "audiodatarate", 1000.0, Zero::Allowed, &m_ulAudioBitRate)) {
        m_bAudioBitRateKnown = 1;
    }
    if (UsableUInt32(m_MetaData, "videodatarate", 1000.0, Zero::Allowed, &m_ulVideoBitRate)) {
        m_bVideoBitRateKnown = 1;
    }
    double frameRate = 0.0;
    if (UsableNumber(m_MetaData, "framerate", 1.0, HUGE_VAL, Zero::Absent, &frameRate)) {
        m_dFrameRate = frameRate;
        m_bFrameRateKnown = 1;
        m_bMeasureFrameRate = 0;
    }
}

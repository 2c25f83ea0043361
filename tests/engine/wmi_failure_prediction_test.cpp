// Which failure-prediction instance belongs to a drive, and which values hold a usable block:
// pure rules, run on both backends.
#include "engine/transports/wmi_failure_prediction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::WmiValue;

constexpr const wchar_t* kPnpId = L"IDE\\DISKST3500418AS\\5&2C2F3E1&0&1";

TEST(FailurePredictionMatch, InstanceNameMustBeTheIdOrTheIdAndAnUnderscore) {
    const std::wstring id = kPnpId;
    const struct {
        std::wstring instanceName;
        bool matches;
    } cases[] = {
        {id + L"_0", true},
        {id, true},
        {id + L"_12", true},
        {id + L"0_0", false},  // the drive at ...&0&10 shares the prefix
        {id + L"&0_0", false},
        {L"SCSI\\" + id + L"_0", false},  // the id later than the first character
        {id.substr(0, id.size() - 1), false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oculon::FailurePredictInstanceMatches(c.instanceName, id), c.matches) << c.instanceName;
    }
    // The name is upper case by then; an id held in lower case never matches it, and an empty
    // id matches nothing.
    EXPECT_FALSE(oculon::FailurePredictInstanceMatches(L"IDE\\DISK_0", L"ide\\disk"));
    EXPECT_FALSE(oculon::FailurePredictInstanceMatches(L"IDE\\DISK_0", L""));
}

TEST(FailurePredictionMatch, OnlyAByteArrayOfAtLeast512ElementsIsABlock) {
    auto value = [](platform::VARTYPE type, std::size_t bytes) {
        WmiValue v;
        v.type = type;
        for (std::size_t i = 0; i < bytes; ++i) v.bytes.push_back(static_cast<std::uint8_t>(i));
        return v;
    };
    const std::uint16_t kByteArray = platform::VT_ARRAY | platform::VT_UI1;
    const struct {
        const char* what;
        WmiValue value;
        bool usable;
    } cases[] = {
        {"512 bytes", value(kByteArray, 512), true},
        {"more than 512 bytes", value(kByteArray, 600), true},
        {"511 bytes", value(kByteArray, 511), false},
        {"an empty array", value(kByteArray, 0), false},
        {"an array of another type", value(platform::VT_ARRAY | platform::VT_I4, 512), false},
        {"a single byte", value(platform::VT_UI1, 512), false},
        {"text", value(platform::VT_BSTR, 512), false},
        {"null", value(platform::VT_NULL, 512), false},
    };
    for (const auto& c : cases) {
        const auto block = oculon::FailurePredictBlock(c.value);
        ASSERT_EQ(block.has_value(), c.usable) << c.what;
        if (block) {
            EXPECT_EQ(std::vector<std::uint8_t>(block->begin(), block->end()),
                      std::vector<std::uint8_t>(c.value.bytes.begin(), c.value.bytes.begin() + 512))
                << c.what;
        }
    }
}

TEST(FailurePredictionMatch, QueriesNameTheDataAndTheThresholdClasses) {
    EXPECT_STREQ(oculon::FailurePredictQuery(platform::FALSE), L"SELECT * FROM MSStorageDriver_FailurePredictData");
    EXPECT_STREQ(oculon::FailurePredictQuery(platform::TRUE),
                 L"SELECT * FROM MSStorageDriver_FailurePredictThresholds");
}

}  // namespace

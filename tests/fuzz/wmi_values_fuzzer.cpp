// The engine's rules that read WMI property values, over a repository whose objects, typed
// values and associations come from the input (wmi_values_format.h): the controller maps
// (signed drivers, IDE, SCSI and USB controllers and the devices behind them), the disk loop
// over Win32_DiskDrive (physical drive 0 is a real drive of the fixtures, so the records of the
// disks that name it get WMI's fix-ups), the storage controller of physical drive 0, and the
// failure-prediction blocks of one drive. Every query the engine sends is one the machine's WQL
// parser reads, and each associator query names the object whose value it was built from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/discovery/controller_maps.h"
#include "engine/discovery/discovery_run.h"
#include "engine/discovery/wmi_disk_enumeration.h"
#include "fuzz_support.h"
#include "platform/wmi.h"
#include "record_checks.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/machine.h"
#include "wmi_values_format.h"
#include "wql_parser.h"

namespace {

using namespace oculon;
using namespace fuzz::wmi_input;

// The drive whose failure-prediction blocks are looked for, as the engine holds it (upper case).
constexpr wchar_t kPnpDeviceId[] = L"IDE\\DISKFUZZ\\5&0&0";
// The drive whose storage controller is looked for.
constexpr int kDrive = 0;

constexpr std::size_t kMostObjects = 48;

sim::AtaBlock ReadBlock(const char* name) {
    std::ifstream in(std::string(OCULON_FIXTURE_DRIVE) + "/" + name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FUZZ_CHECK(bytes.size() == 512);
    sim::AtaBlock block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

const sim::AtaDrive::Blocks& FixtureDrive() {
    static const sim::AtaDrive::Blocks blocks{ReadBlock("identify.bin"), ReadBlock("smart.bin"), ReadBlock("thresholds.bin")};
    return blocks;
}

platform::WmiValue ReadValue(fuzz::Input& input, platform::VARTYPE type) {
    if (type == platform::VT_EMPTY || type == platform::VT_NULL) return {type, {}, 0, {}};
    if (type == platform::VT_BSTR) {
        const auto bytes = input.Take(input.TakeByte());
        return platform::WmiValue::Text(std::wstring(bytes.begin(), bytes.end()));
    }
    if (type == (platform::VT_ARRAY | platform::VT_UI1)) return platform::WmiValue::ByteArray(input.Take(input.TakeLe16()));
    std::int64_t integer = 0;
    const auto bytes = input.Take(8);
    for (std::size_t i = 0; i < 8; ++i) integer |= static_cast<std::int64_t>(std::uint64_t{bytes[i]} << (8 * i));
    if (type == platform::VT_I4) return platform::WmiValue::Integer(type, static_cast<std::int32_t>(integer));
    if (type == platform::VT_BOOL) return platform::WmiValue::Boolean((integer & 1) != 0);
    if (type == platform::VT_I8) return platform::WmiValue::Integer(type, integer);
    return {type, {}, 0, {}};
}

struct Added {
    std::vector<sim::WmiObjectData> objects;
    std::vector<std::size_t> classes;
    std::size_t associations = 0;
};

std::wstring KeyOf(const sim::WmiObjectData& object) {
    const platform::WmiValue* key = object.Find(L"DeviceID");
    return key != nullptr && key->IsText() ? key->text : std::wstring();
}

Added Fill(sim::WmiRepository& wmi, fuzz::Input& input) {
    Added added;
    while (!input.Empty() && added.objects.size() < kMostObjects) {
        const std::uint8_t kind = input.TakeByte();
        if ((kind & kAssociationRecord) != 0) {
            const std::size_t a = input.TakeByte(), d = input.TakeByte();
            if (a >= added.objects.size() || d >= added.objects.size()) continue;
            const ClassEntry& from = kClasses[added.classes[a]];
            wmi.Add(sim::WmiAssociationData{from.nameSpace, from.association, from.name, KeyOf(added.objects[a]),
                                            kClasses[added.classes[d]].name, KeyOf(added.objects[d])});
            ++added.associations;
            continue;
        }
        const std::size_t classIndex = kind % kClasses.size();
        sim::WmiObjectData object{kClasses[classIndex].nameSpace, kClasses[classIndex].name, {}};
        for (int n = input.TakeByte() & 15; n > 0; --n) {
            const wchar_t* name = kProperties[input.TakeByte() % kProperties.size()];
            object.Set(name, ReadValue(input, kTypes[input.TakeByte() % kTypes.size()]));
        }
        wmi.Add(object);
        added.objects.push_back(std::move(object));
        added.classes.push_back(classIndex);
    }
    return added;
}

// An associator query names an added object of its class by the DeviceID the engine read from
// it: the text, or empty for a value that is none. The storage controller lookup starts from
// the drive's own path.
bool NamesAnAddedObject(const sim::wmi::AssociatorsQuery& query, const Added& added) {
    if (query.keyProperty != L"DeviceID") return false;
    if (query.sourceClass == L"Win32_DiskDrive") {
        return query.keyValue == L"\\\\.\\PhysicalDrive" + std::to_wstring(kDrive);
    }
    for (std::size_t i = 0; i < added.objects.size(); ++i) {
        if (query.sourceClass == kClasses[added.classes[i]].name && KeyOf(added.objects[i]) == query.keyValue) {
            return true;
        }
    }
    return false;
}

void CheckQueriesSent(sim::Machine& machine, const Added& added) {
    for (const sim::TraceEntry& sent : machine.trace().Calls("ExecQuery")) {
        const auto query = sim::wmi::ParseWql(sent.text);
        FUZZ_CHECK(query.has_value());
        if (const auto* associators = std::get_if<sim::wmi::AssociatorsQuery>(&*query)) {
            FUZZ_CHECK(NamesAnAddedObject(*associators, added));
        }
    }
}

bool IsTextOf(const std::wstring& text, const Added& added, const wchar_t* property) {
    return std::any_of(added.objects.begin(), added.objects.end(), [&](const sim::WmiObjectData& object) {
        const platform::WmiValue* value = object.Find(property);
        return value != nullptr && value->IsText() && value->text == text;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    sim::Machine machine;
    sim::ScopedActiveMachine active(machine);
    machine.wmi().SetDerivationEnabled(false);
    machine.AddDevice(L"\\\\.\\PhysicalDrive0",
                      std::make_shared<sim::AtaPhysicalDrive>(std::make_shared<sim::AtaDrive>(FixtureDrive())));
    const Added added = Fill(machine.wmi(), input);
    platform::WmiInitializeThread();

    std::unique_ptr<platform::WmiLocator> locator;
    std::unique_ptr<platform::WmiServices> services;
    FUZZ_CHECK(platform::SUCCEEDED(platform::CreateWmiLocator(locator)));
    FUZZ_CHECK(platform::SUCCEEDED(locator->ConnectServer(L"\\\\.\\root\\cimv2", 0, services)));

    CAtaSmart smart;
    int amdRaidDriverVersion = -1;
    FUZZ_CHECK(MapControllers(smart, *services, amdRaidDriverVersion));
    // Each device id the maps keep is one a device of a controller gave, once per association.
    const std::size_t pairs = added.associations * added.objects.size();
    FUZZ_CHECK(smart.SiliconImageControllers.size() == smart.SiliconImageTypes.size());
    for (const auto* list : {&smart.UaspControllers, &smart.BlackScsiControllers, &smart.SiliconImageControllers}) {
        FUZZ_CHECK(list->size() <= pairs);
        for (const std::wstring& id : *list) FUZZ_CHECK(IsTextOf(id, added, L"DeviceID"));
    }
    FUZZ_CHECK(smart.ExternalDisks.size() <= pairs);
    for (const EXTERNAL_DISK_INFO& disk : smart.ExternalDisks) {
        FUZZ_CHECK(disk.EnclosureName.empty() || IsTextOf(disk.EnclosureName, added, L"Name"));
    }

    // Each disk object makes one probe at most, of the one drive there is.
    DiscoveryRun run;
    EnumerateWmiDiskDrives(smart, *services, run);
    const auto disks = static_cast<std::size_t>(std::count(added.classes.begin(), added.classes.end(), kDiskDrive));
    FUZZ_CHECK(smart.vars.size() <= disks);
    for (const ATA_SMART_INFO& r : smart.vars) {
        FUZZ_CHECK(r.PhysicalDriveId == 0 && !r.Model.empty());
        fuzz::CheckAtaRecord(r);
    }
    FUZZ_CHECK(machine.handles().OpenCount() == 0);

    const std::wstring controller = smart.GetStorageControllerId(kDrive);
    FUZZ_CHECK(controller.empty() || IsTextOf(controller, added, L"DeviceID"));

    // The blocks of the drive: each read either fails or fills its block from a value.
    auto record = std::make_unique<ATA_SMART_INFO>();
    ApplyNewRecordValues(*record);
    record->PnpDeviceId = kPnpDeviceId;
    if (smart.GetSmartDataWmi(platform::FALSE, *record)) fuzz::CheckAtaRecord(*record);
    if (smart.GetSmartThresholdWmi(*record)) fuzz::CheckAtaRecord(*record);
    FUZZ_CHECK(machine.handles().OpenCount() == 0);
    CheckQueriesSent(machine, added);
    return 0;
}

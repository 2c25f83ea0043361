// The vendor's miniport driver of a controller in a machine file: the SCSI miniport, Silicon
// Image, CSMI, MegaRAID, Intel NVMe and Intel RST drivers, with the RAID drivers' own drives.
#include "miniports.h"

#include <string>
#include <vector>

#include "disk_parts.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/devices/nvme_miniports.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/silicon_image_miniport.h"

namespace sim::machine_file {
namespace {

// The drive of a phy or of a physical disk: {"identify": ..., the other drive fields}.
bool LoadOwnDrive(LoadContext& context, Fields& fields, std::shared_ptr<AtaDrive>& drive) {
    // An absent "drive" leaves the pointer empty and succeeds, so a phy or physical disk may carry
    // no drive; a present one is read under this place with ".drive" appended and must also pass
    // Done.
    const json* object = nullptr;
    if (!fields.Object("drive", object)) return false;
    if (object == nullptr) return true;
    Fields driveFields(fields.problems(), *object, fields.Place() + ".drive");
    drive = LoadAtaDrive(context, driveFields);
    return drive != nullptr && driveFields.Done();
}

// "5000C50012345678": the eight bytes of a SAS address, the first byte first.
bool LoadSasAddress(Fields& fields, std::array<std::uint8_t, 8>& address) {
    std::string text;
    if (!fields.Text("sasAddress", text)) return false;
    // The text is read before the presence test; when "sasAddress" is absent the address keeps
    // whatever it held.
    if (!fields.Has("sasAddress")) return true;
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return fields.Fail("sasAddress", "must be a text of 16 hexadecimal digits, such as \"5000C50012345678\"");
    }
    // Two digits make each byte, first byte first: "5000C50012345678" gives 0x50, 0x00, 0xC5,
    // 0x00, 0x12, 0x34, 0x56, 0x78.
    for (std::size_t i = 0; i < address.size(); ++i) {
        address[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

// "raidSets": [[0, 1], ...], each set its members by their place in "phys".
bool LoadRaidSets(Fields& fields, std::size_t phys, CsmiMiniport& csmi) {
    const json* sets = nullptr;
    if (!fields.List("raidSets", sets)) return false;
    if (sets == nullptr) return true;
    for (const json& set : *sets) {
        std::vector<std::size_t> members;
        const bool isList = set.is_array();
        // A set that is not a list is walked as an empty list, so the isList test below is what
        // refuses it.
        for (const json& member : isList ? set : json::array()) {
            // A member that is not a whole number from 0 to phys − 1 stops the loop and leaves
            // members shorter than the set, which the count test then refuses; with no phys every
            // member stops it, so only empty sets pass.
            if (!WholeNumberIn(member, 0, phys == 0 ? 0 : phys - 1) || phys == 0) break;
            members.push_back(member.get<std::size_t>());
        }
        if (!isList || members.size() != set.size()) {
            return fields.Fail("raidSets", "must be a list of sets, each a list of places in \"phys\" (0 to " +
                                               std::to_string(phys == 0 ? 0 : phys - 1) + ")");
        }
        // Each set keeps its members in the order the file lists them.
        csmi.AddRaidSet(std::move(members));
    }
    return true;
}

// {"kind": "csmi", "driver": "iaStor", "phys": [{"port", "phy", "sasAddress", "drive"}],
//  "raidSets": [[0, 1]], "maxDrivesPerSet", "maxPhysicalDrives"}
std::shared_ptr<PortPersonality> LoadCsmi(LoadContext& context, Fields& fields) {
    // "iaStor" is the driver name when the file gives none.
    std::string driver = "iaStor";
    if (!fields.Text("driver", driver)) return nullptr;
    auto csmi = std::make_shared<CsmiMiniport>(driver);
    const json* list = nullptr;
    if (!fields.List("phys", list)) return nullptr;
    auto phys = Elements(fields, "phys", list);
    if (!phys) return nullptr;
    for (Fields& phyFields : *phys) {
        CsmiPhy phy;
        if (!phyFields.Number("port", phy.portIdentifier) || !phyFields.Number("phy", phy.attachedPhyIdentifier) ||
            !LoadSasAddress(phyFields, phy.attachedSasAddress) || !LoadOwnDrive(context, phyFields, phy.drive) ||
            !phyFields.Done()) {
            return nullptr;
        }
        csmi->AddPhy(std::move(phy));
    }
    std::uint32_t maxDrivesPerSet = 0;
    std::uint32_t maxPhysicalDrives = 0;
    // Raid sets are read only after the phys, since their members are checked against how many
    // phys were loaded.
    if (!LoadRaidSets(fields, phys->size(), *csmi) || !fields.Number("maxDrivesPerSet", maxDrivesPerSet) ||
        !fields.Number("maxPhysicalDrives", maxPhysicalDrives)) {
        return nullptr;
    }
    // A limit reaches the miniport only when the file gives it; otherwise the miniport keeps its
    // own.
    if (fields.Has("maxDrivesPerSet")) csmi->SetMaxDrivesPerSet(maxDrivesPerSet);
    if (fields.Has("maxPhysicalDrives")) csmi->SetMaxPhysicalDrives(maxPhysicalDrives);
    return csmi;
}

// {"kind": "megaraid", "disks": [{"deviceId": 8, "deviceType": 0, "drive": {...}}]}
std::shared_ptr<PortPersonality> LoadMegaRaid(LoadContext& context, Fields& fields) {
    auto megaRaid = std::make_shared<MegaRaidMiniport>();
    const json* list = nullptr;
    if (!fields.List("disks", list)) return nullptr;
    auto disks = Elements(fields, "disks", list);
    if (!disks) return nullptr;
    for (Fields& diskFields : *disks) {
        MegaRaidDisk disk;
        // "deviceId" is required and "deviceType" optional; disks join the miniport in file order.
        if (!diskFields.Required("deviceId") || !diskFields.Number("deviceId", disk.deviceId) ||
            !diskFields.Number("deviceType", disk.scsiDeviceType) || !LoadOwnDrive(context, diskFields, disk.drive) ||
            !diskFields.Done()) {
            return nullptr;
        }
        megaRaid->AddDisk(std::move(disk));
    }
    return megaRaid;
}

}  // namespace

bool LoadMiniport(LoadContext& context, Fields& controller, ScsiPort& port) {
    const json* object = nullptr;
    if (!controller.Object("miniport", object)) return false;
    if (object == nullptr) return true;
    Fields fields(controller.problems(), *object, controller.Place() + ".miniport");
    std::size_t kind = 0;
    // The place of each name in this list is the index the switch below tests, so a new kind needs
    // both an entry here and a case there.
    if (!fields.Required("kind") ||
        !fields.Choice("kind", {"scsidisk", "silicon-image", "csmi", "megaraid", "intel-nvme", "intel-rst"}, kind)) {
        return false;
    }
    std::shared_ptr<PortPersonality> personality;
    switch (kind) {
        case 0: personality = std::make_shared<ScsiDiskMiniport>(); break;
        case 1: personality = std::make_shared<SiliconImageMiniport>(); break;
        case 2: personality = LoadCsmi(context, fields); break;
        case 3: personality = LoadMegaRaid(context, fields); break;
        case 4: personality = std::make_shared<IntelNvmeMiniport>(); break;
        // Index 5, "intel-rst", is the only value left for default.
        default: personality = std::make_shared<IntelRstMiniport>(); break;
    }
    // Only the csmi and megaraid loaders can return null; Done comes after the kind's loader has
    // read its own fields, and the port gets a personality only when every step succeeded.
    if (personality == nullptr || !fields.Done()) return false;
    port.SetPersonality(std::move(personality));
    return true;
}

}  // namespace sim::machine_file

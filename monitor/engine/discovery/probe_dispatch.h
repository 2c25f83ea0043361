// The probe of one candidate drive: the refusals, then the routes of probe_routes.h walked in
// their order, each identify answer handed to the record builder of its kind. The operations
// it calls are a parameter: CAtaSmart's transports in the program (get_disk_info.cpp).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string>

#include "engine/discovery/probe_routes.h"

namespace oculon {

// What the dispatch calls. Every identify writes into the dispatch's one 4096-byte buffer; the
// two adders report whether a record was appended.
template <typename Ops>
concept ProbeOperations = requires(Ops& ops, const ProbeCandidate& candidate, int number, BYTE target, BYTE* buffer,
                                   int* size, NvmeIdentify identify, std::wstring text) {
    { ops.RecordCount() } -> std::convertible_to<std::size_t>;
    { ops.HoldsDrive(number) } -> std::convertible_to<bool>;
    ops.Log(text);
    ops.WakeUp(number);
    { ops.IdentifyPd(number, target, buffer) } -> std::convertible_to<bool>;
    { ops.IdentifyScsi(number, target, buffer) } -> std::convertible_to<bool>;
    { ops.IdentifySi(number, number, number, buffer) } -> std::convertible_to<bool>;
    { ops.IdentifySat(number, target, buffer, number) } -> std::convertible_to<bool>;
    { ops.IdentifyNvme(identify, candidate, buffer, size) } -> std::convertible_to<bool>;
    { ops.AddDisk(candidate, target, number, buffer) } -> std::convertible_to<bool>;
    { ops.AddDiskNVMe(candidate, number, buffer, size) } -> std::convertible_to<bool>;
};

// Walks one candidate through the route RouteOf picks, trying identifies in table order and
// stopping at the first appended record. Every identify writes into the single identify_ buffer,
// so AddDisk or AddDiskNVMe must use its bytes before the next attempt overwrites them.
template <ProbeOperations Ops>
class ProbeDispatch {
public:
    // Only references are held, so the candidate, switches and operations must outlive the
    // dispatch; RunProbe builds and runs it within one expression.
    ProbeDispatch(const ProbeCandidate& candidate, const ProbeSwitches& switches, Ops& ops)
        : c_(candidate), switches_(switches), ops_(ops) {}

    // True when a record was appended.
    bool Run() {
        ops_.Log(L"GetDiskInfo");
        // Refuses once the record list already exceeds kMaxDriveRecords. It also refuses a drive
        // number that already has a record, so the same drive is never added twice.
        if (ops_.RecordCount() > static_cast<std::size_t>(kMaxDriveRecords)) {
            ops_.Log(L"GetDiskInfo - FALSE0");
            return false;
        }
        if (c_.physicalDriveId >= 0 && ops_.HoldsDrive(c_.physicalDriveId)) {
            ops_.Log(L"GetDiskInfo - FALSE1");
            return false;
        }
        identify_.fill(0);
        switch (RouteOf(c_.interfaceType)) {
            case ProbeRoute::Internal: return Internal();
            // NVMe disks try the NVMe transports first and fall back to the external route
            // (wake-up, USB branches, generic list) only when none of them appended a record.
            case ProbeRoute::Nvme: return RunList(kNvmeRoute) || External();
            case ProbeRoute::External: break;
        }
        return External();
    }

private:
    static constexpr BYTE kFirst = 0xA0;

    struct Attempt {
        bool answered = false;  // the identify answered
        bool added = false;     // and a record was appended
    };

    bool Internal() {
        const int pd = c_.physicalDriveId;
        // A Silicon Image controller gets its own identify first; if that does not answer, the
        // disk falls through to the physical-drive attempts.
        if (c_.siliconImageType != 0) {
            ops_.WakeUp(pd);
            ops_.Log(FormatProbeLog(L"physicalDriveId=%d, scsiPort=%d, scsiBus=%d, scsiTargetId=%d",
                                    {pd, c_.scsiPort, c_.scsiBus, c_.scsiTargetId}));
            if (ops_.IdentifySi(c_.scsiPort, c_.scsiBus, c_.siliconImageType, Buffer())) {
                ops_.Log(L"AddDisk - Si");
                return ops_.AddDisk(c_, kFirst, CMD_TYPE_SILICON_IMAGE, Buffer());
            }
        }
        // Without a drive number only the SCSI miniport identify is possible, and it runs without
        // the controller condition.
        if (pd < 0) return ScsiMiniport(kScsiMiniportWithoutDriveNumber);
        // The first attempt that answers ends the loop and returns AddDisk's result, even when no
        // record was appended; later targets are then not tried.
        for (const PhysicalDriveAttempt& attempt : kPhysicalDriveAttempts) {
            if (attempt.wakeUpFirst) {
                ops_.Log(FormatProbeLog(L"WakeUp(%d)", {pd}));
                ops_.WakeUp(pd);
            }
            ops_.Log(FormatProbeLog(attempt.log, {pd}));
            if (ops_.IdentifyPd(pd, attempt.target, Buffer())) {
                ops_.Log(FormatProbeLog(L"AddDisk(%d, %d, %d) - 6", {pd, c_.scsiPort, c_.scsiTargetId}));
                // The record keeps the device position that answered: its S.M.A.R.T. reads go there.
                return ops_.AddDisk(c_, attempt.target, CMD_TYPE_PHYSICAL_DRIVE, Buffer());
            }
        }
        return ScsiMiniport(kScsiMiniportAfterPhysicalDrive);
    }

    bool ScsiMiniport(const ScsiMiniportAttempt& attempt) {
        ops_.Log(FormatProbeLog(attempt.identifyLog, {c_.scsiPort, c_.scsiTargetId}));
        // After failed physical-drive identifies, the miniport is tried only on a machine with an
        // NVIDIA or Marvell controller, or under the extended search.
        if (attempt.needsControllerSign && !c_.hasNvidiaController && !c_.hasMarvellController &&
            !switches_.On(ProbeSwitch::ExtendedSearch)) {
            return false;
        }
        if (c_.scsiPort < 0 || c_.scsiTargetId < 0) return false;
        if (!ops_.IdentifyScsi(c_.scsiPort, static_cast<BYTE>(c_.scsiTargetId), Buffer())) return false;
        ops_.Log(FormatProbeLog(attempt.addLog, {c_.physicalDriveId, c_.scsiPort, c_.scsiTargetId}));
        return ops_.AddDisk(c_, kFirst, CMD_TYPE_SCSI_MINIPORT, Buffer());
    }

    bool External() {
        // The SAT identifies address the drive by its number, so a candidate without one gets no
        // external attempt.
        if (c_.physicalDriveId < 0) return false;
        ops_.WakeUp(c_.physicalDriveId);
        if (c_.interfaceType == INTERFACE_TYPE_USB) {
            // The first matching vendor branch decides what happens. Refuse ends at once; a record
            // from its list returns true; GiveUp returns false after its list; BridgesThenGeneric
            // goes on to the NVMe bridges and the generic list.
            if (const UsbVendorBranch* branch = FindUsbVendorBranch(c_.usbVendorId, c_.productId)) {
                if (branch->log != nullptr) ops_.Log(branch->log);
                if (branch->end == BranchEnd::Refuse) return false;
                if (RunList(branch->list)) return true;
                if (branch->end == BranchEnd::GiveUp) {
                    ops_.Log(L"FALSE - USB0");
                    return false;
                }
            }
            // A USB disk that looks like NVMe tries the three NVMe bridges, whatever their
            // switches, before the generic list.
            if (c_.isNVMe && RunList(kNvmeBridgeRoute)) return true;
        }
        ops_.Log(L"else (USB-HDD)");
        ops_.Log(FormatProbeLog(L"FlagUsbSat=%d", {switches_.On(ProbeSwitch::UsbSat) ? 1 : 0}));
        return RunList(kGenericRoute);
    }

    bool RunList(const ProbeList& list) {
        for (const ProbeEntry& entry : list.entries) {
            const Attempt attempt = RunEntry(entry);
            if (attempt.added) return true;
            // Under UntilFirstAnswer, an identify that answered without an appended record ends
            // the list. For example, an Initio enclosure answering at 0xA0 is never tried at 0xB0.
            if (attempt.answered && list.rule == ListRule::UntilFirstAnswer) return false;
        }
        return false;
    }

    Attempt RunEntry(const ProbeEntry& entry) {
        if (entry.kind == ProbeEntry::Kind::Nvme) {
            if (entry.namedBeforeIdentify) ops_.Log(entry.label);
            // A closed switch counts as no answer, so the list goes on with its next entry.
            if (!switches_.On(entry.gate)) return {};
            int namespaceSize = 0;
            if (!ops_.IdentifyNvme(entry.identify, c_, Buffer(), &namespaceSize)) return {};
            if (!entry.namedBeforeIdentify) ops_.Log(entry.label);
            ops_.Log(entry.addLabel);
            // Only the Intel RST identify learns the drive's size.
            const int* size = entry.identify == NvmeIdentify::IntelRst ? &namespaceSize : nullptr;
            return {true, ops_.AddDiskNVMe(c_, entry.commandType, Buffer(), size)};
        }
        if (!switches_.On(entry.gate)) return {};
        if (!ops_.IdentifySat(c_.physicalDriveId, entry.target, Buffer(), entry.commandType)) return {};
        ops_.Log(entry.label);
        bool added = ops_.AddDisk(c_, entry.target, entry.commandType, Buffer());
        // The companion is probed right after the main AddDisk, overwriting the buffer, and a
        // record it appends makes the whole entry count as added.
        if (entry.companion != nullptr) {
            const bool companionAdded = RunEntry(*entry.companion).added;
            added = added || companionAdded;
        }
        return {true, added};
    }

    BYTE* Buffer() { return identify_.data(); }

    const ProbeCandidate& c_;
    const ProbeSwitches& switches_;
    Ops& ops_;
    std::array<BYTE, kIdentifyBlockSize> identify_{};
};

template <ProbeOperations Ops>
bool RunProbe(const ProbeCandidate& candidate, const ProbeSwitches& switches, Ops& ops) {
    return ProbeDispatch<Ops>(candidate, switches, ops).Run();
}

}  // namespace oculon

#include "sim/machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"
#include "platform/text.h"
#include "os/windows_programs.h"

namespace sim {
namespace {

std::atomic<Machine*> activeMachine{nullptr};
thread_local Machine* threadMachine = nullptr;

}  // namespace

Machine::Machine()
    : registry_(version_),
      messageBoxAnswer_(platform::IDOK),
      services_(clock_),
      hiddenDialogs_(clock_),
      processes_(*this, clock_, files_, handles_) {
    SetModulePath(L"C:\\Oculon\\Oculon.exe");
    InstallWindowsPrograms(processes_, services_, kSystemFolder);
    processes_.SetReleaseHook([this](platform::DWORD processId) {
        hiddenDialogs_.DestroyOwnedBy(processId);
        services_.ProcessEnded(processId);
    });
}

Machine::~Machine() { processes_.Shutdown(); }

void Machine::SetModulePath(std::wstring path) {
    modulePath_ = std::move(path);
    const std::size_t folderEnd = modulePath_.rfind(L'\\');
    if (folderEnd != std::wstring::npos) files_.CreateFolder(modulePath_.substr(0, folderEnd));
}

void Machine::AddDevice(const std::wstring& path, std::shared_ptr<Device> device) {
    std::lock_guard lock(mutex_);
    devices_[platform::AsciiUpper(path)] = std::move(device);
}

void Machine::RemoveDevice(const std::wstring& path) {
    std::lock_guard lock(mutex_);
    devices_.erase(platform::AsciiUpper(path));
}

std::shared_ptr<Device> Machine::FindDevice(std::wstring_view path) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(platform::AsciiUpper(path));
    return found == devices_.end() ? nullptr : found->second;
}

std::vector<MessageBoxRecord> Machine::MessageBoxes() const {
    std::lock_guard lock(mutex_);
    return messageBoxes_;
}

void Machine::RecordMessageBox(MessageBoxRecord record) {
    std::lock_guard lock(mutex_);
    messageBoxes_.push_back(std::move(record));
}

ScopedActiveMachine::ScopedActiveMachine(Machine& machine) : previous_(activeMachine.exchange(&machine)) {}

ScopedActiveMachine::~ScopedActiveMachine() { activeMachine.store(previous_); }

void BindThreadToMachine(Machine* machine) { threadMachine = machine; }

Machine& ActiveMachine() {
    Machine* machine = threadMachine != nullptr ? threadMachine : activeMachine.load();
    if (machine == nullptr) {
        std::fputs("sim: a platform call was made with no active machine\n", stderr);
        std::abort();
    }
    return *machine;
}

bool HasActiveMachine() { return threadMachine != nullptr || activeMachine.load() != nullptr; }

}  // namespace sim

/*
 * Keeps invisible dialog windows made from template ids registered beforehand, with each access
 * run inside the clock's Change, the same section the clock uses for its own state. Methods ending
 * in Locked expect the caller to be inside that section already. Destroyed dialogs stay in the
 * list marked destroyed, so FindLocked skips them, and destroying one also hides it and clears its
 * timers.
 */
#include "sim/os/hidden_dialogs.h"

namespace sim {

void HiddenDialogs::AddTemplate(platform::WORD id) {
    clock_.Change([&] { templates_.insert(id); });
}

bool HiddenDialogs::HasTemplate(platform::WORD id) const {
    bool has = false;
    // Even this read goes through Change, so it sees templates_ under the same guard as
    // AddTemplate.
    clock_.Change([&] { has = templates_.count(id) != 0; });
    return has;
}

std::vector<HiddenDialog> HiddenDialogs::Dialogs() const {
    std::vector<HiddenDialog> dialogs;
    clock_.Change([&] {
        // Copies each dialog, so callers get a snapshot that later changes do not touch.
        for (const auto& dialog : dialogs_) dialogs.push_back(*dialog);
    });
    return dialogs;
}

std::shared_ptr<HiddenDialog> HiddenDialogs::CreateLocked(DWORD processId, platform::WORD templateId,
                                                          platform::HWND owner, platform::DLGPROC procedure,
                                                          bool modal) {
    if (templates_.count(templateId) == 0) return nullptr;
    auto dialog = std::make_shared<HiddenDialog>();
    // Handles are counter values stepped by 0x10, so each dialog gets its own handle.
    dialog->window = reinterpret_cast<platform::HWND>(nextWindow_);
    nextWindow_ += 0x10;
    dialog->processId = processId;
    dialog->thread = std::this_thread::get_id();
    dialog->templateId = templateId;
    dialog->owner = owner;
    dialog->procedure = procedure;
    dialog->modal = modal;
    dialogs_.push_back(dialog);
    return dialog;
}

std::shared_ptr<HiddenDialog> HiddenDialogs::FindLocked(platform::HWND window) const {
    for (const auto& dialog : dialogs_) {
        if (dialog->window == window && !dialog->destroyed) return dialog;
    }
    return nullptr;
}

void HiddenDialogs::DestroyOwnedBy(DWORD processId) {
    DestroyWhere([processId](const HiddenDialog& dialog) { return dialog.processId == processId; });
}

void HiddenDialogs::DestroyCreatedBy(std::thread::id thread) {
    DestroyWhere([thread](const HiddenDialog& dialog) { return dialog.thread == thread; });
}

void HiddenDialogs::DestroyWhere(const std::function<bool(const HiddenDialog&)>& matches) {
    clock_.Change([&] {
        for (auto& dialog : dialogs_) {
            if (dialog->destroyed || !matches(*dialog)) continue;
            dialog->destroyed = true;
            dialog->visible = false;
            dialog->timers.clear();
        }
    });
}

}  // namespace sim

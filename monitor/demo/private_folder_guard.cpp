#include "private_folder_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace demo {
namespace {

// The signals whose default is to end the program and that come from outside it. Faults are
// the crashing code's own and stay with whoever handles them; SIGUSR1 is JavaScriptCore's,
// which suspends threads with it for its collector (and says so when it finds it taken).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR2, SIGPIPE,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,  SIGPWR,  SIGSTKFLT};
constexpr unsigned char kStop = 0;

std::vector<int> EndingSignals() {
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

// A signal handler can reach only what is global; it writes the signal's number to the
// guard's pipe, the one thing it may safely do, and the guard's thread does the rest.
std::atomic<int> signalPipe{-1};

void OnSignal(int signal) {
    const int pipe = signalPipe.load();
    const unsigned char number = static_cast<unsigned char>(signal);
    if (pipe >= 0) {
        const ssize_t written = ::write(pipe, &number, 1);
        static_cast<void>(written);
    }
}

void SetDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

bool HandledHere(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == &OnSignal;
}

}  // namespace

PrivateFolderGuard::PrivateFolderGuard(std::filesystem::path folder) : folder_(std::move(folder)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, writeEnd_)) return;  // another guard holds the signals
    watcher_ = std::thread([this] { Watch(); });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : EndingSignals()) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;  // ignored since the program started, or someone's already
        }
        if (::sigaction(signal, &action, nullptr) == 0) signals_.push_back(signal);
    }
}

PrivateFolderGuard::~PrivateFolderGuard() {
    if (watcher_.joinable()) {
        // Only what is still the guard's: a library's handler may be needed until the end.
        for (const int signal : signals_) {
            if (HandledHere(signal)) SetDefault(signal);
        }
        signalPipe.store(-1);
        [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &kStop, 1);
        watcher_.join();
    }
    if (readEnd_ >= 0) ::close(readEnd_);
    if (writeEnd_ >= 0) ::close(writeEnd_);
}

void PrivateFolderGuard::Watch() {
    unsigned char signal = kStop;
    for (;;) {
        const ssize_t read = ::read(readEnd_, &signal, 1);
        if (read == 1) break;
        if (read < 0 && errno == EINTR) continue;
        return;
    }
    if (signal == kStop) return;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    SetDefault(signal);
    ::kill(::getpid(), signal);
}

}  // namespace demo

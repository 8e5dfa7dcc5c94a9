#pragma once

namespace lichtsieb {

// Scope guard that sends everything written to the process's standard-error descriptor to the
// null device, so native decoder libraries cannot print their diagnostics on the console. The
// redirection is process-wide: writes from every thread are affected while a guard lives. When the
// set-up fails the guarded code simply runs with standard error unchanged. Named like the standard
// library's scope guards (std::lock_guard) because it is used the same way.
class suppress_native_stderr {
public:
    suppress_native_stderr();
    ~suppress_native_stderr();

    suppress_native_stderr(const suppress_native_stderr&) = delete;
    suppress_native_stderr& operator=(const suppress_native_stderr&) = delete;

    // True when descriptor 2 currently points at the null device because of this guard.
    bool active() const { return saved_fd_ >= 0; }

private:
    int saved_fd_ = -1;
    int null_fd_ = -1;
};

} // namespace lichtsieb

#pragma once

#include <QString>

namespace lichtsieb {

// Writes lines to the console's standard error through a copy of descriptor 2 taken when it is
// made. The scanner sends descriptor 2 itself to the null device while it decodes files, so
// that decoder libraries stay quiet; lines written here still reach the console meanwhile.
class ConsoleError {
public:
    ConsoleError();
    ~ConsoleError();

    ConsoleError(const ConsoleError&) = delete;
    ConsoleError& operator=(const ConsoleError&) = delete;

    // Writes the text in UTF-8 and a line end; a failed write is ignored, as for any console.
    void write_line(const QString& text) const;

private:
    int fd_ = -1;
};

} // namespace lichtsieb

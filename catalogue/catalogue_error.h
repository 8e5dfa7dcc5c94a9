#pragma once

#include <QString>

#include <stdexcept>

namespace lichtsieb {

// Failure of a catalogue operation (reading a file, the scan cache). The message is the text
// that log lines insert after "->" or "gearbeitet: ".
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }

    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace lichtsieb

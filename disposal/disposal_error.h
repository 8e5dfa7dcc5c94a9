#pragma once

#include <QString>

#include <stdexcept>

namespace lichtsieb {

// Failure of one disposal step for one file (a folder that cannot be created, a move that
// fails). The message is the text for the protocol's message column.
class DisposalError : public std::runtime_error {
public:
    explicit DisposalError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message) {}

    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace lichtsieb

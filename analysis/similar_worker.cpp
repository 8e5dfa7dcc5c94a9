/*
 * Runs the similar-image search in a slot and passes its progress, log lines and outcome on as
 * signals. An exception from the search becomes a text trace, which is sent with failed in place
 * of a result.
 */
#include "analysis/similar_worker.h"

#include "platform/exception_text.h"

#include <exception>
#include <typeinfo>

namespace lichtsieb {

namespace {

// "<type>: <message>" for the failure being handled, nested causes on further lines.
QString describe_current_exception() {
    QString trace;
    // Null outside a catch handler, which would give an empty trace, so the function must be
    // called from inside one.
    std::exception_ptr current = std::current_exception();
    while (current) {
        std::exception_ptr cause;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            if (!trace.isEmpty())
                trace += QStringLiteral("\nVerursacht durch: ");
            trace += exception_type_name(typeid(error)) + QStringLiteral(": ") + exception_text(error);
            try {
                std::rethrow_if_nested(error);
            } catch (...) {
                // Held in a variable outside the handlers so that the loop can go on with the
                // nested exception once they end. An exception not derived from std::exception
                // leaves it null and ends the trace.
                cause = std::current_exception();
            }
        } catch (...) {
            if (!trace.isEmpty())
                trace += QStringLiteral("\nVerursacht durch: ");
            trace += exception_text(std::current_exception());
        }
        current = cause;
    }
    return trace;
}

} // namespace

SimilarWorker::SimilarWorker(const ImageRecordList& records, int threshold, QObject* parent)
    : QObject(parent)
    , records_(records)
    , threshold_(threshold) {
    // A signal queued to another thread needs its argument type known to the meta-object system.
    qRegisterMetaType<lichtsieb::GroupList>();
}

void SimilarWorker::run() {
    GroupList groups;
    try {
        SimilarSearchOptions options;
        options.orientations = orientations_;
        options.dismissed = dismissed_;
        groups = find_similar_groups(
            records_, threshold_, [this](int current, int total) { emit progress(current, total); },
            [this](const QString& text) { emit log(text); }, options);
    } catch (...) {
        emit failed(describe_current_exception());
        // Returning here keeps finished from following failed.
        return;
    }
    emit finished(groups);
}

} // namespace lichtsieb

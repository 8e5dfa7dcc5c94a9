#include "analysis/similar_worker.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace lichtsieb {

namespace {

QString type_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

// "<type>: <message>" for the failure being handled, nested causes on further lines.
QString describe_current_exception() {
    QString trace;
    std::exception_ptr current = std::current_exception();
    while (current) {
        std::exception_ptr cause;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            if (!trace.isEmpty())
                trace += QStringLiteral("\nVerursacht durch: ");
            trace += type_name(typeid(error)) + QStringLiteral(": ") + QString::fromUtf8(error.what());
            try {
                std::rethrow_if_nested(error);
            } catch (...) {
                cause = std::current_exception();
            }
        } catch (...) {
            if (!trace.isEmpty())
                trace += QStringLiteral("\nVerursacht durch: ");
            trace += QStringLiteral("Unbekannter Fehler");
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
    qRegisterMetaType<lichtsieb::GroupList>();
}

void SimilarWorker::run() {
    GroupList groups;
    try {
        groups = find_similar_groups(
            records_, threshold_, [this](int current, int total) { emit progress(current, total); },
            [this](const QString& text) { emit log(text); });
    } catch (...) {
        emit failed(describe_current_exception());
        return;
    }
    emit finished(groups);
}

} // namespace lichtsieb

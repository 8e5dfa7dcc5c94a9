#include "cli/cli_report.h"

#include "analysis/keep_recommendation.h"
#include "disposal/protocol_writer.h"
#include "platform/native_names.h"
#include "review/row_plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace lichtsieb {

namespace {

template <typename T>
QJsonValue optional_value(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject member_json(const ImageRecord& record, const RowPayload& row) {
    return QJsonObject{
        {QStringLiteral("path"), displayable_path(row.path)},
        {QStringLiteral("file_name"), displayable_path(row.file_name)},
        {QStringLiteral("size_bytes"), QJsonValue(double(record.file_size))},
        {QStringLiteral("size_mb"), row.size_mb},
        {QStringLiteral("width"), optional_value(record.width)},
        {QStringLiteral("height"), optional_value(record.height)},
        {QStringLiteral("resolution"), row.resolution},
        {QStringLiteral("exif_datetime"), optional_value(record.exif_datetime)},
        {QStringLiteral("camera_model"), optional_value(record.camera_model)},
        {QStringLiteral("gps"), row.gps},
        {QStringLiteral("keep"), row.keep},
        {QStringLiteral("preselected"), row.auto_checked},
        {QStringLiteral("reason"), row.reason_text},
    };
}

// The rows of one view, group by group, with the group objects around them.
QJsonArray groups_json(const GroupList& groups, bool similar_view, int threshold) {
    const QList<RowPayload> rows = build_row_payloads(groups, similar_view, threshold);
    QJsonArray result;
    qsizetype row = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const KeepRecommendation keep = choose_preferred_file_with_reason(group);
        QJsonArray members;
        for (const ImageRecord& record : group)
            members.append(member_json(record, rows[row++]));
        result.append(QJsonObject{
            {QStringLiteral("group"), int(g + 1)},
            {QStringLiteral("keep_path"), displayable_path(keep.keep_path)},
            {QStringLiteral("keep_reason"), keep.reason},
            {QStringLiteral("members"), members},
        });
    }
    return result;
}

void append_csv_rows(QByteArray& out, const char* view, const GroupList& groups, bool similar_view,
                     int threshold) {
    const QString view_text = QString::fromLatin1(view);
    const QList<RowPayload> rows = build_row_payloads(groups, similar_view, threshold);
    qsizetype row = 0;
    for (const Group& group : groups) {
        for (const ImageRecord& record : group) {
            const RowPayload& payload = rows[row++];
            out += ProtocolWriter::format_row({
                view_text,
                QString::number(payload.group_index),
                payload.keep ? QStringLiteral("ja") : QStringLiteral("nein"),
                payload.auto_checked ? QStringLiteral("ja") : QStringLiteral("nein"),
                displayable_path(payload.path),
                QString::number(record.file_size),
                payload.size_mb,
                payload.resolution,
                payload.exif_datetime,
                payload.camera_model,
                payload.gps,
                payload.reason_text,
            });
        }
    }
}

} // namespace

QByteArray cli_result_json(const CliResult& result) {
    QJsonObject object{{QStringLiteral("exact_groups"), groups_json(result.exact_groups, false, 0)}};
    if (result.similar_groups) {
        object.insert(QStringLiteral("similar_threshold"), result.similar_threshold);
        object.insert(QStringLiteral("similar_groups"),
                      groups_json(*result.similar_groups, true, result.similar_threshold));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray cli_result_csv(const CliResult& result) {
    QByteArray out = ProtocolWriter::format_row({
        QStringLiteral("ansicht"),
        QStringLiteral("gruppe"),
        QStringLiteral("behalten"),
        QStringLiteral("vorausgewaehlt"),
        QStringLiteral("pfad"),
        QStringLiteral("groesse_bytes"),
        QStringLiteral("groesse_mb"),
        QStringLiteral("aufloesung"),
        QStringLiteral("exif_datum"),
        QStringLiteral("kamera"),
        QStringLiteral("gps"),
        QStringLiteral("begruendung"),
    });
    append_csv_rows(out, "exact", result.exact_groups, false, 0);
    if (result.similar_groups)
        append_csv_rows(out, "similar", *result.similar_groups, true, result.similar_threshold);
    return out;
}

} // namespace lichtsieb

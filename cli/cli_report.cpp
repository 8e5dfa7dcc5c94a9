#include "cli/cli_report.h"

#include "analysis/keep_recommendation.h"
#include "analysis/parallel.h"
#include "disposal/protocol_writer.h"
#include "platform/native_names.h"
#include "review/row_plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>

#include <algorithm>
#include <vector>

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

// The object of each group of `groups`, in order, with its number counted from `first_number`.
QList<QJsonObject> group_objects(const GroupList& groups, qsizetype first_number, bool similar_view,
                                 int threshold) {
    const QList<RowPayload> rows = build_row_payloads(groups, similar_view, threshold);
    QList<QJsonObject> objects;
    objects.reserve(groups.size());
    qsizetype row = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const KeepRecommendation keep = choose_preferred_file_with_reason(group);
        QJsonArray members;
        for (const ImageRecord& record : group)
            members.append(member_json(record, rows[row++]));
        objects.append(QJsonObject{
            {QStringLiteral("group"), int(first_number + g)},
            {QStringLiteral("keep_path"), displayable_path(keep.keep_path)},
            {QStringLiteral("keep_reason"), keep.reason},
            {QStringLiteral("members"), members},
        });
    }
    return objects;
}

// The indented text of a group object as it stands in the whole document, two levels deep (an
// element of a view's array): Qt writes each level with four more spaces and never breaks a line
// inside a value, so the object's own text with every line but the first moved right is the same.
void append_nested_group(QByteArray& out, const QJsonObject& object) {
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const QByteArray indent(8, ' ');
    qsizetype line_start = 0;
    while (line_start < text.size()) {
        qsizetype line_end = text.indexOf('\n', line_start);
        if (line_end < 0)
            line_end = text.size();
        if (line_start > 0)
            out += '\n' + indent;
        out.append(text.constData() + line_start, line_end - line_start);
        line_start = line_end + 1;
    }
}

void append_csv_rows(QByteArray& out, const QString& view_text, const GroupList& groups,
                     qsizetype first_number, bool similar_view, int threshold) {
    const QList<RowPayload> rows = build_row_payloads(groups, similar_view, threshold);
    qsizetype row = 0;
    for (const Group& group : groups) {
        for (const ImageRecord& record : group) {
            const RowPayload& payload = rows[row++];
            out += ProtocolWriter::format_row({
                view_text,
                QString::number(first_number + payload.group_index - 1),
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

// The text of one view's groups, made piece by piece: `piece_text` (groups, number of the first
// one) gives the text of a run of groups. Runs of `groups_per_piece` groups are made side by side,
// a round of them at a time, and handed to `out` in order, so that neither the time nor the
// memory of a large result rests on one thread or one buffer.
template <typename PieceText>
void write_in_pieces(const GroupList& groups, qsizetype groups_per_piece, const CliOutput& out,
                     const PieceText& piece_text) {
    const unsigned threads = unsigned(std::max(1, QThread::idealThreadCount()));
    const qsizetype per_piece = std::max<qsizetype>(1, groups_per_piece);
    const qsizetype pieces_per_round = qsizetype(threads) * 4;
    const qsizetype pieces = (groups.size() + per_piece - 1) / per_piece;
    for (qsizetype round = 0; round < pieces; round += pieces_per_round) {
        const qsizetype in_round = std::min(pieces_per_round, pieces - round);
        std::vector<QByteArray> texts(static_cast<std::size_t>(in_round));
        parallel_for(in_round, 1, threads, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) {
                const qsizetype first = (round + qsizetype(i)) * per_piece;
                texts[std::size_t(i)] = piece_text(groups.mid(first, per_piece), first + 1);
            }
        });
        for (const QByteArray& text : texts)
            out(text);
    }
}

// One view's array, as the whole document holds it at the key's place.
void write_json_view(const char* key, const GroupList& groups, bool similar_view, int threshold,
                     qsizetype groups_per_piece, const CliOutput& out) {
    out(QByteArray("    \"") + key + "\": [\n");
    write_in_pieces(groups, groups_per_piece, out, [&](const GroupList& piece, qsizetype first_number) {
        QByteArray text;
        for (const QJsonObject& object : group_objects(piece, first_number, similar_view, threshold)) {
            text += first_number == 1 && text.isEmpty() ? "        " : ",\n        ";
            append_nested_group(text, object);
        }
        return text;
    });
    out(groups.isEmpty() ? QByteArray("    ]") : QByteArray("\n    ]"));
}

} // namespace

void write_cli_result_json(const CliResult& result, const CliOutput& out, qsizetype groups_per_piece) {
    // The keys in the order Qt writes an object's keys: sorted.
    out("{\n");
    write_json_view("exact_groups", result.exact_groups, false, 0, groups_per_piece, out);
    if (result.similar_groups) {
        out(",\n");
        write_json_view("similar_groups", *result.similar_groups, true, result.similar_threshold,
                        groups_per_piece, out);
        out(",\n    \"similar_threshold\": " + QByteArray::number(result.similar_threshold));
    }
    out("\n}\n");
}

void write_cli_result_csv(const CliResult& result, const CliOutput& out, qsizetype groups_per_piece) {
    out(ProtocolWriter::format_row({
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
    }));
    const auto view = [&](const QString& view_text, const GroupList& groups, bool similar_view,
                          int threshold) {
        write_in_pieces(groups, groups_per_piece, out, [&](const GroupList& piece, qsizetype first_number) {
            QByteArray text;
            append_csv_rows(text, view_text, piece, first_number, similar_view, threshold);
            return text;
        });
    };
    view(QStringLiteral("exact"), result.exact_groups, false, 0);
    if (result.similar_groups)
        view(QStringLiteral("similar"), *result.similar_groups, true, result.similar_threshold);
}

QByteArray cli_result_json(const CliResult& result) {
    QByteArray whole;
    write_cli_result_json(result, [&](const QByteArray& piece) { whole += piece; });
    return whole;
}

QByteArray cli_result_csv(const CliResult& result) {
    QByteArray whole;
    write_cli_result_csv(result, [&](const QByteArray& piece) { whole += piece; });
    return whole;
}

} // namespace lichtsieb

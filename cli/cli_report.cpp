#include "cli/cli_report.h"

#include "analysis/keep_recommendation.h"
#include "catalogue/work_pool.h"
#include "disposal/protocol_writer.h"
#include "platform/native_names.h"
#include "review/result_columns.h"
#include "review/row_plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <vector>

namespace lichtsieb {

namespace {

// The rows of one view, every one prepared, in the window's order.
RowPlan prepared_rows(const GroupList& groups, bool similar_view, int threshold, bool rotations,
                      const KeepPlaces& places) {
    RowPlan plan(groups, similar_view, threshold, places, rotations);
    plan.prepare_rows(plan.total_rows());
    return plan;
}

// The object of each group of `groups`, in order, with its number counted from `first_number`.
QList<QJsonObject> group_objects(const GroupList& groups, qsizetype first_number, bool similar_view,
                                 int threshold, bool rotations, const KeepPlaces& places) {
    const RowPlan plan = prepared_rows(groups, similar_view, threshold, rotations, places);
    QList<QJsonObject> objects;
    objects.reserve(groups.size());
    int row = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const KeepRecommendation keep = choose_preferred_file_with_reason(group, places);
        QJsonArray members;
        for (qsizetype m = 0; m < group.size(); ++m)
            members.append(json_member({plan, row++}));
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

void append_csv_rows(QByteArray& out, const GroupList& groups, qsizetype first_number, bool similar_view,
                     int threshold, bool rotations, const KeepPlaces& places) {
    const RowPlan plan = prepared_rows(groups, similar_view, threshold, rotations, places);
    for (int row = 0; row < plan.total_rows(); ++row)
        out += ProtocolWriter::format_row(csv_cells({plan, row, first_number}));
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
                     bool rotations, const KeepPlaces& places, qsizetype groups_per_piece, const CliOutput& out) {
    out(QByteArray("    \"") + key + "\": [\n");
    write_in_pieces(groups, groups_per_piece, out, [&](const GroupList& piece, qsizetype first_number) {
        QByteArray text;
        for (const QJsonObject& object : group_objects(piece, first_number, similar_view, threshold, rotations, places)) {
            text += first_number == 1 && text.isEmpty() ? "        " : ",\n        ";
            append_nested_group(text, object);
        }
        return text;
    });
    out(groups.isEmpty() ? QByteArray("    ]") : QByteArray("\n    ]"));
}

KeepPlaces places_of(const CliResult& result) {
    KeepPlaces places;
    places.protected_folders = result.protected_folders;
    return places;
}

} // namespace

void write_cli_result_json(const CliResult& result, const CliOutput& out, qsizetype groups_per_piece) {
    const KeepPlaces places = places_of(result);
    // The keys in the order Qt writes an object's keys: sorted.
    out("{\n");
    write_json_view("exact_groups", result.exact_groups, false, 0, false, places, groups_per_piece, out);
    if (result.similar_groups) {
        out(",\n");
        write_json_view("similar_groups", *result.similar_groups, true, result.similar_threshold,
                        result.rotations, places, groups_per_piece, out);
        out(",\n    \"similar_threshold\": " + QByteArray::number(result.similar_threshold));
    }
    out("\n}\n");
}

void write_cli_result_csv(const CliResult& result, const CliOutput& out, qsizetype groups_per_piece) {
    const KeepPlaces places = places_of(result);
    out(ProtocolWriter::format_row(csv_header()));
    const auto view = [&](const GroupList& groups, bool similar_view, int threshold) {
        write_in_pieces(groups, groups_per_piece, out, [&](const GroupList& piece, qsizetype first_number) {
            QByteArray text;
            append_csv_rows(text, piece, first_number, similar_view, threshold, similar_view && result.rotations,
                            places);
            return text;
        });
    };
    view(result.exact_groups, false, 0);
    if (result.similar_groups)
        view(*result.similar_groups, true, result.similar_threshold);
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

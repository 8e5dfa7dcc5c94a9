/*
 * Turns result rows into table cells, CSV fields and JSON members, all driven by RESULT_COLUMNS.
 * Each entry there points to the cell functions below, which read the row's record and marks from
 * its RowPlan. The functions at the end walk the entries in order and skip those without a name
 * for their output, so headers and cells stay aligned. A new field therefore needs an entry and
 * its cell functions, not another loop.
 */
#include "review/result_columns.h"

#include "catalogue/paths.h"
#include "platform/native_names.h"

#include <QStringView>

namespace lichtsieb {

namespace {

// Copies by length, since a string view need not end in a null character.
QString text_of(std::u16string_view text) {
    return QStringView(text.data(), qsizetype(text.size())).toString();
}

QString yes_no(bool value) {
    return value ? QStringLiteral("ja") : QStringLiteral("nein");
}

// Keeps an unknown value apart from an empty or zero one: it becomes JSON null, while the text
// cells show an empty string.
template <typename T>
QJsonValue optional_json(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

namespace result_cells {

// Stands in where a field has no text of its own, because the text pointer is called without a
// null check.
QString none(const ResultRow&) {
    return QString();
}

QString view(const ResultRow& at) {
    return at.plan.similar_view() ? QStringLiteral("similar") : QStringLiteral("exact");
}

// The row's group index is offset by the run's first number: with first_group_number 11, an index
// of 2 shows as "13".
QString group(const ResultRow& at) {
    return QString::number(at.first_group_number + at.plan.group_of_row(at.row));
}

QString file_name(const ResultRow& at) {
    return base_name(at.plan.record(at.row).path);
}

// Blank for other rows in the table; the CSV writes "ja" or "nein" through keep_yes_no, and the
// JSON a boolean.
QString keep(const ResultRow& at) {
    return at.plan.is_keep(at.row) ? QStringLiteral("Ja") : QString();
}

QString keep_yes_no(const ResultRow& at) {
    return yes_no(at.plan.is_keep(at.row));
}

QString preselected_yes_no(const ResultRow& at) {
    return yes_no(at.plan.preset_tick(at.row));
}

// The path exactly as recorded; the CSV and the JSON take shown_path instead.
QString path(const ResultRow& at) {
    return at.plan.record(at.row).path;
}

// A name byte that is no UTF-8 written as U+FFFD, as the window shows it.
QString shown_path(const ResultRow& at) {
    return displayable_path(path(at));
}

QString size_bytes(const ResultRow& at) {
    return QString::number(at.plan.record(at.row).file_size);
}

QString size_mb(const ResultRow& at) {
    return format_size_mb(at.plan.record(at.row).file_size);
}

QString resolution(const ResultRow& at) {
    return format_resolution(at.plan.record(at.row));
}

QString exif_datetime(const ResultRow& at) {
    return at.plan.record(at.row).exif_datetime.value_or(QString());
}

QString camera_model(const ResultRow& at) {
    return at.plan.record(at.row).camera_model.value_or(QString());
}

QString gps(const ResultRow& at) {
    const ImageRecord& record = at.plan.record(at.row);
    return format_gps(record.gps_lat, record.gps_lon);
}

QString reason(const ResultRow& at) {
    return at.plan.reason(at.row);
}

QJsonValue shown_file_name_json(const ResultRow& at) {
    return displayable_path(file_name(at));
}

QJsonValue shown_path_json(const ResultRow& at) {
    return shown_path(at);
}

QJsonValue keep_json(const ResultRow& at) {
    return at.plan.is_keep(at.row);
}

QJsonValue preselected_json(const ResultRow& at) {
    return at.plan.preset_tick(at.row);
}

// A double holds every file size exactly up to 2^53 bytes.
QJsonValue size_bytes_json(const ResultRow& at) {
    return double(at.plan.record(at.row).file_size);
}

QJsonValue width_json(const ResultRow& at) {
    return optional_json(at.plan.record(at.row).width);
}

QJsonValue height_json(const ResultRow& at) {
    return optional_json(at.plan.record(at.row).height);
}

QJsonValue exif_datetime_json(const ResultRow& at) {
    return optional_json(at.plan.record(at.row).exif_datetime);
}

// The view is checked before the match is read, as a distance has meaning only between similar
// members.
QJsonValue distance_json(const ResultRow& at) {
    if (!at.plan.similar_view())
        return QJsonValue(QJsonValue::Null);
    return optional_json(at.plan.match(at.row).distance);
}

QJsonValue orientation_json(const ResultRow& at) {
    if (!at.plan.similar_view())
        return QJsonValue(QJsonValue::Null);
    return orientation_identifier(at.plan.match(at.row).orientation);
}

QJsonValue camera_model_json(const ResultRow& at) {
    return optional_json(at.plan.record(at.row).camera_model);
}

} // namespace result_cells

const ResultColumn& table_column(int column) {
    // Built once, on the first call. The stored pointers stay valid because RESULT_COLUMNS lives
    // as long as the program.
    static const QList<const ResultColumn*> columns = [] {
        QList<const ResultColumn*> list;
        for (const ResultColumn& entry : RESULT_COLUMNS) {
            // The same skip as in table_column_of, so both number the columns alike: `view` has no
            // header, hence tick is 0, group 1, file_name 2.
            if (!entry.header.empty())
                list.append(&entry);
        }
        return list;
    }();
    return *columns.at(column);
}

const QStringList& table_headers() {
    // Built once too, so the returned reference stays valid for later callers.
    static const QStringList headers = [] {
        QStringList list;
        for (const ResultColumn& entry : RESULT_COLUMNS) {
            if (!entry.header.empty())
                list.append(text_of(entry.header));
        }
        return list;
    }();
    return headers;
}

QStringList csv_header() {
    QStringList names;
    for (const ResultColumn& entry : RESULT_COLUMNS) {
        if (!entry.csv_name.empty())
            names.append(text_of(entry.csv_name));
    }
    return names;
}

QStringList csv_cells(const ResultRow& at) {
    QStringList cells;
    for (const ResultColumn& entry : RESULT_COLUMNS) {
        // Must test the same name as csv_header, or cells would slide under the wrong heading. A
        // field's own CSV text wins over its table text.
        if (!entry.csv_name.empty())
            cells.append(entry.csv_text ? entry.csv_text(at) : entry.text(at));
    }
    return cells;
}

QJsonObject json_member(const ResultRow& at) {
    QJsonObject member;
    for (const ResultColumn& entry : RESULT_COLUMNS) {
        // Without a json_value the table text goes in as a string: size_mb is a JSON string,
        // size_bytes a number.
        if (!entry.json_key.empty())
            member.insert(text_of(entry.json_key),
                          entry.json_value ? entry.json_value(at) : QJsonValue(entry.text(at)));
    }
    return member;
}

} // namespace lichtsieb

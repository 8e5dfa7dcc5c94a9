#pragma once

#include "review/row_plan.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <string_view>

namespace lichtsieb {

// What one field of a result row is, by name.
enum class ResultField {
    tick,
    view,
    group,
    file_name,
    keep,
    preselected,
    path,
    size_bytes,
    size_mb,
    width,
    height,
    resolution,
    exif_datetime,
    camera_model,
    gps,
    reason,
    distance,    // of a similar member to its group's recommended file
    orientation, // how a similar member lies against that file
};

// The row a cell is read from. The command line makes its rows a run of groups at a time; the
// group column counts on from the runs before.
struct ResultRow {
    const RowPlan& plan;
    int row;
    qsizetype first_group_number = 1;
};

// One field of a result row and where it shows: a column of the results table, a column of the
// command line's CSV, a key of each member in its JSON. The table's and the CSV's columns are the
// fields of RESULT_COLUMNS that have a name there, in its order; a JSON object writes its keys
// sorted, whatever their order here.
struct ResultColumn {
    ResultField field;
    std::u16string_view header;   // the results table's header; empty: no column there
    std::u16string_view csv_name; // empty: not in the CSV
    std::u16string_view json_key; // empty: not in the JSON
    // The cell as the results table shows it (before unreadable name bytes are made visible);
    // also the CSV's and the JSON's text unless they have their own.
    QString (*text)(const ResultRow& at);
    QString (*csv_text)(const ResultRow& at) = nullptr;
    QJsonValue (*json_value)(const ResultRow& at) = nullptr;
};

namespace result_cells {

QString none(const ResultRow& at);
QString view(const ResultRow& at);
QString group(const ResultRow& at);
QString file_name(const ResultRow& at);
QString keep(const ResultRow& at);
QString keep_yes_no(const ResultRow& at);
QString preselected_yes_no(const ResultRow& at);
QString path(const ResultRow& at);
QString shown_path(const ResultRow& at);
QString size_bytes(const ResultRow& at);
QString size_mb(const ResultRow& at);
QString resolution(const ResultRow& at);
QString exif_datetime(const ResultRow& at);
QString camera_model(const ResultRow& at);
QString gps(const ResultRow& at);
QString reason(const ResultRow& at);

QJsonValue shown_file_name_json(const ResultRow& at);
QJsonValue shown_path_json(const ResultRow& at);
QJsonValue keep_json(const ResultRow& at);
QJsonValue preselected_json(const ResultRow& at);
QJsonValue size_bytes_json(const ResultRow& at);
QJsonValue width_json(const ResultRow& at);
QJsonValue height_json(const ResultRow& at);
QJsonValue exif_datetime_json(const ResultRow& at);
QJsonValue camera_model_json(const ResultRow& at);
// Null in the exact view.
QJsonValue distance_json(const ResultRow& at);
QJsonValue orientation_json(const ResultRow& at);

} // namespace result_cells

// clang-format off
inline constexpr ResultColumn RESULT_COLUMNS[] = {
    {ResultField::tick,          u"Löschen?",   u"",               u"",              result_cells::none},
    {ResultField::view,          u"",           u"ansicht",        u"",              result_cells::view},
    {ResultField::group,         u"Gruppe",     u"gruppe",         u"",              result_cells::group},
    {ResultField::file_name,     u"Vorschau",   u"",               u"file_name",     result_cells::file_name,
     nullptr, result_cells::shown_file_name_json},
    {ResultField::keep,          u"Behalten",   u"behalten",       u"keep",          result_cells::keep,
     result_cells::keep_yes_no, result_cells::keep_json},
    {ResultField::preselected,   u"",           u"vorausgewaehlt", u"preselected",   result_cells::preselected_yes_no,
     nullptr, result_cells::preselected_json},
    {ResultField::path,          u"Pfad",       u"pfad",           u"path",          result_cells::path,
     result_cells::shown_path, result_cells::shown_path_json},
    {ResultField::size_bytes,    u"",           u"groesse_bytes",  u"size_bytes",    result_cells::size_bytes,
     nullptr, result_cells::size_bytes_json},
    {ResultField::size_mb,       u"Größe (MB)", u"groesse_mb",     u"size_mb",       result_cells::size_mb},
    {ResultField::width,         u"",           u"",               u"width",         result_cells::none,
     nullptr, result_cells::width_json},
    {ResultField::height,        u"",           u"",               u"height",        result_cells::none,
     nullptr, result_cells::height_json},
    {ResultField::resolution,    u"Auflösung",  u"aufloesung",     u"resolution",    result_cells::resolution},
    {ResultField::exif_datetime, u"EXIF-Datum", u"exif_datum",     u"exif_datetime", result_cells::exif_datetime,
     nullptr, result_cells::exif_datetime_json},
    {ResultField::camera_model,  u"Kamera",     u"kamera",         u"camera_model",  result_cells::camera_model,
     nullptr, result_cells::camera_model_json},
    {ResultField::gps,           u"GPS",        u"gps",            u"gps",           result_cells::gps},
    {ResultField::reason,        u"Begründung", u"begruendung",    u"reason",        result_cells::reason},
    {ResultField::distance,      u"",           u"",               u"distance",      result_cells::none,
     nullptr, result_cells::distance_json},
    {ResultField::orientation,   u"",           u"",               u"orientation",   result_cells::none,
     nullptr, result_cells::orientation_json},
};
// clang-format on

// The column of the results table that shows `field`; -1 when none does.
constexpr int table_column_of(ResultField field) {
    int column = 0;
    for (const ResultColumn& entry : RESULT_COLUMNS) {
        if (entry.header.empty())
            continue;
        if (entry.field == field)
            return column;
        ++column;
    }
    return -1;
}

constexpr int table_column_count() {
    int count = 0;
    for (const ResultColumn& entry : RESULT_COLUMNS)
        count += entry.header.empty() ? 0 : 1;
    return count;
}

// The entry behind column `column` of the results table; `column` must be one.
const ResultColumn& table_column(int column);

// The results table's headers, the CSV's header row, in the table's order.
const QStringList& table_headers();
QStringList csv_header();

// One row as the CSV writes it and as a JSON member object holds it.
QStringList csv_cells(const ResultRow& at);
QJsonObject json_member(const ResultRow& at);

} // namespace lichtsieb

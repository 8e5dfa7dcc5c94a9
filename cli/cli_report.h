#pragma once

#include "analysis/group.h"
#include "catalogue/folder_relations.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace lichtsieb {

// The groups of one scan as the window would show them: the exact view, and the similar view
// when a threshold is given (its groups, in the window's order).
struct CliResult {
    GroupList exact_groups;
    std::optional<GroupList> similar_groups;
    int similar_threshold = 0;
    bool rotations = false; // the similar groups were found with turned and mirrored copies
    // Files inside these are recommended first and never preset, as in the window.
    ProtectedFolders protected_folders;
};

// Takes the text of a result piece by piece, in order.
using CliOutput = std::function<void(const QByteArray&)>;

// Groups whose text is made on one thread, as one piece of the output.
inline constexpr qsizetype CLI_GROUPS_PER_PIECE = 256;

// One object: "exact_groups" (and "similar_groups" with "similar_threshold"), each group with
// its number, recommended path and reason and its members in table order.
QByteArray cli_result_json(const CliResult& result);
// The same text, handed out in pieces as it is made.
void write_cli_result_json(const CliResult& result, const CliOutput& out,
                           qsizetype groups_per_piece = CLI_GROUPS_PER_PIECE);

// One row per member, with a header row, in the program's CSV dialect (that of the protocols).
QByteArray cli_result_csv(const CliResult& result);
void write_cli_result_csv(const CliResult& result, const CliOutput& out,
                          qsizetype groups_per_piece = CLI_GROUPS_PER_PIECE);

} // namespace lichtsieb

#include "disposal/safe_move.h"

#include "disposal/disposal_error.h"
#include "disposal/mirror_layout.h"

namespace lichtsieb {

namespace {

// Each retry follows a name that another process took between our check and our move; this
// many in a row means something keeps creating names there, and the file stays put.
constexpr int MAX_NAME_ATTEMPTS = 100;

} // namespace

QString move_into_free_name(const QString& source, const QString& wanted_target, const QString& first_target,
                            const FileMover& mover) {
    QString target = first_target;
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        const MoveResult result = mover(source, target);
        switch (result.outcome) {
        case MoveOutcome::Moved:
            return target;
        case MoveOutcome::Failed:
            throw DisposalError(result.error);
        case MoveOutcome::NameTaken:
            target = ensure_unique_path(wanted_target);
            break;
        }
    }
    throw DisposalError(QStringLiteral("Kein freier Zielname gefunden, zuletzt versucht: %1").arg(target));
}

} // namespace lichtsieb

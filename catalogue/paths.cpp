/*
 * Brings paths into one canonical spelling and answers questions about them component by
 * component. The forms that take a flavour work on the text alone: a path is cut into drive and
 * tail, the tail into components, and results are put together again from these. Normalising comes
 * first, since the later comparisons match components exactly and would see "." or ".." as
 * ordinary names. The forms without a flavour pass on the host's flavour and, where relative paths
 * are resolved, the current working directory. No state is kept between calls.
 */
#include "catalogue/paths.h"

#include <QSet>

namespace lichtsieb {

namespace {

bool is_sep(QChar c, PathFlavour flavour)
{
    // A backslash is a legal character in a POSIX file name, so it separates only under the
    // drive-letter flavour, where both slashes count.
    return c == u'/' || (flavour == PathFlavour::DriveLetter && c == u'\\');
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Drive part of a path whose separators may still be mixed.
qsizetype drive_length(const QString& path, PathFlavour flavour)
{
    if (flavour == PathFlavour::Posix)
        return 0;
    // Exactly two leading separators open a share path; with three or more the drive is empty and
    // the path is merely rooted.
    if (path.size() >= 2 && is_sep(path[0], flavour) && is_sep(path[1], flavour)
        && (path.size() == 2 || !is_sep(path[2], flavour))) {
        // \\server\share: the drive runs to the separator after the share name.
        qsizetype server_end = 2;
        while (server_end < path.size() && !is_sep(path[server_end], flavour))
            ++server_end;
        // A server without a share is no drive: "\\nas" gives 0 here and "\\nas\" gives 0 below.
        // For "\\nas\fotos\a" the server ends at 5 and the share at 11, so the drive is the first
        // 11 characters.
        if (server_end == 2 || server_end >= path.size())
            return 0;
        qsizetype share_end = server_end + 1;
        while (share_end < path.size() && !is_sep(path[share_end], flavour))
            ++share_end;
        if (share_end == server_end + 1)
            return 0;
        return share_end;
    }
    // The colon alone ends the drive, so "C:a" has the drive "C:" and the relative tail "a".
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == u':')
        return 2;
    return 0;
}

// Runs of separators and those at either end yield no empty components: "/a//b/" gives "a" and
// "b".
QStringList split_components(QStringView tail, PathFlavour flavour)
{
    QStringList parts;
    qsizetype start = 0;
    // Runs one step past the end so that a last component without a closing separator is added
    // too; the size test must come first, as tail[i] is not valid there.
    for (qsizetype i = 0; i <= tail.size(); ++i) {
        if (i == tail.size() || is_sep(tail[i], flavour)) {
            if (i > start)
                parts.append(tail.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

QChar path_separator(PathFlavour flavour)
{
    return flavour == PathFlavour::DriveLetter ? QChar(u'\\') : QChar(u'/');
}

DriveSplit split_drive(const QString& path, PathFlavour flavour)
{
    const qsizetype n = drive_length(path, flavour);
    return {path.left(n), path.mid(n)};
}

// Purely lexical: ".." drops the component before it without asking whether that is a symbolic
// link. An empty path becomes the working directory. The result has no trailing separator unless
// it is a root.
QString normalize_path(const QString& path, PathFlavour flavour, const QString& cwd)
{
    const QChar sep = path_separator(flavour);
    QString drive = path.left(drive_length(path, flavour));
    QString tail = path.mid(drive.size());
    const bool rooted = !tail.isEmpty() && is_sep(tail[0], flavour);

    QStringList parts;
    if (!rooted) {
        // Relative: resolve against the working directory (on drive-letter desktops only when it
        // lies on the same drive, or when no drive was given).
        const DriveSplit base = split_drive(cwd, flavour);
        // With the working directory "C:\a", "C:x" becomes "C:\a\x" and "x" the same, but "D:x"
        // starts at its own root and becomes "D:\x".
        if (drive.isEmpty() || drive.compare(base.drive, Qt::CaseInsensitive) == 0) {
            if (drive.isEmpty())
                drive = base.drive;
            parts = split_components(base.tail, flavour);
        }
    } else if (drive.isEmpty() && flavour == PathFlavour::DriveLetter) {
        // A rooted path without a drive, such as "\x", takes only the drive of the working
        // directory, not its folders.
        drive = split_drive(cwd, flavour).drive;
    }
    parts += split_components(tail, flavour);

    // A share may be written "//nas/fotos"; with its slashes turned, the drive matches one written
    // with backslashes.
    if (flavour == PathFlavour::DriveLetter)
        drive.replace(u'/', u'\\');

    QStringList out;
    out.reserve(parts.size());
    for (const QString& part : std::as_const(parts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            // At the root ".." has nothing to remove and vanishes: "/../a" becomes "/a".
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return drive + sep + out.join(sep);
}

QStringList path_components(const QString& normalized_path, PathFlavour flavour)
{
    return split_components(QStringView(normalized_path).mid(drive_length(normalized_path, flavour)), flavour);
}

// A path counts as below itself, and a root contains everything on its drive.
bool is_subpath(const QString& path, const QString& parent, PathFlavour flavour, const QString& cwd)
{
    const QString p = normalize_path(path, flavour, cwd);
    const QString q = normalize_path(parent, flavour, cwd);
    if (split_drive(p, flavour).drive != split_drive(q, flavour).drive)
        return false;
    const QStringList pc = path_components(p, flavour);
    const QStringList qc = path_components(q, flavour);
    if (qc.size() > pc.size())
        return false;
    // Whole components are compared rather than a text prefix, so "/a/bc" is not below "/a/b".
    for (qsizetype i = 0; i < qc.size(); ++i) {
        if (pc[i] != qc[i])
            return false;
    }
    return true;
}

bool is_path_excluded(const QString& path, const QStringList& excluded_roots, PathFlavour flavour,
                      const QString& cwd)
{
    if (excluded_roots.isEmpty())
        return false;
    const QString p = normalize_path(path, flavour, cwd);
    for (const QString& root : excluded_roots) {
        if (is_subpath(p, root, flavour, cwd))
            return true;
    }
    return false;
}

QString join_path(const QString& left, const QString& right, PathFlavour flavour)
{
    if (left.isEmpty())
        return right;
    if (right.isEmpty())
        return left;
    const QChar sep = path_separator(flavour);
    // Keeps a root such as "/" or "C:\" from getting a second separator.
    if (is_sep(left.back(), flavour))
        return left + right;
    return left + sep + right;
}

QString parent_path(const QString& normalized_path, PathFlavour flavour)
{
    const DriveSplit split = split_drive(normalized_path, flavour);
    QStringList parts = split_components(split.tail, flavour);
    if (!parts.isEmpty())
        parts.removeLast();
    const QChar sep = path_separator(flavour);
    return split.drive + sep + parts.join(sep);
}

QString base_name(const QString& path, PathFlavour flavour)
{
    const QStringList parts = path_components(path, flavour);
    return parts.isEmpty() ? QString() : parts.back();
}

std::optional<QString> relative_path(const QString& path, const QString& root, PathFlavour flavour)
{
    const DriveSplit p = split_drive(path, flavour);
    const DriveSplit r = split_drive(root, flavour);
    const bool same_drive = flavour == PathFlavour::DriveLetter
                                ? p.drive.compare(r.drive, Qt::CaseInsensitive) == 0
                                : p.drive == r.drive;
    if (!same_drive)
        return std::nullopt;
    const QStringList pc = split_components(p.tail, flavour);
    const QStringList rc = split_components(r.tail, flavour);
    // Counts the shared leading components; each root component beyond them costs one "..". From
    // "/a/d" to "/a/b/c" one is shared, which gives "../b/c".
    qsizetype common = 0;
    while (common < pc.size() && common < rc.size() && pc[common] == rc[common])
        ++common;
    QStringList out;
    for (qsizetype i = common; i < rc.size(); ++i)
        out.append(QStringLiteral(".."));
    for (qsizetype i = common; i < pc.size(); ++i)
        out.append(pc[i]);
    // Equal paths leave nothing to join, and "." still names the folder itself.
    if (out.isEmpty())
        return QStringLiteral(".");
    return out.join(path_separator(flavour));
}

namespace {

// True for an absolute POSIX path without empty, "." or ".." components and without a trailing
// separator: normalising it would give it back unchanged.
bool is_normalized_posix(QStringView path)
{
    if (path.isEmpty() || path[0] != u'/')
        return false;
    // "/" has no components; the loop would take the nothing after its slash for an empty one and
    // refuse it.
    if (path.size() == 1)
        return true;
    qsizetype start = 1;
    // The step at path.size() checks the last component; after a trailing separator that one is
    // empty, so "/a/" is refused.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/')
            continue;
        const QStringView part = path.mid(start, i - start);
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

QString normalize_path(const QString& path)
{
    // The scanner normalises one path per file, nearly always one that is normalised already;
    // and asking for the working directory costs two system calls, which an absolute POSIX path
    // never needs.
    if (host_path_flavour() == PathFlavour::Posix && path.startsWith(u'/')) {
        if (is_normalized_posix(path))
            return path;
        // The empty working directory is never read, because the path is rooted and the flavour is
        // POSIX.
        return normalize_path(path, PathFlavour::Posix, QString());
    }
    return normalize_path(path, host_path_flavour(), current_working_directory());
}

DriveSplit split_drive(const QString& path)
{
    return split_drive(path, host_path_flavour());
}

bool is_subpath(const QString& path, const QString& parent)
{
    return is_subpath(path, parent, host_path_flavour(), current_working_directory());
}

// The working directory is read once, so the path and all roots are resolved against the same
// folder.
bool is_path_excluded(const QString& path, const QStringList& excluded_roots)
{
    return is_path_excluded(path, excluded_roots, host_path_flavour(), current_working_directory());
}

QStringList path_components(const QString& normalized_path)
{
    return path_components(normalized_path, host_path_flavour());
}

QString join_path(const QString& left, const QString& right)
{
    return join_path(left, right, host_path_flavour());
}

QString parent_path(const QString& normalized_path)
{
    return parent_path(normalized_path, host_path_flavour());
}

QString base_name(const QString& path)
{
    return base_name(path, host_path_flavour());
}

std::optional<QString> relative_path(const QString& path, const QString& root)
{
    return relative_path(path, root, host_path_flavour());
}

QStringList normalized_unique_folders(const QStringList& entries) {
    QStringList folders;
    QSet<QString> seen;
    for (const QString& entry : entries) {
        // Normalised, an empty entry would turn into the working directory and add a folder nobody
        // listed.
        if (entry.isEmpty())
            continue;
        const QString path = normalize_path(entry);
        // Compared after normalising, so "/a/" and "/b/../a" count as one folder; a folder inside
        // another listed one stays.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        folders.append(path);
    }
    return folders;
}

} // namespace lichtsieb

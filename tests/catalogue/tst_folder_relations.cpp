/*
 * Checks which folders and files count as lying inside another folder when links, bind mounts or
 * missing folders give one place several spellings. Before each data row a fresh tree is built in
 * a temporary directory, and most tests then add the second spelling `alias` through
 * spell_alias(). The same tree is put to the free functions folder_holds and folders_nested, to
 * FolderMembership for file paths and to ExcludedFolders for folders and their identities.
 * Afterwards the mount is given up before the tree is deleted.
 */
#include "catalogue/folder_relations.h"
#include "catalogue/paths.h"
#include "platform/folder_identity.h"
#include "support/bind_mount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lichtsieb;

// One tree for every case: the quarantine real/S/Q with a neighbour real/S/Qx, `alias` leading to
// real (a link, or a bind mount of it), `Qalias` to the quarantine and `inner` into it.
class TestFolderRelations : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row, so each row may create `alias` anew without meeting
    // the one from the row before.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = normalize_path(dir_->path());
        for (const QString& rel : {u"real/S/Q/ROOT"_qs, u"real/S/Qx"_qs, u"elsewhere"_qs})
            QVERIFY(QDir().mkpath(at(rel)));
        // QFile::link takes the target first and the new link's name second.
        QVERIFY(QFile::link(at(u"real/S/Q"_qs), at(u"Qalias"_qs)));
        QVERIFY(QFile::link(at(u"real/S/Q/ROOT"_qs), at(u"inner"_qs)));
    }

    void cleanup() {
        // The mount lies inside the directory and must go first: a folder cannot be removed while
        // something is mounted on it, and a recursive delete would reach through the mount into
        // real.
        mount_.reset();
        dir_.reset();
    }

    void holds_data() {
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QString>("outer");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<bool>("holds");
        for (const bool bind : {false, true}) {
            const QString way = bind ? u"bind mount: "_qs : u"link: "_qs;
            // The return type is spelt out because plain auto would drop the reference and try to
            // copy the QTestData. The prefix keeps the names of the two passes apart.
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(way + QLatin1String(name))); };
            row("quarantine below the other spelling") << bind << u"alias/S"_qs << u"real/S/Q"_qs << true;
            row("other spelling below the quarantine's parent") << bind << u"real/S"_qs << u"alias/S/Q"_qs << true;
            // A folder holds itself, also when the two paths differ as text.
            row("same folder, two spellings") << bind << u"alias/S/Q"_qs << u"real/S/Q"_qs << true;
            row("not the other way round") << bind << u"alias/S/Q"_qs << u"real/S"_qs << false;
            // Q is a textual prefix of Qx, so a comparison must stop at whole path components.
            row("name prefix is no nesting") << bind << u"alias/S/Q"_qs << u"real/S/Qx"_qs << false;
            // kept/new does not exist, so it has no identity of its own. What decides is its
            // nearest existing ancestor, alias/S/Q, which is the quarantine.
            row("missing folder below the other spelling")
                << bind << u"real/S/Q"_qs << u"alias/S/Q/kept/new"_qs << true;
            // Both paths lead to the same existing folder S. What is missing below it can only be
            // compared by name: "new" is the start of "new/deeper", but in the next row not of
            // "other".
            row("missing folder holds what would be made below it")
                << bind << u"alias/S/new"_qs << u"real/S/new/deeper"_qs << true;
            row("missing folders apart") << bind << u"alias/S/new"_qs << u"real/S/other"_qs << false;
        }
        QTest::newRow("link to the quarantine") << false << u"real/S/Q"_qs << u"Qalias"_qs << true;
        QTest::newRow("quarantine in a link's missing folder")
            << false << u"real/S/Q"_qs << u"Qalias/kept"_qs << true;
        QTest::newRow("link that leads below the quarantine") << false << u"Qalias"_qs << u"inner"_qs << true;
        QTest::newRow("apart") << false << u"real/S/Q"_qs << u"elsewhere"_qs << false;
        QTest::newRow("nothing of it exists") << false << u"gone/a"_qs << u"gone/b"_qs << false;
        QTest::newRow("nothing exists, nested as text") << false << u"gone/a"_qs << u"gone/a/b"_qs << true;
    }

    void holds() {
        QFETCH(bool, bind);
        QFETCH(QString, outer);
        QFETCH(QString, inner);
        QFETCH(bool, holds);
        spell_alias(bind);
        QCOMPARE(folder_holds(at(outer), at(inner)), holds);
        // Nesting is holding in either direction. For outer alias/S/Q and inner real/S, holds is
        // false, but the swapped call is true, so the folders are nested.
        QCOMPARE(folders_nested(at(outer), at(inner)), holds || folder_holds(at(inner), at(outer)));
        QVERIFY(folders_nested(at(outer), at(inner)) == folders_nested(at(inner), at(outer)));
    }

    void membership_of_files_data() {
        QTest::addColumn<bool>("bind");
        QTest::newRow("link") << false;
        QTest::newRow("bind mount") << true;
    }

    // Asked twice, for files in the same folders, in both spellings: the second answers come
    // from what the first looks learnt and must agree with them.
    void membership_of_files() {
        QFETCH(bool, bind);
        spell_alias(bind);
        const FolderMembership quarantine(at(u"real/S/Q"_qs));
        // Taken before the first question, so the copy starts with nothing looked up and is asked
        // only in the second round.
        const FolderMembership copy = quarantine;
        for (int round = 0; round < 2; ++round) {
            const FolderMembership& asked = round == 0 ? quarantine : copy;
            QVERIFY(asked.holds(at(u"alias/S/Q/ROOT/a.jpg"_qs)));
            QVERIFY(asked.holds(at(u"real/S/Q/ROOT/b.jpg"_qs)));
            QVERIFY(asked.holds(at(u"alias/S/Q/c.jpg"_qs)));
            // The folder gone does not exist, yet a file below it counts as inside because Q above
            // it does.
            QVERIFY(asked.holds(at(u"real/S/Q/gone/d.jpg"_qs)));
            QVERIFY(!asked.holds(at(u"alias/S/a.jpg"_qs)));
            QVERIFY(!asked.holds(at(u"alias/S/Qx/a.jpg"_qs)));
            // Taken as a file, Q lies in S, so the root is not a member of itself. folder_holds
            // differs here: for it a folder does hold itself.
            QVERIFY(!asked.holds(at(u"alias/S/Q"_qs)));
            QVERIFY(!asked.holds(at(u"real/S/Q"_qs)));
            if (!bind)
                QVERIFY(asked.holds(at(u"inner/e.jpg"_qs)));
        }
        QVERIFY(!FolderMembership().holds(at(u"real/S/Q/a.jpg"_qs)));
        // A root that is gone holds by its spelling only.
        const FolderMembership gone(at(u"real/S/Q/none"_qs));
        QVERIFY(gone.holds(at(u"real/S/Q/none/a.jpg"_qs)));
        QVERIFY(!gone.holds(at(u"alias/S/Q/none/a.jpg"_qs)));
    }

    void excluded_folders_data() { membership_of_files_data(); }

    void excluded_folders() {
        QFETCH(bool, bind);
        spell_alias(bind);
        const ExcludedFolders excluded({at(u"real/S/Q"_qs), at(u"gone"_qs)});
        QVERIFY(excluded.holds(at(u"alias/S/Q"_qs)));
        QVERIFY(excluded.holds(at(u"alias/S/Q/ROOT"_qs)));
        QVERIFY(excluded.holds(at(u"gone/x"_qs)));
        QVERIFY(!excluded.holds(at(u"alias/S"_qs)));
        QVERIFY(!excluded.holds(at(u"alias/S/Qx"_qs)));
        // is_excluded matches the identity of an excluded folder itself. ROOT, one level below,
        // fails it although holds() accepts its path, so the two calls are not interchangeable.
        QVERIFY(excluded.is_excluded(*folder_identity(at(u"alias/S/Q"_qs))));
        QVERIFY(!excluded.is_excluded(*folder_identity(at(u"alias/S/Q/ROOT"_qs))));
        QVERIFY(ExcludedFolders().is_empty());
        QVERIFY(!ExcludedFolders().holds(at(u"real/S/Q"_qs)));
    }

    // real/S/Q/ROOT mounted a second time at elsewhere/view: nothing on the way up from there
    // passes the quarantine, yet everything there lies in it.
    void folder_below_mounted_elsewhere() {
        mount_ = std::make_unique<test::BindMount>(at(u"real/S/Q/ROOT"_qs), at(u"elsewhere/view"_qs));
        if (!mount_->mounted())
            QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        // Created in the source after mounting, and visible as elsewhere/view/deep because both
        // paths show the same folder.
        QVERIFY(QDir().mkpath(at(u"real/S/Q/ROOT/deep"_qs)));
        QVERIFY(folder_holds(at(u"real/S/Q"_qs), at(u"elsewhere/view"_qs)));
        QVERIFY(folder_holds(at(u"Qalias"_qs), at(u"elsewhere/view/deep"_qs)));
        QVERIFY(folder_holds(at(u"real/S/Q"_qs), at(u"elsewhere/view/kept/new"_qs)));
        // The quarantine is the second argument here: nesting has to be found in either order,
        // even for a folder not yet made.
        QVERIFY(folders_nested(at(u"elsewhere/view/kept"_qs), at(u"real/S/Q"_qs)));
        QVERIFY(!folder_holds(at(u"real/S/Q"_qs), at(u"elsewhere"_qs)));
        QVERIFY(!folder_holds(at(u"real/S/Qx"_qs), at(u"elsewhere/view"_qs)));

        const FolderMembership quarantine(at(u"Qalias"_qs));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(quarantine.holds(at(u"elsewhere/view/a.jpg"_qs)));
            QVERIFY(quarantine.holds(at(u"elsewhere/view/deep/b.jpg"_qs)));
            QVERIFY(!quarantine.holds(at(u"elsewhere/c.jpg"_qs)));
        }

        const ExcludedFolders excluded({at(u"real/S/Q"_qs)});
        QVERIFY(excluded.holds(at(u"elsewhere/view"_qs)));
        QVERIFY(excluded.holds(at(u"elsewhere/view/deep"_qs)));
        QVERIFY(!excluded.holds(at(u"elsewhere"_qs)));
        // In excluded_folders the identity of ROOT is not excluded. Here view shows that same ROOT
        // and must be, since a path down from elsewhere never passes Q itself.
        QVERIFY(excluded.is_excluded(*folder_identity(at(u"elsewhere/view"_qs))));
    }

private:
    QString at(const QString& rel) const { return root_ + u'/' + rel; }

    // Creates `alias` as a second spelling of real, by mount or by link. Call it once per row,
    // after init() and before any path through alias is used.
    void spell_alias(bool bind) {
        if (bind) {
            mount_ = std::make_unique<test::BindMount>(at(u"real"_qs), at(u"alias"_qs));
            if (!mount_->mounted())
                QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        } else {
            QVERIFY(QFile::link(at(u"real"_qs), at(u"alias"_qs)));
        }
    }

    // Declared before mount_, so that if cleanup() has not run, destruction in reverse order still
    // drops the mount first.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::BindMount> mount_;
    QString root_;
};

QTEST_GUILESS_MAIN(TestFolderRelations)
#include "tst_folder_relations.moc"

// A whole journey through the real window on a real X display, made as a user makes it: the scan
// folder and the quarantine folder chosen in the folder dialogs, the target mode set on the
// settings tab and the scan started from there, the exact groups looked at, the preselected copies
// moved into the quarantine, a portion of them restored in the quarantine manager, the similar
// view, and a new scan. Every dialog is answered as it opens; the files on disk are checked after
// every step. tests/journey/run_journey.sh runs it on a virtual display; with
// LICHTSIEB_JOURNEY_SCREENSHOTS=DIR it also saves what the screen shows at each step in DIR.
#include "app/main_window.h"
#include "app/scan_controller.h"
#include "review/worker_runner.h"
#include "app/preview_label.h"
#include "app/program_start.h"
#include "app/quarantine_manager_dialog.h"
#include "app/results_model.h"
#include "catalogue/app_constants.h"
#include "support/csv_rows.h"
#include "tests/app/support_window_test.h"
#include "tests/catalogue/image_fixtures.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <functional>

using namespace lichtsieb;

namespace {

lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

constexpr int WAIT_MS = 60000;
constexpr int GROUP_COLUMN = 1;
constexpr int KEEP_COLUMN = 3;

// --- the collection the journey works on

// A picture the test encodes itself. Pictures of one scene look alike whatever their size and
// format; different scenes do not.
struct Picture {
    const char* path; // below the collection folder
    int scene;
    int width;
    int height;
    const char* format;
    int quality;                 // -1: the format's default
    const char* taken = nullptr; // EXIF date, JPEGs only
    const char* camera = nullptr;
};

constexpr Picture PICTURES[] = {
    {"2023/Sommer/strand.jpg", 1, 1024, 768, "jpg", 90, "2023:07:14 18:32:05", "Reisekamera R5"},
    {"Export/strand_klein.jpg", 1, 512, 384, "jpg", 80},
    {"Export/strand_web.webp", 1, 800, 600, "webp", 85},
    {"2023/Sommer/berge.png", 2, 800, 600, "png", -1},
    {"Export/berge bearbeitet.jpg", 2, 800, 600, "jpg", 70, "2023:08:02 09:15:40"},
    {"2024/Winter/schnee.tif", 3, 640, 480, "tif", -1},
    {"2024/Ausflüge/hafen.webp", 4, 800, 600, "webp", 90},
    {"2024/Winter/wald.bmp", 5, 480, 640, "bmp", -1},
    {"2022/blume; rot.jpg", 6, 600, 600, "jpg", 90, "2022:05:21 11:04:12", "Telefon T12"},
};

// Byte-for-byte copies in other folders: {copy, original}.
constexpr const char* COPIES[][2] = {
    {"Backup/2023/strand; Kopie.jpg", "2023/Sommer/strand.jpg"},
    {"Handy/IMG_0001.jpg", "2023/Sommer/strand.jpg"},
    {"Backup/2023/berge.png", "2023/Sommer/berge.png"},
    {"Backup/2024/schnee.tif", "2024/Winter/schnee.tif"},
    {"Export/hafen.webp", "2024/Ausflüge/hafen.webp"},
};

// An exact group as the tree holds it, with the copy the program should keep: equal copies are
// decided by the greatest lower-cased path.
struct ExpectedGroup {
    QStringList members;
    QString kept;
};

const QList<ExpectedGroup>& expected_exact_groups() {
    static const QList<ExpectedGroup> groups{
        {{u"2023/Sommer/strand.jpg"_qs, u"Backup/2023/strand; Kopie.jpg"_qs, u"Handy/IMG_0001.jpg"_qs},
         u"Handy/IMG_0001.jpg"_qs},
        {{u"2023/Sommer/berge.png"_qs, u"Backup/2023/berge.png"_qs}, u"Backup/2023/berge.png"_qs},
        {{u"2024/Winter/schnee.tif"_qs, u"Backup/2024/schnee.tif"_qs}, u"Backup/2024/schnee.tif"_qs},
        {{u"2024/Ausflüge/hafen.webp"_qs, u"Export/hafen.webp"_qs}, u"Export/hafen.webp"_qs},
    };
    return groups;
}

// A sky, a ground and shapes placed by the scene number.
QImage scene(int number, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width / 100.0, height / 100.0);
    QLinearGradient sky(0, 0, 0, 100);
    sky.setColorAt(0, QColor::fromHsv((number * 67) % 360, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((number * 67 + 150) % 360, 200, 90));
    painter.fillRect(QRectF(0, 0, 100, 100), sky);
    painter.setPen(Qt::NoPen);
    quint32 state = 2654435761u * quint32(number);
    const auto next = [&state](int range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % quint32(range));
    };
    for (int i = 0; i < 14; ++i) {
        painter.setBrush(QColor::fromHsv(next(360), 80 + next(175), 40 + next(215)));
        const QRectF box(next(90), next(90), 8 + next(45), 8 + next(45));
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    return image;
}

QByteArray sha256_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Path to SHA-256 of every file below `root`.
QMap<QString, QByteArray> files_below(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, sha256_of_file(path));
    }
    return files;
}

// Folders below `root` that hold nothing.
QStringList empty_folders_below(const QString& root) {
    QStringList empty;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            empty.append(path);
    }
    return empty;
}

// --- answering the dialogs

// The dialogs the journey expects, in the order they open, each with what the user does in it.
// A dialog that opens against the script is noted and closed, and a step that leaves its dialog
// open has it closed, so that a fault ends in a failed check instead of a window that waits.
class DialogScript {
public:
    DialogScript() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start(20);
    }

    template <typename Dialog>
    void expect(const QString& title, std::function<void(Dialog&)> act) {
        steps_.push_back(Step{
            title,
            [title](QWidget* widget) {
                return qobject_cast<Dialog*>(widget) != nullptr && widget->windowTitle() == title;
            },
            [act](QWidget* widget) { act(*qobject_cast<Dialog*>(widget)); },
        });
    }

    // A message box: its text goes to `text`, then `answer` is clicked.
    void expect_box(const QString& title, QMessageBox::StandardButton answer, QString* text,
                    std::function<void(QMessageBox&)> before_answer = {}) {
        expect<QMessageBox>(title, [answer, text, before_answer](QMessageBox& box) {
            if (text)
                *text = box.text();
            if (before_answer)
                before_answer(box);
            QAbstractButton* button = box.button(answer);
            QVERIFY2(button, qPrintable(u"no such button in "_qs + box.windowTitle()));
            button->click();
        });
    }

    // After a failed step: the steps that still wait refer to that step's variables.
    void forget_waiting_steps() { steps_.clear(); }

    bool done() const { return steps_.empty() && QApplication::activeModalWidget() == nullptr; }
    // Titles of the steps still waiting for their dialog.
    QStringList waiting() const {
        QStringList titles;
        for (const Step& step : steps_)
            titles.append(step.title);
        return titles;
    }

    QStringList against_script;

private:
    struct Step {
        QString title;
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
    };

    static QString describe(QWidget* widget) {
        QString text =
            QString::fromLatin1(widget->metaObject()->className()) + u" \""_qs + widget->windowTitle() + u'"';
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            text += u": "_qs + box->text();
        return text;
    }

    static void dismiss(QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            if (QAbstractButton* no = box->button(QMessageBox::No))
                no->click();
            else
                box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->reject();
        } else {
            widget->close();
        }
    }

    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        handled_.removeAll(QPointer<QWidget>());
        if (!modal || !modal->isVisible() || handled_.contains(modal))
            return;
        handled_.append(modal);
        if (steps_.empty() || !steps_.front().matches(modal)) {
            against_script.append(describe(modal));
            dismiss(modal);
            return;
        }
        const Step step = steps_.front();
        steps_.pop_front();
        // The step may open further dialogs and wait for them in a nested event loop. A timer does
        // not fire again while its own handler runs, so the step runs from a posted call instead.
        QMetaObject::invokeMethod(
            &timer_,
            [this, step, guard = QPointer<QWidget>(modal)] {
                if (!guard)
                    return;
                step.act(guard);
                if (guard && guard->isVisible()) {
                    against_script.append(u"left open: "_qs + describe(guard));
                    dismiss(guard);
                }
            },
            Qt::QueuedConnection);
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QList<QPointer<QWidget>> handled_;
};

// --- screenshots

// What the X screen shows over the window, dialogs in front of it included, as a user sees it.
class Screenshots {
public:
    Screenshots()
        : folder_(qEnvironmentVariable("LICHTSIEB_JOURNEY_SCREENSHOTS")) {}

    void take(QWidget& window, const QString& name) {
        if (folder_.isEmpty())
            return;
        QDir().mkpath(folder_);
        // A caption or text that just changed reaches the outer layouts one posted step at a time;
        // the picture shows the window as it settles, not halfway.
        test::settle_layouts();
        const QWidgetList top_levels = QApplication::topLevelWidgets();
        for (QWidget* widget : top_levels) {
            if (widget->isVisible()) {
                QVERIFY(QTest::qWaitForWindowExposed(widget));
                widget->repaint();
            }
        }
        const QRect area = window.frameGeometry();
        QPixmap picture = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (picture.isNull())
            picture = window.grab();
        const QString path = folder_ + u'/' + name + u".png"_qs;
        QVERIFY2(picture.save(path), qPrintable(path));
        qInfo("screenshot %s", qPrintable(path));
    }

private:
    QString folder_;
};

bool wait_for(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, WAIT_MS);
}

// Chooses `folder` in a folder dialog as a user types its path and confirms.
void choose_in_dialog(QFileDialog& dialog, const QString& folder) {
    auto* name = dialog.findChild<QLineEdit*>(u"fileNameEdit"_qs);
    QVERIFY(name);
    name->setText(folder);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QPushButton* choose = buttons->button(QDialogButtonBox::Open);
    QVERIFY(choose && choose->isEnabled());
    choose->click();
}

QStringList log_lines(const MainWindow& window) {
    return test::child<QPlainTextEdit>(window, "log_output")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Each step starts where the one before ended; after a failed step the rest cannot run.
    void init() {
        if (broken_)
            QSKIP("an earlier step of the journey failed");
    }
    void cleanup() {
        if (QTest::currentTestFailed()) {
            broken_ = true;
            dialogs_->forget_waiting_steps();
        }
    }

    void settings_are_chosen_in_the_settings_tab();
    void scan_shows_the_exact_groups_of_the_tree();
    void preselected_copies_go_into_the_quarantine();
    void quarantine_manager_restores_a_portion();
    void similar_view_shows_the_variants();
    void new_scan_finds_the_restored_copies();
    void no_duplicate_and_protected_folder_survive_a_restart();

private:
    QString at(const QString& relative) const { return collection_ + u'/' + relative; }
    QString relative(const QString& path) const { return path.mid(collection_.size() + 1); }
    QString in_quarantine(const QString& source) const { return quarantine_ + u"/ROOT"_qs + source; }
    // Every file of the tree is where it should be, byte-identical: at its place, or in the
    // quarantine for the files of `quarantined`; nothing else lies in either folder.
    void verify_disk(const QSet<QString>& quarantined);
    // Groups as the results table shows them: group number to member paths, keep rows, ticks.
    struct TableGroup {
        QStringList members;
        QStringList kept;
        QStringList ticked;
    };
    QMap<int, TableGroup> table_groups() const;
    // The shown group with exactly these members, or nullptr.
    static const TableGroup* group_of(const QMap<int, TableGroup>& shown, const QStringList& members);
    void wait_until_idle();
    void click(QWidget* widget);
    void show_tab(QWidget* page);

    QTemporaryDir root_{QDir::tempPath() + u"/lichtsieb-XXXXXX"_qs};
    QString collection_;
    QString quarantine_;
    QString protocols_;
    QMap<QString, QByteArray> original_; // path to SHA-256 of every file of the tree
    QSet<QString> quarantined_;
    MainWindow* window_ = nullptr;
    DialogScript* dialogs_ = nullptr;
    Screenshots shots_;
    bool broken_ = false;
};

void TestJourney::initTestCase() {
    QVERIFY(root_.isValid());
    collection_ = QDir(root_.path()).absoluteFilePath(u"Fotosammlung"_qs);
    quarantine_ = QDir(root_.path()).absoluteFilePath(u"Quarantäne"_qs);
    protocols_ = QDir(root_.path()).absoluteFilePath(u"Protokolle"_qs);
    QVERIFY(QDir().mkpath(quarantine_));
    QVERIFY(QDir().mkpath(protocols_));
    // The protocols go into the working directory, as when the program is started from a folder.
    QVERIFY(QDir::setCurrent(protocols_));

    for (const Picture& picture : PICTURES) {
        const QString path = at(QString::fromUtf8(picture.path));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QImageWriter writer(path, picture.format);
        if (picture.quality >= 0)
            writer.setQuality(picture.quality);
        QVERIFY2(writer.write(scene(picture.scene, picture.width, picture.height)),
                 qPrintable(path + u": "_qs + writer.errorString()));
        if (picture.taken) {
            QVERIFY(fixtures::write_exif(path, [&picture](Exiv2::ExifData& exif) {
                exif["Exif.Image.DateTime"] = picture.taken;
                if (picture.camera)
                    exif["Exif.Image.Model"] = picture.camera;
            }));
        }
    }
    for (const auto& copy : COPIES) {
        const QString target = at(QString::fromUtf8(copy[0]));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::copy(at(QString::fromUtf8(copy[1])), target));
    }
    // Not a picture: the scan passes over it and nothing touches it.
    QFile notes(at(u"2023/Sommer/notizen.txt"_qs));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Strand, Berge\n");
    notes.close();
    original_ = files_below(collection_);

    window_ = new MainWindow;
    dialogs_ = new DialogScript;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    QCOMPARE(test::child<QTabWidget>(*window_, "tabs")->currentWidget(),
             test::child<QWidget>(*window_, "settings_tab"));
}

void TestJourney::cleanupTestCase() {
    if (window_)
        window_->close();
    delete window_;
    delete dialogs_;
}

void TestJourney::wait_until_idle() {
    QVERIFY2(wait_for([this] {
                 return window_->is_idle() && !window_->has_running_threads() && dialogs_->done();
             }),
             qPrintable(u"still waiting for: "_qs + dialogs_->waiting().join(u", "_qs)));
    QVERIFY2(dialogs_->against_script.isEmpty(), qPrintable(dialogs_->against_script.join(u"\n"_qs)));
}

void TestJourney::click(QWidget* widget) {
    QVERIFY(widget->isVisible());
    QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton);
}

void TestJourney::show_tab(QWidget* page) {
    const int index = test::child<QTabWidget>(*window_, "tabs")->indexOf(page);
    QTabBar* bar = test::child<QTabWidget>(*window_, "tabs")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(test::child<QTabWidget>(*window_, "tabs")->currentWidget(), page);
}

void TestJourney::verify_disk(const QSet<QString>& quarantined) {
    QMap<QString, QByteArray> expected_collection;
    QMap<QString, QByteArray> expected_quarantine;
    for (auto it = original_.cbegin(); it != original_.cend(); ++it) {
        if (quarantined.contains(it.key()))
            expected_quarantine.insert(in_quarantine(it.key()), it.value());
        else
            expected_collection.insert(it.key(), it.value());
    }
    QCOMPARE(files_below(collection_), expected_collection);
    QCOMPARE(files_below(quarantine_), expected_quarantine);
}

QMap<int, TestJourney::TableGroup> TestJourney::table_groups() const {
    QMap<int, TableGroup> groups;
    const QAbstractItemModel& model = *test::child<QTableView>(*window_, "results_table")->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        TableGroup& group = groups[model.index(row, GROUP_COLUMN).data().toInt()];
        const QString path = relative(model.index(row, ResultsModel::PATH_COLUMN).data().toString());
        group.members.append(path);
        if (model.index(row, KEEP_COLUMN).data().toString() == u"Ja"_qs)
            group.kept.append(path);
        if (model.index(row, ResultsModel::TICK_COLUMN).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            group.ticked.append(path);
    }
    return groups;
}

const TestJourney::TableGroup* TestJourney::group_of(const QMap<int, TableGroup>& shown,
                                                     const QStringList& members) {
    const QSet<QString> wanted(members.cbegin(), members.cend());
    for (const TableGroup& group : shown) {
        if (QSet<QString>(group.members.cbegin(), group.members.cend()) == wanted)
            return &group;
    }
    return nullptr;
}

void TestJourney::settings_are_chosen_in_the_settings_tab() {
    MainWindow& window = *window_;
    dialogs_->expect<QFileDialog>(u"Ordner auswählen"_qs,
                                  [this](QFileDialog& dialog) { choose_in_dialog(dialog, collection_); });
    click(test::child<QPushButton>(window, "add_folder_button"));
    wait_until_idle();
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")), QStringList{collection_});

    dialogs_->expect<QFileDialog>(u"Quarantäneordner auswählen"_qs,
                                  [this](QFileDialog& dialog) { choose_in_dialog(dialog, quarantine_); });
    click(test::child<QPushButton>(window, "settings_choose_quarantine_button"));
    wait_until_idle();
    QCOMPARE(test::preparation(window).quarantine_root, quarantine_);

    QCOMPARE(test::child<QComboBox>(window, "settings_delete_mode_combo")->itemText(1), u"Quarantäne"_qs);
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    // Not committed until the tab is applied.
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::trash);
    shots_.take(window, u"1-einstellungen"_qs);

    click(test::child<QPushButton>(window, "settings_go_analysis_button"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->currentWidget(),
             test::child<QWidget>(window, "main_tab"));
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::quarantine);
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             u"Markierte Dateien in Quarantäne verschieben"_qs);
    // The store holds what was chosen, for the next start.
    QSettings store(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    store.beginGroup(u"ui"_qs);
    QCOMPARE(store.value(u"delete_action_mode"_qs).toString(), u"quarantine"_qs);
    QCOMPARE(store.value(u"quarantine_root"_qs).toString(), quarantine_);
    QCOMPARE(store.value(u"scan_folders"_qs).toStringList(), QStringList{collection_});
}

void TestJourney::scan_shows_the_exact_groups_of_the_tree() {
    MainWindow& window = *window_;
    wait_until_idle();
    const int images = int(original_.size()) - 1;
    QVERIFY(log_lines(window).contains(
        u"Scan fertig: %1 Bilder analysiert, %2 exakte Dublettengruppen gefunden."_qs.arg(images).arg(
            expected_exact_groups().size())));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    QCOMPARE(
        test::child<QLabel>(window, "mode_info_label")->text(),
        u"Ansicht: Exakte Dubletten — %1 Gruppen. Ähnliche Bilder können bei Bedarf separat analysiert werden."_qs
            .arg(expected_exact_groups().size()));

    // The table shows each group of copies once, keeps the expected copy and ticks the others.
    const QMap<int, TableGroup> shown = table_groups();
    QCOMPARE(shown.size(), expected_exact_groups().size());
    QCOMPARE(shown.firstKey(), 1);
    QCOMPARE(shown.lastKey(), int(expected_exact_groups().size()));
    for (const ExpectedGroup& expected : expected_exact_groups()) {
        const TableGroup* group = group_of(shown, expected.members);
        QVERIFY2(group, qPrintable(expected.members.join(u", "_qs)));
        QCOMPARE(group->kept, QStringList{expected.kept});
        QStringList others = expected.members;
        others.removeAll(expected.kept);
        QCOMPARE(QSet<QString>(group->ticked.cbegin(), group->ticked.cend()),
                 QSet<QString>(others.cbegin(), others.cend()));
    }
    // Larger groups first, then by the first member's path without regard to case.
    for (int number = 2; number <= shown.lastKey(); ++number) {
        const TableGroup& before = shown[number - 1];
        const TableGroup& after = shown[number];
        QVERIFY(before.members.size() > after.members.size() ||
                (before.members.size() == after.members.size() &&
                 before.members.first().toLower() <= after.members.first().toLower()));
    }
    // The log shows its newest line, although the first lines came while the settings tab was shown.
    const QScrollBar* log_bar = test::child<QPlainTextEdit>(window, "log_output")->verticalScrollBar();
    QCOMPARE(log_bar->value(), log_bar->maximum());
    // The first row is selected and previewed.
    QVERIFY(test::analysis_page(window).get_selected_row() == 0);
    QVERIFY(!test::child<PreviewLabel>(window, "preview_label")->picture().isNull());
    QVERIFY(test::child<QPushButton>(window, "delete_selected_button")->isEnabled());
    shots_.take(window, u"2-exakte-dubletten"_qs);
    verify_disk({});
}

void TestJourney::preselected_copies_go_into_the_quarantine() {
    MainWindow& window = *window_;
    QStringList ticked; // in table order, as the protocol lists them
    const QAbstractItemModel& model = *test::child<QTableView>(window, "results_table")->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, ResultsModel::TICK_COLUMN).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ticked.append(model.index(row, ResultsModel::PATH_COLUMN).data().toString());
    }
    QCOMPARE(ticked.size(), 5);
    qint64 bytes = 0;
    for (const QString& path : ticked)
        bytes += QFileInfo(path).size();
    const QString megabytes = QString::number(double(bytes) / 1048576.0, 'f', 2);

    QString question;
    QString report;
    dialogs_->expect_box(u"Dateien verarbeiten"_qs, QMessageBox::Yes, &question,
                         [&](QMessageBox&) { shots_.take(window, u"3-quarantaene-frage"_qs); });
    dialogs_->expect_box(u"Quarantänevorgang"_qs, QMessageBox::Ok, &report,
                         [&](QMessageBox&) { shots_.take(window, u"4-quarantaene-bericht"_qs); });
    const QScrollBar* page_bar =
        window.findChild<QScrollArea*>(u"analysis_scroll_area"_qs)->verticalScrollBar();
    const int page_position = page_bar->value();
    click(test::child<QPushButton>(window, "delete_selected_button"));
    wait_until_idle();
    // The button disabled itself while the files were moved; the page stays where the user left it.
    QCOMPARE(page_bar->value(), page_position);
    QCOMPARE(question,
             u"Sollen 5 markierte Datei(en) in die Quarantäne verschoben werden?\n\n"
             u"Freizugebende Datenmenge: %1 MB\n\nZielordner: %2\n\n"
             u"Der Vorgang läuft stapelweise und kann länger dauern."_qs.arg(megabytes, quarantine_));
    QVERIFY2(report.startsWith(u"Verarbeitete Dateien: 5 von 5\nBetroffene Quelldateien: 5\n"
                               u"Verarbeitete Datenmenge: %1 MB\nProtokoll: %2\nQuarantäneordner: %3"_qs.arg(
                                   megabytes, test::processing(window).protocol_path(), quarantine_)),
             qPrintable(report));
    QVERIFY(!report.contains(u"Fehler"_qs));
    // The kept copy of every group stays on disk, and the report and the log say so.
    for (const ExpectedGroup& group : expected_exact_groups()) {
        QVERIFY2(report.contains(u'\n' + at(group.kept)), qPrintable(group.kept));
        QVERIFY(log_lines(window).contains(u"Behaltene Datei verbleibt auf der Festplatte: "_qs +
                                           at(group.kept)));
    }

    for (const QString& path : ticked)
        quarantined_.insert(path);
    verify_disk(quarantined_);

    // One protocol row per moved file, in table order.
    QCOMPARE(QFileInfo(test::processing(window).protocol_path()).absolutePath(), protocols_);
    QVERIFY(QRegularExpression(u"^quarantine_protocol_\\d{8}_\\d{6}.*\\.csv$"_qs)
                .match(QFileInfo(test::processing(window).protocol_path()).fileName())
                .hasMatch());
    QFile protocol(test::processing(window).protocol_path());
    QVERIFY(protocol.open(QIODevice::ReadOnly));
    bool well_formed = false;
    const QList<QStringList> rows = test::parse_csv(QString::fromUtf8(protocol.readAll()), &well_formed);
    QVERIFY(well_formed);
    QCOMPARE(rows.size(), ticked.size() + 1);
    QCOMPARE(rows.at(0).join(u';'),
             u"timestamp;mode;status;source_path;target_path;size_bytes;partition;message"_qs);
    const QRegularExpression time_stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_qs);
    for (int i = 0; i < ticked.size(); ++i) {
        const QStringList& row = rows.at(i + 1);
        QCOMPARE(row.size(), 8);
        QVERIFY2(time_stamp.match(row.at(0)).hasMatch(), qPrintable(row.at(0)));
        QCOMPARE(row.mid(1),
                 (QStringList{u"quarantine"_qs, u"moved"_qs, ticked.at(i), in_quarantine(ticked.at(i)),
                              QString::number(QFileInfo(in_quarantine(ticked.at(i))).size()), u"ROOT"_qs,
                              QString()}));
    }

    // Every group lost all but its kept copy, so no exact group remains.
    QVERIFY(log_lines(window).contains(
        u"Quarantänevorgang abgeschlossen: 5 Datei(en), %1 MB verarbeitet. 0 exakte Gruppen verbleiben."_qs
            .arg(megabytes)));
    QCOMPARE(test::child<QTableView>(window, "results_table")->model()->rowCount(), 0);
    QCOMPARE(scan_of(window)->records().size(), original_.size() - 1 - ticked.size());
    QVERIFY(test::child<QPushButton>(window, "manage_quarantine_button")->isEnabled());
}

void TestJourney::quarantine_manager_restores_a_portion() {
    MainWindow& window = *window_;
    QStringList in_order = files_below(quarantine_).keys();
    std::stable_sort(in_order.begin(), in_order.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    const QStringList restored = in_order.mid(0, 2);
    qint64 bytes = 0;
    for (const QString& path : in_order)
        bytes += QFileInfo(path).size();

    QString question;
    QString outcome;
    dialogs_->expect<QuarantineManagerDialog>(
        u"Quarantäne-Manager"_qs, [&](QuarantineManagerDialog& manager) {
            QVERIFY(QTest::qWaitForWindowExposed(&manager));
            QTableWidget& table = *manager.summary_table();
            QCOMPARE(table.rowCount(), 1);
            QCOMPARE(table.item(0, 0)->text(), u"ROOT"_qs);
            QCOMPARE(table.item(0, 1)->text(), u"5"_qs);
            QCOMPARE(table.item(0, 2)->text(), QString::number(double(bytes) / 1073741824.0, 'f', 2));
            QCOMPARE(table.item(0, 3)->text(), quarantine_ + u"/ROOT"_qs);
            QCOMPARE(manager.status_label()->text(),
                     u"Quarantäne enthält 5 Datei(en) in 1 Partition(en), Gesamtgröße %1 GB"_qs.arg(
                         QString::number(double(bytes) / 1073741824.0, 'f', 2)));
            shots_.take(window, u"5-quarantaene-manager"_qs);

            dialogs_->expect<QInputDialog>(u"Portion wiederherstellen"_qs, [&](QInputDialog& input) {
                QCOMPARE(input.labelText(),
                         u"Wie viele Dateien aus Partition ROOT sollen verarbeitet werden?"_qs);
                QCOMPARE(input.intValue(), 5);
                QCOMPARE(input.intMinimum(), 1);
                QCOMPARE(input.intMaximum(), 5);
                input.setIntValue(2);
                shots_.take(window, u"6-portion-wiederherstellen"_qs);
                input.accept();
            });
            dialogs_->expect_box(u"Wiederherstellen"_qs, QMessageBox::Yes, &question);
            dialogs_->expect_box(u"Wiederherstellung abgeschlossen"_qs, QMessageBox::Ok, &outcome);
            click(manager.restore_button());
            QVERIFY2(dialogs_->waiting().isEmpty(), qPrintable(dialogs_->waiting().join(u", "_qs)));
            QCOMPARE(table.rowCount(), 1);
            QCOMPARE(table.item(0, 1)->text(), u"3"_qs);
            shots_.take(window, u"7-nach-wiederherstellung"_qs);
            click(manager.close_button());
        });
    click(test::child<QPushButton>(window, "manage_quarantine_button"));
    wait_until_idle();
    QCOMPARE(question,
             u"Sollen 2 Datei(en) aus der Quarantäne-Partition ROOT wiederhergestellt werden?\n\n"_qs +
                 restored.join(u'\n'));
    const QStringList written =
        QDir(protocols_).entryList({u"quarantine_restore_protocol_*.csv"_qs}, QDir::Files, QDir::Name);
    QCOMPARE(written.size(), 1);
    QCOMPARE(outcome,
             u"2 Datei(en) wiederhergestellt, 0 Fehler.\nProtokoll: %1/%2"_qs.arg(protocols_, written[0]));

    for (const QString& path : restored)
        quarantined_.remove(path.mid(in_quarantine(QString()).size()));
    QCOMPARE(quarantined_.size(), 3);
    verify_disk(quarantined_);
    QCOMPARE(empty_folders_below(quarantine_ + u"/ROOT"_qs), QStringList());
}

void TestJourney::similar_view_shows_the_variants() {
    MainWindow& window = *window_;
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(), u"Ähnliche Bilder"_qs);
    click(test::child<QPushButton>(window, "show_similar_button"));
    wait_until_idle();
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QCOMPARE(test::analysis_page(window).get_analysis_focus_mode(), ViewMode::similar);
    QCOMPARE(
        test::child<QLabel>(window, "mode_info_label")->text(),
        u"Ansicht: Ähnliche Bilder — 2 Gruppen, Schwelle: Hamming-Distanz ≤ 6. Keine automatische Lösch-Vorauswahl."_qs);
    QVERIFY(test::child<QLabel>(window, "similar_warning_label")->isVisible());

    // The kept copies with their resized and re-encoded variants; nothing is ticked.
    const QList<QStringList> expected{
        {u"Handy/IMG_0001.jpg"_qs, u"Export/strand_klein.jpg"_qs, u"Export/strand_web.webp"_qs},
        {u"Backup/2023/berge.png"_qs, u"Export/berge bearbeitet.jpg"_qs},
    };
    const QMap<int, TableGroup> shown = table_groups();
    QCOMPARE(shown.size(), expected.size());
    for (const QStringList& members : expected) {
        const TableGroup* group = group_of(shown, members);
        QVERIFY2(group, qPrintable(members.join(u", "_qs)));
        QCOMPARE(group->kept.size(), 1);
        QCOMPARE(group->ticked, QStringList());
    }
    QVERIFY(!test::child<QPushButton>(window, "mark_recommended_button")->isEnabled());
    shots_.take(window, u"8-aehnliche-bilder"_qs);
    verify_disk(quarantined_);
}

void TestJourney::new_scan_finds_the_restored_copies() {
    MainWindow& window = *window_;
    click(test::child<QPushButton>(window, "scan_button"));
    wait_until_idle();
    const int images = int(original_.size()) - 1 - int(quarantined_.size());
    // The restored files came back with their size and time, so the cache knows them all.
    QVERIFY(log_lines(window).contains(
        u"Scan-Cache: %1 unverändert aus Cache, 0 neu oder geändert analysiert."_qs.arg(images)));
    QVERIFY(log_lines(window).contains(
        u"Scan fertig: %1 Bilder analysiert, 2 exakte Dublettengruppen gefunden."_qs.arg(images)));
    // The search focus is now on similar images: the analysis follows the scan on its own.
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);

    click(test::child<QPushButton>(window, "show_exact_button"));
    wait_until_idle();
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    const QMap<int, TableGroup> shown = table_groups();
    QCOMPARE(shown.size(), 2);
    const TableGroup* berge = group_of(shown, {u"2023/Sommer/berge.png"_qs, u"Backup/2023/berge.png"_qs});
    QVERIFY(berge);
    QCOMPARE(berge->kept, QStringList{u"Backup/2023/berge.png"_qs});
    QCOMPARE(berge->ticked, QStringList{u"2023/Sommer/berge.png"_qs});
    const TableGroup* strand = group_of(shown, {u"2023/Sommer/strand.jpg"_qs, u"Handy/IMG_0001.jpg"_qs});
    QVERIFY(strand);
    QCOMPARE(strand->kept, QStringList{u"Handy/IMG_0001.jpg"_qs});
    verify_disk(quarantined_);

    show_tab(test::child<QWidget>(window, "help_tab"));
    shots_.take(window, u"9-hilfe"_qs);
}

// The user tells the berge pair apart and protects the phone's folder, closes the program and
// starts it again: the pair stays apart, the phone's copy is kept for its folder.
void TestJourney::no_duplicate_and_protected_folder_survive_a_restart() {
    MainWindow* window = window_;
    show_tab(test::child<QWidget>(*window, "main_tab"));
    click(test::child<QPushButton>(*window, "show_similar_button"));
    wait_until_idle();
    QCOMPARE(test::analysis_page(*window).current_mode(), ViewMode::similar);
    // The groups by one of their members: the restored copies have joined them since.
    const auto holding = [this](const QString& member) -> std::optional<TableGroup> {
        for (const TableGroup& group : table_groups())
            if (group.members.contains(member))
                return group;
        return std::nullopt;
    };
    const QString berge = u"Export/berge bearbeitet.jpg"_qs;
    const QString strand = u"Export/strand_klein.jpg"_qs;
    QVERIFY(holding(berge));
    auto* table = test::child<QTableView>(*window, "results_table");
    int kept_row = -1;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, ResultsModel::PATH_COLUMN).data().toString() == at(u"Backup/2023/berge.png"_qs))
            kept_row = row;
    QVERIFY(kept_row >= 0);
    table->selectRow(kept_row);
    click(test::child<QPushButton>(*window, "dismiss_pair_button"));
    wait_until_idle();
    QVERIFY(!holding(berge));
    QVERIFY(holding(strand));

    show_tab(test::child<QWidget>(*window, "settings_tab"));
    dialogs_->expect<QFileDialog>(u"Geschützten Ordner auswählen"_qs,
                                  [this](QFileDialog& dialog) { choose_in_dialog(dialog, at(u"Export"_qs)); });
    click(test::child<QPushButton>(*window, "add_protected_button"));
    wait_until_idle();
    QCOMPARE(test::preparation(*window).protected_folders, QStringList{at(u"Export"_qs)});

    // Closed as the user closes it, and started anew.
    window->close();
    delete window;
    window_ = window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(list_widget_items(test::child<QListWidget>(*window, "protected_list")), QStringList{at(u"Export"_qs)});
    QCOMPARE(test::child<QLabel>(*window, "settings_dismissed_label")->text(), u"Als verschieden markiert: 1 Paar"_qs);
    click(test::child<QPushButton>(*window, "settings_go_analysis_button"));
    wait_until_idle();
    QCOMPARE(test::analysis_page(*window).current_mode(), ViewMode::similar);
    QCOMPARE(table_groups().size(), 1);
    const std::optional<TableGroup> kept_strand = holding(strand);
    QVERIFY(kept_strand);
    // Two of the strand pictures lie in the protected folder: one of them is kept, none ticked.
    QCOMPARE(kept_strand->kept.size(), 1);
    QVERIFY2(kept_strand->kept.first().startsWith(u"Export/"_qs), qPrintable(kept_strand->kept.first()));
    QCOMPARE(kept_strand->ticked, QStringList());
    verify_disk(quarantined_);
}

int main(int argc, char* argv[]) {
    test::isolate_user_folders();
    QApplication app(argc, argv);
    // The toolkit's own dialogs, whatever desktop the display belongs to, so the test can answer them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    prepare_program(app);
    TestJourney journey;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&journey, argc, argv);
}

#include "tst_journey.moc"

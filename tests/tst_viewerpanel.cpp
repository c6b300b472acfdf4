// The DICOM viewer panel on its two hosts (the report editor's picture page
// and the image browser), the image browser window and the main window's
// browse action, and the report image slots: capture, selection, showing,
// deleting and reopening a slot's DICOM source.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/FrmDcmview.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/filedialog.h"
#include "platform/shell.h"
#include "platform/storagepaths.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QImageReader>
#include <QtTest>
#include <memory>

using namespace Mmain;
using ReportTest::CloseEditor;
using ModADOconnect::ExecuteSql;

namespace {
// The tree keys are built from these: "root" plus a series UID names a series node, and modality,
// patient, series number and SOP UID joined by slashes name an image node.
const QString SeriesA = "1.2.9.1", SeriesB = "1.2.9.2", SeriesEmpty = "1.2.9.3";
// Index i runs in step with fileA and keyA: SopA[i] is the image with instance number i + 1, so
// keyA(2) is expected at frame 3 of the stack.
const QString SopA[3] = {"1.2.8.11", "1.2.8.12", "1.2.8.13"};
const QString SopB = "1.2.8.21";

// The two hosts of the panel, seen through the controls they share.
struct Host {
    // A Host owns nothing. Its pointers lead to the controls and members of a form reached through
    // Get(), so it is cheap to copy and reads their present state, not the state when it was made.
    Form* form = nullptr;
    DicomViewer* viewer = nullptr;
    TreeView* tree = nullptr;
    // In order: display mode, zoom, mouse tool, tile layout. The "list" column of lists_data
    // counts in this order.
    ComboBox* lists[4] = {};
    // In order: previous frame, next frame, horizontal flip, vertical flip, measure, save as,
    // open. Tests address them by these positions.
    ThemedButton* buttons[7] = {};
    ThemedButton* badge = nullptr;
    // Points at the form's own key, so reading it after a click gives the new value without taking
    // the Host again.
    QString* lastSeries = nullptr;
    DicomViewerPanel* panel = nullptr;
    DicomViewerPanel::DialogSettings* dialog = nullptr;
};

// The editor and the image browser name their viewer controls alike.
template <class Form>
Host hostOf(Form& f) {
    // The values fill Host in the order its fields are declared, so a field added or moved there
    // must move here as well. Swapping two controls of the same type would still compile and make
    // the tests drive the wrong one. The template parameter hides the class Form inside this
    // function, while Host::form keeps the base type, so &f converts to it.
    return {&f,
            f.dicomViewer1(),
            f.TreeView1(),
            {f.dcmCombo1(), f.dcmCombo2(), f.dcmCombo3(), f.dcmCombo4()},
            {f.dcmbutn1(), f.dcmbutn2(), f.dcmbutn3(), f.dcmbutn4(), f.dcmbutn5(), f.dcmbutn6(), f.dcmbutn7()},
            f.buttnbz(),
            &f.LastSeriesKey,
            &f.Panel,
            &f.CommonDialog1};
}
Host editorHost() { return hostOf(DataRecord::Get()); }
Host browserHost() { return hostOf(FrmDcmview::Get()); }

// Any name but "editor" gives the browser, so a misspelt data row would test the browser without
// complaint.
Host hostNamed(const QString& name) { return name == "editor" ? editorHost() : browserHost(); }

// A click on a node, as the tree hands it to its form.
void click(Host& h, const QString& key) {
    TreeNode* n = h.tree->Node(key);
    // QVERIFY2 returns from this helper and not from the test that called it: a missing key is
    // recorded as a failure and the test then runs on without the click. It also keeps a null node
    // from reaching the form.
    QVERIFY2(n, qPrintable(key));
    // Goes straight to the form's handling, with no mouse event and no need for a shown window.
    // browserTreeByMouse covers the way from a real click.
    h.tree->NodeClick(n);
}

// A copy of what the badge shows, taken at one moment. The colours stand in the order text,
// background, border, the same order as the panel's badge constants they are compared with.
struct Badge {
    QString caption, path;
    int32_t colours[3];
};
Badge badgeOf(ThemedButton* b) {
    return {b->Caption(),
            b->Text2(),
            {b->DispProperty(ThemedButton::DispDownForeColor), b->DispProperty(ThemedButton::DispBackColor1),
             b->DispProperty(ThemedButton::DispBorderColor)}};
}
// The parameter is a reference to an array of exactly three, so a colour set of another length
// does not compile instead of being read past its end.
bool badgeIs(ThemedButton* b, const QString& caption, const QString& path, const int32_t (&colours)[3]) {
    const Badge s = badgeOf(b);
    return s.caption == caption && s.path == path && s.colours[0] == colours[0] && s.colours[1] == colours[1] &&
           s.colours[2] == colours[2];
}

QString imageFormat(const QString& file) {
    QImageReader r(file);
    r.setDecideFormatFromContent(true);
    return r.canRead() ? QString::fromLatin1(r.format()) : QString();
}

// The format is passed explicitly, so the extension in the path does not decide it. The result is
// false when the file could not be written.
bool writePicture(const QString& path, QRgb colour, const char* format) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, format);
}
}

// Each test starts from a new program folder and database with one study in it, made by init(),
// and drives the forms through their real controls or handlers. A Host lets the same test body run
// on the editor and on the browser. The forms are reached through Get() and outlive a single test,
// so state kept in them or in globals has to be put back by init() or cleanup(). The helpers stand
// outside the Q_SLOTS section because Qt Test would otherwise run them as tests.
class TestViewerPanel : public QObject {
    Q_OBJECT
    QTemporaryDir made;  // the DICOM files, made once
    // Filled by StartFormTest in init() and handed to EndFormTest in cleanup(). A data function
    // runs before init(), so it must not use the folder, the message boxes, or anything derived
    // from them.
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;
    // The id of the inserted Patient row, which the Study row refers to as PatientUID. It is also
    // what the tree builders take and what follows "top" in the study node's key.
    qint64 study = 0;
    // Where addStudy() put the copies for the present test. The paths lie in that test's folder,
    // so removing one of these files does not touch the originals in made.
    QString fileA[3], fileB;

    QString receive() const { return folder->file("dicom"); }

    // The catalogue rows of a study and its files where the receiver puts
    // them: series 1 of three images, series 2 of one object of four frames,
    // series 3 recorded without images.
    bool copied = true;
    void addStudy() {
        // A member, because the lambda below records into it. It has to start at true for each
        // test, or one failed copy would fail all the tests that follow.
        copied = true;
        QueryResult r = ExecuteSql("insert into Patient (PatientID, PatientsName, PatientsSex) values ('P1','张三','M')");
        // Has to be read from the result of the Patient insert, before the Study insert that uses
        // it.
        study = r.LastInsertId();
        ExecuteSql("insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, AccessTime, "
                   "PatientUID) values ('P1','1.2.7',?, 'CT', ?, '08:00:00', ?)",
                   {"045Y", QDate::currentDate().toString(Qt::ISODate), study});
        // The first element spells out std::pair so that the type of the list can be deduced; the
        // two after it convert to that type.
        for (const auto& [uid, number] : {std::pair{SeriesA, "1"}, {SeriesB, "2"}, {SeriesEmpty, "3"}})
            ExecuteSql("insert into Series (Modality, SeriesInstanceUID, SeriesNumber, ReferencedStudyComponent) "
                       "values ('CT',?,?,'1.2.7')",
                       {uid, number});
        // Adds one catalogue row and the file belonging to it. The series number goes into both
        // the row and the path, so the two agree.
        auto image = [&](const QString& series, const QString& number, const QString& sop, int instance,
                         const QString& from) {
            ExecuteSql("insert into dcmImage (SOPInstanceUID, SeriesInstanceUID, StudyInstanceUID, Modality, "
                       "InstanceNumber, SeriesNumber) values (?,?,'1.2.7','CT',?,?)",
                       {sop, series, QString::number(instance), number});
            // The place is asked of ReceivedFiles instead of being spelled out here. For the first
            // image it ends in CT/P1/1/1.2.8.11.dcm, which is its tree key with .dcm added.
            const QString path = ReceivedFiles::ImagePath(receive(), "CT", "P1", number, sop);
            QDir().mkpath(QFileInfo(path).path());
            // QFile::copy stands first so that it runs even after an earlier failure; written the
            // other way round, && would skip it. QVERIFY cannot be used in this lambda, since it
            // returns without a value and the lambda returns the path.
            copied = QFile::copy(made.filePath(from), path) && copied;
            return path;
        };
        // For i = 0 this copies a1.dcm as instance 1 under SopA[0]; for i = 2 it copies a3.dcm as
        // instance 3.
        for (int i = 0; i < 3; ++i) fileA[i] = image(SeriesA, "1", SopA[i], i + 1, QString("a%1.dcm").arg(i + 1));
        fileB = image(SeriesB, "2", SopB, 1, "b.dcm");
        // This runs inside init(), and Qt Test skips the test function when init() has failed, so
        // no test works on half a study.
        QVERIFY(copied);
    }
    // The key is the file's path below the receive folder without its extension. Adding ".dcm"
    // gives the source text that a capture writes into its slot.
    QString keyA(int i) const { return "CT/P1/1/" + SopA[i]; }
    QString keyB() const { return "CT/P1/2/" + SopB; }

    // The Host may be taken before the tree is built because it points at the tree control and not
    // at nodes.
    Host loadHost(const QString& name) {
        Host h = hostNamed(name);
        if (name == "editor") frmMain::Get().BuildImageTree(study);
        else frmMain::Get().BuildViewerImageTree(study);
        return h;
    }
    // The editor, ready for a report with the study's tree.
    DataRecord& editing() {
        // The button is enabled here because click() on a disabled button does nothing, which
        // would make a capture test fail for the wrong reason.
        DataRecord& f = DataRecord::Get();
        frmMain::Get().BuildImageTree(study);
        f.SetEditFieldsEnabled(true);
        f.Addpic()->setEnabled(true);
        return f;
    }
    // One word per slot, made of file name, flag, source and frame:
    // "image4.jpg:1:CT/P1/2/1.2.8.21.dcm:3" for a filled slot and "-:0::" for an empty one. The
    // flag comes from the global ImageSlotFlags and the rest from the form, so one comparison
    // shows whether both agree. deleteSlots splits the text at blanks, so the parts must not
    // contain any.
    static QString slotState(DataRecord& f) {
        QStringList out;
        for (int i = 0; i < 4; ++i)
            out << QString("%1:%2:%3:%4")
                       .arg(f.Picload(i)->Tag.isEmpty() ? "-" : QFileInfo(f.Picload(i)->Tag).fileName())
                       .arg(ImageSlotFlags[i] ? 1 : 0)
                       .arg(f.Txtdicompic(i)->Text(), f.Txtdicomxh(i)->Text());
        return out.join(' ');
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(made.isValid());
        // Three files of one frame each. The last argument differs from file to file, so they do
        // not share all their parameters.
        for (int i = 0; i < 3; ++i)
            QVERIFY(DicomTest::MakeImage(made.filePath(QString("a%1.dcm").arg(i + 1)), {}, 32, 24, 1, 10 * i));
        // Four frames in one file, against one frame in each of three files above. This lets the
        // tests tell a position in a stack from a frame number inside a file.
        QVERIFY(DicomTest::MakeImage(made.filePath("b.dcm"), {}, 32, 24, 4, 50));
        // The pictures stand for report images. They come in two formats because the badge names
        // the format, JPG or BMP.
        QVERIFY(writePicture(made.filePath("report.jpg"), qRgb(200, 30, 30), "JPG"));
        QVERIFY(writePicture(made.filePath("report.bmp"), qRgb(30, 30, 200), "BMP"));
    }

    void init() {
        // Must come first, since addStudy() uses the database and the folder made here. When it
        // fails, QVERIFY leaves before anything touches the folder pointer.
        QVERIFY(StartFormTest(folder, boxes));
        SignIn(QStringLiteral("王医生"));
        MainListMode = 2;
        // A global that would otherwise carry the filled slots of one test into the next, where a
        // capture would then pass over free slots.
        ImageSlotFlags.fill(false);
        // reopenSource relies on starting from page 0 to see that the DCM button turns to page 1.
        DataRecord::Get().EditorPage = 0;
        Shell::SetHandler([](const Shell::Request&) { return true; });
        // An empty name stands for a cancelled dialog. A test that needs a file installs its own
        // handler over this one.
        FileDialog::SetHandler([](const FileDialog::Request&) { return QString(); });
        addStudy();
    }
    void cleanup() {
        // Closed while the message catcher and the program folder are still in place, so the
        // closing editor finds both.
        CloseEditor();
        EndFormTest(folder, boxes);
        // Several tests install handlers that capture their own local variables by reference.
        // Those variables are gone once the test has returned, so the handlers must not stay
        // installed.
        FileDialog::SetHandler({});
        Shell::SetHandler({});
        // Each test creates the same series UIDs again, so a key left over from the last one would
        // name a series of the new study that the viewer has not loaded.
        DataRecord::Get().LastSeriesKey.clear();
    }

    // ---- the panel on both hosts

    void setup_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("editor") << "editor";
        QTest::newRow("browser") << "browser";
    }
    void setup() {
        QFETCH(QString, host);
        // Taken without building a tree, so the checks below see what the form sets up by itself.
        Host h = hostNamed(host);
        // The order of the items counts as well as their texts, because the lists are worked by
        // index; lists_data walks through the same positions.
        QCOMPARE(ListItems(h.lists[0]), (QStringList{"黑白", "增强", "黑白[反]", "增强[反]"}));
        QCOMPARE(ListItems(h.lists[1]), (QStringList{"合适", "50%", "100%", "200%", "300%", "400%"}));
        QCOMPARE(ListItems(h.lists[2]), (QStringList{"对照", "区域对照", "放大镜", "拖动", "测量"}));
        QCOMPARE(ListItems(h.lists[3]), (QStringList{"1x1", "2x2", "2x3", "3x3", "3x4", "4x4", "4x5", "5x5", "5x6"}));
        // Nothing picked: the design texts show.
        QStringList shown;
        for (ComboBox* c : h.lists) {
            // The index and the text are checked apart: the text shown comes from the design, and
            // no item is selected behind it.
            QCOMPARE(c->ListIndex(), -1);
            shown << c->Text();
        }
        QCOMPARE(shown, (QStringList{"黑白", "合适", "对照", "1x1"}));
        QCOMPARE(h.viewer->interpolation(), 1);
        QVERIFY(!h.viewer->annotations());
        QVERIFY(h.viewer->keepWindowAcrossFrames());
        QVERIFY(h.viewer->fitToWindow());
        QVERIFY(!h.viewer->verticalFlip());
        QVERIFY(h.viewer->file().isEmpty());
        QCOMPARE(h.dialog->InitDir, App::Path());
        QCOMPARE(h.dialog->Flags, 0x80004);
        QVERIFY(h.dialog->CancelError);
    }

    // What each node does: nothing for the study; a series shows its first
    // image with its files as one stack; an image in the series shown only
    // moves the frame; a missing file is said and changes nothing.
    void nodeClicks_data() { setup_data(); }
    void nodeClicks() {
        QFETCH(QString, host);
        Host h = loadHost(host);
        // One study, three series and four image nodes, three of series A and one of series B. The
        // series without images has its node too.
        QCOMPARE(h.tree->Count(), 1 + 3 + 4);

        click(h, "top" + QString::number(study));
        QVERIFY(h.viewer->file().isEmpty());
        QCOMPARE(h.badge->Caption(), QString());

        click(h, "root" + SeriesA);
        QCOMPARE(h.viewer->file(), fileA[0]);
        // Three files of one frame make a stack of three, and frames count from 1.
        QCOMPARE(h.viewer->frameCount(), 3);
        QCOMPARE(h.viewer->frameIndex(), 1);
        QVERIFY(badgeIs(h.badge, "DCM", fileA[0], DicomViewerPanel::DicomBadge));
        QCOMPARE(*h.lastSeries, "root" + SeriesA);

        // In a stack, file() and the path on the badge follow the current frame, so frame 3 names
        // the third file.
        click(h, keyA(2));
        QCOMPARE(h.viewer->file(), fileA[2]);
        QCOMPARE(h.viewer->frameIndex(), 3);
        QVERIFY(badgeIs(h.badge, "DCM", fileA[2], DicomViewerPanel::DicomBadge));
        // Within the series only the frame moves: a window set by hand stays.
        h.viewer->setWindow(100, 40);
        click(h, keyA(1));
        QCOMPARE(h.viewer->file(), fileA[1]);
        QCOMPARE(h.viewer->frameIndex(), 2);
        // The width of 40 set above is still there. Had the click loaded the series again, the
        // image's own window would have replaced it.
        QCOMPARE(h.viewer->windowWidth(), 40.0);

        // A series of one object of four frames.
        click(h, keyB());
        QCOMPARE(h.viewer->file(), fileB);
        // Here the four frames lie in one file, so file() does not tell them apart and
        // frameIndex() does.
        QCOMPARE(h.viewer->frameCount(), 4);
        QCOMPARE(h.viewer->frameIndex(), 1);
        // Loading another series drops the window set by hand, although the viewer keeps its
        // window across the frames of one series.
        QVERIFY(h.viewer->windowWidth() != 40.0);
        // The click was on an image node, yet the series is remembered by its own node's key, just
        // as after a click on the series.
        QCOMPARE(*h.lastSeries, "root" + SeriesB);

        // A series without images does nothing.
        click(h, "root" + SeriesEmpty);
        QCOMPARE(h.viewer->file(), fileB);
        QCOMPARE(boxes->count(), 0);

        // A file gone from the disk.
        QVERIFY(QFile::remove(fileA[1]));
        for (const QString& key : {keyA(1)}) {
            click(h, key);
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Prompt, QString("图像文件不存在"));
            QCOMPARE(boxes->last().Title, QString("提示"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        }
        QVERIFY(QFile::remove(fileA[0]));
        click(h, "root" + SeriesA);
        // The series is refused because its first file is gone, even though the third is still on
        // disk. Viewer, badge and remembered series all still belong to series B, so the file has
        // to be checked before any of them changes.
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(h.viewer->file(), fileB);
        QVERIFY(badgeIs(h.badge, "DCM", fileB, DicomViewerPanel::DicomBadge));
        QCOMPARE(*h.lastSeries, "root" + SeriesB);
    }

    // Once the viewer shows something else than the series (a report image,
    // a file opened alone, nothing), a click on an image of that series
    // loads the series again and shows the image clicked.
    void seriesReloaded_data() {
        // Names what happens between two clicks on images of one series. Each row has to end in
        // the same state, the full stack at frame 3.
        QTest::addColumn<QString>("between");
        QTest::newRow("report image") << "picture";
        QTest::newRow("the same file opened alone") << "open";
        QTest::newRow("viewer emptied") << "reset";
        QTest::newRow("nothing between") << "";
    }
    void seriesReloaded() {
        QFETCH(QString, between);
        Host h = loadHost("browser");
        // This makes series A the remembered one. What follows changes what is in the viewer
        // without choosing another series in the tree, so the remembered key alone cannot tell
        // whether the stack is still loaded.
        click(h, keyA(0));
        if (between == "picture") h.panel->ShowFile(made.filePath("report.jpg"));
        if (between == "open") {
            // The hardest case: the path shown is the one that was shown as the first image of the
            // stack, and what differs is the frame count, 1 instead of 3. Comparing paths would
            // not notice the change.
            FileDialog::SetHandler([&](const FileDialog::Request&) { return fileA[0]; });
            h.buttons[6]->click();
            QCOMPARE(h.viewer->frameCount(), 1);
        }
        if (between == "reset") h.viewer->reset(-1);
        click(h, keyA(2));
        QCOMPARE(h.viewer->frameCount(), 3);
        QCOMPARE(h.viewer->frameIndex(), 3);
        QCOMPARE(h.viewer->file(), fileA[2]);
        // An image without a tag shows the first frame.
        h.tree->Node(keyA(1))->Tag.clear();
        click(h, keyA(1));
        QCOMPARE(h.viewer->frameIndex(), 1);
    }

    void frameButtons() {
        Host h = loadHost("editor");
        click(h, "root" + SeriesA);
        QList<int> frames;
        h.buttons[0]->click();  // previous from the first wraps to the last
        frames << h.viewer->frameIndex();
        h.buttons[1]->click();  // next from the last wraps to the first
        frames << h.viewer->frameIndex();
        h.buttons[1]->click();
        frames << h.viewer->frameIndex();
        h.buttons[0]->click();
        frames << h.viewer->frameIndex();
        // From frame 1, previous gives 3, next gives 1, next gives 2 and previous gives 1 again.
        QCOMPARE(frames, (QList<int>{3, 1, 2, 1}));
        // One frame: the buttons do nothing.
        h.panel->ShowFile(fileA[1]);
        h.buttons[0]->click();
        h.buttons[1]->click();
        QCOMPARE(h.viewer->frameIndex(), 1);
        QCOMPARE(h.viewer->file(), fileA[1]);
    }

    // Each item of each list sets the viewer; an unpicked list sets nothing.
    void lists_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        // The negative modes belong to the items marked as inverted: item 2 gives -1 and item 3
        // gives -2.
        const char* modes[] = {"mode 1", "mode 2", "mode -1", "mode -2"};
        for (int i = 0; i < 4; ++i) QTest::addRow("display %d", i) << 0 << i << modes[i];
        // The zoom stays at the 100 that lists() sets beforehand; this item changes the fitting
        // alone.
        QTest::newRow("fit") << 1 << 0 << "fit 1 zoom 100";
        const int zooms[] = {50, 100, 200, 300, 400};
        // The index is i + 1 because item 0 is the fit entry. For i = 2 the row is "zoom 200" and
        // picks item 3.
        for (int i = 0; i < 5; ++i) QTest::addRow("zoom %d", zooms[i]) << 1 << i + 1 << QString("fit 0 zoom %1").arg(zooms[i]);
        // Tools count from 1 and items from 0, so item 4, the measuring tool, gives tool 5.
        for (int i = 0; i < 5; ++i) QTest::addRow("tool %d", i + 1) << 2 << i << QString("tool %1").arg(i + 1);
        const char* layouts[] = {"1x1", "2x2", "2x3", "3x3", "3x4", "4x4", "4x5", "5x5", "5x6"};
        for (int i = 0; i < 9; ++i) QTest::addRow("layout %s", layouts[i]) << 3 << i << QString("tiles %1").arg(layouts[i]);
    }
    void lists() {
        QFETCH(int, list);
        QFETCH(int, index);
        QFETCH(QString, expected);
        for (const QString& name : {QString("editor"), QString("browser")}) {
            Host h = loadHost(name);
            click(h, keyA(0));
            // A known starting zoom, needed because the form and its viewer are used again from
            // one row to the next and the fit row expects exactly 100.
            h.viewer->setZoom(100);
            // Reads just the property governed by the list under test, in the form in which
            // lists_data writes it. It captures by reference and is called after the pick, so it
            // sees the result.
            auto state = [&] {
                switch (list) {
                case 0: return QString("mode %1").arg(h.viewer->displayMode());
                case 1: return QString("fit %1 zoom %2").arg(h.viewer->fitToWindow()).arg(h.viewer->zoom());
                case 2: return QString("tool %1").arg(h.viewer->mouseTool());
                default: return QString("tiles %1x%2").arg(h.viewer->tileRows()).arg(h.viewer->tileColumns());
                }
            };
            // Starts from the opposite of what is expected: fitting is off before the fit item and
            // on before a percentage. Without this the "zoom 100" row would pass even if picking
            // the item did nothing. It follows setZoom() so that it has the last word on fitting.
            if (list == 1) h.viewer->setFitToWindow(index != 0);
            h.lists[list]->SetListIndex(index);
            QCOMPARE(state(), expected);
        }
    }

    void flipsAndMeasure() {
        Host h = loadHost("browser");
        click(h, keyA(0));
        h.buttons[2]->click();
        QVERIFY(h.viewer->horizontalFlip() && !h.viewer->verticalFlip());
        h.buttons[3]->click();
        QVERIFY(h.viewer->verticalFlip());
        // A second press takes each flip back, and the two directions work independently of each
        // other.
        h.buttons[2]->click();
        h.buttons[3]->click();
        QVERIFY(!h.viewer->horizontalFlip() && !h.viewer->verticalFlip());
        h.buttons[4]->click();
        QCOMPARE(h.viewer->mouseTool(), int(DicomViewer::MeasureTool));
        // The button also picks the matching list item, so the list and the active tool do not
        // contradict each other.
        QCOMPARE(h.lists[2]->ListIndex(), 4);
        QCOMPARE(h.lists[2]->Text(), QString("测量"));
    }

    // Save as: what is shown goes to the chosen file in the format its name
    // says.
    void saveAs_data() {
        // An empty name stands for a cancelled dialog, and an empty format means that there is no
        // file to look at. The formats are written as QImageReader names them, so a .jpg file is
        // expected as "jpeg".
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        QTest::newRow("JPEG") << true << "out.jpg" << "jpeg" << "";
        QTest::newRow("BMP") << true << "out.bmp" << "bmp" << "";
        QTest::newRow("cancelled") << true << "" << "" << "";
        QTest::newRow("nothing shown") << false << "out.jpg" << "" << "请先选择图像，再进行对图象的操作";
        // Saving does not create missing folders, so this path fails at the writing step, after
        // the dialog has been answered.
        QTest::newRow("folder that is not there") << true << "no/such/out.jpg" << "" << "图像未能保存";
    }
    void saveAs() {
        QFETCH(bool, shown);
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, message);
        Host h = loadHost("editor");
        if (shown) click(h, keyA(1));
        QList<FileDialog::Request> asked;
        const QString target = name.isEmpty() ? QString() : folder->file(name);
        // The requests are recorded so that the test can check what the dialog was asked as well
        // as how often it was opened.
        FileDialog::SetHandler([&](const FileDialog::Request& r) {
            asked << r;
            return target;
        });
        h.buttons[5]->click();
        if (!shown) {
            // The refusal comes before the dialog: nobody is asked for a name when there is
            // nothing to save.
            QCOMPARE(asked.size(), 0);
            QCOMPARE(boxes->last().Prompt, message);
            QCOMPARE(boxes->last().Buttons, int(vb::vbOKOnly));
            QCOMPARE(boxes->last().Title, QString("Kelvora"));
            return;
        }
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].Save);
        QCOMPARE(asked[0].Title, QString("图像另存为"));
        QCOMPARE(asked[0].Filter, QString("*.bmp|*.bmp|*.jpg|*.jpg|All Files (*.*)|*.*"));
        QCOMPARE(asked[0].InitDir, App::Path());
        if (message.isEmpty()) {
            // Reached by successful saves and by the cancelled one. Cancelling is no error, so it
            // brings no message either.
            QCOMPARE(boxes->count(), 0);
            if (!format.isEmpty()) QCOMPARE(imageFormat(target), format);
        } else {
            // Compared by its beginning, which leaves room for further text after it.
            QVERIFY(boxes->last().Prompt.startsWith(message));
            QCOMPARE(boxes->last().Title, QString("操作取消"));
        }
        // The viewer goes on showing the same image.
        QCOMPARE(h.viewer->file(), fileA[1]);
    }

    // Open: the chosen file alone, and the badge says "DCM" whatever it is.
    void openFile_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("caption");
        QTest::newRow("DICOM from elsewhere") << "dicom" << "DCM";
        QTest::newRow("JPEG through All Files") << "jpeg" << "DCM";
        // The caption is empty because a file that cannot be opened leaves the viewer blank, and
        // the badge goes with it.
        QTest::newRow("not an image") << "text" << "";
        QTest::newRow("cancelled") << "" << "DCM";
    }
    void openFile() {
        QFETCH(QString, which);
        QFETCH(QString, caption);
        Host h = loadHost("browser");
        click(h, keyA(0));
        QString chosen;
        if (which == "dicom") chosen = made.filePath("b.dcm");
        if (which == "jpeg") chosen = made.filePath("report.jpg");
        if (which == "text") {
            // The name ends in .dcm, so it would pass the dialog's filter; it is the content that
            // makes opening fail.
            chosen = folder->file("notes.dcm");
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image");
        }
        QList<FileDialog::Request> asked;
        FileDialog::SetHandler([&](const FileDialog::Request& r) {
            asked << r;
            return chosen;
        });
        h.buttons[6]->click();
        QCOMPARE(asked.size(), 1);
        QVERIFY(!asked[0].Save);
        QCOMPARE(asked[0].Title, QString("打开图像"));
        QCOMPARE(asked[0].Filter, QString("*.dcm|*.dcm|All Files (*.*)|*.*"));
        QCOMPARE(h.badge->Caption(), caption);
        // Opening a file by the dialog leaves the remembered series alone in every row.
        // seriesReloaded checks that a later click in the tree copes with this.
        QCOMPARE(*h.lastSeries, "root" + SeriesA);
        if (which.isEmpty()) {
            QCOMPARE(h.viewer->file(), fileA[0]);
        } else if (which == "text") {
            // A failed open empties the viewer. This differs from a missing file behind a tree
            // node, which leaves the image that was there.
            QVERIFY(h.viewer->file().isEmpty());
            QVERIFY(boxes->last().Prompt.startsWith("图像文件无法打开"));
        } else {
            QCOMPARE(h.viewer->file(), chosen);
            QCOMPARE(h.badge->Text2(), chosen);
            QCOMPARE(boxes->count(), 0);
        }
    }

    // ---- the image browser

    void browserLayout_data() {
        // Names are object names looked up at any depth below the window, and each rectangle is
        // relative to the widget's own parent, so the positions of nested controls do not add up
        // to window coordinates.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("Picdata") << "Picdata" << QRect(12, 8, 711, 547);
        QTest::newRow("viewer") << "dicomViewer1" << QRect(1, 1, 545, 545);
        QTest::newRow("TreeView1") << "TreeView1" << QRect(547, 1, 161, 228);
        QTest::newRow("Picdcmtool") << "Picdcmtool" << QRect(547, 232, 161, 313);
        QTest::newRow("dcmbutn2") << "dcmbutn2" << QRect(41, 16, 20, 20);
        QTest::newRow("dcmbutn5") << "dcmbutn5" << QRect(64, 48, 20, 20);
        QTest::newRow("dcmbutn7") << "dcmbutn7" << QRect(41, 80, 20, 20);
        QTest::newRow("dcmCombo1") << "dcmCombo1" << QRect(16, 112, 79, 21);
        QTest::newRow("dcmCombo4") << "dcmCombo4" << QRect(16, 160, 79, 21);
        QTest::newRow("dcmCombo3") << "dcmCombo3" << QRect(16, 184, 79, 21);
        QTest::newRow("buttnbz") << "buttnbz" << QRect(16, 248, 21, 21);
    }
    void browserLayout() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        FrmDcmview& f = FrmDcmview::Get();
        QCOMPARE(f.window()->windowTitle(), QString("图像浏览"));
        QCOMPARE(f.window()->size(), QSize(734, 564));
        QWidget* w = f.window()->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), rect);
        // The lines lie in the gaps left by the rectangles above. The tree ends at row 228 and the
        // tool box begins at 232, with this line at 230; the viewer ends at column 545 and the
        // tree begins at 547, with the other line at 546.
        QCOMPARE(f.PicpicLine2()->Y1(), 230);
        QCOMPARE(f.PicpicLine4()->X1(), 546);
    }

    // The theme at the time of opening: a theme changed between two
    // openings shows at the second.
    void browserTheme() {
        // The third round goes back to the first palette, so colours left from the second opening
        // would show up there.
        for (int skin : {1, 2, 1}) {
            LoadThemePalette(skin);
            FrmDcmview& f = FrmDcmview::Get();
            // Load() is enough to apply the theme; the window need not be shown for it.
            f.Load();
            QCOMPARE(f.window()->BackColor(), ThemePalette[PanelBackColor]);
            QCOMPARE(f.PicpicLine2()->BorderColor(), ThemePalette[ThemeLineColor]);
            QCOMPARE(f.PicpicLine4()->BorderColor(), ThemePalette[ThemeLineColor]);
            const QImage& frame = f.Picdata()->Image();
            // The frame is drawn into the picture box's own image, so it is read from pixels: one
            // each on the left, right and bottom edge, away from the corners.
            QCOMPARE(StoredColor(frame, 0, 300), ThemePalette[ThemeLineColor]);
            QCOMPARE(StoredColor(frame, frame.width() - 1, 300), ThemePalette[ThemeLineColor]);
            QCOMPARE(StoredColor(frame, 300, frame.height() - 1), ThemePalette[ThemeLineColor]);
            // Unloading makes the Load() of the next round a new opening that picks up the palette
            // again.
            f.Unload();
        }
    }

    // The main window's browse action: the study's tree in the browser,
    // shown modally; opening it again starts afresh.
    void browseFromStudyList_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("tool bar") << "button";
        QTest::newRow("image menu") << "menu";
        QTest::newRow("pop-up") << "popup";
    }
    void browseFromStudyList() {
        QFETCH(QString, how);
        frmMain& m = frmMain::Get();
        m.Show();
        FlexGrid* g = m.MSHFlexGrid1();
        // Row 0 holds the headings, so the one study is in row 1, and column 0 carries the id that
        // the browse action works from.
        QCOMPARE(g->TextMatrix(1, 0), QString::number(study));
        g->SetRow(1);
        QStringList seen;
        // The script runs while the form is shown modally, and the action that opened it returns
        // after the form has been closed. The checks on the open window therefore belong in here,
        // and the window must be unloaded before the script ends.
        ModalScript script([&](Form* form) {
            QCOMPARE(form, &FrmDcmview::Get());
            Host h = browserHost();
            // Four entries per opening: the study node's key, the number of nodes, the number of
            // display modes and the remembered series. They are taken before the click below
            // changes the last of them.
            seen << h.tree->Node(1)->Key() << QString::number(h.tree->Count()) << QString::number(h.lists[0]->ListCount())
                 << *h.lastSeries;
            click(h, keyA(1));
            QCOMPARE(h.viewer->file(), fileA[1]);
            // The user closes the window.
            form->Unload(Form::vbFormControlMenu);
        });
        // The first opening leaves a shown image and a remembered series behind, and the second
        // one shows whether they have been cleared.
        for (int i = 0; i < 2; ++i) {
            if (how == "button") m.buttnPicview()->click();
            else if (how == "menu") m.浏览图像m()->trigger();
            else m.浏览图像()->trigger();
        }
        QCOMPARE(script.shown, (QStringList{"FrmDcmview", "FrmDcmview"}));
        const QString top = "top" + QString::number(study);
        // Each opening: one study, the lists filled once, no series loaded.
        QCOMPARE(seen, (QStringList{top, "8", "4", "", top, "8", "4", ""}));
        QCOMPARE(FrmDcmview::Get().LastSeriesKey, QString());
        QCOMPARE(boxes->count(), 0);
    }

    void browseRefusals_data() {
        QTest::addColumn<bool>("studies");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty list") << false << "当前图像接收列表为空，操作取消" << "错误";
        QTest::newRow("no row chosen") << true << "请选择相关图像记录再进行此操作" << "提示";
    }
    void browseRefusals() {
        QFETCH(bool, studies);
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        // Done before the main window is shown, so its list is filled from a database without
        // studies.
        if (!studies) ExecuteSql("delete from Study");
        frmMain& m = frmMain::Get();
        m.Show();
        // The heading row stands for no choice. In the row without studies the complaint about the
        // empty list comes first.
        m.MSHFlexGrid1()->SetRow(0);
        ModalScript script;
        m.buttnPicview_Click();
        // No modal form was opened, so the refusal comes before the browser is shown.
        QCOMPARE(script.shown, QStringList());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Prompt, prompt);
        QCOMPARE(boxes->last().Title, title);
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
    }

    // A real click on a node of the shown browser.
    void browserTreeByMouse() {
        frmMain::Get().BuildViewerImageTree(study);
        FrmDcmview& f = FrmDcmview::Get();
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        TreeView* tree = f.TreeView1();
        // An item under a collapsed parent has no rectangle on screen, so the series must be open
        // before the image's place is asked for.
        tree->Node("root" + SeriesA)->SetExpanded(true);
        const QRect at = tree->visualItemRect(tree->findItems("Image2", Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QVERIFY(at.isValid());
        // Item views take mouse events on their viewport, and the rectangle is given in the
        // viewport's coordinates.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at.center());
        QCOMPARE(f.dicomViewer1()->file(), fileA[1]);
        QCOMPARE(f.buttnbz()->Caption(), QString("DCM"));
    }

    // ---- capture

    void captureRefusals_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("not editing") << "view" << "请在编辑状态下进行此操作";
        QTest::newRow("nothing shown") << "empty" << "请先选择图像，再进行对图象的操作";
        QTest::newRow("four slots filled") << "full" << "图片已经加满，请删除后再进行添加操作";
    }
    void captureRefusals() {
        QFETCH(QString, state);
        QFETCH(QString, prompt);
        DataRecord& f = editing();
        Host h = editorHost();
        if (state != "empty") click(h, keyA(0));
        // Each state breaks a single condition of an otherwise possible capture, so the message
        // shows which check spoke.
        if (state == "view") f.SetEditFieldsEnabled(false);
        if (state == "full")
            for (int i = 0; i < 4; ++i) QVERIFY(f.LoadImageSlot(i, made.filePath("report.jpg")));
        const QString before = slotState(f);
        f.Addpic_Click();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Prompt, prompt);
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        QCOMPARE(slotState(f), before);
        // A refused capture must not leave a picture file behind. The row with full slots is left
        // out because its slots were filled beforehand.
        if (state != "full") QCOMPARE(FilesUnder(folder->file("img")), QStringList());
    }

    // Four captures fill the slots in order, each with its JPEG and where it
    // came from; a fifth is refused.
    void captureFillsTheSlots() {
        DataRecord& f = editing();
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        Host h = editorHost();
        // Three clicks on the real button, each after another image has been chosen, fill slots 1
        // to 3.
        for (int i = 0; i < 3; ++i) {
            click(h, keyA(i));
            f.Addpic()->click();
        }
        click(h, keyB());
        // Two steps forward from frame 1 give frame 3, the number expected in the fourth slot.
        h.buttons[1]->click();
        h.buttons[1]->click();
        f.Buttnpic_Click();
        f.Text1()->setFocus();
        // The key goes to a text field, so the shortcut has to work while the user is typing.
        // Together with Buttnpic_Click this adds one capture and no more: a fifth would have
        // raised the message counted as 0 below.
        QTest::keyClick(f.Text1(), Qt::Key_F9);
        QCOMPARE(boxes->count(), 0);
        // The frame is counted inside the source file and not in the stack. The second and third
        // images were shown as frames 2 and 3 but record 1, while the multi-frame object records
        // its real frame 3.
        QCOMPARE(slotState(f), QString("image1.jpg:1:CT/P1/1/%1.dcm:1 image2.jpg:1:CT/P1/1/%2.dcm:1 "
                                       "image3.jpg:1:CT/P1/1/%3.dcm:1 image4.jpg:1:CT/P1/2/%4.dcm:3")
                                   .arg(SopA[0], SopA[1], SopA[2], SopB));
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(imageFormat(ReportImages::ImageSlotFile(n)), QString("jpeg"));
            // Slot files are numbered from 1 and the picture boxes from 0, hence n and n - 1.
            QCOMPARE(f.Picload(n - 1)->Tag, ReportImages::ImageSlotFile(n));
        }
        // The picture is drawn into its box: not the box's plain face.
        const QImage drawn = f.Picload(0)->Image();
        QVERIFY(StoredColor(drawn, 66, 66) != f.Picload(0)->BackColor());
        f.Addpic_Click();
        QCOMPARE(boxes->last().Prompt, QString("图片已经加满，请删除后再进行添加操作"));
        // The capture leaves the viewer as it was.
        QCOMPARE(h.viewer->file(), fileB);
        QCOMPARE(h.viewer->frameIndex(), 3);
    }

    void captureTakesTheFirstFreeSlot() {
        DataRecord& f = editing();
        // With slots 0 and 2 taken, the capture must go into the gap at slot 1 and not behind the
        // last filled slot.
        QVERIFY(f.LoadImageSlot(0, made.filePath("report.jpg")));
        QVERIFY(f.LoadImageSlot(2, made.filePath("report.bmp")));
        Host h = editorHost();
        click(h, keyA(0));
        f.Addpic_Click();
        // The file is named after the slot and not after the number of captures made: slot 1
        // writes file 2, although this is the first capture.
        QCOMPARE(f.Picload(1)->Tag, ReportImages::ImageSlotFile(2));
        QVERIFY(QFileInfo::exists(ReportImages::ImageSlotFile(2)));
        QVERIFY(!QFileInfo::exists(ReportImages::ImageSlotFile(4)));
        QVERIFY(ImageSlotFlags[1] && !ImageSlotFlags[3]);
    }

    // Where a captured image came from.
    void captureSource_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("frame");
        QTest::newRow("image of a series") << "series" << "CT/P1/1/" + SopA[2] + ".dcm" << "1";
        QTest::newRow("frame of an object") << "frames" << "CT/P1/2/" + SopB + ".dcm" << "2";
        // Paths that depend on folders are written as marks in angle brackets and replaced in the
        // test. The receive folder in the next row does not exist yet when this data function
        // runs.
        QTest::newRow("opened from elsewhere") << "outside" << "<made>/b.dcm" << "1";
        QTest::newRow("no receive folder") << "no receive" << "<receive>/CT/P1/1/" + SopA[2] + ".dcm" << "1";
        QTest::newRow("report image") << "picture" << "" << "";
    }
    void captureSource() {
        QFETCH(QString, shown);
        QFETCH(QString, source);
        QFETCH(QString, frame);
        DataRecord& f = editing();
        Host h = editorHost();
        if (shown == "series" || shown == "no receive") click(h, keyA(2));
        // Cleared after the image has been shown. With no folder to measure from, the source
        // cannot be shortened and is kept as a full path.
        if (shown == "no receive") f.ReceiveFolder.clear();
        if (shown == "frames") {
            click(h, keyB());
            // One step takes the object to frame 2, and the expected source carries that number.
            h.buttons[1]->click();
        }
        if (shown == "outside") {
            FileDialog::SetHandler([&](const FileDialog::Request&) { return made.filePath("b.dcm"); });
            h.buttons[6]->click();
        }
        if (shown == "picture") {
            QVERIFY(f.LoadImageSlot(0, made.filePath("report.jpg")));
            // Puts a report image, which has no DICOM source, into the viewer. Slot 0 is now
            // taken, so the capture goes to slot 1.
            f.Picload_Click(0);
            QCOMPARE(f.buttnbz()->Caption(), QString("JPG"));
            // A free slot keeps no source of an earlier picture.
            f.Txtdicompic(1)->SetText("CT/old.dcm");
            f.Txtdicomxh(1)->SetText("4");
        }
        f.Addpic_Click();
        const int slot = shown == "picture" ? 1 : 0;
        QCOMPARE(f.Picload(slot)->Tag, ReportImages::ImageSlotFile(slot + 1));
        QCOMPARE(f.Txtdicompic(slot)->Text(), QString(source).replace("<made>", made.path()).replace("<receive>", receive()));
        QCOMPARE(f.Txtdicomxh(slot)->Text(), frame);
        QVERIFY(ImageSlotFlags[size_t(slot)]);
        // A reference is the source and the frame joined by a bar, as in "CT/P1/2/1.2.8.21.dcm|2".
        // Without a source it is empty altogether and not a lone bar.
        QCOMPARE(f.ImageSourceRef(slot), source.isEmpty() ? QString() : f.Txtdicompic(slot)->Text() + "|" + frame);
    }

    // A picture that cannot be written leaves the slot free and says so.
    void captureThatCannotBeWritten() {
        DataRecord& f = editing();
        Host h = editorHost();
        click(h, keyA(0));
        // A folder standing where the picture file should go makes the write fail, without
        // depending on access rights.
        QVERIFY(QDir().mkpath(ReportImages::ImageSlotFile(1)));
        f.Addpic_Click();
        QCOMPARE(boxes->count(), 1);
        QVERIFY(boxes->last().Prompt.startsWith("截图未能保存"));
        QCOMPARE(boxes->last().Title, QString("操作取消"));
        // Neither the flag nor the source texts may be set before the picture has been written, or
        // the slot would count as filled with nothing in it.
        QCOMPARE(slotState(f), QString("-:0:: -:0:: -:0:: -:0::"));
        QVERIFY(QFileInfo(ReportImages::ImageSlotFile(1)).isDir());
    }

    // ---- the slots

    // A left press selects a filled slot, a right press clears the
    // selection; an empty slot takes no press.
    void slotSelection() {
        DataRecord& f = editing();
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        // Three slots are filled and the fourth is left empty for the press that must have no
        // effect.
        for (int i = 0; i < 3; ++i) QVERIFY(f.LoadImageSlot(i, made.filePath("report.jpg")));
        // Gives a slot's number where its frame is shown and a dash where it is not, followed by
        // the buttons that are enabled. isHidden() is asked because isVisible() would also be
        // false whenever a parent is not showing.
        auto selection = [&] {
            QString s;
            for (int i = 0; i < 4; ++i) s += f.ShapeSelR(i)->isHidden() ? '-' : QChar('1' + i);
            return s + (f.ButtnPicDel()->isEnabled() ? " del" : "") + (f.ButtnPicDcm()->isEnabled() ? " dcm" : "");
        };
        // A press without a release: selecting happens as the button goes down.
        auto press = [&](int slot, Qt::MouseButton b) { QTest::mousePress(f.Picload(slot), b, {}, QPoint(20, 20)); };
        QStringList seen;
        press(2, Qt::LeftButton);
        seen << selection();
        press(0, Qt::LeftButton);
        seen << selection();
        press(3, Qt::LeftButton);
        seen << selection();
        press(1, Qt::MiddleButton);
        seen << selection();
        press(0, Qt::LeftButton);
        // The right press lands on another slot than the selected one and still clears the
        // selection, because it does not depend on where it falls.
        press(1, Qt::RightButton);
        seen << selection();
        QCOMPARE(seen, (QStringList{"--3- del dcm", "1--- del dcm", "1--- del dcm", "---- del dcm", "----"}));
    }

    // A click on a slot shows its picture in the viewer with its badge.
    void slotClickShowsItsPicture_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("caption");
        QTest::newRow("JPEG") << "report.jpg" << "JPG";
        QTest::newRow("BMP") << "report.bmp" << "BMP";
        // An empty picture name means a slot whose file disappears after loading, and "-" means a
        // slot that was left empty. In both rows the DICOM image from before must stay.
        QTest::newRow("file gone") << "" << "DCM";
        QTest::newRow("empty slot") << "-" << "DCM";
    }
    void slotClickShowsItsPicture() {
        QFETCH(QString, picture);
        QFETCH(QString, caption);
        DataRecord& f = editing();
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        Host h = editorHost();
        click(h, keyA(0));
        const QString copy = folder->file(picture.isEmpty() ? "gone.jpg" : picture);
        if (picture != "-") {
            QVERIFY(QFile::copy(made.filePath(picture.isEmpty() ? "report.jpg" : picture), copy));
            QVERIFY(f.LoadImageSlot(1, copy));
        }
        // Removed after loading, so the slot still counts as filled while its file can no longer
        // be read.
        if (picture.isEmpty()) QVERIFY(QFile::remove(copy));
        // The whole way by mouse, press and release, on the box itself.
        QTest::mouseClick(f.Picload(1), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(f.buttnbz()->Caption(), caption);
        if (caption == "DCM") {
            QCOMPARE(h.viewer->file(), fileA[0]);
            return;
        }
        QCOMPARE(h.viewer->file(), copy);
        QVERIFY(badgeIs(f.buttnbz(), caption, copy, DicomViewerPanel::PictureBadge));
        // The series is what it was.
        QCOMPARE(f.LastSeriesKey, "root" + SeriesA);
    }

    void deleteSlots_data() {
        QTest::addColumn<bool>("editingState");
        QTest::addColumn<bool>("select");
        // 0 means that no question is expected, so no answer is queued either.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed") << true << true << int(vb::vbOK) << "请确认是否删除当前被选中的报告图片" << true;
        QTest::newRow("cancelled") << true << true << int(vb::vbCancel) << "请确认是否删除当前被选中的报告图片" << false;
        QTest::newRow("nothing selected") << true << false << 0 << "" << false;
        QTest::newRow("not editing") << false << true << 0 << "请在编辑状态下对报告图片进行删除" << false;
    }
    void deleteSlots() {
        QFETCH(bool, editingState);
        QFETCH(bool, select);
        QFETCH(int, answer);
        QFETCH(QString, prompt);
        QFETCH(bool, deleted);
        DataRecord& f = editing();
        Host h = editorHost();
        for (int i = 0; i < 4; ++i) {
            // The remainder gives images 0, 1, 2 and 0 again: the same image may fill two slots.
            click(h, keyA(i % 3));
            f.Addpic_Click();
        }
        // Selects the second slot, index 1, with the left button. The checks below therefore look
        // at slot file 2.
        if (select) f.Picload_MouseDown(1, 1, 0, 5, 5);
        if (!editingState) f.SetEditFieldsEnabled(false);
        if (answer) boxes->queue({answer});
        const QString before = slotState(f);
        f.ButtnPicDel_Click();
        QCOMPARE(boxes->prompts(), prompt.isEmpty() ? QStringList() : QStringList{prompt});
        if (!editingState) QCOMPARE(boxes->last().Title, QString("操作取消"));
        if (!deleted) {
            QCOMPARE(slotState(f), before);
            // Cancelling, having no selection and not being in edit state must all leave the
            // picture file on disk as well as the slot.
            QVERIFY(QFileInfo::exists(ReportImages::ImageSlotFile(2)));
            return;
        }
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel + vb::vbInformation));
        QCOMPARE(slotState(f).split(' ')[1], QString("-:0::"));
        // The slots behind the deleted one do not move up; the third keeps its picture, file
        // number and source.
        QCOMPARE(slotState(f).split(' ')[2], before.split(' ')[2]);
        QVERIFY(!QFileInfo::exists(ReportImages::ImageSlotFile(2)));
        QVERIFY(QFileInfo::exists(ReportImages::ImageSlotFile(3)));
        QVERIFY(f.ShapeSelR(1)->isHidden());
        QVERIFY(!f.ButtnPicDel()->isEnabled() && !f.ButtnPicDcm()->isEnabled());
        // The freed slot is the next one filled.
        f.Addpic_Click();
        // Filling goes to the gap again, under the same file name as before the deletion.
        QCOMPARE(f.Picload(1)->Tag, ReportImages::ImageSlotFile(2));
    }

    // The DCM button reopens the selected slot's source file at its frame,
    // on the picture page, in any state of the editor.
    void reopenSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<int>("shownFrame");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("inside the receive folder") << "CT/P1/2/" + SopB + ".dcm" << "3" << "<B>" << 3 << "";
        QTest::newRow("elsewhere") << "<made>/b.dcm" << "2" << "<made>/b.dcm" << 2 << "";
        // A frame that cannot be read as a number falls back to frame 1 instead of refusing the
        // file.
        QTest::newRow("frame not a number") << "CT/P1/2/" + SopB + ".dcm" << "x" << "<B>" << 1 << "";
        QTest::newRow("no source") << "" << "" << "" << 0 << "没有相关的DICOM图象，创建报告时就没有使用DICOM图象";
        QTest::newRow("file gone") << "CT/P1/9/gone.dcm" << "1" << "" << 0 << "没有相关的DICOM图象，文件丢失或移动";
    }
    void reopenSource() {
        QFETCH(QString, source);
        QFETCH(QString, frame);
        QFETCH(QString, shows);
        QFETCH(int, shownFrame);
        QFETCH(QString, prompt);
        // Taken directly and not through editing(), so the edit fields are not enabled for this
        // test.
        DataRecord& f = DataRecord::Get();
        frmMain::Get().BuildImageTree(study);
        QVERIFY(f.LoadImageSlot(2, made.filePath("report.jpg")));
        // For the row without a source this passes a lone bar, which is accepted; the next line
        // then replaces it by an empty reference.
        QVERIFY(f.SetImageSourceRef(2, QString(source).replace("<made>", made.path()) + "|" + frame));
        if (source.isEmpty()) QVERIFY(f.SetImageSourceRef(2, QString()));
        // The slot has to be selected first, since the DCM button is enabled by the selection and
        // acts on the selected slot.
        f.Picload_MouseDown(2, 1, 0, 5, 5);
        QCOMPARE(f.EditorPage, 0);
        f.ButtnPicDcm()->click();
        // The page changes in every row, including those that end in a message.
        QCOMPARE(f.EditorPage, 1);
        QCOMPARE(boxes->prompts(), prompt.isEmpty() ? QStringList() : QStringList{prompt});
        const QString file = QString(shows).replace("<B>", fileB).replace("<made>", made.path());
        QCOMPARE(f.dicomViewer1()->file(), file);
        // With no source or no file the viewer stays empty and the badge blank; the message is the
        // only answer.
        if (file.isEmpty()) {
            QCOMPARE(f.buttnbz()->Caption(), QString());
            return;
        }
        QCOMPARE(f.dicomViewer1()->frameIndex(), shownFrame);
        QVERIFY(badgeIs(f.buttnbz(), "DCM", file, DicomViewerPanel::DicomBadge));
    }

    // What the report loaders and the save use: a slot filled from stored
    // bytes and its reference, read back unchanged; emptying the slots and
    // clearing the viewer.
    void slotFunctionsForLoaders() {
        DataRecord& f = DataRecord::Get();
        frmMain::Get().BuildImageTree(study);
        QFile jpg(made.filePath("report.jpg"));
        QVERIFY(jpg.open(QIODevice::ReadOnly));
        const QByteArray bytes = jpg.readAll();
        QVERIFY(f.LoadImageSlotBytes(1, bytes));
        // The very same bytes come back. Decoding and saving the JPEG again would change them a
        // little each time a report is opened and stored.
        QCOMPARE(f.ImageSlotJpeg(1), bytes);
        QVERIFY(f.ImageSlotFilled(1) && ImageSlotFlags[1]);
        QVERIFY(!f.ImageSlotFilled(0) && f.ImageSlotJpeg(0).isEmpty());
        QVERIFY(f.SetImageSourceRef(1, "CT/P1/1/x.dcm|2"));
        QCOMPARE(f.Txtdicompic(1)->Text(), QString("CT/P1/1/x.dcm"));
        QCOMPARE(f.ImageSourceRef(1), QString("CT/P1/1/x.dcm|2"));
        // No bar and two bars are both refused. A refused reference leaves the earlier one in
        // place, as the next line checks.
        for (const QString& bad : {QString("no bar"), QString("a|b|c")}) QVERIFY(!f.SetImageSourceRef(1, bad));
        QCOMPARE(f.ImageSourceRef(1), QString("CT/P1/1/x.dcm|2"));
        QCOMPARE(f.ImageSourceRef(0), QString());
        // Bytes that are no picture take no slot.
        QVERIFY(!f.LoadImageSlotBytes(3, "not a JPEG"));
        // The picture is judged before the slot is taken, so neither the form nor the global flag
        // reports a filled slot.
        QVERIFY(!f.ImageSlotFilled(3) && !ImageSlotFlags[3]);

        Host h = editorHost();
        click(h, keyA(0));
        f.Picload_MouseDown(1, 1, 0, 5, 5);
        // Called with slot 1 selected, to see that the selection frame goes together with the
        // pictures.
        f.EmptyImageSlots();
        QCOMPARE(slotState(f), QString("-:0:: -:0:: -:0:: -:0::"));
        QVERIFY(f.ShapeSelR(1)->isHidden());
        // Emptying the slots leaves their files on disk, unlike the delete button, which removes
        // the selected slot's file.
        QVERIFY(QFileInfo::exists(ReportImages::ImageSlotFile(2)));
        f.ClearViewer();
        QVERIFY(f.dicomViewer1()->file().isEmpty());
        QVERIFY(badgeIs(f.buttnbz(), "", "", DicomViewerPanel::BlankBadge));
        // Clearing the viewer also removes the study's tree, so a caller that wants to go on with
        // the study has to build it again.
        QCOMPARE(f.TreeView1()->Count(), 0);
    }
};

// The generated main runs init() and cleanup() around every test function and, where there is a
// data function, around each of its rows.
QTEST_MAIN(TestViewerPanel)
#include "tst_viewerpanel.moc"

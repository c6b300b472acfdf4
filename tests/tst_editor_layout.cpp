// The report editor's layout: how its panels follow the window in the two
// layouts, the findings column on taller screens, and the frames drawn on
// its pages.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "support/drawntext.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QDialog>
#include <QtTest>
#include <memory>

using namespace Mmain;
using ReportTest::CloseEditor;

namespace {
// The panels' places in pixels, as the table rows give them.
struct Places {
    int picpicWidth, picpicHeight, picdata2Width, picdataHeight, stripLeft, stripHeight, pictitleWidth;
};
}
Q_DECLARE_METATYPE(Places)

class TestEditorLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    // The window frame's share of the outer size, which the bounds are on.
    static QSize frame() {
        static QSize f = [] {
            QDialog probe;
            probe.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
            probe.resize(300, 200);
            probe.show();
            QTest::qWaitForWindowExposed(&probe);
            return probe.frameGeometry().size() - probe.size();
        }();
        return f;
    }

    DataRecord& open(int kz, int page, const QSize& window) {
        Modini::WriteIni("system", "kz", QString::number(kz), Modini::IniPath());
        DataRecord& f = DataRecord::Get();
        f.SetViewSytle(QString::number(page));
        // The window gets its size before it shows, so that the first layout
        // is the one at that size.
        f.Load();
        f.window()->setWindowState(Qt::WindowNoState);
        f.window()->resize(window);
        f.Show();
        QCoreApplication::processEvents();
        return f;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        CurrentUserName = QStringLiteral("系统管理员");
        UserRights.fill(true);
        LoadThemePalette(1);
        Forms::SetScreenSize({1024, 768});
        DataRecord::Get().EditorPage = 0;
        DataRecord::Get().LayoutFollowsWindow = 0;
    }
    void cleanup() {
        CloseEditor();
        EndFormTest(folder, boxes);
        Forms::SetScreenSize({});
    }

    // Three windows in both layouts. The pages, the patient panel and the
    // strip end where the bottom panel begins; with kz 1 the page area takes
    // the width between the side columns, with kz 0 only the picture page
    // changes width, to its tools beside a square viewer as high as the page.
    void resize_data() {
        QTest::addColumn<int>("kz");
        QTest::addColumn<int>("page");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<Places>("places");
        QTest::newRow("kz 0, 1024 x 768") << 0 << 0 << QSize(1024, 768) << Places{666, 642, 669, 663, 865, 663, 657};
        QTest::newRow("kz 0, 1600 x 1000") << 0 << 0 << QSize(1600, 1000) << Places{1017, 874, 669, 895, 865, 895, 657};
        QTest::newRow("kz 0, picture page") << 0 << 1 << QSize(1600, 1000) << Places{1017, 874, 669, 895, 1213, 895, 657};
        QTest::newRow("kz 0, 800 x 600") << 0 << 0 << QSize(800, 600) << Places{442, 474, 669, 495, 865, 495, 657};
        QTest::newRow("kz 1, 1024 x 768") << 1 << 0 << QSize(1024, 768) << Places{666, 642, 666, 663, 862, 663, 666};
        QTest::newRow("kz 1, 1600 x 1000") << 1 << 0 << QSize(1600, 1000) << Places{1242, 874, 1242, 895, 1438, 895, 1242};
        QTest::newRow("kz 1, 800 x 600") << 1 << 1 << QSize(800, 600) << Places{442, 474, 442, 495, 638, 495, 442};
    }
    void resize() {
        QFETCH(int, kz);
        QFETCH(int, page);
        QFETCH(QSize, window);
        QFETCH(Places, places);
        DataRecord& f = open(kz, page, window);
        QCOMPARE(f.window()->size(), window);
        QCOMPARE(f.Picpic()->width(), places.picpicWidth);
        QCOMPARE(f.Picpic()->height(), places.picpicHeight);
        QCOMPARE(f.Picdata2()->width(), places.picdata2Width);
        QCOMPARE(f.Picdata2()->height(), places.picpicHeight);
        QCOMPARE(f.Picdata()->height(), places.picdataHeight);
        QCOMPARE(f.Picdata()->width(), 184);
        QCOMPARE(f.RptPictureBox()->x(), places.stripLeft);
        QCOMPARE(f.RptPictureBox()->height(), places.stripHeight);
        QCOMPARE(f.Pictitle()->width(), places.pictitleWidth);
        // The docked bars take the window's width.
        QCOMPARE(f.Pictool()->geometry(), QRect(0, 0, window.width(), 68));
        QCOMPARE(f.Picbottom()->geometry(), QRect(0, window.height() - 33, window.width(), 33));
    }

    // The bounds are on the window's outer size: exactly 9000 twips wide or
    // 8000 high lays nothing out in that direction, one pixel more does.
    void bounds_data() {
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<bool>("widthLaidOut");
        QTest::addColumn<bool>("heightLaidOut");
        QTest::newRow("9000 x 7995 twips") << QSize(600, 533) << false << false;
        QTest::newRow("9015 twips wide") << QSize(601, 533) << true << false;
        QTest::newRow("8010 twips high") << QSize(600, 534) << false << true;
    }
    void bounds() {
        QFETCH(QSize, outer);
        QFETCH(bool, widthLaidOut);
        QFETCH(bool, heightLaidOut);
        const QSize inner = outer - frame();
        DataRecord& f = open(1, 0, inner);
        QCOMPARE(f.window()->frameGeometry().size(), outer);
        // Design: pages 673 x 579, patient panel 600 high, strip at 856.
        QCOMPARE(f.Picpic()->width() != 673, widthLaidOut);
        QCOMPARE(f.RptPictureBox()->x() != 856, widthLaidOut);
        QCOMPARE(f.Picpic()->height() != 579, heightLaidOut);
        QCOMPARE(f.Picdata()->height() != 600, heightLaidOut);
        if (widthLaidOut) QCOMPARE(f.Picpic()->width(), Twips::ToPx(inner.width() * 15 - 5375));
        if (heightLaidOut) QCOMPARE(f.Picpic()->height(), inner.height() - 126);
    }

    // The findings page lays out its assist area: as wide as the page less
    // its frame, as high as the page leaves below it; with kz 1 the three
    // findings boxes reach 5 pixels short of the page's right edge.
    void findingsPage_data() {
        QTest::addColumn<int>("kz");
        QTest::addColumn<int>("boxWidth");
        QTest::newRow("kz 0") << 0 << 592;
        QTest::newRow("kz 1") << 1 << 1242 - 72 - 5;
    }
    void findingsPage() {
        QFETCH(int, kz);
        QFETCH(int, boxWidth);
        DataRecord& f = open(kz, 0, QSize(1600, 1000));
        const int W = f.Picdata2()->width(), H = f.Picdata2()->height();
        QCOMPARE(f.PicmcRect()->width(), W - 2);
        QCOMPARE(f.PicmcRect()->y(), 432);
        QCOMPARE(f.PicmcRect()->height(), H - 432 - 1);
        QCOMPARE(f.Picmc()->height(), f.PicmcRect()->height() - 22);
        for (PictureBox* p : {f.Picmc(), f.Piczymc(), f.Picts(), f.Picms()}) QCOMPARE(p->width(), W - 2);
        QCOMPARE(f.Picts()->height(), f.Picmc()->height());
        QCOMPARE(f.Picms()->height(), f.Picmc()->height());
        for (QWidget* box : {static_cast<QWidget*>(f.Text14()), static_cast<QWidget*>(f.Text15()),
                             static_cast<QWidget*>(f.Text16())})
            QCOMPARE(box->width(), boxWidth);
        // The description grid fills its panel right of the category tree
        // (laid out once the panel shows).
        f.btnMS_Click();
        QCOMPARE(f.Gridms()->width(), f.Picms()->width() - f.Gridms()->x());
        QCOMPARE(f.TreeMS()->height(), f.Picms()->height());
        // The frame: the top edge leaves the page button's place open.
        const QImage img = f.Picdata2()->Image();
        QCOMPARE(StoredColor(img, 100, 0), ThemePalette[PanelBackColor]);
        QCOMPARE(StoredColor(img, 198, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, 0, 100), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, W - 1, 100), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, 100, H - 1), ThemePalette[ThemeLineColor]);
        // The assist area's title band.
        const QImage band = f.PicmcRect()->Image();
        QCOMPARE(StoredColor(band, 300, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(band, 300, 20), ThemePalette[GradientColor1]);
        QCOMPARE(StoredColor(band, 300, 21), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(band, 300, 30), ThemePalette[FormBackColor]);
    }

    // The common-description categories show their delivered names whole
    // in both layouts, on the planned screen and a larger one; the grid
    // stands right of the tree and keeps to its panel.
    void descriptionCategoriesShowWhole_data() {
        QTest::addColumn<int>("kz");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("kz 0, 1024 x 768") << 0 << QSize(1024, 768);
        QTest::newRow("kz 1, 1024 x 768") << 1 << QSize(1024, 768);
        QTest::newRow("kz 1, 1600 x 1000") << 1 << QSize(1600, 1000);
    }
    void descriptionCategoriesShowWhole() {
        QFETCH(int, kz);
        QFETCH(QSize, screen);
        Forms::SetScreenSize(screen);
        DataRecord& f = open(kz, 0, screen);
        f.btnMS_Click();
        QCoreApplication::processEvents();
        TreeView* tree = f.TreeMS();
        const QList<DrawnText::Run> runs = DrawnText::Of(tree->viewport());
        for (const QString& name : {QStringLiteral("四肢关节"), QStringLiteral("头颅五官"), QStringLiteral("消化道造影"),
                                    QStringLiteral("泌尿系造影"), QStringLiteral("诊断结论")}) {
            // Drawn whole, and all of it inside what the tree shows.
            const auto run = std::find_if(runs.begin(), runs.end(), [&](const DrawnText::Run& r) { return r.Text == name; });
            QVERIFY2(run != runs.end(), qPrintable(name));
            QVERIFY2(run->Origin.x() >= 0 && run->Origin.x() + run->Width <= tree->viewport()->width(),
                     qPrintable(QString("%1 from %2 to %3 of %4").arg(name).arg(run->Origin.x())
                                    .arg(run->Origin.x() + run->Width).arg(tree->viewport()->width())));
        }
        QVERIFY(f.Gridms()->x() > tree->x() + tree->width());
        QCOMPARE(f.Gridms()->x() + f.Gridms()->width(), f.Picms()->width());
        QVERIFY(f.Gridms()->Cols() > 0);
    }

    // A page too low for the assist area's title band keeps the area's height.
    void lowPageKeepsTheAssistArea() {
        DataRecord& f = open(0, 0, QSize(1024, 768));
        const int before = f.PicmcRect()->height();
        f.Picdata2()->resize(f.Picdata2()->width(), 432 + 24);
        QCOMPARE(f.PicmcRect()->height(), before);
        f.Picdata2()->resize(f.Picdata2()->width(), 432 + 25);
        QCOMPARE(f.PicmcRect()->height(), 24);
    }

    // The picture page: the viewer a square left of the tree and tools, the
    // frame open where the page's button stands.
    void picturePage_data() {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("viewer");
        QTest::newRow("height limits") << QSize(700, 500) << 494;
        QTest::newRow("width limits") << QSize(600, 700) << 453;
    }
    void picturePage() {
        QFETCH(QSize, page);
        QFETCH(int, viewer);
        DataRecord& f = open(0, 1, QSize(1600, 1000));
        f.Picpic()->resize(page);
        QCOMPARE(f.dicomViewer1()->size(), QSize(viewer, viewer));
        QCOMPARE(f.dicomViewer1()->pos(), QPoint(3, 3));
        QCOMPARE(f.TreeView1()->x(), page.width() - 141 - 1);
        QCOMPARE(f.Picdcmtool()->x(), page.width() - 141 - 1);
        QCOMPARE(f.Picdcmtool()->height(), page.height() - 228 - 5);
        const QImage img = f.Picpic()->Image();
        QCOMPARE(StoredColor(img, 100, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, 300, 0), ThemePalette[PanelBackColor]);
        QCOMPARE(StoredColor(img, 450, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, page.width() - 141 - 2, 50), ThemePalette[ThemeLineColor]);
    }

    // On a screen taller than 768 pixels the findings column is lengthened
    // by the extra pixels counted as twips.
    void tallerScreens_data() {
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<QList<int>>("places");  // PicmcRect top, Text15 height, Text16 top and height, Label17 top
        QTest::newRow("768") << 768 << QList<int>{432, 192, 272, 152, 275};
        QTest::newRow("1024") << 1024 << QList<int>{441, 196, 276, 156, 279};
    }
    void tallerScreens() {
        QFETCH(int, screenHeight);
        QFETCH(QList<int>, places);
        Forms::SetScreenSize({1280, screenHeight});
        DataRecord& f = DataRecord::Get();
        f.Load();
        QCOMPARE((QList<int>{f.PicmcRect()->y(), f.Text15()->height(), f.Text16()->y(), f.Text16()->height(),
                             f.Label17()->y()}),
                 places);
    }

    // The bottom panel: four rows of the form colour, a line, then the bar
    // gradient; the strip's sides and bottom line follow its size.
    void bottomPanelAndStrip() {
        DataRecord& f = open(0, 0, QSize(1024, 768));
        const QImage bottom = f.Picbottom()->Image();
        QCOMPARE(bottom.height(), 33);
        for (int y = 0; y <= 3; ++y) QCOMPARE(StoredColor(bottom, 500, y), ThemePalette[FormBackColor]);
        QCOMPARE(StoredColor(bottom, 500, 4), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(bottom, 500, 5), ThemePalette[BarGradientColor2]);
        QCOMPARE(StoredColor(bottom, 500, 32),
                 FormChrome::VerticalGradient(ThemePalette[BarGradientColor1], ThemePalette[BarGradientColor2], 27, 28));
        PictureBox* strip = f.RptPictureBox();
        QCOMPARE(f.RptPictureBoxLine()->Y1(), strip->height() - 1);
        QCOMPARE(f.PicdataLine()->Y1(), f.Picdata()->height() - 1);
        QCOMPARE(StoredColor(strip->Image(), strip->width() - 1, 600), ThemePalette[ThemeLineColor]);
    }
};

QTEST_MAIN(TestEditorLayout)
#include "tst_editor_layout.moc"

// Report printing benchmark: a three-page report with four images, opened in
// the real preview window and printed to a real CUPS queue of the cups-pdf
// driver, in one run. It times
//   - opening the preview: the load (report row, image files, captions,
//     settings), the page count and page 1 drawn;
//   - printing: every page drawn on the printer and the document handed to
//     CUPS (the print button's work);
//   - and, for reference, the queue's own work until the PDF is written;
// and prints the medians and the preview's share of the print.
//
//   print_bench [--queue NAME] [--runs N] [--shots DIR]
//
// With --shots the last run leaves in DIR the preview at 100 % (preview.png)
// and the printed pages at 96 dpi (printed-1.png ...), for a look side by side.
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "printing/Frmreport.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QByteArray picture(int seed) {
    // A radiograph-like grey gradient with a bright disc, 512 x 512.
    QImage img(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int v = (x * 255 / 511 + y * 64 / 511 + seed * 40) % 256;
            img.setPixel(x, y, qRgb(v, v, v));
        }
    QPainter p(&img);
    p.setBrush(QColor(240, 240, 240));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(160 + seed * 60, 256), 80, 80);
    p.end();
    return Bench::JpegBytes(img, 90);
}

QString findings() {
    const QString sentences[] = {
        QStringLiteral("两肺纹理增多、增粗，以双下肺为著，右下肺野见斑片状模糊影，边缘不清。"),
        QStringLiteral("心影大小形态未见异常，主动脉结不宽。"),
        QStringLiteral("双侧膈面光整，肋膈角锐利。"),
        QStringLiteral("所见胸廓骨质未见明显异常，软组织未见异常密度影。"),
    };
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs << sentences[i % 4] + sentences[(i + 1) % 4];
    // Line breaks as the findings box gives them.
    return paragraphs.join("\n");
}

// The PDF that the queue wrote for a job of this title, once whole.
QString waitForPdf(const QString& queue, const QString& title, int timeoutMs) {
    QProcess lp;
    lp.start("lpstat", {"-v", queue});
    lp.waitForFinished();
    const QString device = QRegularExpression("cups-pdf:/(\\S+)").match(QString::fromLocal8Bit(lp.readAll())).captured(1);
    QFile conf("/etc/cups/cups-pdf-" + device + ".conf");
    QString folder;
    if (conf.open(QIODevice::ReadOnly))
        for (const QByteArray& line : conf.readAll().split('\n'))
            if (line.startsWith("Out ")) folder = QString::fromUtf8(line.mid(4)).trimmed();
    folder.replace("${USER}", qEnvironmentVariable("USER", "root"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QStringList found = QDir(folder).entryList({title + "-job_*.pdf"}, QDir::Files);
        if (!found.isEmpty()) {
            const QString pdf = folder + "/" + found.first();
            QProcess info;
            info.start("pdfinfo", {pdf});
            if (info.waitForFinished() && info.exitCode() == 0) return pdf;
        }
        QThread::msleep(20);
    }
    return QString();
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"queue", "CUPS queue of the cups-pdf driver", "name", "kelvora-pdf"});
    cli.addOption({"runs", "runs", "n", "7"});
    cli.addOption({"shots", "leave the preview and the printed pages as PNG in this folder", "dir"});
    cli.process(app);
    const QString queue = cli.value("queue");
    const int runs = std::max(1, cli.value("runs").toInt());

    if (!Printer::DeviceNames().contains(queue)) {
        std::fprintf(stderr, "no printer %s: run scripts/cups.sh\n", qPrintable(queue));
        return 1;
    }
    QTemporaryDir dir;
    if (!Bench::MakeProgramFolder(dir.path())) return 1;
    Bench::PrintMessages();
    Mmain::LoadHospitalName();
    Mmain::LoadThemePalette(1);
    Modini::WriteIni("printer", "mPrinter", queue, Modini::IniPath());

    const QueryResult ins = ModADOconnect::ExecuteSql(
        "insert into reports (obligate5, brname, sex, age, ageunit, sectionoffice, utpatientid, inpatientid, pgdate, "
        "rpdate, rpdr, pgdr, checkname, part, checksymptom, checkconclusion, picjpg1, picjpg2, picjpg3, picjpg4) "
        "values ('X-88120', '陈明', '男', 58, '岁', '呼吸科', '李医生', 'ZY-20931', ?, ?, '王医生', '赵主任', "
        "'胸部正侧位', '胸部', ?, '右下肺炎症，建议抗炎治疗后复查。', ?, ?, ?, ?)",
        {QDate::currentDate().toString(Qt::ISODate), QDate::currentDate().toString(Qt::ISODate), findings(),
         picture(0), picture(1), picture(2), picture(3)});
    if (ins.ErrorNumber() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(ins.ErrorDescription()));
        return 1;
    }

    Frmreport& f = Frmreport::Get();
    std::vector<double> open, print, queued;
    int pages = 0;
    QString lastPdf;
    for (int run = 0; run < runs; ++run) {
        f.OpenStatus = "datarecord";
        f.EditorKey = QString::number(ins.LastInsertId());
        QElapsedTimer clock;
        clock.start();
        Form::SetModalHandler([&](Form*) {
            open.push_back(clock.nsecsElapsed() / 1e6);
            pages = f.PageCount;
            if (run == runs - 1 && cli.isSet("shots")) {
                QDir().mkpath(cli.value("shots"));
                f.window()->grab().save(cli.value("shots") + "/preview.png");
            }
            const QString title = QStringLiteral("kv-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(run);
            Printer::Instance().DocName = title;
            QElapsedTimer p;
            p.start();
            f.CmdPrint_Click();
            print.push_back(p.nsecsElapsed() / 1e6);
            const QString pdf = waitForPdf(queue, title, 120000);
            queued.push_back(p.nsecsElapsed() / 1e6);
            if (pdf.isEmpty()) std::fprintf(stderr, "the queue wrote no PDF\n");
            if (!lastPdf.isEmpty()) QFile::remove(lastPdf);
            lastPdf = pdf;
        });
        f.Show(true);
        Form::SetModalHandler({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (cli.isSet("shots") && !lastPdf.isEmpty()) {
        QProcess::execute("pdftoppm", {"-png", "-r", "96", lastPdf, cli.value("shots") + "/printed"});
    }
    if (!lastPdf.isEmpty()) QFile::remove(lastPdf);

    const double o = Bench::Median(open), p = Bench::Median(print), q = Bench::Median(queued);
    std::printf("report of %d pages with 4 images, %d runs (medians)\n", pages, runs);
    std::printf("  open the preview (load, count, page 1): %8.1f ms\n", o);
    std::printf("  print (draw every page, hand to CUPS):  %8.1f ms\n", p);
    std::printf("  preview / print:                        %8.2f\n", p > 0 ? o / p : 0.0);
    std::printf("  until the queue wrote the PDF:          %8.1f ms (reference)\n", q);
    return 0;
}

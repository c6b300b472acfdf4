/*
 * Finds the PDF that a cups-pdf queue made of a print job and reads it back through command line
 * tools. A test prints under a title from UniqueTitle, and WaitForPdf looks for that title in the
 * queue's output folder until the file can be read. The path it returns goes to the page, text and
 * image functions, each of which starts its tool afresh and keeps nothing between calls. All of
 * them go through run, which sets the locale and the time limit.
 */
#include "support/printed.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace PrintedTest {
namespace {
// What a tool left behind. A tool that ended with an error still has its output in out, with ok
// false; one that did not start or ran too long has neither.
struct Run {
    bool ok = false;
    QByteArray out;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 30000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The callers search the output for English words such as "Pages:", so the tools must not
    // translate them, and names outside ASCII must come as UTF-8.
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished(1000);
        return r;
    }
    r.out = p.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

QString userName() {
    // The account database is asked first because USER may be unset or differ from the account the
    // process runs under.
    if (const passwd* pw = getpwuid(getuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The folder the queue's cups-pdf instance writes into: its device URI names
// the instance, whose settings file names the folder.
QString outputFolder(const QString& queue) {
    const Run v = run("lpstat", {"-v", queue});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("cups-pdf:/(\\S+)")).match(QString::fromLocal8Bit(v.out));
    if (!v.ok || !m.hasMatch()) return QString();
    QFile conf("/etc/cups/cups-pdf-" + m.captured(1) + ".conf");
    if (!conf.open(QIODevice::ReadOnly)) return QString();
    for (const QByteArray& line : conf.readAll().split('\n')) {
        // The match at the start of the line passes over a commented "#Out", and the blank keeps
        // out longer keys that begin the same way. The first such line decides.
        if (!line.startsWith("Out ")) continue;
        QString out = QString::fromUtf8(line.mid(4)).trimmed();
        out.replace("${USER}", userName());
        out.replace("${HOME}", QDir::homePath());
        return out;
    }
    return QString();
}
}

bool QueueReady(const QString& queue) {
    const Run r = run("lpstat", {"-a", queue});
    // "not accepting requests" contains "accepting requests" as well, so the second test is what
    // turns a closed queue down.
    return r.ok && r.out.contains("accepting requests") && !r.out.contains("not accepting");
}

QString UniqueTitle(const QString& stem) {
    // The process and the moment as well: a later run of the same process id
    // must not take an earlier run's file for its own.
    static int counter = 0;
    return QStringLiteral("kv-%1-%2-%3-%4")
        .arg(stem)
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
        .arg(++counter);
}

QString FindPdf(const QString& queue, const QString& title) {
    const QString folder = outputFolder(queue);
    if (folder.isEmpty()) return QString();
    // The title becomes part of a wildcard filter, so it should hold none of *, ? and [. The job
    // number is unknown here, hence the star.
    const QStringList found = QDir(folder).entryList({title + "-job_*.pdf"}, QDir::Files);
    return found.isEmpty() ? QString() : folder + "/" + found.first();
}

QString WaitForPdf(const QString& queue, const QString& title, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The limit is checked between rounds, so a tool still running at that moment can carry the
    // wait past timeoutMs.
    while (clock.elapsed() < timeoutMs) {
        const QString pdf = FindPdf(queue, title);
        // Ghostscript writes the file as it goes: it is whole once it reads.
        if (!pdf.isEmpty() && run("pdfinfo", {pdf}).ok) return pdf;
        QThread::msleep(100);
    }
    return QString();
}

int PageCount(const QString& pdf) {
    const Run r = run("pdfinfo", {pdf});
    // With the multiline option ^ matches at each line start, so "Pages:" inside a document's
    // title line is not taken for the count.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(r.out));
    return r.ok && m.hasMatch() ? m.captured(1).toInt() : -1;
}

QSizeF PageSize(const QString& pdf, int page) {
    // Given a page range, pdfinfo prints a size for each page, such as "Page 2 size: 595.28 x
    // 841.89 pts"; the result is in points. A page without such a line gives an invalid QSizeF.
    const Run r = run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)"))
                                          .match(QString::fromUtf8(r.out));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

int PageRotation(const QString& pdf, int page) {
    const Run r = run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page\\s+\\d+ rot:\\s+(\\d+)")).match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString Text(const QString& pdf, int first, int last) {
    QStringList args{"-layout", "-enc", "UTF-8", "-f", QString::number(first)};
    // A last page of 0 or less leaves the option out, and pdftotext then reads to the end of the
    // document.
    if (last > 0) args << "-l" << QString::number(last);
    args << pdf << "-";
    return QString::fromUtf8(run("pdftotext", args).out);
}

namespace {
// The words of pdftotext's -bbox or -bbox-layout output, in their order.
QList<Word> wordsIn(const QString& xhtml) {
    QList<Word> words;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(xhtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(5);
        // The ampersand is decoded last: "&amp;lt;" stands for the text "&lt;", and decoding it
        // first would turn that into "<".
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
        words.append({text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

QString pageXhtml(const QString& pdf, int page, const char* mode) {
    return QString::fromUtf8(
        run("pdftotext", {mode, "-enc", "UTF-8", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"})
            .out);
}
}

QList<Word> Words(const QString& pdf, int page) { return wordsIn(pageXhtml(pdf, page, "-bbox")); }

QList<Word> Lines(const QString& pdf, int page) {
    const QString xhtml = pageXhtml(pdf, page, "-bbox-layout");
    QList<Word> lines;
    // A line's words stand on rows of their own, so the dot has to match line breaks too. The lazy
    // match stops at the first closing tag, which keeps neighbouring lines apart.
    static const QRegularExpression line(QStringLiteral("<line [^>]*>(.*?)</line>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = line.globalMatch(xhtml); it.hasNext();) {
        const QList<Word> words = wordsIn(it.next().captured(1));
        if (words.isEmpty()) continue;
        Word joined{QString(), words.first().Box};
        for (const Word& w : words) {
            // Words are joined without a blank, so "CT 12" on the page reads "CT12" here, and
            // expected texts have to be written that way. The box grows to enclose every word of
            // the line.
            joined.Text += w.Text;
            joined.Box = joined.Box.united(w.Box);
        }
        lines.append(joined);
    }
    return lines;
}

QImage PageImage(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    const QString stem = dir.path() + "/page";
    // With -singlefile the tool adds no page number to the name, so the picture is exactly
    // page.png. It is loaded before dir goes and takes the file with it.
    if (!run("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", QString::number(page), "-l",
                          QString::number(page), "-singlefile", pdf, stem})
             .ok)
        return QImage();
    return QImage(stem + ".png");
}
}

#pragma once
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// What a real printer printed: the cups-pdf queues that scripts/cups.sh sets
// up write each job as a PDF, which poppler's tools read back.
namespace PrintedTest {
// The two test queues.
inline const QString Queue = QStringLiteral("kelvora-pdf");
inline const QString QueueB5 = QStringLiteral("kelvora-pdf-b5");
// A queue without any paper.
inline const QString QueueRaw = QStringLiteral("kelvora-raw");

// True when the queue is installed and accepts jobs.
bool QueueReady(const QString& queue);
// A job title that no other job uses.
QString UniqueTitle(const QString& stem);
// The PDF that the queue wrote for the job of that title, once it is whole;
// empty when none came within the time.
QString WaitForPdf(const QString& queue, const QString& title, int timeoutMs = 90000);
// The PDF of that title if the queue has written one by now.
QString FindPdf(const QString& queue, const QString& title);

int PageCount(const QString& pdf);
// The size of a page in points.
QSizeF PageSize(const QString& pdf, int page = 1);
// The page's rotation on the sheet in degrees.
int PageRotation(const QString& pdf, int page = 1);
// The text of the pages (all when last is 0) as laid out, line by line;
// each page ends in a form feed.
QString Text(const QString& pdf, int first = 1, int last = 0);
// A word of a page with its box, in points from the page's top-left corner.
struct Word {
    QString Text;
    QRectF Box;
};
// The words of a page, in the order they were found.
QList<Word> Words(const QString& pdf, int page);
// The lines of a page as poppler finds them, each with the box of its
// words: the words of a line joined without blanks.
QList<Word> Lines(const QString& pdf, int page);
// A page as an image at the resolution.
QImage PageImage(const QString& pdf, int page, int dpi);
}

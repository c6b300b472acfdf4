#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;

// The small window shown while start-up brings an older database up to the
// delivered one (making its missing indexes, seconds on a table of many
// years), or while it waits for another workstation doing so: without it
// nothing would be on screen, as no form has been shown yet. It is a titled
// panel in the theme's colours, as the forms draw theirs, with the line Text
// and a bar of the steps done. The user cannot close it; start-up hides it
// when the work is over.
class DatabaseUpdateWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString Text = QStringLiteral("正在更新数据库，请稍候…");

    explicit DatabaseUpdateWindow(int steps);
    // The same window for other work on the whole database that takes long
    // (a restore), with its own title and line.
    DatabaseUpdateWindow(int steps, const QString& title, const QString& line);
    // Steps done so far, of the steps given.
    void SetDone(int done);
    int Done() const;
    QString Line() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* m_label;
    QProgressBar* m_bar;
};

#pragma once

#include <QDialog>

class QLabel;

namespace lintavo {

// The borderless About window, shown modally at start and on demand. Closing
// only hides it.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QLabel *lblClose;

signals:
    // Emitted each time the window closes.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormClose();
};

} // namespace lintavo

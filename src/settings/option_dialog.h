#pragma once

#include "settings/settings.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lintavo {

class HotKeyEdit;
class TrayControl;

// The options dialog "Настройки программы". It holds the settings of the run:
// LoadSettings fills them from option.ini, OK puts the dialog's values into
// force, SaveSettings writes them back at exit.
class TOption : public QDialog
{
    Q_OBJECT
public:
    explicit TOption(QWidget *parent = nullptr);
    ~TOption() override;

    // Where the tray settings go when they are loaded or accepted.
    void setTray(TrayControl *tray) { m_tray = tray; }

    void LoadSettings(const QString &dir);
    // Raises Error naming the file when it cannot be written.
    void SaveSettings(const QString &dir) const;

    Settings settings() const { return m_store.get(); }
    const SettingsStore &store() const { return m_store; }

    // The rules of the check boxes.
    void chkProxiClick();
    void chkIEClick();
    void chkMInClick();
    void ReadIEProxy();

    QCheckBox *chkSearch;
    QCheckBox *chkMIn;
    QLabel *lbl;
    HotKeyEdit *HotKey;
    QGroupBox *gbx;
    QCheckBox *chkProxi;
    QLabel *lbAdress;
    QLineEdit *edtAdress;
    QLabel *lbPort;
    QLineEdit *edtPort;
    QCheckBox *chkIE;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormActivate();
    void FormClose();
    // Sets a box's state and runs its rule when the state changed.
    void setCheck(QCheckBox *box, bool checked);
    void applyTray(const Settings &s);

    SettingsStore m_store;
    TrayControl *m_tray = nullptr;
};

} // namespace lintavo

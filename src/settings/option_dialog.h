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

// The options dialog "Настройки программы" over the settings of the run: it
// shows them, OK puts the dialog's values into force, Cancel changes nothing.
class TOption : public QDialog
{
    Q_OBJECT
public:
    explicit TOption(SettingsModel &settings, QWidget *parent = nullptr);
    ~TOption() override;

    // The rules of the check boxes.
    void chkProxiClick();
    void chkIEClick();
    void chkMInClick();
    void ReadIEProxy();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The controls; tests find them by their object names.
    QCheckBox *m_searchCheck;
    QCheckBox *m_trayCheck;
    QLabel *m_hotKeyLabel;
    HotKeyEdit *m_hotKeyEdit;
    QGroupBox *m_proxyGroup;
    QCheckBox *m_proxyCheck;
    QLabel *m_addressLabel;
    QLineEdit *m_addressEdit;
    QLabel *m_portLabel;
    QLineEdit *m_portEdit;
    QCheckBox *m_desktopProxyCheck;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;

    void FormActivate();
    void FormClose();
    // Sets a box's state and runs its rule when the state changed.
    void setCheck(QCheckBox *box, bool checked);
    // The controls as the settings read from option.ini leave them.
    void settingsLoaded(const Settings &s);

    SettingsModel &m_settings;
};

} // namespace lintavo

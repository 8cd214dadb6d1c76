#include "settings/option_dialog.h"

#include "platform/shortcut_code.h"
#include "platform/system_proxy.h"
#include "settings/hot_key_edit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lintavo {

namespace {

template <class W> W *place(W *widget, int left, int top, int width = -1, int height = -1)
{
    if (width < 0) {
        widget->adjustSize();
        widget->move(left, top);
    } else {
        widget->setGeometry(left, top, width, height);
    }
    return widget;
}

// A check box that starts in the third state, so that the first state
// LoadSettings gives it always counts as a change. A click never leads back
// to the third state: it checks an unchecked or third-state box and unchecks
// a checked one.
class StartGrayedCheckBox : public QCheckBox
{
public:
    StartGrayedCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
    {
        setTristate(true);
        setCheckState(Qt::PartiallyChecked);
    }

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new StartGrayedCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

TOption::TOption(SettingsModel &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("Option"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(385, 245);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setModal(true);

    chkSearch = place(
        makeCheck(this, "chkSearch", QStringLiteral("Использовать интернет для поиска информации")),
        24, 16, 348, 17);
    chkMIn = place(
        makeCheck(this, "chkMIn", QStringLiteral("Сворачивать в системный трей (рядом с часами)")),
        24, 48, 351, 17);
    lbl = place(new QLabel(QStringLiteral("Клавиша вызова из трея"), this), 112, 75);
    // A wider font than the design's must not run the label under the field.
    if (lbl->geometry().right() > 240)
        lbl->move(240 - lbl->width(), 75);
    lbl->setObjectName(QStringLiteral("lbl"));
    HotKey = place(new HotKeyEdit(this), 244, 71, 121, 19);
    HotKey->setObjectName(QStringLiteral("HotKey"));
    HotKey->setShortcutCode(shortcut::make(0x41, false, false, true)); // Alt+A

    gbx = place(new QGroupBox(QStringLiteral("Прокси-сервер"), this), 8, 96, 367, 102);
    gbx->setObjectName(QStringLiteral("gbx"));
    chkProxi = place(
        makeCheck(gbx, "chkProxi", QStringLiteral("использовать прокси-сервер для подключений")),
        16, 24, 348, 17);
    lbAdress = place(new QLabel(QStringLiteral("Адрес:"), gbx), 32, 50);
    lbAdress->setObjectName(QStringLiteral("lbAdress"));
    edtAdress = place(new QLineEdit(QStringLiteral("192.168.0.1"), gbx), 73, 47, 96, 21);
    edtAdress->setObjectName(QStringLiteral("edtAdress"));
    lbPort = place(new QLabel(QStringLiteral("Порт:"), gbx), 201, 50);
    lbPort->setObjectName(QStringLiteral("lbPort"));
    edtPort = place(new QLineEdit(QStringLiteral("8081"), gbx), 236, 47, 50, 21);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    chkIE = place(
        makeCheck(gbx, "chkIE", QStringLiteral("Использавать стандартные настройки из IExplorer")),
        32, 74, 332, 17);

    btnOK = place(new QPushButton(QStringLiteral("ОК"), this), 219, 210, 75, 25);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = place(new QPushButton(QStringLiteral("Отмена"), this), 300, 210, 75, 25);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnOK, btnCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, chkProxi);
    setTabOrder(chkProxi, edtAdress);
    setTabOrder(edtAdress, edtPort);
    setTabOrder(edtPort, chkIE);
    setTabOrder(chkIE, chkSearch);
    setTabOrder(chkSearch, HotKey);
    setTabOrder(HotKey, chkMIn);

    connect(chkProxi, &QCheckBox::clicked, this, &TOption::chkProxiClick);
    connect(chkIE, &QCheckBox::clicked, this, &TOption::chkIEClick);
    connect(chkMIn, &QCheckBox::clicked, this, &TOption::chkMInClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &TOption::FormClose);
    connect(&m_settings, &SettingsModel::loaded, this, &TOption::settingsLoaded);
}

TOption::~TOption() = default;

void TOption::setCheck(QCheckBox *box, bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (box->checkState() == state)
        return;
    box->setCheckState(state);
    if (box == chkProxi)
        chkProxiClick();
    else if (box == chkIE)
        chkIEClick();
    else if (box == chkMIn)
        chkMInClick();
}

void TOption::chkProxiClick()
{
    if (chkProxi->checkState() == Qt::Checked) {
        chkIE->setEnabled(true);
        chkIEClick();
    } else {
        for (QWidget *w :
             std::initializer_list<QWidget *>{edtAdress, lbAdress, edtPort, lbPort, chkIE})
            w->setEnabled(false);
    }
}

void TOption::chkIEClick()
{
    const std::initializer_list<QWidget *> fields{edtAdress, lbAdress, edtPort, lbPort};
    if (chkIE->checkState() == Qt::Checked) {
        ReadIEProxy();
        for (QWidget *w : fields)
            w->setEnabled(false);
    } else if (chkProxi->checkState() == Qt::Checked) {
        for (QWidget *w : fields)
            w->setEnabled(true);
    }
}

void TOption::chkMInClick()
{
    const bool on = chkMIn->checkState() == Qt::Checked;
    lbl->setEnabled(on);
    HotKey->setEnabled(on);
}

void TOption::ReadIEProxy()
{
    const QString value = currentUserProxy();
    edtAdress->setText(TextBefore(value, QLatin1Char(':')));
    edtPort->setText(TextAfter(value, QLatin1Char(':')));
}

void TOption::settingsLoaded(const Settings &s)
{
    chkSearch->setCheckState(s.UseLan ? Qt::Checked : Qt::Unchecked); // runs no rule
    edtAdress->setText(s.ProxyAddr);
    edtPort->setText(s.ProxyPort);
    setCheck(chkProxi, s.UseProxy);
    // The stored IE choice reaches the box when the dialog is shown, so the
    // first showing reads the desktop proxy afresh.
    setCheck(chkIE, false);
    setCheck(chkMIn, s.TrayMin);
    HotKey->setFallbackModifiers(s.TrayHotKey &
                                 (shortcut::kShift | shortcut::kCtrl | shortcut::kAlt));
    HotKey->setShortcutCode(s.TrayHotKey);
}

void TOption::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TOption::FormActivate()
{
    const Settings &s = m_settings.get();
    chkSearch->setCheckState(s.UseLan ? Qt::Checked : Qt::Unchecked);
    edtAdress->setText(s.ProxyAddr);
    edtPort->setText(s.ProxyPort);
    setCheck(chkIE, s.UseIEProperty);
    setCheck(chkProxi, s.UseProxy);
    setCheck(chkMIn, s.TrayMin);
    HotKey->setShortcutCode(s.TrayHotKey);
}

void TOption::FormClose()
{
    if (result() != QDialog::Accepted)
        return;
    Settings s = m_settings.get();
    s.UseProxy = chkProxi->checkState() == Qt::Checked;
    s.UseLan = chkSearch->checkState() == Qt::Checked;
    s.UseIEProperty = chkIE->checkState() == Qt::Checked;
    s.ProxyAddr = edtAdress->text();
    s.ProxyPort = edtPort->text();
    s.TrayMin = chkMIn->checkState() == Qt::Checked;
    s.TrayHotKey = HotKey->shortcutCode();
    m_settings.set(s); // the tray and hot key follow
}

void TOption::keyPressEvent(QKeyEvent *event)
{
    // Neither button is the default or the cancel button: Enter and Escape do
    // nothing here.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace lintavo

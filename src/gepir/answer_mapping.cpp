#include "gepir/answer_mapping.h"

#include "db/lookup_database.h"
#include "gepir/registry_steps.h"
#include "gepir/report_form.h"
#include "platform/error.h"

#include <QDomNodeList>

namespace lintavo {

namespace {

const QString kHeader = QStringLiteral("soap:Header");
const QString kBody = QStringLiteral("soap:Body");
const QString kReturnCode = QStringLiteral("returnCode");

// The lines of one answer go in together or not at all.
class LineTransaction
{
public:
    explicit LineTransaction(LookupDatabase &db) : m_db(db) {}
    ~LineTransaction()
    {
        if (m_open)
            m_db.rollbackTransaction();
    }
    void begin()
    {
        if (!m_open)
            m_open = m_db.beginTransaction();
    }
    void commit()
    {
        if (m_open)
            m_db.commitTransaction();
        m_open = false;
    }

private:
    LookupDatabase &m_db;
    bool m_open = false;
};

QDomElement documentElement(const QDomDocument &doc)
{
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        throw Error(QStringLiteral("Ответ сервера пуст"));
    return root;
}

int toReturnCode(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("'%1' не является целым числом").arg(text));
    return value;
}

// Walks the return codes of a SOAP header. Returns true when a return code
// other than the text "0" ends the walk, with its value in result.
template <class OnZero> bool readHeader(const QDomNode &header, int &result, OnZero onZero)
{
    const QDomNode h = header.firstChild();
    if (h.isNull())
        throw Error(QStringLiteral("Заголовок ответа сервера пуст"));
    const QDomNodeList rows = h.childNodes(); // none: nothing to read
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const QDomNode r = rows.at(i);
        if (r.nodeName() != kReturnCode)
            continue;
        const QString text = nodeText(r);
        if (text == u"0") {
            onZero();
            continue;
        }
        result = toReturnCode(text);
        return true;
    }
    return false;
}

} // namespace

QString nodeText(const QDomNode &node)
{
    if (!node.isElement())
        return node.nodeValue();
    const QDomNodeList children = node.childNodes();
    if (children.isEmpty())
        return QString();
    if (children.count() == 1) {
        const QDomNode only = children.at(0);
        if (only.isText() || only.isCDATASection())
            return only.nodeValue();
    }
    throw Error(
        QStringLiteral("Элемент '%1' ответа сервера не является текстом").arg(node.nodeName()));
}

int mapPartyAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                   ReportForm &form, StepObserver &observer)
{
    int result = 0;
    form.add(QStringLiteral("table"), QStringLiteral("data"));
    LineTransaction transaction(db);
    const QDomNodeList parts = documentElement(doc).childNodes();
    const int n = parts.count();
    for (int i = 0; i < n; ++i) {
        const QDomNode e = parts.at(i);
        if (e.nodeName() == kHeader) {
            if (readHeader(e, result, [&] { observer.codeFound(code); }))
                break;
        } else if (e.nodeName() == kBody && e.hasChildNodes()) {
            transaction.begin();
            db.DeleteLines(LineTable::Data, code);
            const QDomNodeList lines = e.firstChild().childNodes();
            const int lineCount = lines.count();
            for (int l = 0; l < lineCount; ++l) {
                const QDomNode line = lines.at(l);
                if (line.nodeName() != u"partyDataLine")
                    continue;
                const QDomNodeList data = line.childNodes();
                const int dataCount = data.count();
                for (int d = 0; d < dataCount; ++d) {
                    const QDomNode f = data.at(d);
                    if (f.nodeName() != u"contact") {
                        const QString text = nodeText(f);
                        db.InsertLine(LineTable::Data, code, db.FindTagId(f.nodeName()), text);
                        form.add(f.nodeName(), text);
                        continue;
                    }
                    const QDomNodeList items = f.childNodes();
                    const int itemCount = items.count();
                    if (itemCount < 2)
                        continue; // a contact of one datum is passed over whole
                    for (int g = 0; g < itemCount; ++g) {
                        const QDomNode item = items.at(g);
                        QString name = item.nodeName();
                        if (db.FindTagId(name) == -1 && name == u"communicationChannel" &&
                            item.isElement() &&
                            item.toElement().hasAttribute(
                                QStringLiteral("communicationChannelCode")))
                            name = item.toElement().attribute(
                                QStringLiteral("communicationChannelCode"));
                        const QString text = nodeText(item);
                        db.InsertLine(LineTable::Data, code, db.FindTagId(name), text);
                        if (!text.isEmpty())
                            form.add(name, text);
                    }
                }
            }
        }
    }
    transaction.commit();
    return result;
}

int mapItemAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                  ReportForm &form)
{
    int result = 0;
    form.add(QStringLiteral("table2"), QStringLiteral("item"));
    LineTransaction transaction(db);
    const QDomNodeList parts = documentElement(doc).childNodes();
    const int n = parts.count();
    for (int i = 0; i < n; ++i) {
        const QDomNode e = parts.at(i);
        if (e.nodeName() == kHeader) {
            if (readHeader(e, result, [] {}))
                break;
        } else if (e.nodeName() == kBody && e.hasChildNodes()) {
            transaction.begin();
            db.DeleteLines(LineTable::Item, code);
            const QDomNodeList lines = e.firstChild().childNodes();
            const int lineCount = lines.count();
            for (int l = 0; l < lineCount; ++l) {
                const QDomNode line = lines.at(l);
                if (line.nodeName() != u"itemDataLine")
                    continue;
                const QDomNodeList data = line.childNodes();
                const int dataCount = data.count();
                for (int d = 0; d < dataCount; ++d) {
                    const QDomNode f = data.at(d);
                    const QString text = nodeText(f);
                    db.InsertLine(LineTable::Item, code, db.FindTagId(f.nodeName()), text);
                    if (!text.isEmpty())
                        form.add(f.nodeName(), text);
                }
            }
        }
    }
    transaction.commit();
    return result;
}

} // namespace lintavo

#include "gepir/answer_mapping.h"

#include "db/lookup_database.h"
#include "gepir/registry_steps.h"
#include "gepir/report_form.h"
#include "platform/error.h"

#include <QDomElement>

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
    // The answer is not changed during the walk, so walking the siblings
    // visits the same children as counting them first.
    for (QDomNode r = h.firstChild(); !r.isNull(); r = r.nextSibling()) {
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
    const QDomNode first = node.firstChild();
    if (first.isNull())
        return QString();
    if (first.nextSibling().isNull() && (first.isText() || first.isCDATASection()))
        return first.nodeValue();
    throw Error(
        QStringLiteral("Элемент '%1' ответа сервера не является текстом").arg(node.nodeName()));
}

namespace {

// The walk both answers share: the return codes of the SOAP header, then the
// data lines of the body (elements named lineName), after the code's lines in
// table have been deleted. Every datum line goes to onLine; the lines of the
// answer replace the code's lines in one transaction.
template <class OnZero, class OnLine>
int walkAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db, LineTable table,
               QStringView lineName, OnZero onZero, OnLine onLine)
{
    int result = 0;
    LineTransaction transaction(db);
    for (QDomNode e = documentElement(doc).firstChild(); !e.isNull(); e = e.nextSibling()) {
        if (e.nodeName() == kHeader) {
            if (readHeader(e, result, onZero))
                break;
        } else if (e.nodeName() == kBody && e.hasChildNodes()) {
            transaction.begin();
            db.DeleteLines(table, code);
            for (QDomNode line = e.firstChild().firstChild(); !line.isNull();
                 line = line.nextSibling()) {
                if (line.nodeName() == lineName)
                    onLine(line);
            }
        }
    }
    transaction.commit();
    return result;
}

// The data of a contact of two or more elements; one of fewer is passed over
// whole. A channel whose element name has no tag is named by its kind.
void storeContact(const QDomNode &contact, const QString &code, LookupDatabase &db,
                  ReportForm &form)
{
    if (contact.firstChild().isNull() || contact.firstChild().nextSibling().isNull())
        return;
    const QString kindAttribute = QStringLiteral("communicationChannelCode");
    for (QDomNode item = contact.firstChild(); !item.isNull(); item = item.nextSibling()) {
        QString name = item.nodeName();
        if (db.FindTagId(name) == -1 && name == u"communicationChannel" &&
            item.toElement().hasAttribute(kindAttribute))
            name = item.toElement().attribute(kindAttribute);
        const QString text = nodeText(item);
        db.InsertLine(LineTable::Data, code, db.FindTagId(name), text);
        if (!text.isEmpty())
            form.add(name, text);
    }
}

} // namespace

int mapPartyAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                   ReportForm &form, StepObserver &observer)
{
    form.add(QStringLiteral("table"), QStringLiteral("data"));
    return walkAnswer(
        doc, code, db, LineTable::Data, u"partyDataLine", [&] { observer.codeFound(code); },
        [&](const QDomNode &line) {
            for (QDomNode f = line.firstChild(); !f.isNull(); f = f.nextSibling()) {
                if (f.nodeName() == u"contact") {
                    storeContact(f, code, db, form);
                    continue;
                }
                const QString text = nodeText(f);
                db.InsertLine(LineTable::Data, code, db.FindTagId(f.nodeName()), text);
                form.add(f.nodeName(), text); // empty values too
            }
        });
}

int mapItemAnswer(const QDomDocument &doc, const QString &code, LookupDatabase &db,
                  ReportForm &form)
{
    form.add(QStringLiteral("table2"), QStringLiteral("item"));
    return walkAnswer(
        doc, code, db, LineTable::Item, u"itemDataLine", [] {},
        [&](const QDomNode &line) {
            for (QDomNode f = line.firstChild(); !f.isNull(); f = f.nextSibling()) {
                const QString text = nodeText(f);
                db.InsertLine(LineTable::Item, code, db.FindTagId(f.nodeName()), text);
                if (!text.isEmpty())
                    form.add(f.nodeName(), text);
            }
        });
}

} // namespace lintavo
